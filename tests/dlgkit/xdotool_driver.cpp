#include "xdotool_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace dlgkit_test {

bool Xdo(const QStringList& args)
{
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), args);
    // Keep the event loop turning: the X events arrive while xdotool runs.
    QElapsedTimer timer;
    timer.start();
    while (!xdo.waitForFinished(10)) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > 20000) {
            xdo.kill();
            xdo.waitForFinished();
            return false;
        }
    }
    QCoreApplication::processEvents();
    return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

// xdotool's --sync waits for motion and never returns when the pointer is already there:
// move, then poll the pointer's place.
bool MoveMouse(const QPoint& screen)
{
    if (!Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())}))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QProcess where;
        where.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        if (where.waitForFinished(5000) && where.exitCode() == 0) {
            const QString out = QString::fromLatin1(where.readAllStandardOutput());
            const QString expected = QStringLiteral("X=%1\nY=%2\n").arg(screen.x()).arg(screen.y());
            if (out.startsWith(expected)) {
                QCoreApplication::processEvents();
                return true;
            }
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return false;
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
