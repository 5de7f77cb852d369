/*
 * Makes the stream settings types known to Qt's run-time type system.
 */
#include "StreamSettings.h"

void StreamSettings::registerMetaTypes()
{
    qRegisterMetaType<StreamSettings>("StreamSettings");
    qRegisterMetaType<QVector<StreamSettings>>("QVector<StreamSettings>");
}
