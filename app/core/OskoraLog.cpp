/*
 * Defines the four logging categories with one shared threshold, picked at compile time: warnings
 * under QT_NO_DEBUG, debug otherwise.
 */
#include "OskoraLog.h"

#ifdef QT_NO_DEBUG
#define OSKORA_LOG_LEVEL QtWarningMsg
#else
#define OSKORA_LOG_LEVEL QtDebugMsg
#endif

Q_LOGGING_CATEGORY(lcModel, "oskora.model", OSKORA_LOG_LEVEL)
Q_LOGGING_CATEGORY(lcView, "oskora.view", OSKORA_LOG_LEVEL)
Q_LOGGING_CATEGORY(lcSettings, "oskora.settings", OSKORA_LOG_LEVEL)
Q_LOGGING_CATEGORY(lcServices, "oskora.services", OSKORA_LOG_LEVEL)
