// The whole program in this process (the main window over the real presenter, model and
// libraries) with the virtual camera and microphone: a preview restart during a recording (a
// second camera plugged in, Apply from the panel) first ends the recording as the stop button
// does, and a camera that fails to open leaves the hint up with the failure until a start
// succeeds. The camera's plug and fault hooks are only reachable from inside the process.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "SubVideoHintOverlay.h"
#include "ToastLabel.h"
#include "VideoWidget.h"
#include "program_driver.h"

#include <oskora/platform/virtual_camera.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace virt = oskora::platform::video::virt;

namespace {

const QPoint kRecordButton(970 + 60, 1000);
const QPoint kStopButton(960, 1000);

class PreviewRestart : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Recordings go to this run's own documents folder.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        QByteArray code;
        for (int i = 0; i < 8; ++i)
            code.append(char('a' + QRandomGenerator::global()->bounded(26)));
        qputenv("OSKORA_XU_ACCESS_CODE", code);
        camera = virt::FindCamera("rv1126-2007");
        ASSERT_FALSE(camera.empty());
    }
    void TearDown() override
    {
        delete window;
        if (!secondCamera.empty())
            virt::Unplug(secondCamera);
        virt::ClearFaults(camera);
    }

    void makeWindow() { window = new MainWindow; }
    VideoWidget* view() const { return window->videoWidget(0); }
    OverlayWidget* overlay() const { return window->overlayWidget(); }
    SubVideoHintOverlay* hint() const { return window->hintOverlay(0); }

    bool waitForPicture(int timeoutMs = 30000)
    {
        return guitest::waitUntil([&] {
            const QRect middle(view()->mapToGlobal(QPoint(0, 300)), QSize(view()->width(), 500));
            return guitest::litShare(guitest::grabScreen(middle)) > 0.5;
        }, timeoutMs);
    }
    QStringList recordings() const
    {
        const QDir folder(window->controller()->recordOutputDir());
        QStringList paths;
        for (const QString& name : folder.entryList({"*.mp4"}, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        return paths;
    }
    // True once the screen shows the record button where the click goes: the overlay's window
    // mapped, placed over the full-screen view and shaped (the view's picture can come first).
    bool recordButtonShown() const
    {
        auto* button = overlay()->findChild<QWidget*>("recordButton");
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        const QPoint local = button->mapFromGlobal(kRecordButton);
        if (!button->rect().contains(local))
            return false;
        const QColor own = button->grab().toImage().pixelColor(local);
        return own.alpha() == 255 && guitest::sameColor(guitest::screenPixel(kRecordButton), own, 8);
    }
    // Clicks record once the button shows and waits until the overlay records.
    bool record()
    {
        return guitest::waitUntil([&] { return recordButtonShown(); }, 10000 * e2e::kSlowdown) &&
               guitest::mouseClick(kRecordButton) &&
               guitest::waitUntil([&] { return overlay()->recordState() == OverlayWidget::Recording; },
                                  5000 * e2e::kSlowdown);
    }
    QString toastText() const
    {
        auto* toast = overlay()->findChild<ToastLabel*>("toast");
        return toast && toast->isVisible() ? toast->text() : QString();
    }
    // The hint's message line, when shown.
    QString hintMessage() const
    {
        for (QLabel* label : hint()->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty() && label->text() != QString::fromUtf8("无视频输入"))
                return label->text();
        }
        return QString();
    }

    // Records for two seconds, restarts the preview with restart and checks that the recording
    // ended as a stop would, with a readable file, and that a new one can be started.
    void restartDuringARecording(const std::function<void()>& restart)
    {
        makeWindow();
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
        ASSERT_TRUE(record()) << "the recording does not start";
        QTest::qWait(2000);
        ASSERT_EQ(recordings().size(), 1);
        const QString file = recordings().first();

        // Timed from the request, or for a plug from the moment the program learns of it (the
        // device notification itself takes a while).
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> noticed{-1};
        const QMetaObject::Connection notice = QObject::connect(
            view(), &VideoWidget::sigUpdateCameraList, view(),
            [&] {
                qint64 none = -1;
                noticed.compare_exchange_strong(none, clock.elapsed());
            },
            Qt::DirectConnection);
        struct Disconnect {
            QMetaObject::Connection c;
            ~Disconnect() { QObject::disconnect(c); }
        } disconnect{notice};
        restart();
        const qint64 requested = clock.elapsed();
        ASSERT_TRUE(guitest::waitUntil([&] { return overlay()->recordState() == OverlayWidget::Idle; },
                                       5000 * e2e::kSlowdown))
            << "the overlay still records";
        const qint64 from = noticed.load() >= 0 ? noticed.load() : requested;
        const qint64 ended = clock.elapsed() - from;
        EXPECT_EQ(toastText(), QString::fromUtf8("录像成功：%1").arg(file));
        guitest::saveScreenshot("recording-ended");
        const e2e::MediaInfo media = e2e::probe(file);
        EXPECT_EQ(media.videoCodec.toStdString(), "h264") << qPrintable(media.error);
        EXPECT_EQ(media.audioCodec.toStdString(), "aac");
        EXPECT_GT(media.seconds, 0.5);

        // The restarted preview records again.
        ASSERT_TRUE(waitForPicture()) << "no picture after the restart";
        QTest::qWait(1100); // a new second: a new file name
        ASSERT_TRUE(record()) << "no new recording after the restart";
        QTest::qWait(1500);
        ASSERT_TRUE(guitest::mouseClick(kStopButton));
        QElapsedTimer stopClock;
        stopClock.start();
        const QStringList files = recordings();
        ASSERT_EQ(files.size(), 2);
        EXPECT_TRUE(guitest::waitUntil([&] { return toastText() == QString::fromUtf8("录像成功：%1").arg(files.last()); }, 5000))
            << qPrintable(toastText());
        // The restart finished the first recording as soon as a stop finishes one, both
        // measured here under the machine's present load: within a second, or twice what the
        // stop took when that is longer. A sanitizer build finishes the file too slowly for
        // the time to say anything.
        const qint64 stopped = stopClock.elapsed();
        if (e2e::kSlowdown == 1) {
            EXPECT_LT(ended, qMax<qint64>(1000, 2 * stopped)) << "the recording ended late (a stop took " << stopped
                                                                << " ms)";
        }
        EXPECT_EQ(e2e::probe(files.last()).videoCodec.toStdString(), "h264");
    }

    QTemporaryDir home;
    std::string camera;
    std::string secondCamera;
    MainWindow* window = nullptr;
};

TEST_F(PreviewRestart, ASecondCameraPluggedInDuringARecordingEndsItAsAStopWould)
{
    restartDuringARecording([&] { secondCamera = virt::Plug("rv1126-2007"); });
}

TEST_F(PreviewRestart, ApplyDuringARecordingEndsItAsAStopWould)
{
    restartDuringARecording([&] {
        QPushButton* apply = nullptr;
        for (QPushButton* button : window->settingsPanelWidget()->findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8("应用"))
                apply = button;
        }
        ASSERT_TRUE(apply);
        apply->click();
    });
}

TEST_F(PreviewRestart, AFailedOpenKeepsTheHintWithTheFailureUntilAStartSucceeds)
{
    ASSERT_TRUE(virt::InjectFault(camera, virt::Fault::SetFormat, 1000));
    makeWindow();
    ASSERT_TRUE(guitest::waitUntil([&] { return !hintMessage().isEmpty() && hintMessage() != QString::fromUtf8("开启设备中..."); }, 15000))
        << "no failure on the hint: " << qPrintable(hintMessage());
    QTest::qWait(500);
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_EQ(hintMessage(), QString::fromUtf8("打开设备失败"));
    guitest::saveScreenshot("open-failed");

    // The camera works again: choosing it starts the preview and the hint goes.
    virt::ClearFaults(camera);
    emit window->settingsPanelWidget()->deviceSelected(0);
    EXPECT_TRUE(waitForPicture()) << "no picture after the camera works again";
    EXPECT_TRUE(guitest::waitUntil([&] { return !hint()->isVisible(); }, 10000));
}

} // namespace
