// The Oskora program ended the ways a user or a session ends it, on a 1920x1080 screen with a
// window manager and the virtual camera and microphone: Alt+F4 at any moment of the start, and
// SIGTERM or Alt+F4 during a recording, whose file ffprobe must read.
//
// OSKORA_CLOSE_REPEATS=n repeats every close n times (for by-hand runs under load).

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

const QPoint kRecordButton(970 + 60, 1000);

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

int closeRepeats()
{
    const int n = qEnvironmentVariableIntValue("OSKORA_CLOSE_REPEATS");
    return n > 0 ? n : 1;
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

TEST(ProgramLifecycleE2E, AltF4AtAnyMomentOfTheStartEndsTheProgramNormally)
{
    // Milliseconds after the window appears; -1: once the picture shows.
    const int delays[] = {0, 200, 500, 800, 1000, 2000, -1};
    for (int round = 0; round < closeRepeats(); ++round) {
        for (int delay : delays) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", close at " << delay << " ms");
            e2e::Program program(QString("close-%1-%2").arg(round).arg(delay < 0 ? QString("live") : QString::number(delay)));
            ASSERT_TRUE(program.start(e2e::cameraEnvironment()));
            ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
            ASSERT_TRUE(waitActive(program)) << "the window manager never activates the window";
            if (delay >= 0)
                QTest::qWait(delay);
            else
                ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
            ASSERT_TRUE(pressAltF4());
            const bool finished = program.waitFinished(20000);
            EXPECT_TRUE(finished) << "still running after Alt+F4";
            if (!finished) {
                program.screenshot(QString("close-%1-not-finished").arg(delay));
                continue;
            }
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << qPrintable(program.output().right(3000));
            EXPECT_EQ(program.exitCode(), 0) << qPrintable(program.output().right(3000));
        }
    }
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
        ASSERT_TRUE(program.click(kRecordButton));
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
