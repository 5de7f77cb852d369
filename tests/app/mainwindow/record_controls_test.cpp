// The record controls: the state machine, the clock read from a manual clock and on the real
// one, the length limits, and the toasts that report how a recording ended.

#include "overlay_fixtures.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace overlaytest;

const QString kPath = "/videos/20260320_140509.mp4";

class RecordControlsTest : public testing::Test {
protected:
    OverlayOnView f;
    OverlayWidget* o = f.overlay.get();
    QSignalSpy request{o, &OverlayWidget::sigGetRecordParam};
    QSignalSpy started{o, &OverlayWidget::sigStartRecord};
    QSignalSpy stop{o, &OverlayWidget::sigStopRecord};

    QString timeText() const { return part<QLabel>(o, "recordTimeLabel")->text(); }
    QString toastText() const { return shown(o, "toast") ? part<QLabel>(o, "toast")->text() : QString(); }
    bool barButtonsShown() const
    {
        for (const char* name : {"settingsButton", "fileButton", "captureButton", "recordButton", "exitButton"})
            if (!shown(o, name))
                return false;
        return true;
    }
    bool recordingLook() const
    {
        return shown(o, "recordStopButton") && shown(o, "recordTimeWidget") && !shown(o, "settingsButton")
            && !shown(o, "fileButton") && !shown(o, "captureButton") && !shown(o, "recordButton")
            && !shown(o, "exitButton") && !shown(o, "aiIconButton");
    }
    bool idleLook() const
    {
        return barButtonsShown() && !shown(o, "recordStopButton") && !shown(o, "recordTimeWidget")
            && part<QWidget>(o, "recordButton")->isEnabled();
    }
    void clickRecord() { QTest::mouseClick(part<QWidget>(o, "recordButton"), Qt::LeftButton); }
    void clickStop() { QTest::mouseClick(part<QWidget>(o, "recordStopButton"), Qt::LeftButton); }
    // Recording with the clock at start ms.
    void record(int minutes, qint64 start = 5000)
    {
        o->setRecordParam(kPath, minutes);
        f.clock.now = start;
        o->setRecordState(OverlayWidget::Recording);
    }
};

TEST_F(RecordControlsTest, StartRecordTickAndStopByButton)
{
    EXPECT_TRUE(idleLook());
    QElapsedTimer sinceClick;
    clickRecord();
    sinceClick.start();
    EXPECT_EQ(request.count(), 1);
    EXPECT_EQ(o->recordState(), OverlayWidget::Starting);
    EXPECT_FALSE(part<QWidget>(o, "recordButton")->isEnabled());
    EXPECT_TRUE(shown(o, "busySpinner"));
    EXPECT_TRUE(shown(o, "tipLabel"));
    EXPECT_EQ(part<QLabel>(o, "tipLabel")->text(), "开始录像，本次录像的最高时长为1分钟");
    // The start indicator: the spinner just above the bar's middle, its text above it.
    const QRect bar = part<QWidget>(o, "controlBar")->geometry();
    const QRect spinner = part<QWidget>(o, "busySpinner")->geometry();
    EXPECT_EQ(spinner.bottom(), bar.top() - 12 - 1);
    EXPECT_EQ(part<QWidget>(o, "tipLabel")->geometry().bottom(), spinner.top() - 12 - 1);
    EXPECT_LE(qAbs(spinner.center().x() - bar.center().x()), 1);
    o->setRecordParam(kPath, 10);
    o->onRecordStarted(true);
    EXPECT_EQ(part<QLabel>(o, "tipLabel")->text(), "开始录像，本次录像的最高时长为10分钟");
    clickRecord();
    EXPECT_EQ(request.count(), 1) << "a click while starting is ignored";

    f.clock.now = 1000;
    ASSERT_TRUE(guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000));
    EXPECT_GE(sinceClick.elapsed(), 950);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), kPath);
    EXPECT_TRUE(recordingLook());
    EXPECT_FALSE(shown(o, "busySpinner"));
    EXPECT_FALSE(shown(o, "tipLabel"));
    EXPECT_EQ(timeText(), "00:00:00");
    const QRect time = part<QWidget>(o, "recordTimeWidget")->geometry();
    EXPECT_EQ(time.bottom(), bar.top() - 12 - 1);
    EXPECT_LE(qAbs(time.center().x() - bar.center().x()), 1);

    // The tick timer reads the clock once a second.
    f.clock.now = 1000 + 3400;
    EXPECT_TRUE(guitest::waitUntil([&] { return timeText() == "00:00:03"; }, 2500)) << qPrintable(timeText());
    struct Tick {
        qint64 at;
        const char* text;
    };
    for (const Tick& t : std::vector<Tick>{{65000, "00:01:05"}, {599999, "00:09:59"}}) {
        f.clock.now = 1000 + t.at;
        o->onRecordTimerTick();
        EXPECT_EQ(timeText(), t.text);
    }
    EXPECT_EQ(o->recordState(), OverlayWidget::Recording);

    clickStop();
    EXPECT_EQ(o->recordState(), OverlayWidget::Idle);
    EXPECT_TRUE(idleLook());
    EXPECT_EQ(timeText(), "00:00:00");
    EXPECT_EQ(stop.count(), 0) << "the stop request is posted";
    // The bar's buttons are in the window's shape before the stop is carried out, which holds
    // the event loop: X hands them a press made meanwhile.
    for (const char* name : {"recordButton", "captureButton", "settingsButton"}) {
        const QWidget* button = part<QWidget>(o, name);
        EXPECT_TRUE(o->mask().contains(button->mapTo(o, button->rect().center()))) << name;
    }
    EXPECT_TRUE(guitest::waitUntil([&] { return stop.count() == 1; }));
    EXPECT_TRUE(toastText().isEmpty()) << "no result before the stop reports one";
    o->onRecordStopped(true);
    EXPECT_EQ(toastText(), "录像成功：" + kPath);
    // Toasts sit centred just above the control bar.
    const QRect toast = part<QWidget>(o, "toast")->geometry();
    EXPECT_LE(qAbs(toast.center().x() - bar.center().x()), 1);
    EXPECT_EQ(toast.bottom(), bar.top() - 12 - 1);
    clickStop();
    QTest::qWait(50);
    EXPECT_EQ(stop.count(), 1) << "the stop button does nothing when idle";
}

TEST_F(RecordControlsTest, LengthLimits)
{
    struct Case {
        int minutes;
        int limitSeconds;
    };
    for (const Case& c : std::vector<Case>{{1, 60}, {5, 300}, {10, 600}, {15, 900}, {30, 1800}, {0, 60}, {7, 60},
             {60, 60}, {-5, 60}}) {
        const int stopsBefore = stop.count();
        record(c.minutes);
        f.clock.now = 5000 + qint64(c.limitSeconds) * 1000 - 1;
        o->onRecordTimerTick();
        EXPECT_EQ(o->recordState(), OverlayWidget::Recording) << c.minutes;
        f.clock.now += 1;
        o->onRecordTimerTick();
        EXPECT_EQ(o->recordState(), OverlayWidget::Idle) << c.minutes;
        EXPECT_TRUE(idleLook()) << c.minutes;
        EXPECT_TRUE(guitest::waitUntil([&] { return stop.count() == stopsBefore + 1; })) << c.minutes;
        o->onRecordStopped(true);
        EXPECT_EQ(toastText(), "录像已达到最长时长，自动停止") << c.minutes;
    }
    // The display at ten minutes, with a longer limit.
    record(15);
    f.clock.now = 5000 + 600000;
    o->onRecordTimerTick();
    EXPECT_EQ(timeText(), "00:10:00");
}

// On the real clock the record clock turns over just after each whole second since the start,
// read through the seconds of two recordings started a quarter second apart in the system's
// second: a timer that keeps to the system's whole or half seconds is early or late for one of them.
TEST(RecordClockTest, TurnsOverWithEachWholeSecondOnTheRealClock)
{
    OverlayOnView f{OwnClock()};
    OverlayWidget* o = f.overlay.get();
    const QLabel* time = part<QLabel>(o, "recordTimeLabel");
    ASSERT_TRUE(time);
    o->setRecordParam(kPath, 1);
    constexpr int kSeconds = 4;
    QElapsedTimer run;
    run.start();
    for (const qint64 startAt : {0, kSeconds * 1000 + 250}) {
        SCOPED_TRACE(testing::Message() << "recording started at " << startAt << " ms");
        QTest::qWait(int(qMax<qint64>(0, startAt - run.elapsed())));
        o->setRecordState(OverlayWidget::Recording);
        QElapsedTimer since;
        since.start();
        std::set<qint64> secondsRead;
        bool wrong = false;
        while (since.elapsed() < kSeconds * 1000) {
            QTest::qWait(25);
            const qint64 ms = since.elapsed();
            const QString text = time->text();
            // The clock has 100 ms to turn over.
            if (ms % 1000 < 100)
                continue;
            const QString expected = QString("00:00:%1").arg(ms / 1000, 2, 10, QChar('0'));
            if (text != expected) {
                ADD_FAILURE() << "at " << ms << " ms the clock read " << qPrintable(text) << ", not "
                              << qPrintable(expected);
                wrong = true;
                break;
            }
            secondsRead.insert(ms / 1000);
        }
        o->setRecordState(OverlayWidget::Idle);
        if (!wrong) {
            EXPECT_EQ(secondsRead.size(), size_t(kSeconds)) << "each second was read";
        }
    }
}

// A result toast still showing when a recording starts, or a photo is taken, right after it
// moves above what then shows above the bar rather than under it.
TEST_F(RecordControlsTest, AToastStillShowingMakesRoomForWhatFollows)
{
    const auto clear = [&](const char* name) {
        const QRect toast = part<QWidget>(o, "toast")->geometry();
        return shown(o, "toast") && shown(o, name) && !toast.intersects(part<QWidget>(o, name)->geometry());
    };
    const auto recordedAndStopped = [&] {
        record(1);
        clickStop();
        o->onRecordStopped(true);
        ASSERT_EQ(toastText(), "录像成功：" + kPath);
    };
    ASSERT_NO_FATAL_FAILURE(recordedAndStopped());
    clickRecord();
    ASSERT_EQ(o->recordState(), OverlayWidget::Starting);
    EXPECT_TRUE(clear("busySpinner"));
    EXPECT_TRUE(clear("tipLabel"));
    f.clock.now = 1000;
    ASSERT_TRUE(guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000));
    EXPECT_TRUE(clear("recordTimeWidget"));

    ASSERT_NO_FATAL_FAILURE(recordedAndStopped());
    QTest::mouseClick(part<QWidget>(o, "captureButton"), Qt::LeftButton);
    EXPECT_TRUE(guitest::waitUntil([&] { return clear("busySpinner") && clear("tipLabel"); }, 1000))
        << "the photo's indicator covers the toast";
}

TEST_F(RecordControlsTest, FailedStartReturnsToIdle)
{
    clickRecord();
    o->setRecordParam(kPath, 5);
    o->onRecordStarted(false);
    EXPECT_EQ(o->recordState(), OverlayWidget::Idle);
    EXPECT_TRUE(idleLook());
    EXPECT_FALSE(shown(o, "busySpinner"));
    EXPECT_FALSE(shown(o, "tipLabel"));
    EXPECT_EQ(toastText(), "录像失败：" + kPath);
    QTest::qWait(1300);
    EXPECT_EQ(o->recordState(), OverlayWidget::Idle) << "the start delay does not bring the clock back";
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(stop.count(), 0) << "nothing to stop";

    // A new start after a failed one gets its whole second of start indicator.
    clickRecord();
    QElapsedTimer sinceClick;
    sinceClick.start();
    ASSERT_TRUE(guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000));
    EXPECT_GE(sinceClick.elapsed(), 950);
}

TEST_F(RecordControlsTest, FailedStopsAndRecordingsThatEndByThemselves)
{
    struct Case {
        const char* what;
        std::function<void()> end; // ends the recording
        bool stopRequested;        // the end asks for a stop, whose outcome is ok
        bool ok;
        QString toast;
    };
    const std::vector<Case> cases = {
        {"stop button, file completed", [&] { clickStop(); }, true, true, "录像成功：" + kPath},
        {"stop button, file not completed", [&] { clickStop(); }, true, false, "录像失败：" + kPath},
        {"length limit, file not completed",
            [&] {
                f.clock.now = 5000 + 60000;
                o->onRecordTimerTick();
            },
            true, false, "录像失败：" + kPath},
        {"write error while recording", [&] { o->onRecordStopped(false); }, false, false, "录像失败：" + kPath},
        {"late start failure", [&] { o->onRecordStarted(false); }, false, false, "录像失败：" + kPath},
    };
    for (const Case& c : cases) {
        const int stopsBefore = stop.count();
        record(1);
        c.end();
        if (c.stopRequested) {
            EXPECT_TRUE(guitest::waitUntil([&] { return stop.count() == stopsBefore + 1; })) << c.what;
            o->onRecordStopped(c.ok);
        }
        EXPECT_EQ(o->recordState(), OverlayWidget::Idle) << c.what;
        EXPECT_TRUE(idleLook()) << c.what;
        EXPECT_EQ(toastText(), c.toast) << c.what;
        QTest::qWait(30);
        EXPECT_EQ(stop.count(), stopsBefore + (c.stopRequested ? 1 : 0)) << c.what;
        // A second report of the same end changes nothing.
        o->onRecordStopped(true);
        EXPECT_EQ(toastText(), c.toast) << c.what;
    }
}

TEST_F(RecordControlsTest, StateSteps)
{
    o->setRecordParam(kPath, 1);
    o->setRecordState(OverlayWidget::Recording);
    o->setRecordState(OverlayWidget::Recording);
    EXPECT_EQ(started.count(), 1) << "the current state again does nothing";
    o->setRecordState(OverlayWidget::Stopping);
    EXPECT_EQ(o->recordState(), OverlayWidget::Idle);
    EXPECT_TRUE(guitest::waitUntil([&] { return stop.count() == 1; }));

    o->setRecordState(OverlayWidget::Recording);
    o->setRecordState(OverlayWidget::Idle);
    EXPECT_TRUE(idleLook());
    QTest::qWait(30);
    EXPECT_EQ(stop.count(), 1) << "Idle by command sends no stop";

    // The AI indicator leaves with the bar and comes back only when it has a picture.
    o->setimageControlIcon(20);
    EXPECT_TRUE(shown(o, "aiIconButton"));
    o->setRecordState(OverlayWidget::Recording);
    EXPECT_FALSE(shown(o, "aiIconButton"));
    o->setimageControlIcon(8);
    o->setRecordState(OverlayWidget::Idle);
    EXPECT_TRUE(shown(o, "aiIconButton")) << "code 8 hid it but kept its picture";
    o->setimageControlIcon(0);
    o->setRecordState(OverlayWidget::Recording);
    o->setRecordState(OverlayWidget::Idle);
    EXPECT_FALSE(shown(o, "aiIconButton"));
}

} // namespace
