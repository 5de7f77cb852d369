#pragma once

// Small wrappers of the X command-line tools, run with QProcess from an argument list (no
// shell). Mouse actions with xdotool go through the X server like a user's, so Qt sees real
// enter, leave, press and release events; they return before Qt has handled them, so wait for
// the effect (guitest::waitUntil, guitest::waitForPixel).

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace guitest {

struct ToolResult {
    int exitCode = -1; // -1 when the tool did not start or did not finish in time
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs = 10000);

ToolResult xdotool(const QStringList& args);
bool mouseMove(const QPoint& globalPos);
bool mouseDown(int button = 1);
bool mouseUp(int button = 1);
// Move, press and release.
bool mouseClick(const QPoint& globalPos, int button = 1);

// The window's geometry as xwininfo reports it (absolute position and size); empty on failure.
QRect xwininfoGeometry(WId window);
// The value of one property of a window (the text after "=" or ":" in xprop's line), empty
// when the window does not have it; window 0 is the root window.
QString xprop(WId window, const QString& property);

} // namespace guitest
