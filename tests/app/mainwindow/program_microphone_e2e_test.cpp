// The Oskora program on the virtual camera and microphone, at 1920x1080 without a compositing
// manager: the microphone is unplugged and plugged again from outside (OSKORA_VIRTUAL_CONTROL).
// Unplugged, a 3 s recording is made with video only, its clock without the microphone mark,
// and reported as a success; plugged again, the next one has AAC and the mark. Unplugged during
// a recording, the mark goes within a second and a microphone plugged back does not light it
// again; the file has sound up to the unplug and video to the stop. Judged by ffprobe and
// ffmpeg on the files and by the screen.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Above the control bar: the record clock with the microphone mark, then the result toast.
const QRect kClockBand(760, 860, 400, 80);
const QRect kToastBand(0, 860, 1920, 80);
const QColor kMarkRed("#FF4D4F"); // the microphone's head in the mark

QStringList recordings(const QString& folder)
{
    return QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name);
}

// The seconds of the file's first stream of type ("video", "audio"); 0 without one.
double streamSeconds(const QString& path, const QString& type)
{
    const guitest::ToolResult r = guitest::runTool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", path}, 30000);
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2 && fields[0] == type.toUtf8())
            return fields[1].toDouble();
    }
    return 0.0;
}

// The program on the virtual camera and microphone, driven through control, its picture shown.
void startProgram(e2e::Program& program, const e2e::VirtualControl& control)
{
    ASSERT_TRUE(control.isValid());
    QProcessEnvironment env = e2e::cameraEnvironment();
    env.insert("OSKORA_VIRTUAL_CONTROL", control.path());
    ASSERT_TRUE(program.start(env));
    ASSERT_TRUE(program.waitForMainWindow()) << qPrintable(program.output());
    ASSERT_TRUE(e2e::waitForPicture(program)) << "the view stays black";
}

TEST(ProgramMicrophoneE2E, RecordingsFollowTheMicrophoneThroughUnplugAndPlug)
{
    e2e::VirtualControl control;
    e2e::Program program("microphone");
    ASSERT_NO_FATAL_FAILURE(startProgram(program, control));
    e2e::ControlBar bar{e2e::Screen()};
    ASSERT_TRUE(bar.learn()) << "no control bar";
    const QString folder = program.home() + "/Documents/Oskora";

    const struct {
        const char* command;
        bool sound;
    } rounds[] = {
        {"mic-unplug 0", false},
        {"mic-plug 0", true},
    };
    QElapsedTimer sinceToast; // the last round's toast stays for two seconds
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.command);
        const QString tag = round.sound ? "plugged" : "unplugged";
        // The program reads the command from its control FIFO at once.
        ASSERT_TRUE(control.command(round.command));
        QTest::qWait(1000);
        if (sinceToast.isValid())
            QTest::qWait(std::max(0, 2600 - int(sinceToast.elapsed())));
        const QStringList before = recordings(folder);
        const int stops = program.output().count("MainWindow: stopRecord ok:");
        const QImage idle = program.screenshot(tag + "-idle");

        // 3 s from the click on the record button to the click on the stop button.
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(2000);
        const QImage recording = program.screenshot(tag + "-recording");
        EXPECT_GT(e2e::countColour(recording, kClockBand, Qt::white, 60), 20) << "no record clock";
        if (round.sound) {
            EXPECT_GT(e2e::countColour(recording, kClockBand, kMarkRed, 24), 20) << "no microphone mark";
        } else {
            EXPECT_EQ(e2e::countColour(recording, kClockBand, kMarkRed, 24), 0) << "a microphone mark without sound";
        }
        QTest::qWait(std::max(0, 3000 - int(clock.elapsed())));
        ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
        ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("MainWindow: stopRecord ok:") > stops; },
                                       15000));
        // The stop completed its file: the success toast stands over the bar.
        EXPECT_EQ(program.output().count("MainWindow: stopRecord ok:1"), stops + 1)
            << qPrintable(program.output().right(3000));
        QTest::qWait(300);
        const QImage stopped = program.screenshot(tag + "-stopped");
        sinceToast.start();
        EXPECT_GT(e2e::brightPixels(stopped, kToastBand), e2e::brightPixels(idle, kToastBand) + 100) << "no toast";
        QStringList after = recordings(folder);
        for (const QString& name : before)
            after.removeAll(name);
        ASSERT_EQ(after.size(), 1) << qPrintable(after.join(' '));
        const e2e::MediaInfo media = e2e::probe(folder + "/" + after.first());
        EXPECT_EQ(media.videoCodec.toStdString(), "h264") << media.error.toStdString();
        EXPECT_EQ(media.audioCodec.toStdString(), round.sound ? "aac" : "");
        EXPECT_GT(media.seconds, 2.0);
        EXPECT_LT(media.seconds, 4.0);
        EXPECT_EQ(e2e::decodeErrors(folder + "/" + after.first()), QString());
    }
}

// The microphone unplugged 2 s into a recording and plugged back 4 s later; the stop at 10 s.
TEST(ProgramMicrophoneE2E, TheMarkGoesWithTheSoundOfAMicrophoneUnpluggedDuringARecording)
{
    e2e::VirtualControl control;
    e2e::Program program("microphone-unplugged-while-recording");
    ASSERT_NO_FATAL_FAILURE(startProgram(program, control));
    const QString folder = program.home() + "/Documents/Oskora";
    const QStringList before = recordings(folder);
    const int stops = program.output().count("MainWindow: stopRecord ok:");
    const QImage idle = program.screenshot("unplugged-while-recording-idle");

    e2e::ControlBar bar{e2e::Screen()};
    ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since; // since the last command
    const struct {
        const char* command; // at the start of the stretch
        qint64 until;        // ms after the click
        bool mark;           // lit from a second into the stretch
    } stretches[] = {
        {nullptr, 2000, true},
        {"mic-unplug 0", 6000, false},
        {"mic-plug 0", 10000, false},
    };
    bool litBefore = false;
    for (const auto& stretch : stretches) {
        SCOPED_TRACE(stretch.command ? stretch.command : "recording");
        int judged = 0;
        if (stretch.command) {
            ASSERT_TRUE(control.command(stretch.command));
            since.start();
        }
        while (clock.elapsed() < stretch.until) {
            const qint64 at = clock.elapsed();
            const QImage shot = program.screenshot(QString("unplugged-while-recording-%1ms").arg(at, 5, 10, QChar('0')));
            if (at < 1300)
                continue; // the clock shows a second after the click
            EXPECT_GT(e2e::countColour(shot, kClockBand, Qt::white, 60), 20) << "no record clock at " << at << " ms";
            const int red = e2e::countColour(shot, kClockBand, kMarkRed, 24);
            if (stretch.mark) {
                litBefore = litBefore || red > 20;
                continue;
            }
            if (since.elapsed() < 1000)
                continue;
            ++judged;
            EXPECT_EQ(red, 0) << "the microphone mark at " << at << " ms, " << since.elapsed() << " ms after "
                              << stretch.command;
        }
        if (!stretch.mark) {
            EXPECT_GT(judged, 0) << "no screenshot judged";
        }
    }
    EXPECT_TRUE(litBefore) << "no microphone mark before the unplug";
    ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
    ASSERT_TRUE(guitest::waitUntil([&] { return program.output().count("MainWindow: stopRecord ok:") > stops; }, 15000));
    EXPECT_EQ(program.output().count("MainWindow: stopRecord ok:1"), stops + 1) << "the stop did not report success";
    QTest::qWait(300);
    const QImage stopped = program.screenshot("unplugged-while-recording-stopped");
    EXPECT_GT(e2e::brightPixels(stopped, kToastBand), e2e::brightPixels(idle, kToastBand) + 100) << "no toast";

    QStringList after = recordings(folder);
    for (const QString& name : before)
        after.removeAll(name);
    ASSERT_EQ(after.size(), 1) << qPrintable(after.join(' '));
    const QString file = folder + "/" + after.first();
    // Sound up to the unplug (its samples keep the real time), video well beyond it, up to
    // the stop (frames that arrive late, as under a sanitizer, shorten it).
    const double video = streamSeconds(file, "video");
    const double audio = streamSeconds(file, "audio");
    EXPECT_GT(audio, 1.2) << "video " << video;
    EXPECT_LT(audio, 3.0) << "video " << video;
    EXPECT_GT(video, audio + 1.5) << "audio " << audio;
    EXPECT_EQ(e2e::decodeErrors(file), QString());
}

} // namespace
