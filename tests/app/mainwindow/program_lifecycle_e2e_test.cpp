// The Oskora program ended the ways a user or a session ends it, on a 1920x1080 screen with a
// window manager and the virtual camera and microphone: Alt+F4 at random moments of the start,
// and SIGTERM or Alt+F4 during a recording, whose file ffprobe must read.
//
// OSKORA_CLOSE_REPEATS=n makes n closes at random moments of the start (for by-hand runs under
// load); OSKORA_CLOSE_SEED=s replays the moments of an earlier run.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Alt+F4 as a user types it: press, then release, as two calls (a key left held would make the
// window manager close every new window).
// The window manager hands keys to the active window only: a press before it made the main
// window active goes nowhere.
bool waitActive(const e2e::Program& program)
{
    return guitest::waitUntil(
        [&] {
            const QString active = guitest::xprop(0, QStringLiteral("_NET_ACTIVE_WINDOW"));
            const int hash = active.lastIndexOf('#');
            bool ok = false;
            const WId id = hash < 0 ? 0 : active.mid(hash + 1).trimmed().toULongLong(&ok, 16);
            return ok && id == program.mainWindow();
        },
        10000);
}

bool pressAltF4()
{
    return guitest::xdotool({"keydown", "alt+F4"}).ok() && guitest::xdotool({"keyup", "alt+F4"}).ok();
}

// How many closes the start gets: OSKORA_CLOSE_REPEATS for by-hand runs under load.
int closeRepeats()
{
    const int n = qEnvironmentVariableIntValue("OSKORA_CLOSE_REPEATS");
    return n > 0 ? n : 6;
}

// The seed of the close moments: OSKORA_CLOSE_SEED replays a run.
quint32 closeSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("OSKORA_CLOSE_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

// Whether the window is on the screen (xwininfo's map state).
bool mapped(WId window)
{
    const guitest::ToolResult r = guitest::runTool("xwininfo", {"-id", QString::number(window)});
    return r.ok() && r.out.contains("IsViewable");
}

// The state letter of a process in /proc ("Z": it ended and waits to be reaped).
QString processState(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QStringLiteral("gone");
    const QByteArray text = stat.readAll();
    const int paren = text.lastIndexOf(')');
    return paren < 0 ? QString() : QString::fromLatin1(text.mid(paren + 2, 1));
}

// Every thread's stack of a program that did not end.
QString backtrace(const e2e::Program& program)
{
    const guitest::ToolResult r = guitest::runTool(
        "gdb", {"-p", QString::number(program.pid()), "-batch", "-ex", "thread apply all bt"}, 60000);
    return QString::fromLocal8Bit(r.out + r.err);
}

// The program's recordings in its output folder.
QStringList recordings(const e2e::Program& program)
{
    const QDir folder(program.home() + "/Documents/Oskora");
    QStringList paths;
    for (const QString& name : folder.entryList({"*.mp4"}, QDir::Files))
        paths << folder.filePath(name);
    return paths;
}

// Alt+F4 as soon as the window is active, at random moments of the first 3 s after that, and
// once the picture shows: every time the program ends by itself with 0 within 5 s. For a
// program still running the failure says whether the window had a close or the F4 key itself,
// and gives its window's and process's state and its threads' stacks.
TEST(ProgramLifecycleE2E, AltF4AtAnyMomentOfTheStartEndsTheProgramNormally)
{
    const quint32 seed = closeSeed();
    std::printf("close moments from seed %u (OSKORA_CLOSE_SEED replays them)\n", seed);
    QRandomGenerator random(seed);
    std::vector<int> delays = {0}; // -1: once the picture shows
    for (int i = 1; i < closeRepeats(); ++i)
        delays.push_back(random.bounded(3000));
    delays.push_back(-1);
    int ended = 0;
    for (size_t i = 0; i < delays.size(); ++i) {
        const int delay = delays[i];
        const QString when = delay < 0 ? QString("live") : QString::number(delay);
        SCOPED_TRACE(testing::Message() << "close " << i << " at " << when.toStdString() << " ms");
        e2e::Program program(QString("close-%1-%2").arg(i).arg(when));
        ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_TRUE(waitActive(program)) << "the window manager never activates the window";
        if (delay >= 0)
            QTest::qWait(delay);
        else
            ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
        guitest::RootGrabWatch managerGrabs;
        ASSERT_TRUE(pressAltF4());
        QElapsedTimer sinceClose;
        sinceClose.start();
        const int limitMs = 5000 * e2e::kSlowdown;
        if (!program.waitFinished(limitMs)) {
            // Alt+F4 goes to the window manager's grab, which closes the window, or, where the
            // manager held no binding at that moment, to the window as a plain key, which does
            // nothing. The window stays mapped while a close is under way as it does when none
            // came: the main thread's stack tells those apart (in closeEvent, or idle).
            const bool closed = managerGrabs.seen();
            const bool windowMapped = mapped(program.mainWindow());
            const QString state = processState(program.pid());
            const QString stacks = backtrace(program);
            program.screenshot(QString("close-%1-not-finished").arg(i));
            const bool endedLater = program.waitFinished(30000);
            ADD_FAILURE() << (closed ? "the window manager took Alt+F4, so the window had a close (the program's fault); "
                                     : "the window manager never took Alt+F4: the window got the F4 key itself and no "
                                       "close (the test display's fault, not the program's); ")
                          << "the program is "
                          << "still running " << limitMs << " ms after Alt+F4 (main window " << (windowMapped ? "mapped" : "gone")
                          << ", process state " << state.toStdString() << "); "
                          << (endedLater ? "ended by " : "still running ") << sinceClose.elapsed()
                          << " ms after Alt+F4. Its threads:\n" << stacks.toStdString();
            continue;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << qPrintable(program.output().right(3000));
        EXPECT_EQ(program.exitCode(), 0) << qPrintable(program.output().right(3000));
        if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
            ++ended;
        std::printf("close %zu at %s ms: the program ended %lld ms after Alt+F4\n", i, qPrintable(when),
                    static_cast<long long>(sinceClose.elapsed()));
    }
    std::printf("%d of %zu closes ended the program with 0\n", ended, delays.size());
}

// A recording of about six seconds ended by the session, not by the stop button: the file is
// completed and the program exits normally.
TEST(ProgramLifecycleE2E, ARecordingEndedBySigtermOrAltF4IsComplete)
{
    struct Row {
        const char* name;
        std::function<bool(e2e::Program&)> end;
    };
    const Row rows[] = {
        {"SIGTERM", [](e2e::Program& p) { return ::kill(static_cast<pid_t>(p.pid()), SIGTERM) == 0; }},
        {"Alt+F4", [](e2e::Program&) { return pressAltF4(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e2e::Program program(QString("record-then-%1").arg(row.name).remove(QRegularExpression("[^A-Za-z0-9-]")));
        ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
        e2e::ControlBar bar{e2e::Screen()};
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        // The recording begins a second after the click.
        ASSERT_TRUE(guitest::waitUntil([&] { return !recordings(program).isEmpty(); }, 5000)) << "no recording";
        QTest::qWait(6500);
        program.screenshot(QString("recording-%1").arg(row.name));
        ASSERT_TRUE(row.end(program));
        ASSERT_TRUE(program.waitFinished(20000)) << "still running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        const QStringList files = recordings(program);
        ASSERT_EQ(files.size(), 1);
        const e2e::MediaInfo media = e2e::probe(files.first());
        EXPECT_EQ(media.videoCodec.toStdString(), "h264") << qPrintable(media.error);
        EXPECT_EQ(media.audioCodec.toStdString(), "aac");
        // Late frames stretch the muxer's timeline, more so in a sanitizer build.
        EXPECT_GE(media.seconds, 4.0);
        EXPECT_LE(media.seconds, 9.0 * e2e::kSlowdown);
    }
}

TEST(ProgramLifecycleE2E, SigintAndSighupEndTheProgramNormally)
{
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        e2e::Program program(QString("signal-%1").arg(signal));
        ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
        ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
        ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), signal), 0);
        ASSERT_TRUE(program.waitFinished(20000)) << "still running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

} // namespace
