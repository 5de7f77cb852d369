// The Oskora program on the virtual camera at 1920x1080, driven as a user drives it (and the
// camera from outside, OSKORA_VIRTUAL_CONTROL): frame rates and the time a recording covers.
// Every rate the panel offers opens the camera and records at that rate; a rate chosen and not
// applied, a restart just before the recording and a loaded machine leave the recording as
// long as the time recorded, its sound in step. Judged by the files (ffprobe, a full decode)
// and the screen.

#include "program_session.h"

#include <QPair>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ProgramRates : public programsession::ProgramSession {
protected:
    ProgramRates() : ProgramSession(QStringLiteral("rates"), true) {}

    // The recording covers the time between the presses, its sound in step with its video, and
    // it decodes whole. A camera's H.264 is recorded from its next key picture on: keyWait, the
    // camera's distance between key pictures, may be missing at the start.
    // startSlack: what a loaded machine may take from the press to the recording's start.
    void expectTrueTime(const Recording& r, const QString& what, double keyWait = 0.0,
                        double startSlack = 0.5)
    {
        ASSERT_FALSE(r.path.isEmpty()) << qPrintable(what) << ": no recording";
        EXPECT_TRUE(r.reportedOk) << qPrintable(what) << ": not reported a success";
        const e2e::MediaInfo info = e2e::probe(r.path);
        EXPECT_EQ(info.videoCodec, "h264") << qPrintable(what) << qPrintable(info.error);
        EXPECT_EQ(info.audioCodec, "aac") << qPrintable(what);
        EXPECT_NEAR(info.videoSeconds, info.audioSeconds, 0.3)
            << qPrintable(what) << ": video " << info.videoSeconds << " s, sound " << info.audioSeconds << " s";
        EXPECT_LE(info.videoSeconds, r.pressedSeconds + 0.5)
            << qPrintable(what) << ": video " << info.videoSeconds << " s for " << r.pressedSeconds << " s recorded";
        EXPECT_GE(info.videoSeconds, r.pressedSeconds - startSlack - keyWait)
            << qPrintable(what) << ": video " << info.videoSeconds << " s for " << r.pressedSeconds << " s recorded";
        EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(what);
    }
    // Made at rate: the file's grid is the rate, and its pictures come at it. A machine too busy
    // (or instrumented) for every 1080p picture skips some, which only lowers the average.
    static void expectMadeAt(const e2e::MediaInfo& info, int rate, const QString& what)
    {
        EXPECT_NEAR(info.regularRate, rate, 0.01) << qPrintable(what);
        EXPECT_LE(info.averageRate, rate * 1.08) << qPrintable(what);
        EXPECT_GE(info.averageRate, rate * 0.6) << qPrintable(what);
    }
    // The virtual family camera's encoders make a key picture every 15 frames.
    static double keyInterval(int rate) { return 15.0 / rate; }
};

// A lower rate picked and left unapplied: the camera goes on at the rate it runs, and the
// recording covers the time recorded, in one stream and for stream 0 of three.
TEST_F(ProgramRates, ALowerRateLeftUnappliedRecordsTheTimeRecorded)
{
    ASSERT_EQ(screen.width, 1920);
    const QList<int> running = offeredRates(0); // the first, 30, runs
    ASSERT_GE(running.size(), 2) << "no lower rate offered";
    openPanel();
    pick(3, 1, "fps-lower");
    closePanel();
    const Recording unapplied = record("fps-unapplied", 6000);
    expectTrueTime(unapplied, "one stream");
    // Made at the rate the camera runs at and the statistics show, not at the one picked.
    expectMadeAt(e2e::probe(unapplied.path), running[0], "one stream");

    ASSERT_NO_FATAL_FAILURE(enterMultiStream());
    const QList<int> rates = offeredRates(0);
    ASSERT_GE(rates.size(), 3);
    openPanel();
    pick(3, 2, "stream0-fps-lower"); // the running H264's encoder goes down to it at once
    closePanel();
    const Recording r = record("multistream-fps", 6000);
    expectTrueTime(r, "stream 0 of three", keyInterval(rates[2]));
    // The encoder took the rate: the recording is made at it.
    expectMadeAt(e2e::probe(r.path), rates[2], "stream 0 of three");
}

// Every rate of the list, for two formats and sizes, applied in turn: the picture shows and a
// recording plays at that rate.
TEST_F(ProgramRates, EveryOfferedRateOpensTheCameraAndRecordsAtIt)
{
    struct Choice {
        int formatRow; // MJPG, YUY2, H264, H265
        int resolutionRow;
        const char* name;
    };
    const Choice choices[] = {{0, 0, "mjpg-1920x1080"}, {2, 1, "h264-1280x720"}};
    for (const Choice& c : choices) {
        openPanel();
        pick(1, c.formatRow, QString("%1-format").arg(c.name), true);
        pick(2, c.resolutionRow, QString("%1-resolution").arg(c.name), true);
        QTest::qWait(500);
        const QList<int> rates = offeredRates(0);
        ASSERT_FALSE(rates.isEmpty()) << c.name << ": no rates";
        const QList<QRect> rows = openList(3, QString("%1-rates").arg(c.name));
        EXPECT_EQ(rows.size(), rates.size()) << c.name << ": the list shows other entries than the panel got";
        ASSERT_FALSE(rows.isEmpty());
        ASSERT_TRUE(program.click(rows[0].center())); // the one chosen already
        closePanel();
        for (int row = 0; row < rates.size(); ++row) {
            const QString what = QString("%1-at-%2").arg(c.name).arg(rates[row]);
            openPanel();
            pick(3, row, what, true);
            const int from = program.output().size();
            apply();
            closePanel();
            ASSERT_TRUE(waitForRestart(from)) << qPrintable(what) << ": no picture";
            QTest::qWait(1500);
            EXPECT_FALSE(program.output().mid(from).contains("open failed")) << qPrintable(what);
            const Recording r = record(what, 3000);
            ASSERT_FALSE(r.path.isEmpty()) << qPrintable(what) << ": no recording";
            EXPECT_TRUE(r.reportedOk) << qPrintable(what);
            const e2e::MediaInfo info = e2e::probe(r.path);
            expectMadeAt(info, rates[row], what);
            EXPECT_LE(info.videoSeconds, r.pressedSeconds + 0.5) << qPrintable(what);
            EXPECT_GE(info.videoSeconds, r.pressedSeconds - 0.5 - (c.formatRow >= 2 ? keyInterval(rates[row]) : 0.0))
                << qPrintable(what);
            EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(what);
        }
    }
}

// A recording begun half a second after the picture came back from an Apply and from a replug,
// beside a busy loop on every core: its sound stays in step with its video, and the loaded
// machine may start it a little after the press.
TEST_F(ProgramRates, ARecordingRightAfterARestartUnderLoadKeepsItsSoundInStep)
{
    QList<QPair<QString, Recording>> recordings;
    {
        e2e::CpuLoad load;
        for (int i = 0; i < 5; ++i) {
            const QString what = QString("after-apply-%1").arg(i);
            openPanel();
            const int from = program.output().size();
            apply();
            closePanel();
            ASSERT_TRUE(waitForRestart(from, 60000)) << qPrintable(what) << ": no picture";
            QTest::qWait(500);
            recordings << qMakePair(what, record(what, 4000));
        }
        for (int i = 0; i < 5; ++i) {
            const QString what = QString("after-replug-%1").arg(i);
            ASSERT_TRUE(control.command("unplug 0"));
            ASSERT_TRUE(guitest::waitUntil([&] { return !pictureShown(grab()); }, 15000))
                << qPrintable(what) << ": the picture stays";
            const int from = program.output().size();
            ASSERT_TRUE(control.command("plug rv1126-2007"));
            ASSERT_TRUE(waitForRestart(from, 60000)) << qPrintable(what) << ": no picture after the replug";
            QTest::qWait(500);
            recordings << qMakePair(what, record(what, 4000));
        }
    }
    // Judged once the load has gone.
    for (const auto& r : recordings)
        expectTrueTime(r.second, r.first, 0.0, 1.0);
}

} // namespace
