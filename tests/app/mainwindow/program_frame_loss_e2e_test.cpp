// The Oskora program on the virtual camera and microphone at 1920x1080, driven as a user drives
// it (and the camera from outside, OSKORA_VIRTUAL_CONTROL), when pictures are lost before they
// reach the file: frames in error, frames the driver never handed out, a live rate picked while
// frames are lost; and the record clock. Judged by the files (ffprobe, a full decode) and the screen.

#include "program_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ProgramFrameLoss : public programsession::ProgramSession {
protected:
    ProgramFrameLoss() : ProgramSession(QStringLiteral("frame-loss"), true) {}

    // Presses record, writes command to the camera's control atMs after the press and stops
    // recordMs after it. late: the command went out more than 300 ms after its time (a busy
    // machine).
    struct Faulted {
        Recording recording;
        bool late = false;
    };
    Faulted recordWithFault(const QString& what, int recordMs, int atMs, const QString& command)
    {
        Faulted f;
        f.recording = record(what, recordMs, {}, [&](const QElapsedTimer& pressed) {
            QTest::qWait(atMs);
            f.late = pressed.elapsed() > atMs + 300;
            if (!control.command(command))
                ADD_FAILURE() << "no control for " << qPrintable(command);
        });
        QTest::qWait(2500); // the toast goes, and the camera delivers again
        return f;
    }
    // Up to three rounds of recordWithFault, until one keeps its timing.
    Recording recordWithFaultOnTime(const QString& what, int recordMs, int atMs, const QString& command)
    {
        for (int round = 0; round < 3; ++round) {
            const Faulted f = recordWithFault(what, recordMs, atMs, command);
            if (!f.late)
                return f.recording;
        }
        ADD_FAILURE() << qPrintable(what) << ": the fault never went out on time";
        return Recording();
    }
    // The file decodes whole; each of its pictures after a gap of half a second or more is a key
    // picture (those before it were never written), with at least minGaps such gaps; its video
    // and sound end together, the picture before a gap lasting until the next one.
    void expectWholeAcrossGaps(const Recording& r, const QString& what, int minGaps, double keyWait)
    {
        ASSERT_FALSE(r.path.isEmpty()) << qPrintable(what) << ": no recording";
        EXPECT_TRUE(r.reportedOk) << qPrintable(what) << ": not reported a success";
        EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(what);
        const QList<e2e::PictureAfterGap> after = e2e::picturesAfterGaps(r.path, 0.5);
        EXPECT_GE(after.size(), minGaps) << qPrintable(what) << ": no gap in the pictures";
        for (const e2e::PictureAfterGap& p : after)
            EXPECT_TRUE(p.key) << qPrintable(what) << ": the picture at " << p.time << " s, after a gap of " << p.gap
                               << " s, is no key picture";
        const e2e::MediaInfo info = e2e::probe(r.path);
        EXPECT_NEAR(info.videoSeconds, info.audioSeconds, 0.3)
            << qPrintable(what) << ": video " << info.videoSeconds << " s, sound " << info.audioSeconds << " s";
        EXPECT_GE(info.videoSeconds, r.pressedSeconds - 1.5 - keyWait) << qPrintable(what);
        if (HasFailure())
            QFile::copy(r.path, guitest::outputDir() + "/" + what + ".mp4");
    }

    // The record clock's box: the bounding box of its black background above the bar's middle.
    QRect clockBox(const QImage& image) const
    {
        const QRect band(screen.width / 2 - screen.s(150), screen.height - screen.s(200), screen.s(300),
                         screen.s(50));
        return e2e::colourBox(image, band, Qt::black, 2);
    }
};

// The camera's frames come in error or are never handed out by the driver for a second and a
// half to two and a half seconds, three seconds into an eight-second recording. The stream's
// pictures after the gap refer to pictures that never came: the file goes on at the next key
// picture, its sound on all the while, and it decodes whole. H.265 and H.264 at 25.
TEST_F(ProgramFrameLoss, AGapInTheCamerasFramesNeverBreaksTheFile)
{
    ASSERT_EQ(screen.width, 1920);
    struct Gap {
        const char* command;
        int count;
    };
    const auto trial = [&](const QString& codec, int formatRow, const QList<Gap>& gaps) {
        ASSERT_NO_FATAL_FAILURE(applyFormat(codec + "-at-25", formatRow, 1));
        for (const Gap& g : gaps) {
            const QString what = QString("%1-%2-%3").arg(codec, g.command).arg(g.count);
            SCOPED_TRACE(qPrintable(what));
            const Recording r =
                recordWithFaultOnTime(what, 8000, 3000, QString("%1 0 %2").arg(g.command).arg(g.count));
            expectWholeAcrossGaps(r, what, 1, 15.0 / 25);
        }
    };
    trial("h265", 3, {{"bad-frames", 37}});
    trial("h264", 2, {{"lost-frames", 63}});
}

// H.264 at 25, with 15 and then 25 picked live, and the camera's driver losing one frame in
// four for three seconds from that pick (as on a loaded machine): the frames come at 19 for a
// while, which no verdict takes for the camera's rate. A recording made meanwhile, and one made
// once the frames come whole again, are made at 25; within three seconds of it the panel and the
// statistics show 25. Every file decodes whole. A round whose panel was read too late to tell (a
// busy machine) is tried again.
TEST_F(ProgramFrameLoss, ARateJudgedInAPassingMomentDoesNotStay)
{
    ASSERT_EQ(screen.width, 1920);
    QList<QImage> at25;
    ASSERT_NO_FATAL_FAILURE(applyAndReadRate("moment-h264-at-25", 2, 1, &at25));
    const QImage showing25 = panelNow("moment-panel-25");
    QList<Recording> made;
    bool told = false;
    for (int round = 0; round < 3 && !told; ++round) {
        SCOPED_TRACE(round);
        openPanel();
        pick(3, 2, "moment-15", true);
        QTest::qWait(2500);
        pick(3, 1, "moment-25", true);
        ASSERT_TRUE(control.command("lost-frames 0 75 4"));
        QElapsedTimer sinceFault;
        sinceFault.start();
        closePanel();
        made << record(QString("moment-during-%1").arg(round), 3000);
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 3000 - sinceFault.elapsed())));
        QElapsedTimer whole;
        whole.start();
        ASSERT_TRUE(statisticsShow(at25, 3000)) << "the statistics show another rate";
        const QImage later = panelNow(QString("moment-panel-later-%1").arg(round));
        if (whole.elapsed() > 3500)
            continue; // the panel was read too late to tell
        told = true;
        EXPECT_LT(e2e::changedPixels(showing25, later, fpsButton(later)), screen.s(20)) << "the panel does not show 25";
    }
    EXPECT_TRUE(told) << "no round read the panel in time";
    const Recording after = record("moment-after", 4000);
    made << after;
    for (const Recording& r : made) {
        ASSERT_FALSE(r.path.isEmpty()) << "no recording";
        const e2e::MediaInfo info = e2e::probe(r.path);
        EXPECT_NEAR(info.regularRate, 25, 0.01) << qPrintable(r.path);
        EXPECT_EQ(e2e::decodeErrors(r.path), QString()) << qPrintable(r.path);
        if (HasFailure())
            QFile::copy(r.path, guitest::outputDir() + "/" + QFileInfo(r.path).fileName());
    }
    EXPECT_NEAR(e2e::pictureRate(after.path), 25, 25 * 0.08);
}

// The record clock read from the screen: from the moment it shows 00:00:00 it turns over once
// just after each whole second, within a tenth of a second, so that it reads 1 at 1.2 s and 10
// at 10.2 s. A round whose screen reads came too far apart to tell (a busy machine) is tried
// again.
TEST_F(ProgramFrameLoss, TheRecordClockTurnsOverOnEachSecond)
{
    ASSERT_EQ(screen.width, 1920);
    constexpr int kSeconds = 12;
    bool told = false;
    for (int round = 0; round < 3 && !told; ++round) {
        SCOPED_TRACE(round);
        const int from = program.output().size();
        ASSERT_TRUE(bar.press(e2e::ControlBar::Record)) << "no record button";
        ASSERT_TRUE(bar.waitShown(e2e::ControlBar::Stop, 5000)) << "no stop button";
        QElapsedTimer shown;
        shown.start();
        const QRect box = clockBox(grab());
        ASSERT_GE(box.width(), screen.s(40)) << "no clock";
        const QRect digits = box.adjusted(2, 2, -2, -2);
        // When each change was seen and the read before it.
        struct Change {
            qint64 before, seen;
        };
        QList<Change> changes;
        qint64 last = shown.elapsed();
        qint64 widestGap = 0;
        QImage previous = guitest::grabScreen(digits);
        while (shown.elapsed() < kSeconds * 1000 + 500) {
            QThread::msleep(10);
            const QImage now = guitest::grabScreen(digits);
            const qint64 at = shown.elapsed();
            if (e2e::changedPixels(previous, now, now.rect()) > 2) {
                changes << Change{last, at};
                previous = now;
            }
            // only the reads around a whole second matter
            const qint64 boundary = (at + 500) / 1000 * 1000;
            if (at - last > widestGap && last < boundary + 100 && at > boundary - 60)
                widestGap = at - last;
            last = at;
        }
        shot(QString("clock-%1").arg(round));
        ASSERT_TRUE(bar.press(e2e::ControlBar::Stop)) << "no stop button";
        ASSERT_TRUE(guitest::waitUntil([&] { return program.output().mid(from).contains("MainWindow: stopRecord ok:"); },
                                       20000));
        QTest::qWait(2500); // the toast goes
        if (widestGap > 120)
            continue; // reads too far apart around a second to tell
        told = true;
        ASSERT_EQ(changes.size(), kSeconds) << "the clock did not turn over once a second";
        for (int k = 1; k <= kSeconds; ++k) {
            const Change& c = changes[k - 1];
            EXPECT_GE(c.seen, k * 1000 - 60) << "turned to " << k << " early";
            EXPECT_LE(c.before, k * 1000 + 100) << "turned to " << k << " between " << c.before << " and " << c.seen
                                                << " ms";
        }
    }
    EXPECT_TRUE(told) << "no round read the screen often enough";
}

} // namespace
