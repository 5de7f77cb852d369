// The overlay stays true to the camera through the main window's handlers, over a presenter
// that logs every call: the statistics rows empty when a preview restart begins and take
// nothing the stopped preview still sent; a photo countdown ends when the camera goes, its
// photo reported failed; the record clock shows the microphone mark only with sound.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "StreamSettings.h"
#include "VideoWidget.h"
#include "fake_presenter.h"
#include "main_window_fixtures.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

class OverlayStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        log = std::make_shared<CallLog>();
        mainwindowtest::useFakePresenters(log, fake);
        ASSERT_TRUE(out.isValid());
        window = new MainWindow;
        window->controller()->setRecordOutputDir(out.path());
        ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("StartPreview()"); }, 10000));
        settle();
        // The statistics throttle reads this clock: each report below comes a second later.
        overlay()->setClock([this] { return now.load(); });
        overlay()->setShowOverlayInfo(true);
    }
    void TearDown() override
    {
        fake->onCall = nullptr;
        delete window;
        VideoWidget::setPresenterFactory(nullptr);
    }
    static void settle() { QTest::qWait(30); }
    VideoWidget* view() const { return window->videoWidget(0); }
    OverlayWidget* overlay() const { return window->overlayWidget(); }
    CameraSettingsPanel* panel() const { return window->settingsPanelWidget(); }
    size_t calls(const std::string& entry) const
    {
        size_t n = 0;
        for (const std::string& e : log->entries())
            n += e == entry;
        return n;
    }

    // One stream's row of the information panel as the screen has it: its seven values
    // joined by "." ("" when hidden).
    std::string row(int stream) const
    {
        QStringList values;
        for (int c = 0; c < 7; ++c) {
            auto* label = overlay()->findChild<QLabel*>(QString("value_%1_%2").arg(stream).arg(c));
            if (!label || !label->isVisible())
                return std::string();
            values << label->text();
        }
        return values.join('.').toStdString();
    }
    // Reports one stream's statistics as the capture engine's frame thread does, a second
    // after the last report, and lets the window take it.
    void report(int stream, const QString& text)
    {
        now += 1000;
        std::thread frameThread([&] { view()->SetVideoInfo(stream, text); });
        frameThread.join();
        settle();
    }

    QTemporaryDir out;
    std::shared_ptr<CallLog> log;
    FakePresenter* fake = nullptr;
    MainWindow* window = nullptr;
    std::atomic<qint64> now{0};
};

QString stats(int stream, int fps)
{
    return QString("%1.MJPG.1920x1080.%2.1000KB/S.%2.1000KB/S").arg(stream).arg(fps);
}
std::string shown(int stream, int fps)
{
    return stats(stream, fps).toStdString();
}

const std::string kNoFigures = "-.-.-.-.-.-.-";

// Every kind of restart empties the rows at once; what the stopped preview still reports
// (here from inside its stop) never fills them again; the restarted preview's figures do.
TEST_F(OverlayStateTest, StatisticsRowsStayEmptyWhileThePreviewRestarts)
{
    StreamSettings s0;
    s0.streamId = 0;
    StreamSettings s1 = s0, s2 = s0;
    s1.streamId = 1;
    s2.streamId = 2;
    const struct {
        const char* what;
        int streams;
        std::function<void()> restart;
    } restarts[] = {
        {"apply", 1, [&] { emit panel()->settingsApplied({s0}, 1); }},
        {"camera choice", 1, [&] { emit panel()->deviceSelected(0); }},
        {"camera list change", 1, [&] { view()->UpdateCameraList({"Cam A"}, true, -1); }},
        {"apply, three streams", 3, [&] { emit panel()->settingsApplied({s0, s1, s2}, 3); }},
    };
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.what);
        if (r.streams == 3) {
            emit overlay()->setSupportStream(true);
            overlay()->setStreamCount(3);
        }
        for (int s = 0; s < r.streams; ++s)
            report(s, stats(s, 30));
        for (int s = 0; s < r.streams; ++s)
            ASSERT_EQ(row(s), shown(s, 30)) << "stream " << s;

        // The stopped preview's last reports reach the window after the restart began.
        fake->onCall = [&](const std::string& entry) {
            if (entry == "StopPreview()") {
                for (int s = 0; s < r.streams; ++s) {
                    now += 1000;
                    view()->SetVideoInfo(s, stats(s, 133));
                }
            }
        };
        const size_t starts = calls("StartPreview()");
        r.restart();
        QElapsedTimer clock;
        clock.start();
        bool begun = false;
        while (calls("StartPreview()") == starts && clock.elapsed() < 5000) {
            QTest::qWait(5);
            begun = begun || row(0) != shown(0, 30);
            if (!begun)
                continue;
            for (int s = 0; s < r.streams; ++s)
                ASSERT_EQ(row(s), kNoFigures) << "stream " << s << " at " << clock.elapsed() << " ms";
        }
        ASSERT_GT(calls("StartPreview()"), starts);
        settle();
        fake->onCall = nullptr;
        for (int s = 0; s < r.streams; ++s)
            EXPECT_EQ(row(s), kNoFigures) << "stream " << s;

        for (int s = 0; s < r.streams; ++s)
            report(s, stats(s, 29));
        for (int s = 0; s < r.streams; ++s)
            EXPECT_EQ(row(s), shown(s, 29)) << "stream " << s;
    }
}

// The camera goes during a photo countdown: the countdown and the photo indicator leave the
// screen, the photo is reported failed and is never asked of the camera. An apply keeps the
// camera, and the countdown runs on.
TEST_F(OverlayStateTest, APhotoCountdownEndsWhenTheCameraGoes)
{
    window->setCaptureClock([] { return QDateTime(QDate(2027, 5, 6), QTime(7, 8, 9)); });
    const QString photo = QDir(out.path()).filePath("20270506_070809.jpg");
    auto* countdown = overlay()->findChild<QLabel*>("countdownLabel");
    auto* tip = overlay()->findChild<QLabel*>("tipLabel");
    auto* spinner = overlay()->findChild<QWidget*>("busySpinner");
    auto* toast = overlay()->findChild<QLabel*>("toast");
    auto* capture = overlay()->findChild<QAbstractButton*>("captureButton");
    ASSERT_TRUE(countdown && tip && spinner && toast && capture);
    overlay()->setShowDelayCapture(true);
    QSignalSpy requests(overlay(), &OverlayWidget::sigCapture);

    const struct {
        const char* what;
        std::function<void()> event;
        bool ends;
    } events[] = {
        {"unplugged", [&] {
             fake->setCameras({});
             view()->UpdateCameraList({}, true, -1);
         }, true},
        {"no camera", [&] { emit view()->sigCameraState(0); }, true},
        {"camera choice", [&] { emit panel()->deviceSelected(0); }, true},
        {"apply", [&] { emit panel()->settingsApplied({StreamSettings()}, 1); }, false},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.what);
        fake->setCameras({"Cam A"});
        emit view()->sigCameraState(2);
        settle();
        capture->click();
        overlay()->onCountdownTick();
        overlay()->onCountdownTick();
        overlay()->onCountdownTick();
        ASSERT_EQ(countdown->text(), "7");
        e.event();
        settle();
        EXPECT_EQ(countdown->isVisible(), !e.ends);
        if (e.ends) {
            EXPECT_FALSE(tip->isVisible());
            EXPECT_FALSE(spinner->isVisible());
            EXPECT_TRUE(toast->isVisible());
            EXPECT_EQ(toast->text(), QString::fromUtf8("拍照失败：%1").arg(photo));
        }
        // The rest of the countdown: the photo is asked for only where the camera stayed.
        for (int i = 0; i < 7; ++i)
            overlay()->onCountdownTick();
        EXPECT_EQ(requests.size(), e.ends ? 0 : 1);
        settle();
        bool grabbed = false;
        for (const std::string& entry : log->entries())
            grabbed = grabbed || entry.rfind("GrabFrame(", 0) == 0;
        EXPECT_EQ(grabbed, !e.ends);
        EXPECT_FALSE(countdown->isVisible());
        // Whatever came of it, the next round starts clean.
        ASSERT_TRUE(guitest::waitUntil([&] { return !tip->isVisible(); }, 5000));
        requests.clear();
        log->clear();
    }

    // A photo asked for already: its indicator goes with the camera, its result still comes.
    overlay()->setShowDelayCapture(false);
    capture->click();
    ASSERT_TRUE(tip->isVisible() && spinner->isVisible());
    emit view()->sigCameraState(0);
    settle();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return toast->isVisible() && toast->text().startsWith(QString::fromUtf8("拍照失败：")); }, 4000));

    // With no camera the button starts no countdown and shows no indicator over the view's
    // hint: the photo fails at once, asked of nobody.
    settle();
    toast->hide();
    log->clear();
    overlay()->setShowDelayCapture(true);
    capture->click();
    EXPECT_FALSE(countdown->isVisible());
    settle();
    EXPECT_FALSE(countdown->isVisible());
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->text().startsWith(QString::fromUtf8("拍照失败：")));
    for (const std::string& entry : log->entries())
        EXPECT_NE(entry.rfind("GrabFrame(", 0), 0u) << entry;
}

// The microphone mark beside the record clock: only when the started recording has sound, as
// the presenter answers, whatever the list shows (a listed microphone may have left).
TEST_F(OverlayStateTest, TheRecordClockShowsTheMicrophoneOnlyWithSound)
{
    const struct {
        bool keepAudio;
        QStringList microphones;
        bool sound;
        bool mark;
    } cases[] = {
        {true, {"Mic A"}, true, true},
        {false, {"Mic A"}, false, false},
        {true, {"Mic A"}, false, false},
        {true, {}, false, false},
    };
    auto* clock = overlay()->findChild<QWidget*>("recordTimeWidget");
    auto* time = overlay()->findChild<QLabel*>("recordTimeLabel");
    ASSERT_TRUE(clock && time);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep audio " << c.keepAudio << ", " << c.microphones.size()
                                        << " microphones, sound " << c.sound);
        window->controller()->SetAudioList(c.microphones, c.microphones.isEmpty() ? -1 : 0);
        window->controller()->setRecordKeepAudio(c.keepAudio);
        fake->soundResult = c.sound;
        overlay()->setRecordState(OverlayWidget::Starting);
        emit overlay()->sigGetRecordParam();
        settle();
        overlay()->setRecordState(OverlayWidget::Recording);
        settle();
        ASSERT_TRUE(clock->isVisible());
        // Whatever shows in the clock's box besides the time is the mark.
        QWidget* mark = nullptr;
        for (QWidget* child : clock->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child != time)
                mark = child;
        }
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->isVisible(), c.mark);
        guitest::saveImage(overlay()->grab().toImage(),
                           QString("record-clock-%1-%2-%3").arg(c.keepAudio).arg(c.microphones.size()).arg(c.sound));
        // The box holds what it shows: the time stays whole, centred over the bar.
        EXPECT_EQ(clock->width(), clock->sizeHint().width());
        overlay()->setRecordState(OverlayWidget::Idle);
        settle();
    }
}

} // namespace
