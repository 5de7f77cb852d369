/*
 * Runs X command-line tools as child processes, one per call, and blocks until the tool ends or
 * times out. runTool does the process work and fills a ToolResult. The mouse calls reduce that to
 * success or failure, while xwininfoGeometry and xprop parse the text the tool printed. No state
 * is kept here between calls, but the X server keeps its own: a button pressed with mouseDown
 * stays down until mouseUp.
 */
#include "XTools.h"

#include <QCursor>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace guitest {

// Both early returns leave exitCode at its default of -1, so ok() is false. The timeout counts for
// the start and again for the finish.
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.err = "timed out";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A tool that crashed has no meaningful exit code, so it is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ToolResult xdotool(const QStringList& args)
{
    return runTool("xdotool", args);
}

bool mouseMove(const QPoint& globalPos)
{
    // Not "--sync": it waits for a motion that never comes when the pointer is there already.
    if (!xdotool({"mousemove", QString::number(globalPos.x()), QString::number(globalPos.y())}).ok())
        return false;
    // xdotool can return before Qt sees the new position; qWaitFor polls it and keeps the event
    // loop running meanwhile.
    return QTest::qWaitFor([&] { return QCursor::pos() == globalPos; }, 5000);
}

bool mouseDown(int button)
{
    return xdotool({"mousedown", QString::number(button)}).ok();
}

bool mouseUp(int button)
{
    return xdotool({"mouseup", QString::number(button)}).ok();
}

bool mouseClick(const QPoint& globalPos, int button)
{
    return mouseMove(globalPos) && xdotool({"click", QString::number(button)}).ok();
}

QRect xwininfoGeometry(WId window)
{
    const ToolResult r = runTool("xwininfo", {"-id", QString::number(window)});
    if (!r.ok())
        return QRect();
    const QString text = QString::fromLocal8Bit(r.out);
    auto field = [&](const char* name) {
        const QRegularExpression re(QString("%1:\\s*(-?\\d+)").arg(QRegularExpression::escape(name)));
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    // A missing field reads as -1, which is also a valid X or Y, so failure is judged by width and
    // height.
    const int w = field("Width");
    const int h = field("Height");
    if (w < 0 || h < 0)
        return QRect();
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), w, h);
}

QString xprop(WId window, const QString& property)
{
    QStringList args;
    if (window == 0)
        args << "-root";
    else
        args << "-id" << QString::number(window);
    args << property;
    const ToolResult r = runTool("xprop", args);
    if (!r.ok())
        return QString();
    const QString line = QString::fromLocal8Bit(r.out).trimmed();
    // "NAME(TYPE) = value", "NAME:  not found." or "NAME:  no such atom on any window."
    const int eq = line.indexOf(" = ");
    // Tested before the colon, since a value may hold one. "_NET_WM_STATE(ATOM) =
    // _NET_WM_STATE_ABOVE" gives "_NET_WM_STATE_ABOVE".
    if (eq >= 0)
        return line.mid(eq + 3).trimmed();
    const int colon = line.indexOf(':');
    if (colon >= 0 && !line.contains("not found") && !line.contains("no such atom"))
        return line.mid(colon + 1).trimmed();
    return QString();
}

} // namespace guitest
