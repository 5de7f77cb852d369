#include "xdotool_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace dlgkit_test {

namespace {

// One xdotool run; false when it fails or has not ended within limitMs.
bool XdoOnce(const QStringList& args, int limitMs)
{
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), args);
    // Keep the event loop turning: the X events arrive while xdotool runs.
    QElapsedTimer timer;
    timer.start();
    while (!xdo.waitForFinished(10)) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > limitMs) {
            xdo.kill();
            xdo.waitForFinished();
            return false;
        }
    }
    QCoreApplication::processEvents();
    return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

} // namespace

// An xdotool run now and then stalls on a loaded X server: it is run again.
bool Xdo(const QStringList& args)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (XdoOnce(args, 5000))
            return true;
    }
    return false;
}

// No --sync: it waits for motion and never returns when the pointer is already there.
// xdotool's connection closes with a round trip, so the pointer has moved when it exits.
bool MoveMouse(const QPoint& screen)
{
    return Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())});
}

bool ButtonDown(int button)
{
    return Xdo({"mousedown", QString::number(button)});
}

bool ButtonUp(int button)
{
    return Xdo({"mouseup", QString::number(button)});
}

bool Click(int button)
{
    return Xdo({"click", QString::number(button)});
}

bool Key(const QString& keys)
{
    return Xdo({"key", keys});
}

bool Type(const QString& text)
{
    return Xdo({"type", "--delay", "30", text});
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace dlgkit_test
