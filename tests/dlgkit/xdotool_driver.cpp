#include "xdotool_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace dlgkit_test {

namespace {

// One xdotool for the whole run, reading its commands from a pipe. A run per command now and
// then stalls on its way out on a loaded machine, and a command made again after a stall
// would act twice (a second click closes the menu the first one opened).
class Session {
public:
    ~Session()
    {
        if (m_xdo.state() == QProcess::NotRunning)
            return;
        m_xdo.closeWriteChannel();
        if (!m_xdo.waitForFinished(2000)) {
            m_xdo.kill();
            m_xdo.waitForFinished();
        }
    }

    // Runs one command; true once the X server has taken it: the pointer's location asked for
    // after it comes back, and the server answers a client's requests in order.
    bool Run(const QStringList& args)
    {
        for (const QString& a : args) {
            if (a.isEmpty() || std::any_of(a.begin(), a.end(), [](QChar c) { return c.isSpace(); }))
                return false;  // one word per argument on a script line
        }
        if (m_xdo.state() == QProcess::NotRunning) {
            m_xdo.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
            if (!m_xdo.waitForStarted(5000))
                return false;
        }
        m_xdo.readAllStandardOutput();
        m_xdo.write((args.join(QLatin1Char(' ')) + QStringLiteral("\ngetmouselocation\n")).toUtf8());
        // Keep the event loop turning: the X events arrive while xdotool runs.
        QElapsedTimer timer;
        timer.start();
        while (!m_xdo.canReadLine()) {
            QCoreApplication::processEvents();
            if (m_xdo.state() == QProcess::NotRunning)
                return false;
            if (timer.elapsed() > 20000) {
                m_xdo.kill();
                m_xdo.waitForFinished();
                return false;
            }
            m_xdo.waitForReadyRead(10);
        }
        m_xdo.readLine();
        QCoreApplication::processEvents();
        return true;
    }

private:
    QProcess m_xdo;
};

} // namespace

bool Xdo(const QStringList& args)
{
    static Session session;
    return session.Run(args);
}

// No --sync: it waits for motion and never returns when the pointer is already there.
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
