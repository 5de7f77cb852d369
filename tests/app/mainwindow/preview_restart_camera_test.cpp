// The whole program in this process (the main window over the real presenter, model and
// libraries) with the virtual camera and microphone: a preview restart during a recording (the
// camera in use unplugged, also when it is plugged in again at once, Apply from the panel) first
// ends the recording as the stop button does, also one still waiting for its first picture; a second camera plugged in ends nothing,
// not even a recording still waiting for its first picture; three streams through an unplug
// and a replug; and a camera that fails to open leaves the hint up with the failure until a
// start succeeds. The camera's plug and fault hooks are only reachable from inside the process.

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "SidePopupSelector.h"
#include "SubVideoHintOverlay.h"
#include "ToastLabel.h"
#include "VideoWidget.h"
#include "program_driver.h"
#include "virtual_camera_session.h"

#include <oskora/platform/virtual_camera.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace virt = oskora::platform::video::virt;

namespace {

const QPoint kRecordButton(970 + 60, 1000);
const QPoint kStopButton(960, 1000);

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class PreviewRestart : public VirtualCameraSession {
protected:
    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (!secondCamera.empty())
            virt::Unplug(secondCamera);
        virt::ClearFaults(camera);
        VirtualCameraSession::TearDown();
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
    // Clicks record once the button shows.
    bool clickRecord()
    {
        return guitest::waitUntil([&] { return recordButtonShown(); }, 10000 * e2e::kSlowdown) &&
               guitest::mouseClick(kRecordButton);
    }
    // Clicks record once the button shows and waits until the overlay records.
    bool record()
    {
        return clickRecord() &&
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

    // Restarts the preview with restart and waits until the overlay is idle. The time the
    // recording took to end goes to ended: from the request, or for a plug from the moment the
    // program learnt of it (the device notification itself takes a while).
    void restartUntilIdle(const std::function<void()>& restart, qint64* ended)
    {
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
        *ended = clock.elapsed() - from;
    }
    // Once the restarted preview shows, a new recording starts and ends as a playable file.
    // The restart ended the recording before as soon as a stop ends one, both measured here
    // under the machine's present load: within a second, or twice what the stop took when
    // that is longer.
    void recordAgain(int filesBefore, qint64 ended)
    {
        ASSERT_TRUE(guitest::waitUntil([&] { return !hint()->isVisible(); }, 30000)) << "no restart";
        ASSERT_TRUE(waitForPicture()) << "no picture after the restart";
        QTest::qWait(1100); // a new second: a new file name
        ASSERT_TRUE(record()) << "no new recording after the restart";
        QTest::qWait(1500);
        ASSERT_TRUE(guitest::mouseClick(kStopButton));
        QElapsedTimer stopClock;
        stopClock.start();
        const QStringList files = recordings();
        ASSERT_EQ(files.size(), filesBefore + 1);
        EXPECT_TRUE(guitest::waitUntil([&] { return toastText() == QString::fromUtf8("录像成功：%1").arg(files.last()); }, 5000))
            << qPrintable(toastText());
        // A sanitizer build finishes a file too slowly for the time to say anything.
        const qint64 stopped = stopClock.elapsed();
        if (e2e::kSlowdown == 1) {
            EXPECT_LT(ended, qMax<qint64>(1000, 2 * stopped)) << "the recording ended late (a stop took " << stopped
                                                                << " ms)";
        }
        EXPECT_EQ(e2e::probe(files.last()).videoCodec.toStdString(), "h264");
    }

    // Records for two seconds, restarts the preview with restart and checks that the recording
    // ended as a stop would, with a readable file, and that a new one can be started (after
    // bringBack, when given).
    void restartDuringARecording(const std::function<void()>& restart,
                                 const std::function<void()>& bringBack = nullptr)
    {
        makeWindow();
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
        ASSERT_TRUE(record()) << "the recording does not start";
        QTest::qWait(2000);
        ASSERT_EQ(recordings().size(), 1);
        const QString file = recordings().first();

        qint64 ended = 0;
        restartUntilIdle(restart, &ended);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(toastText(), QString::fromUtf8("录像成功：%1").arg(file));
        guitest::saveScreenshot("recording-ended");
        const e2e::MediaInfo media = e2e::probe(file);
        EXPECT_EQ(media.videoCodec.toStdString(), "h264") << qPrintable(media.error);
        EXPECT_EQ(media.audioCodec.toStdString(), "aac");
        EXPECT_GT(media.seconds, 0.5);

        if (bringBack)
            bringBack();
        recordAgain(1, ended);
    }

    // Clicks record while no picture reaches the program and restarts the preview before one
    // does: the start ends as a failure and leaves no file; the next click records.
    void restartBeforeTheFirstPicture(const std::function<void()>& restart)
    {
        makeWindow();
        ASSERT_TRUE(waitForPicture()) << "the view stays black";
        ASSERT_TRUE(virt::InjectFault(camera, virt::Fault::BadFrames, 1000000));
        ASSERT_TRUE(clickRecord());
        ASSERT_TRUE(guitest::waitUntil([&] { return overlay()->recordState() != OverlayWidget::Idle; }, 2000));
        qint64 ended = 0;
        restartUntilIdle(restart, &ended);
        virt::ClearFaults(camera);
        if (HasFatalFailure())
            return;
        const QString failed = QString::fromUtf8("录像失败：");
        const QString toast = toastText();
        guitest::saveScreenshot("start-ended");
        ASSERT_TRUE(toast.startsWith(failed)) << qPrintable(toast);
        const QString file = toast.mid(failed.size());
        EXPECT_TRUE(file.endsWith(".mp4")) << qPrintable(file);
        EXPECT_FALSE(QFileInfo::exists(file)) << "a file without a picture stays";
        EXPECT_TRUE(recordings().isEmpty());

        recordAgain(0, ended);
    }

    // Whether view shows its own picture: the camera's bars in its lower part, below the
    // statistics (the settings panel closed).
    bool showsPicture(const QWidget* view) const
    {
        if (!view->isVisible())
            return false;
        const QRect r = globalRect(view);
        return e2e::showsTestPicture(guitest::grabScreen(),
                                     QRect(r.left(), r.top() + r.height() * 3 / 4, r.width(), r.height() / 5));
    }
    // The statistics rows shown, by stream.
    QList<int> statisticsRows() const
    {
        QList<int> rows;
        const QWidget* panel = overlay()->findChild<QWidget*>("infoPanel");
        for (int r = 0; r < 3; ++r) {
            const QLabel* label = overlay()->findChild<QLabel*>(QString("value_%1_0").arg(r));
            if (panel && label && label->isVisibleTo(panel))
                rows << r;
        }
        return rows;
    }
    QString statistics(int row) const
    {
        return overlay()->findChild<QLabel*>(QString("value_%1_1").arg(row))->text();
    }
    CameraSettingsPanel* panel() const { return window->settingsPanelWidget(); }
    QPushButton* streamButton(int stream) const
    {
        return panel()->findChild<QPushButton*>(QString("streamButton%1").arg(stream + 1));
    }
    QWidget* card(int stream) const { return panel()->findChild<QWidget*>(QString("streamCard%1").arg(stream)); }
    QString format(int stream) const
    {
        return panel()->findChild<SidePopupSelector*>(QString("formatSelector%1").arg(stream))->currentText();
    }
    // Every selector and edit box of the stream's card stands inside the card, the rate rows
    // show, and no row leaves a band of more than 1.5 rows' height.
    void expectWholeCard(int stream) const
    {
        SCOPED_TRACE(stream);
        QWidget* c = card(stream);
        ASSERT_TRUE(c->isVisible());
        QList<QWidget*> parts;
        for (const char* name : {"formatSelector", "resolutionSelector", "fpsSelector"})
            parts << panel()->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream));
        for (const char* name : {"bitrateField", "gopField"})
            parts << panel()->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream));
        int lastBottom = 0;
        for (QWidget* part : parts) {
            ASSERT_TRUE(part);
            EXPECT_TRUE(part->isVisible()) << qPrintable(part->objectName());
            const QRect r(part->mapTo(c, QPoint(0, 0)), part->size());
            EXPECT_TRUE(c->rect().contains(r)) << qPrintable(part->objectName());
            if (lastBottom > 0) {
                EXPECT_LT(r.top() - lastBottom, part->height() * 3 / 2) << qPrintable(part->objectName());
            }
            lastBottom = r.bottom();
        }
    }

    std::string secondCamera;
};

TEST_F(PreviewRestart, TheCameraInUseUnpluggedDuringARecordingEndsItAsAStopWould)
{
    restartDuringARecording([&] { ASSERT_TRUE(virt::Unplug(camera)); },
                            [&] {
                                camera = virt::Plug("rv1126-2007");
                                ASSERT_FALSE(camera.empty());
                            });
}

TEST_F(PreviewRestart, ApplyDuringARecordingEndsItAsAStopWould)
{
    restartDuringARecording([&] {
        QPushButton* apply = applyButton();
        ASSERT_TRUE(apply);
        apply->click();
    });
}

TEST_F(PreviewRestart, ApplyBeforeTheFirstPictureEndsTheStartAsAFailure)
{
    restartBeforeTheFirstPicture([&] {
        QPushButton* apply = applyButton();
        ASSERT_TRUE(apply);
        apply->click();
    });
}

// Unplugged and plugged in again within one device notice, the camera in use comes back listed
// afresh under its name: it was closed, so the recording ends and the preview starts on it again.
TEST_F(PreviewRestart, TheCameraInUseUnpluggedAndPluggedInAgainAtOnceEndsTheRecording)
{
    restartDuringARecording([&] {
        ASSERT_TRUE(virt::Unplug(camera));
        camera = virt::Plug("rv1126-2007");
        ASSERT_FALSE(camera.empty());
    });
}

// The camera in use stays: the recording still waiting for its first picture goes on, and once
// pictures come it records them to its stop.
TEST_F(PreviewRestart, ASecondCameraPluggedInBeforeTheFirstPictureLeavesTheRecording)
{
    makeWindow();
    ASSERT_TRUE(waitForPicture()) << "the view stays black";
    ASSERT_TRUE(virt::InjectFault(camera, virt::Fault::BadFrames, 1000000));
    ASSERT_TRUE(clickRecord());
    std::atomic<bool> noticed{false};
    const QMetaObject::Connection notice = QObject::connect(
        view(), &VideoWidget::sigUpdateCameraList, view(), [&] { noticed = true; }, Qt::DirectConnection);
    secondCamera = virt::Plug("uvc");
    ASSERT_FALSE(secondCamera.empty());
    const bool seen = guitest::waitUntil([&] { return noticed.load(); }, 10000);
    QObject::disconnect(notice);
    ASSERT_TRUE(seen) << "the plug was not noticed";
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        QTest::qWait(50);
        ASSERT_NE(overlay()->recordState(), OverlayWidget::Idle) << "the plug ended the recording";
        ASSERT_FALSE(hint()->isVisible()) << "the preview restarted";
    }
    virt::ClearFaults(camera);
    ASSERT_TRUE(waitForPicture()) << "no picture once the camera sends good frames";
    QTest::qWait(2000);
    ASSERT_EQ(overlay()->recordState(), OverlayWidget::Recording);
    ASSERT_TRUE(guitest::mouseClick(kStopButton));
    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(guitest::waitUntil([&] { return toastText() == QString::fromUtf8("录像成功：%1").arg(files.first()); },
                                   5000))
        << qPrintable(toastText());
    guitest::saveScreenshot("plug-before-the-first-picture-stopped");
    const e2e::MediaInfo media = e2e::probe(files.first());
    EXPECT_EQ(media.videoCodec.toStdString(), "h264") << qPrintable(media.error);
    EXPECT_EQ(media.audioCodec.toStdString(), "aac");
    EXPECT_GT(media.seconds, 1.5);
}

// Three streams, then the camera leaves and comes back: while it is gone nothing of the streams
// stays; when it is back every view, row and card says stream 0 alone runs, and choosing the
// streams again gives three live pictures.
TEST_F(PreviewRestart, MultiStreamSurvivesAnUnplugAndAReplug)
{
    makeWindow();
    ASSERT_TRUE(waitForPicture()) << "the view stays black";
    VideoWidget* sub1 = window->videoWidget(1);
    VideoWidget* sub2 = window->videoWidget(2);
    const auto threeStreams = [&] {
        ASSERT_TRUE(guitest::waitUntil([&] { return format(1) == "H264" && format(2) == "H264"; }, 10000))
            << "the cards get no H.264 lists";
        applyButton()->click();
        EXPECT_TRUE(guitest::waitUntil([&] { return sub1->isVisible() && sub2->isVisible(); }, 10000));
        EXPECT_TRUE(guitest::waitUntil([&] { return statisticsRows() == QList<int>({0, 1, 2}); }, 10000));
        panel()->hide();
        EXPECT_TRUE(guitest::waitUntil([&] { return showsPicture(sub1) && showsPicture(sub2); }, 10000))
            << "no three pictures";
        EXPECT_TRUE(showsPicture(window->videoWidget(0)));
        emit overlay()->settingsClicked();
        EXPECT_TRUE(guitest::waitForPixel(panel(), {5, panel()->height() / 2}, QColor("#34383C")));
    };
    emit overlay()->setSupportStream(true);
    ASSERT_TRUE(guitest::waitUntil([&] { return panel()->isVisible(); }));
    threeStreams();
    guitest::saveScreenshot("multi-three-streams");

    // Gone: only the no-camera hint, no sub-stream view and no figures.
    ASSERT_TRUE(virt::Unplug(camera));
    ASSERT_TRUE(guitest::waitUntil([&] { return hint()->isVisible() && !sub1->isVisible() && !sub2->isVisible(); }, 10000))
        << "the sub-stream views stay";
    EXPECT_EQ(statisticsRows(), QList<int>({0}));
    EXPECT_EQ(statistics(0), "-");
    guitest::saveScreenshot("multi-unplugged");

    // Back: stream 0 alone, and everything says so.
    camera = virt::Plug("rv1126-2007");
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(guitest::waitUntil([&] { return !hint()->isVisible(); }, 30000)) << "no restart";
    ASSERT_TRUE(waitForPicture());
    QTest::qWait(1000);
    guitest::saveScreenshot("multi-replugged");
    EXPECT_FALSE(sub1->isVisible());
    EXPECT_FALSE(sub2->isVisible());
    for (const QRect& where : {globalRect(sub1), globalRect(sub2)}) {
        EXPECT_FALSE(e2e::blackBox(guitest::grabScreen(), where)) << "a black box where a sub-stream stood";
    }
    EXPECT_EQ(statisticsRows(), QList<int>({0}));
    EXPECT_TRUE(guitest::waitUntil([&] { return statistics(0) == "MJPG"; }, 5000)) << qPrintable(statistics(0));
    EXPECT_EQ(format(0), "MJPG");
    EXPECT_TRUE(streamButton(0)->isChecked());
    EXPECT_FALSE(streamButton(1)->isChecked());
    EXPECT_FALSE(streamButton(2)->isChecked());
    EXPECT_FALSE(card(1)->isVisible());
    EXPECT_FALSE(card(2)->isVisible());

    // Chosen again and applied: three pictures, whole cards.
    streamButton(2)->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return card(1)->isVisible() && card(2)->isVisible(); }));
    threeStreams();
    expectWholeCard(1);
    expectWholeCard(2);
    guitest::saveScreenshot("multi-three-streams-again");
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
