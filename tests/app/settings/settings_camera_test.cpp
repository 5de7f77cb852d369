// The image page and its camera dialogs wired to a virtual camera through the real presenter,
// model and libraries, the way the main window wires them: the dialogs' requests reach the
// presenter through CameraController, and the view's answers come back through it.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraParamRow.h"
#include "CameraPresenter.h"
#include "CameraRecordDialog.h"
#include "CameraSettingImagePage.h"
#include "SampleCameraModel.h"
#include "SidePopupSelector.h"
#include "UniversalButton.h"
#include "settings_fixtures.h"
#include "test_camera_view.h"
#include "zuncamera.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Carries view 0's reports to the controller as the main window's connections do: the lists
// queued, the range answer directly when it is made on the GUI thread.
class ViewBridge : public QObject {
    Q_OBJECT
public:
    // The controller's slots take typed values while the view reports text, so this class parses
    // each report and emits it as a signal. Reports without a branch here are dropped.
    ViewBridge(TestCameraView* view, CameraController* controller)
    {
        connect(this, &ViewBridge::puCtPropertyList, controller, &CameraController::PuCtPropertyList,
                Qt::QueuedConnection);
        connect(this, &ViewBridge::initSlider, controller, &CameraController::InitSlider);
        connect(this, &ViewBridge::audioList, controller, &CameraController::SetAudioList, Qt::QueuedConnection);
        connect(this, &ViewBridge::frequency, controller, &CameraController::SetFrequency, Qt::QueuedConnection);
        // The callback holds this bridge, so no report may come once the bridge is gone. The test
        // destroys the presenter first for that reason.
        view->onReport = [this](const ViewReport& r) {
            if (r.name == "SetPuCtPropertyList") {
                const QStringList names = listOf(r.args);
                m_lastList = names;
                emit puCtPropertyList(names);
            } else if (r.name == "InitSlider") {
                // Eight fields in the order of initSlider's parameters, with flags written as 1 or
                // 0. "0;1;0;255;1;128;0;0" becomes type 0, enabled, range 0 to 255, step 1, value
                // 128, no automatic mode. A report with fewer fields would be read out of range.
                const QStringList v = r.args.split(';');
                emit initSlider(v[0].toInt(), v[1] == "1", v[2].toInt(), v[3].toInt(), v[4].toInt(), v[5].toInt(),
                                v[6] == "1", v[7] == "1");
            } else if (r.name == "SetAudioInputList") {
                // The names come before the first semicolon and the current index after it, as in
                // "[Mic A|Mic B];1".
                emit audioList(listOf(r.args.section(';', 0, 0)), r.args.section(';', 1).toInt());
            } else if (r.name == "SetFrequency") {
                emit frequency(r.args.toInt());
            }
        };
    }
    // What the view sends again after each preview start.
    void resendPuCtPropertyList() { emit puCtPropertyList(m_lastList); }

signals:
    void puCtPropertyList(QStringList names);
    void initSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue, bool bIsSupportAuto, bool bDefaultAuto);
    void audioList(QStringList names, int current);
    void frequency(int index);

private:
    // Strips one enclosing character from each end and splits the rest, so "[a|b]" gives a and b.
    // The empty case needs its own answer because split() on an empty text returns one empty
    // entry, which would count as a name.
    static QStringList listOf(QString text)
    {
        text = text.mid(1, text.size() - 2);
        return text.isEmpty() ? QStringList() : text.split('|');
    }
    QStringList m_lastList;
};

// Runs fn on a second thread while the GUI thread keeps handling events, so queued calls from fn
// are still delivered. The call returns after fn has ended, so fn may capture the caller's locals
// by reference.
void runOnTaskThread(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    // The timeout ends the event handling, not the thread: join() still waits for fn, since
    // destroying a joinable std::thread would terminate the program.
    guitest::waitUntil([&] { return done.load(); }, 120000);
    t.join();
}

struct ControlState {
    // False when the camera did not answer for this control; value and isAuto then mean nothing.
    bool read = false;
    int value = 0;
    bool isAuto = false;
};

// Asks the camera library directly, past presenter and dialogs, so the tests compare with what the
// camera really holds. The result is indexed by control type, 0 to 16; type 0 is brightness.
std::vector<ControlState> readControls(int camera)
{
    std::vector<ControlState> out(17);
    for (int type = 0; type < 17; ++type) {
        int value = 0, isAuto = 0;
        out[type].read = zuncamera_pu_ct_get(camera, type, &value, &isAuto) == 1;
        out[type].value = value;
        out[type].isAuto = isAuto != 0;
    }
    return out;
}

// Finds a button by its label, the first match among the descendants, or null when there is none.
UniversalButton* buttonOf(QWidget* page, const QString& text)
{
    for (UniversalButton* b : page->findChildren<UniversalButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// One long scenario on one virtual camera. Each section starts from the state the previous one
// left, such as which dialog is open or what brightness holds, so sections cannot be reordered
// freely.
TEST(SettingsWithCamera, DialogsKeepTheCameraAsItWasAndUserChoicesWork)
{
    kit::parkPointer();
    // The main window's place: the page at the left of a full-screen window.
    kit::Stage stage(QSize(1920, 1080), "#202020");
    stage.move(0, 0);
    QWindow preview;
    preview.setGeometry(1560, 860, 320, 180);
    preview.show();

    CameraController controller;
    TestCameraView view(0);
    view.setNativeWindow(preview.winId(), 320, 180);
    ViewBridge bridge(&view, &controller);
    // Declared after the view, bridge and controller it reports to, so it is destroyed before them
    // even when an assertion ends the test early.
    auto presenter = std::make_unique<CCameraPresenter>(&view);
    view.setPresenter(presenter.get());
    presenter->RegisterView(0, &view);
    // Borrowed by the lambdas below and valid until presenter.reset() at the end; no request may
    // be made after that.
    ICameraPresenter* p = presenter.get();
    // Queued, so InitSlider runs from the event loop and not inside the dialog's own call that
    // asked for it.
    QObject::connect(&controller, &CameraController::sigPuCtPropertyTypeChanged, &stage,
                     [p](int type) { p->InitSlider(type); }, Qt::QueuedConnection);
    // Manual mode is set before the value, so the value is written to a control that is no longer
    // automatic.
    QObject::connect(&controller, &CameraController::sigUpdateVideoWidgetProperty, &stage, [p](int type, int value) {
        p->SetPuCtPropertyAuto(type, false);
        p->SetPuCtPropertyValue(type, value);
    });
    QObject::connect(&controller, &CameraController::sigUpdateVideoWidgetPropertyAuto, &stage,
                     [p](int type, bool on) { p->SetPuCtPropertyAuto(type, on); });
    QObject::connect(&controller, &CameraController::sigResetVideoWidgetProperty, &stage,
                     [p](int type) { p->ResetPuCtProperty(type); });
    QObject::connect(&controller, &CameraController::sigChangeMirror, &stage, [p](bool on) { p->SetMirror(on); });
    QObject::connect(&controller, &CameraController::sigChangeFlip, &stage, [p](bool on) { p->SetFlip(on); });

    bool initOk = false;
    // Initialisation runs off the GUI thread, which goes on delivering the queued lists that the
    // view reports meanwhile.
    runOnTaskThread([&] {
        presenter->Uninit();
        initOk = presenter->Init();
        presenter->SetRecordKeepAudio(true);
        presenter->SelectAudioInput(0);
        presenter->SetMaxStreamIndex(0);
    });
    ASSERT_TRUE(initOk);
    // The list crosses over by a queued signal, so it can arrive after Init has returned. The 17
    // names match the 17 types that readControls() reads.
    ASSERT_TRUE(guitest::waitUntil([&] { return controller.puCtPropertyList().size() == 17; }));
    const int camera = g_pCameraModel.load()->CameraIndex();
    // Taken before the page exists, so it is the camera's state untouched by any dialog and can
    // serve as the reference after the restarts.
    const std::vector<ControlState> before = readControls(camera);
    ASSERT_TRUE(before[0].read) << "brightness";

    // Set up before the page so that no request of a dialog is missed.
    QSignalSpy requests(&controller, &CameraController::sigPuCtPropertyTypeChanged);
    auto* page = new CameraSettingImagePage(&controller, &stage);
    page->setGeometry(0, 0, 570, 1080);

    // 角度设置 shows the camera's current sensor from its reports, as the main window hands
    // them over.
    QString sensors;
    int current = -1;
    // Goes through all reports so far; a later report replaces an earlier one, which leaves the
    // newest list and sensor.
    for (const ViewReport& r : view.reports()) {
        if (r.name == "SetSensorList")
            sensors = r.args;
        else if (r.name == "UpdateCurrentSensor")
            current = r.args.toInt();
    }
    const QStringList sensorNames = sensors.mid(1, sensors.size() - 2).split('|', Qt::SkipEmptyParts);
    ASSERT_EQ(sensorNames.size(), 2) << sensors.toStdString();
    page->setSensorList(sensorNames);
    page->setCurrentSensor(current);
    auto* angle = page->findChild<SidePopupSelector*>();
    // The camera counts sensors from one, so index 0 here means that it reported sensor 1.
    EXPECT_EQ(angle->currentIndex(), 0) << "camera's sensor " << current;
    EXPECT_EQ(angle->currentText(), sensorNames.value(0));
    ASSERT_TRUE(guitest::showAndWait(&stage));
    auto* control = page->findChild<CameraControlDialog*>();
    // click() calls the buttons directly. A pointer press on the second button would count as a
    // press outside the first dialog, and the two could not be open together.
    buttonOf(page, "相机控制")->click();
    buttonOf(page, "图像设置")->click();
    auto* image = page->findChild<CameraImageDialog*>();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(guitest::waitUntil([&] { return image->isVisible() && control->isVisible(); }));
    // Both dialogs together make at least 12 requests per load. The count shows that they have
    // asked; isLoading() turning false shows that the answers have arrived.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return requests.count() >= 12 && !image->isLoading() && !control->isLoading(); }, 20000));

    // Two preview restarts, each followed by the list the view sends again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        presenter->StopPreview();
        runOnTaskThread([&] { presenter->StartPreview(); });
        bridge.resendPuCtPropertyList();
        // The count runs on from the first load: 24 requests are due after the first restart and
        // 36 after the second.
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return requests.count() >= 12 * (round + 1) && !image->isLoading() && !control->isLoading(); },
            20000));
    }
    // Leaves time for a late write to reach the camera, so that it would show up in the
    // comparison.
    QTest::qWait(300);
    const std::vector<ControlState> after = readControls(camera);
    for (int type = 0; type < 17; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(after[type].read, before[type].read);
        // Type 14 is exposure. In automatic mode the camera may choose its own value, so the mode
        // is checked and the value is not.
        if (type == 14) {
            EXPECT_TRUE(after[type].isAuto) << "exposure ends automatic";
            continue;
        }
        EXPECT_EQ(after[type].value, before[type].value);
        EXPECT_EQ(after[type].isAuto, before[type].isAuto);
    }
    for (const ViewReport& r : view.reports())
        EXPECT_NE(r.name, "ShowMessage") << r.args.toStdString();

    guitest::saveScreenshot("both-dialogs-ready");
    // Each dialog consumes a press outside it: from here on one is open at a time.
    control->close();

    // Dragging brightness to 10 writes 10, in manual mode.
    CameraParamRow* brightness = nullptr;
    for (CameraParamRow* row : image->findChildren<CameraParamRow*>())
        if (row->findChild<QLabel*>("nameLabel")->text() == "亮度")
            brightness = row;
    ASSERT_NE(brightness, nullptr);
    QSlider* slider = brightness->findChild<QSlider*>();
    ASSERT_TRUE(slider->isEnabled());
    ASSERT_FALSE(brightness->isAuto());
    // If the slider already stood at 10, the drag would end at once and prove nothing.
    ASSERT_NE(slider->value(), 10);
    QPoint at = settingstest::handleCenter(slider);
    guitest::mouseMove(at);
    guitest::mouseDown();
    // Moves the pointer one pixel at a time towards 10, reading the slider after each step, so no
    // pixel-to-value scale has to be known. 800 steps of 15 ms limit the search to about 12
    // seconds.
    for (int i = 0; i < 800 && slider->value() != 10; ++i) {
        at += QPoint(slider->value() < 10 ? 1 : -1, 0);
        guitest::mouseMove(at);
        QTest::qWait(15);
    }
    guitest::mouseUp();
    ASSERT_EQ(slider->value(), 10);
    ASSERT_TRUE(guitest::waitUntil([&] {
        const ControlState now = readControls(camera)[0];
        return now.value == 10 && !now.isAuto;
    })) << "brightness in the camera: " << readControls(camera)[0].value;

    // 重置: every image control the camera offers goes back to its default, automatic where it
    // can be, as read back from the camera; the rows show it.
    const int imageTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9}; // the dialog's rows
    for (int type : imageTypes) { // each offered control manual and away from its default
        int supported = 0, lo = 0, hi = 0, step = 0, def = 0, autoCapable = 0;
        if (zuncamera_pu_ct_get_range(camera, type, &supported, &lo, &hi, &step, &def, &autoCapable) && supported) {
            // Picks an end of the range that is not the default: with a range of 0 to 255, a
            // default of 128 gives 0 and a default of 0 gives 255. The last argument switches to
            // manual. These writes go straight to the camera, so the rows do not take part.
            EXPECT_EQ(zuncamera_pu_ct_set(camera, type, def == lo ? hi : lo, 0), 1) << "type " << type;
        }
    }
    UniversalButton* reset = buttonOf(image, "重置");
    ASSERT_NE(reset, nullptr);
    reset->click();
    // Loading must be seen to begin first; otherwise the next wait could succeed before the reset
    // had started.
    ASSERT_TRUE(guitest::waitUntil([&] { return image->isLoading(); }));
    ASSERT_TRUE(guitest::waitUntil([&] { return !image->isLoading(); }, 20000));
    QTest::qWait(300);
    int offered = 0;
    for (int type : imageTypes) {
        int supported = 0, lo = 0, hi = 0, step = 0, def = 0, autoCapable = 0;
        if (!zuncamera_pu_ct_get_range(camera, type, &supported, &lo, &hi, &step, &def, &autoCapable) || !supported)
            continue;
        ++offered;
        const ControlState now = readControls(camera)[type];
        EXPECT_EQ(now.value, def) << "type " << type;
        EXPECT_EQ(now.isAuto, autoCapable != 0) << "type " << type;
    }
    // Without this the loop above would pass even if the camera offered no control at all.
    EXPECT_GE(offered, 2);
    EXPECT_EQ(slider->value(), readControls(camera)[0].value) << "the brightness row shows the default";

    // "60HZ" chosen beside the card: the dialog stays open; one pixel outside closes it.
    SidePopupSelector* frequency = image->findChild<SidePopupSelector*>();
    QSignalSpy selected(image, &CameraImageDialog::deviceSelected);
    QSignalSpy toCamera(&controller, &CameraController::sigUpdateFrequency);
    ASSERT_TRUE(settingstest::chooseWithPointer(frequency, "60HZ"));
    EXPECT_EQ(frequency->currentText(), "60HZ");
    // One choice must send one signal.
    EXPECT_EQ(selected.count(), 1);
    // Searches all the emissions for index 1, the 60HZ entry, since the dialog may also have sent
    // other values.
    EXPECT_TRUE(guitest::waitUntil([&] {
        return std::any_of(toCamera.begin(), toCamera.end(), [](const QList<QVariant>& a) { return a.at(0).toInt() == 1; });
    })) << "the choice goes on to the camera";
    QTest::qWait(200);
    EXPECT_TRUE(image->isVisible());
    // The columns of the dialog run from 0 to width() - 1, so x = width() is the first one
    // outside.
    guitest::mouseClick(image->mapToGlobal(QPoint(image->width(), image->height() / 2)));
    EXPECT_TRUE(guitest::waitUntil([&] { return !image->isVisible(); }));

    // The camera control dialog's 重置 after 水平镜像 and 垂直镜像 开: both read 关 and the camera
    // no longer mirrors or flips its picture.
    buttonOf(page, "相机控制")->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return control->isVisible() && !control->isLoading(); }));
    const QList<SidePopupSelector*> mirrorFlip = control->findChildren<SidePopupSelector*>();
    ASSERT_EQ(mirrorFlip.size(), 2);
    // Starts from -1 so that a read that fills in nothing matches neither the expected (1, 1) nor
    // (0, 0).
    const auto cameraState = [&] {
        int mirror = -1, flip = -1;
        zuncamera_get_mirror(camera, &mirror);
        zuncamera_get_flip(camera, &flip);
        return QPair<int, int>(mirror, flip);
    };
    // Index 0 is 开. The camera is read next, because the reset proves something only if both
    // settings had really been on.
    mirrorFlip[0]->setCurrentIndex(0);
    mirrorFlip[1]->setCurrentIndex(0);
    ASSERT_TRUE(guitest::waitUntil([&] { return cameraState() == qMakePair(1, 1); }))
        << cameraState().first << "," << cameraState().second;
    buttonOf(control, "重置")->click();
    EXPECT_TRUE(guitest::waitUntil([&] { return cameraState() == qMakePair(0, 0); }))
        << cameraState().first << "," << cameraState().second;
    EXPECT_EQ(mirrorFlip[0]->currentText(), "关");
    EXPECT_EQ(mirrorFlip[1]->currentText(), "关");
    ASSERT_TRUE(guitest::waitUntil([&] { return !control->isLoading(); }, 20000));
    QTest::qWait(500);
    guitest::saveScreenshot("control-dialog");
    guitest::mouseClick(control->mapToGlobal(QPoint(control->width() / 2, control->height())));
    EXPECT_TRUE(guitest::waitUntil([&] { return !control->isVisible(); }));

    // A length chosen in the record dialog is stored, and the dialog stays open.
    buttonOf(page, "录像设置")->click();
    auto* record = page->findChild<CameraRecordDialog*>();
    // The null check is part of the condition, so a dialog that was not made fails the wait
    // instead of crashing.
    ASSERT_TRUE(guitest::waitUntil([&] { return record && record->isVisible(); }));
    QTest::qWait(500);
    guitest::saveScreenshot("record-dialog");
    // Selector 0 is the recording length, selector 1 the microphone.
    ASSERT_TRUE(settingstest::chooseWithPointer(record->findChildren<SidePopupSelector*>().at(0), "30分钟"));
    EXPECT_EQ(controller.recordMinutes(), 30);
    QTest::qWait(200);
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(record->findChildren<SidePopupSelector*>().at(1)->currentIndex(), 0) << "the microphone list";
    guitest::mouseClick(record->mapToGlobal(QPoint(-1, record->height() / 2)));
    EXPECT_TRUE(guitest::waitUntil([&] { return !record->isVisible(); }));

    // The presenter is shut down and destroyed while the view, the preview window and the
    // controller still exist, so a last report still has a receiver.
    presenter->StopPreview();
    presenter->Uninit();
    presenter.reset();
}

} // namespace

#include "settings_camera_test.moc"
