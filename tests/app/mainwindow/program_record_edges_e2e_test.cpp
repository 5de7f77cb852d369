// The Oskora program on the virtual camera and microphone at 1920x1080, driven as a user drives
// it (and the camera from outside, OSKORA_VIRTUAL_CONTROL), at the edges of a recording: a
// press just after a stop, while the stop still finishes, acts; a frame rate picked live that
// the camera does not follow is neither the file's rate nor the panel's; the camera in use
// leaving ends the recording's sound with its picture. Judged by the files (ffprobe, a full
// decode) and the screen.

#include "program_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class ProgramRecordEdges : public programsession::ProgramSession {
protected:
    ProgramRecordEdges() : ProgramSession(QStringLiteral("record-edges"), true) {}

    int stopsSince(int from) { return program.output().mid(from).count("MainWindow: stopRecord ok:"); }
    bool waitForStops(int from, int count)
    {
        return guitest::waitUntil([&] { return stopsSince(from) >= count; }, 20000);
    }
    QStringList newFiles(const QStringList& before, const QString& pattern) const
    {
        QStringList added;
        for (const QString& f : files(pattern))
            if (!before.contains(f))
                added << folder() + "/" + f;
        added.sort();
        return added;
    }
    // Records for milliseconds from the press of record, presses stop, then presses next
    // afterStopMs after the stop press, or as soon as it shows where it shows later.
    void recordAndStopThenPress(int milliseconds, int afterStopMs, e2e::ControlBar::Button next)
    {
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        QTest::qWait(milliseconds);
        ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_TRUE(bar.waitShown(next)) << "the button pressed next does not show";
        QTest::qWait(std::max(0, afterStopMs - static_cast<int>(sinceStop.elapsed())));
        ASSERT_TRUE(program.click(bar.at(next)));
    }
    // The file's pictures come at the rate it declares, and it covers the time recorded from
    // its first key picture on (keyWait at most after the press) and decodes whole.
    void expectTrue(const Recording& r, const QString& what, double keyWait)
    {
        ASSERT_FALSE(r.path.isEmpty()) << qPrintable(what) << ": no recording";
        EXPECT_TRUE(r.reportedOk) << qPrintable(what) << ": not reported a success";
        const e2e::MediaInfo info = e2e::probe(r.path);
        const double pictures = e2e::pictureRate(r.path);
        EXPECT_NEAR(pictures, info.regularRate, info.regularRate * 0.08)
            << qPrintable(what) << ": declared " << info.regularRate << ", pictures at " << pictures;
        EXPECT_LE(info.videoSeconds, r.pressedSeconds + 0.5) << qPrintable(what) << ": " << r.pressedSeconds << " s recorded";
        EXPECT_GE(info.videoSeconds, r.pressedSeconds - 0.5 - keyWait)
            << qPrintable(what) << ": " << r.pressedSeconds << " s recorded";
        EXPECT_NEAR(info.videoSeconds, info.audioSeconds, 0.3) << qPrintable(what);
        EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(what);
        if (HasFailure())
            QFile::copy(r.path, guitest::outputDir() + "/" + what + ".mp4");
    }
};

// Record, stop, and press record again 0.3 s after the stop, while the stop still finishes:
// the second recording is made. Three times as the machine is, twice beside a busy loop on
// every core.
TEST_F(ProgramRecordEdges, ARecordPressJustAfterAStopRecords)
{
    ASSERT_EQ(screen.width, 1920);
    for (int round = 0; round < 5; ++round) {
        const QString what = QString("round-%1").arg(round);
        SCOPED_TRACE(qPrintable(what));
        std::unique_ptr<e2e::CpuLoad> load;
        if (round >= 3)
            load = std::make_unique<e2e::CpuLoad>();
        const QStringList before = files("*.mp4");
        const int from = program.output().size();
        ASSERT_NO_FATAL_FAILURE(recordAndStopThenPress(4000, 300, e2e::ControlBar::Record));
        QElapsedTimer pressed;
        pressed.start();
        QTest::qWait(2000);
        shot(what + "-second");
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 4000 - pressed.elapsed())));
        ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
        const bool stopped = waitForStops(from, 2);
        load.reset();
        shot(what + "-stopped");
        ASSERT_TRUE(stopped) << "the press after the stop made no recording";
        const QStringList made = newFiles(before, "*.mp4");
        ASSERT_EQ(made.size(), 2) << qPrintable(made.join(" "));
        const e2e::MediaInfo second = e2e::probe(made[1]);
        EXPECT_GE(second.videoSeconds, 2.5) << qPrintable(made[1]);
        EXPECT_NEAR(second.videoSeconds, second.audioSeconds, 0.3);
        EXPECT_EQ(e2e::decodeErrors(made[1]), QString());
    }
}

// The photo and settings buttons pressed 0.3 s after a stop act as well.
TEST_F(ProgramRecordEdges, APhotoOrSettingsPressJustAfterAStopActs)
{
    ASSERT_EQ(screen.width, 1920);
    const QStringList photos = files("*.jpg");
    int from = program.output().size();
    ASSERT_NO_FATAL_FAILURE(recordAndStopThenPress(2500, 300, e2e::ControlBar::Photo));
    EXPECT_TRUE(guitest::waitUntil([&] { return newFiles(photos, "*.jpg").size() == 1; }, 10000))
        << "no photo";
    ASSERT_TRUE(waitForStops(from, 1));
    QTest::qWait(2500); // the toasts go

    from = program.output().size();
    ASSERT_NO_FATAL_FAILURE(recordAndStopThenPress(2500, 300, e2e::ControlBar::Settings));
    EXPECT_TRUE(guitest::waitUntil([&] { return panelShown(grab()); }, 10000)) << "no settings panel";
    shot("settings-after-stop");
    ASSERT_TRUE(waitForStops(from, 1));
}

// A stream runs at 25; 30 is picked and not applied, which the camera's encoder is told at once
// but the camera does not follow. A recording made at once is made at the rate its pictures
// come at; the panel goes back to 25, the statistics stay at 25, and a recording ten seconds
// later is made at 25. For H.264 and H.265, and for stream 0 of three.
TEST_F(ProgramRecordEdges, AHigherRateTheCameraDoesNotFollowIsNeitherTheFilesNorThePanels)
{
    ASSERT_EQ(screen.width, 1920);
    const auto trial = [&](const QString& what, int formatRow) {
        SCOPED_TRACE(qPrintable(what));
        openPanel();
        if (formatRow >= 0) {
            pick(1, formatRow, what + "-format", true);
            pick(2, 0, what + "-resolution", true); // 1920 x 1080
        }
        const QList<int> rates = offeredRates(0);
        ASSERT_EQ(rates.mid(0, 2), (QList<int>{30, 25})) << "not the family camera's rates";
        pick(3, 1, what + "-at-25", true);
        const int from = program.output().size();
        apply();
        closePanel();
        ASSERT_TRUE(waitForRestart(from)) << "no picture at 25";
        QTest::qWait(1500); // the statistics settle
        // The statistics' rate cell as it shows 25, sampled: a busy machine's measure may read
        // 24 for a moment.
        QList<QImage> rate25;
        shot(what + "-running-25");
        for (int i = 0; i < 8; ++i) {
            const QImage cell = cameraRateCell(grab());
            ASSERT_FALSE(cell.isNull()) << "no statistics at 25";
            rate25 << cell;
            QTest::qWait(250);
        }

        openPanel();
        QImage showing25;
        guitest::waitUntil([&] { return !fpsButton(showing25 = grab()).isEmpty(); }, 5000);
        pick(3, 0, what + "-pick-30");
        const QImage showing30 = changedFrom(showing25);
        closePanel();
        const Recording atOnce = record(what + "-at-once", 5000);
        ASSERT_FALSE(atOnce.path.isEmpty()) << "no recording";
        EXPECT_TRUE(atOnce.reportedOk);
        const e2e::MediaInfo first = e2e::probe(atOnce.path);
        const double pictures = e2e::pictureRate(atOnce.path);
        EXPECT_NEAR(pictures, first.regularRate, first.regularRate * 0.08)
            << "declared " << first.regularRate << ", pictures at " << pictures;
        EXPECT_NEAR(first.regularRate, 25, 0.01);
        EXPECT_EQ(e2e::decodeErrors(atOnce.path), QString());

        QTest::qWait(10000);
        // The statistics show a rate they showed at 25.
        const auto shows25 = [&] {
            const QImage cell = cameraRateCell(grab());
            return std::any_of(rate25.begin(), rate25.end(), [&](const QImage& seen) { return sameImage(seen, cell); });
        };
        EXPECT_TRUE(guitest::waitUntil(shows25, 5000)) << "the statistics show another rate";
        shot(what + "-statistics-later");
        openPanel();
        QImage later;
        ASSERT_TRUE(guitest::waitUntil([&] { return !fpsButton(later = grab()).isEmpty(); }, 5000));
        shot(what + "-panel-later");
        const QRect button = fpsButton(later);
        EXPECT_LT(e2e::changedPixels(showing25, later, button), screen.s(20)) << "the panel does not show 25";
        EXPECT_GT(e2e::changedPixels(showing30, later, button), screen.s(20)) << "the panel shows 30";
        closePanel();
        const Recording tenLater = record(what + "-later", 3000);
        ASSERT_FALSE(tenLater.path.isEmpty()) << "no recording";
        const e2e::MediaInfo second = e2e::probe(tenLater.path);
        EXPECT_NEAR(second.regularRate, 25, 0.01);
        EXPECT_NEAR(e2e::pictureRate(tenLater.path), 25, 25 * 0.08);
    };
    trial("h264", 2);
    trial("h265", 3);
    ASSERT_NO_FATAL_FAILURE(enterMultiStream());
    trial("stream0-of-three", -1);
}

// A stream at 25 follows 15 picked live; 30 picked live then is neither the rate it starts at
// nor one it can run: the camera goes back to 25. A recording started at once is made from its
// press at the rate the pictures come at; the panel and the statistics show 25. For H.264
// beside a busy loop per core, and for stream 0 of three.
TEST_F(ProgramRecordEdges, ASecondLivePickIsJudgedByTheRateTheCameraDelivers)
{
    ASSERT_EQ(screen.width, 1920);
    const auto trial = [&](const QString& what, int formatRow, bool loaded) {
        SCOPED_TRACE(qPrintable(what));
        QList<QImage> at25;
        ASSERT_NO_FATAL_FAILURE(applyAndReadRate(what + "-at-25", formatRow, 1, &at25));
        const QImage showing25 = panelNow(what + "-panel-25");

        std::unique_ptr<e2e::CpuLoad> load;
        if (loaded)
            load = std::make_unique<e2e::CpuLoad>();
        openPanel();
        pick(3, 2, what + "-pick-15");
        const QImage showing15 = changedFrom(showing25);
        QTest::qWait(4000);
        pick(3, 0, what + "-pick-30");
        const QImage showing30 = changedFrom(showing15);
        closePanel();
        const Recording r = record(what + "-at-once", 5000);
        load.reset();
        expectTrue(r, what, 15.0 / 25);
        EXPECT_NEAR(e2e::probe(r.path).regularRate, 25, 0.01) << "not the rate the camera delivers";

        EXPECT_TRUE(statisticsShow(at25)) << "the statistics show another rate";
        const QImage later = panelNow(what + "-panel-later");
        const QRect button = fpsButton(later);
        EXPECT_LT(e2e::changedPixels(showing25, later, button), screen.s(20)) << "the panel does not show 25";
        EXPECT_GT(e2e::changedPixels(showing30, later, button), screen.s(20)) << "the panel shows 30";
    };
    trial("second-pick-h264", 2, true);
    ASSERT_NO_FATAL_FAILURE(enterMultiStream());
    trial("second-pick-stream0-of-three", -1, false);
}

// A recording started half a second after a live pick, while the camera's rate is still being
// judged, and stopped 1.3 s later: a whole file of what it recorded, reported a success. After a
// rate the camera follows and after one it does not.
TEST_F(ProgramRecordEdges, AShortRecordingWhileARateIsJudgedIsKept)
{
    ASSERT_EQ(screen.width, 1920);
    ASSERT_NO_FATAL_FAILURE(applyFormat("short-h264-at-25", 2, 1));
    for (const int row : {2, 0}) {
        const QString what = QString("short-after-pick-%1").arg(row);
        SCOPED_TRACE(qPrintable(what));
        openPanel();
        pick(3, row, what);
        QElapsedTimer picked;
        picked.start();
        closePanel();
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 500 - picked.elapsed())));
        const Recording r = record(what, 1300);
        ASSERT_FALSE(r.path.isEmpty()) << "no recording";
        EXPECT_TRUE(r.reportedOk) << "not reported a success";
        const e2e::MediaInfo info = e2e::probe(r.path);
        EXPECT_EQ(info.videoCodec, "h264") << qPrintable(info.error);
        EXPECT_GE(info.videoFrames, 3);
        EXPECT_EQ(e2e::decodeErrors(r.path), QString());
        QTest::qWait(2500); // the toast goes
    }
}

// Record pressed at once after a live pick: the pictures that came while the camera's rate was
// judged keep the times they came at in the file, as those after them do. A stream applied at
// 30 goes to 15 and back to 30 live; a press on the picture hides the panel and record, which
// shows beside it, is pressed right after. Four times beside a busy loop per core.
TEST_F(ProgramRecordEdges, ARecordingPressedAtALivePickKeepsItsPicturesTimes)
{
    ASSERT_EQ(screen.width, 1920);
    ASSERT_NO_FATAL_FAILURE(applyFormat("at-pick-h264-at-30", 2, 0));
    e2e::CpuLoad load;
    for (int round = 0; round < 4; ++round) {
        const QString what = QString("record-at-pick-%1").arg(round);
        SCOPED_TRACE(qPrintable(what));
        openPanel();
        pick(3, 2, what + "-15");
        QTest::qWait(2000);
        ASSERT_TRUE(bar.waitShown(e2e::ControlBar::Record)) << "no record button beside the panel";
        pick(3, 0, what + "-30", true); // back: record is pressed right after
        const Recording r = record(what, 4000, [&] {
            return program.click({screen.width * 45 / 100, screen.height / 10}) &&
                   program.click(bar.at(e2e::ControlBar::Record));
        });
        expectTrue(r, what, 15.0 / 30);
        EXPECT_NEAR(e2e::probe(r.path).regularRate, 30, 0.01) << "not the rate the camera delivers";
        QTest::qWait(2500); // the toast goes
    }
}

// The camera stalls for five seconds (its frames come in error) three seconds into an
// eleven-second recording: the sound goes on, and the file ends with picture and sound in step,
// at the stream's rate. For MJPEG and H.264. A stop during a stall: the last picture lasts as
// long as the sound.
TEST_F(ProgramRecordEdges, AStallLeavesPictureAndSoundInStep)
{
    ASSERT_EQ(screen.width, 1920);
    const auto stalled = [&](const QString& what, int stallAtMs, int recordMs, int rate) {
        SCOPED_TRACE(qPrintable(what));
        const QStringList before = files("*.mp4");
        const int from = program.output().size();
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        QElapsedTimer pressed;
        pressed.start();
        QTest::qWait(stallAtMs);
        ASSERT_TRUE(control.command("bad-frames 0 150"));
        QTest::qWait(static_cast<int>(std::max<qint64>(0, recordMs - pressed.elapsed())));
        ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
        ASSERT_TRUE(waitForStops(from, 1)) << "the recording did not end";
        shot(what + "-stopped");
        EXPECT_TRUE(program.output().mid(from).contains("MainWindow: stopRecord ok:1")) << "not a success";
        const QStringList made = newFiles(before, "*.mp4");
        ASSERT_EQ(made.size(), 1);
        const e2e::MediaInfo info = e2e::probe(made[0]);
        EXPECT_NEAR(info.videoSeconds, info.audioSeconds, 0.3)
            << "video " << info.videoSeconds << " s, sound " << info.audioSeconds << " s";
        EXPECT_GE(info.audioSeconds, recordMs / 1000.0 - 1.5);
        EXPECT_NEAR(info.regularRate, rate, 0.01);
        EXPECT_EQ(e2e::decodeErrors(made[0]), QString());
        if (HasFailure())
            QFile::copy(made[0], guitest::outputDir() + "/" + what + ".mp4");
        // The camera delivers again before the next one.
        QTest::qWait(recordMs < 11000 ? 5000 : 1000);
    };
    stalled("stall-mjpeg", 3000, 11000, 30);
    stalled("stall-mjpeg-stopped", 1000, 3000, 30);
    ASSERT_NO_FATAL_FAILURE(applyFormat("stall-h264-at-25", 2, 1));
    stalled("stall-h264", 3000, 11000, 25);
}

// The camera in use unplugged 2.5 s into a recording: one whole file, reported a success, its
// sound ending with its picture. Five times, the camera plugged in again between them.
TEST_F(ProgramRecordEdges, TheCameraLeavingEndsSoundAndPictureTogether)
{
    ASSERT_EQ(screen.width, 1920);
    for (int round = 0; round < 5; ++round) {
        const QString what = QString("unplug-%1").arg(round);
        SCOPED_TRACE(qPrintable(what));
        const QStringList before = files("*.mp4");
        const int from = program.output().size();
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        QTest::qWait(3500); // the start's second, then 2.5 s of recording
        ASSERT_TRUE(control.command("unplug 0"));
        ASSERT_TRUE(waitForStops(from, 1)) << "the recording did not end";
        EXPECT_TRUE(program.output().mid(from).contains("MainWindow: stopRecord ok:1")) << "not a success";
        shot(what + "-ended");
        const QStringList made = newFiles(before, "*.mp4");
        ASSERT_EQ(made.size(), 1);
        const e2e::MediaInfo info = e2e::probe(made[0]);
        EXPECT_EQ(info.videoCodec, "h264") << qPrintable(info.error);
        EXPECT_EQ(info.audioCodec, "aac");
        EXPECT_GE(info.videoSeconds, 2.0);
        EXPECT_NEAR(info.videoSeconds, info.audioSeconds, 0.3)
            << "video " << info.videoSeconds << " s, sound " << info.audioSeconds << " s";
        EXPECT_EQ(e2e::decodeErrors(made[0]), QString());
        const int plugged = program.output().size();
        ASSERT_TRUE(control.command("plug rv1126-2007"));
        ASSERT_TRUE(waitForRestart(plugged, 60000)) << "no picture after the replug";
        QTest::qWait(1000);
    }
}

} // namespace
