// The program's diagnostics. Debug lines are off by default in a release build and
// switched on with QT_LOGGING_RULES, for example "oskora.*.debug=true"; warnings that a
// user can act on stay on.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcModel)     // oskora.model: the model, presenter and controller
Q_DECLARE_LOGGING_CATEGORY(lcView)      // oskora.view: main window, preview views, overlay
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // oskora.settings: settings panel, pages and dialogs
Q_DECLARE_LOGGING_CATEGORY(lcServices)  // oskora.services: photo sharing and the update check
