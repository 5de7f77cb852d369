// The main window's connections: every signal that crosses between view 0, the settings
// panel, the capture overlay and the camera controller goes through one of them. Requests
// and reports are queued (carried out on a later pass of the event loop, also on the GUI
// thread) except for the few rows that must run at once.
#include "MainWindow.h"

#include "CameraController.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "OverlayWidget.h"
#include "VideoWidget.h"

#include <QMetaType>

namespace {

const QString kView = QStringLiteral("view 0");
const QString kPanel = QStringLiteral("settings panel");
const QString kOverlay = QStringLiteral("overlay");
const QString kController = QStringLiteral("controller");
const QString kHandler = QStringLiteral("main window (handler)");
constexpr Qt::ConnectionType kQueued = Qt::QueuedConnection;
constexpr Qt::ConnectionType kAuto = Qt::AutoConnection;

// The id of a type queued connections copy, registered under name when not yet known.
template <typename T> int queuedType(const char* name)
{
    const int id = QMetaType::type(name);
    return id != QMetaType::UnknownType ? id : qRegisterMetaType<T>(name);
}

} // namespace

void MainWindow::initFirstConnections()
{
    m_connections.connect(kOverlay, overlay, &OverlayWidget::settingsClicked, this, kHandler,
                          [this] { onSettingsClicked(); }, kAuto);
    m_connections.connect(kView, videoWidgets[0], &VideoWidget::sigVideoReady, this, kHandler,
                          [this] { onVideoReady(); }, kAuto);
}

void MainWindow::initConnections()
{
    connectView();
    connectPanel();
    connectOverlay();
    connectController();
}

void MainWindow::connectView()
{
    VideoWidget* v = videoWidgets[0];
    ConnectionTable& t = m_connections;
    // The panel and its image page take the reports that have a row there.
    auto toPanel = [this](auto setter) {
        return [this, setter](auto... args) {
            if (settingsPanel)
                (settingsPanel->*setter)(args...);
        };
    };
    auto toImagePage = [this](auto setter) {
        return [this, setter](auto... args) {
            if (CameraSettingImagePage* page = imagePage())
                (page->*setter)(args...);
        };
    };
    auto report = [this](aiicons::Feature feature) {
        return [this, feature](auto value) { onCameraReport(feature, int(value)); };
    };
    using aiicons::Feature;
    using P = CameraSettingsPanel;
    using I = CameraSettingImagePage;

    t.connect(kView, v, &VideoWidget::sigCameraState, this, kHandler, [this](int state) { onCameraState(state); }, kQueued);
    t.connect(kView, v, &VideoWidget::sigVideoInfo, overlay, "OverlayWidget::onVideoInfo", &OverlayWidget::onVideoInfo, kQueued);
    t.connect(kView, v, &VideoWidget::sigCameraListReady, settingsPanel, "CameraSettingsPanel::setCameraList", &P::setCameraList, kQueued);
    t.connect(kView, v, &VideoWidget::sigStreamCountReady, settingsPanel, "CameraSettingsPanel::setStreamCount", &P::setStreamCount, kQueued);
    t.connect(kView, v, &VideoWidget::sigMediaTypeListReady, this, kHandler, toPanel(&P::setMediaTypeList), kQueued);
    t.connect(kView, v, &VideoWidget::sigResolutionListReady, this, kHandler, toPanel(&P::setResolutionList), kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableBps, settingsPanel, "CameraSettingsPanel::enableBpsChanged", &P::enableBpsChanged, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableGop, settingsPanel, "CameraSettingsPanel::enableGopChanged", &P::enableGopChanged, kQueued);
    t.connect(kView, v, &VideoWidget::sigFPSListReady, this, kHandler, toPanel(&P::setFpsList), kQueued);
    t.connect(kView, v, &VideoWidget::sensorSupportChanged, this, kHandler, toImagePage(&I::setSensorSupported), kQueued);
    t.connect(kView, v, &VideoWidget::getSensorList, this, kHandler, toPanel(&P::setSensorList), kQueued);
    t.connect(kView, v, &VideoWidget::setCurrentSensor, this, kHandler, toImagePage(&I::setCurrentSensor), kQueued);
    t.connect(kView, v, &VideoWidget::enableHideMode, this, kHandler, toImagePage(&I::setHideModeSupported), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckHideMode, this, kHandler, toImagePage(&I::setHideModeChecked), kQueued);

    queuedType<FeatureMask>("FeatureMask");
    t.connect(kView, v, &VideoWidget::sigEnableHandGesture, this, "MainWindow::onEnableHandGesture", &MainWindow::onEnableHandGesture, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableCanvas, this, "MainWindow::onEnableCanvas", &MainWindow::onEnableCanvas, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableMosaic, this, "MainWindow::onEnableMosaic", &MainWindow::onEnableMosaic, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableSub1Ai, this, "MainWindow::onEnableSub1Ai", &MainWindow::onEnableSub1Ai, kQueued);
    t.connect(kView, v, &VideoWidget::checkedHandGesture, this, kHandler, report(Feature::HandGesture), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckMosaic, this, kHandler, report(Feature::Mosaic), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckSub1Ai, this, kHandler, report(Feature::Sub1Ai), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckedCanvas, this, kHandler, report(Feature::Canvas), kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableFaceTracking, this, kHandler, toImagePage(&I::setFaceTrackingSupported), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckFaceTracking, this, kHandler, report(Feature::FaceTracking), kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableSoundTracking, this, kHandler, toImagePage(&I::setSoundTrackingSupported), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckSoundTracking, this, kHandler, report(Feature::SoundTracking), kQueued);
    t.connect(kView, v, &VideoWidget::sigEnablePip, this, kHandler, toImagePage(&I::setPipSupported), kQueued);
    t.connect(kView, v, &VideoWidget::sigCheckPip, this, kHandler, toImagePage(&I::setPipChecked), kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableNonStitching, this, kHandler, toImagePage(&I::setNonStitchingSupported), kAuto);
    t.connect(kView, v, &VideoWidget::sigCheckNonStitching, this, kHandler, toImagePage(&I::setNonStitchingChecked), kQueued);

    t.connect(kView, v, &VideoWidget::sigDeviceName, this, kHandler, toPanel(&P::setDeviceName), kQueued);
    t.connect(kView, v, &VideoWidget::sigDeviceMan, this, kHandler, toPanel(&P::setDeviceVendor), kQueued);
    t.connect(kView, v, &VideoWidget::sigDevicePIDVID, this, kHandler, toPanel(&P::setDevicePidVid), kQueued);
    t.connect(kView, v, &VideoWidget::sigDeviceMID, this, kHandler, toPanel(&P::setDeviceMid), kQueued);
    t.connect(kView, v, &VideoWidget::sigDeviceFWVersion, this, kHandler, toPanel(&P::setDeviceFwVersion), kQueued);
    t.connect(kView, v, &VideoWidget::sigDeviceXuVersion, this, kHandler, toPanel(&P::setDeviceXuVersion), kQueued);
    t.connect(kView, v, &VideoWidget::sigDeviceSDKVersion, this, kHandler, toPanel(&P::setDeviceSdkVersion), kQueued);

    using C = CameraController;
    C* c = cameraController;
    t.connect(kView, v, &VideoWidget::sigEnableFrequency, c, "CameraController::EnableFrequency", &C::EnableFrequency, kQueued);
    t.connect(kView, v, &VideoWidget::sigSetFrequency, c, "CameraController::SetFrequency", &C::SetFrequency, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableAudioMode, c, "CameraController::EnableAudioMode", &C::EnableAudioMode, kQueued);
    t.connect(kView, v, &VideoWidget::sigAcousticBaffle, c, "CameraController::AcousticBaffle", &C::AcousticBaffle, kQueued);
    t.connect(kView, v, &VideoWidget::sigSetAudioMode, c, "CameraController::SetAudioMode", &C::SetAudioMode, kQueued);
    t.connect(kView, v, &VideoWidget::sigPuCtPropertyList, c, "CameraController::PuCtPropertyList", &C::PuCtPropertyList, kQueued);
    t.connect(kView, v, &VideoWidget::sigInitSlider, c, "CameraController::InitSlider", &C::InitSlider, kAuto);
    t.connect(kView, v, &VideoWidget::sigSetSliderPos, c, "CameraController::SetSliderPos", &C::SetSliderPos, kAuto);
    t.connect(kView, v, &VideoWidget::sigAudioList, c, "CameraController::SetAudioList", &C::SetAudioList, kAuto);
    t.connect(kView, v, &VideoWidget::sigUpdateCameraList, this, kHandler,
              [this](const QStringList& cameras, bool restart) { onUpdateCameraList(cameras, restart); }, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableFlip, c, "CameraController::EnableFlip", &C::EnableFlip, kQueued);
    t.connect(kView, v, &VideoWidget::sigSetFlip, c, "CameraController::SetFlip", &C::SetFlip, kQueued);
    t.connect(kView, v, &VideoWidget::sigEnableMirror, c, "CameraController::EnableMirror", &C::EnableMirror, kQueued);
    t.connect(kView, v, &VideoWidget::sigSetMirror, c, "CameraController::SetMirror", &C::SetMirror, kQueued);

    // A recording the model ended by itself (a write error): it is stopped as the stop button
    // would, and the overlay's clock stops with the failure toast.
    t.connect(kView, v, &VideoWidget::sigRecordFailed, this, kHandler,
              [this](const QString&) { onRecordFailed(); }, kQueued);
}

void MainWindow::connectPanel()
{
    CameraSettingsPanel* p = settingsPanel;
    ConnectionTable& t = m_connections;
    using P = CameraSettingsPanel;
    using aiicons::Feature;
    auto choice = [this](Feature feature) {
        return [this, feature](auto value) { onUserChoice(feature, int(value)); };
    };
    auto toView = [this](auto command) {
        return [this, command](auto value) {
            if (VideoWidget* view = videoWidgets[0])
                (view->*command)(value);
        };
    };
    auto streamChoice = [this](StreamChoice what) {
        return [this, what](int streamId, int index) { onStreamChoice(what, streamId, index); };
    };

    t.connect(kPanel, p, &P::deviceSelected, this, kHandler, [this](int index) { onDeviceSelected(index); }, kQueued);
    t.connect(kPanel, p, &P::mediaChanged, this, kHandler, streamChoice(StreamChoice::Media), kQueued);
    t.connect(kPanel, p, &P::resolutionChanged, this, kHandler, streamChoice(StreamChoice::Resolution), kQueued);
    t.connect(kPanel, p, &P::fpsChanged, this, kHandler, streamChoice(StreamChoice::Fps), kQueued);
    queuedType<QVector<StreamSettings>>("QVector<StreamSettings>");
    t.connect(kPanel, p, &P::settingsApplied, this, "MainWindow::onCameraSettingsApplied",
              &MainWindow::onCameraSettingsApplied, kQueued);
    t.connect(kPanel, p, &P::changeStreamCount, this, kHandler, [this](int n) { onChangeStreamCount(n); }, kQueued);
    t.connect(kPanel, p, &P::sensorChanged, this, kHandler, toView(&VideoWidget::setSensor), kQueued);
    t.connect(kPanel, p, &P::hideChanged, this, kHandler, toView(&VideoWidget::setHideMode), kQueued);
    t.connect(kPanel, p, &P::setCanvas, this, kHandler, choice(Feature::Canvas), kQueued);
    t.connect(kPanel, p, &P::setMoasic, this, kHandler, choice(Feature::Mosaic), kQueued);
    t.connect(kPanel, p, &P::setSub1Ai, this, kHandler, choice(Feature::Sub1Ai), kAuto);
    t.connect(kPanel, p, &P::faceTracking, this, kHandler, choice(Feature::FaceTracking), kQueued);
    t.connect(kPanel, p, &P::soundTracking, this, kHandler, choice(Feature::SoundTracking), kQueued);
    t.connect(kPanel, p, &P::setGesture, this, kHandler, choice(Feature::HandGesture), kQueued);
    t.connect(kPanel, p, &P::setPip, this, kHandler, toView(&VideoWidget::setPip), kQueued);
}

void MainWindow::connectOverlay()
{
    OverlayWidget* o = overlay;
    ConnectionTable& t = m_connections;
    t.connect(kOverlay, o, &OverlayWidget::setSupportStream, this, kHandler, [this](bool on) { onSupportStream(on); }, kQueued);
    t.connect(kOverlay, o, &OverlayWidget::setSupportAdvanceXU, this, kHandler,
              [this](bool on) {
                  if (settingsPanel)
                      settingsPanel->setSupportAdvanceXU(on);
              },
              kQueued);
    t.connect(kOverlay, o, &OverlayWidget::sigGetRecordParam, this, kHandler, [this] { startRecording(); }, kQueued);
    // The stop runs within the emit; its result decides the overlay's toast.
    t.connect(kOverlay, o, &OverlayWidget::sigStopRecord, videoWidgets[0], "VideoWidget::stopRecord",
              [this] { stopRecording(); }, kAuto);
    t.connect(kOverlay, o, &OverlayWidget::sigCapture, this, kHandler, [this] { takePhoto(); }, kQueued);
    t.connect(kOverlay, o, &OverlayWidget::sigOpenFile, this, kHandler, [this] { openOutputFolder(); }, kQueued);
}

void MainWindow::connectController()
{
    CameraController* c = cameraController;
    ConnectionTable& t = m_connections;
    using C = CameraController;
    auto toView = [this](auto command) {
        return [this, command](auto... args) {
            if (VideoWidget* view = videoWidgets[0])
                (view->*command)(args...);
        };
    };
    t.connect(kController, c, &C::sigPuCtPropertyTypeChanged, this, kHandler, toView(&VideoWidget::initPuCtSlider), kQueued);
    t.connect(kController, c, &C::sigUpdateVideoWidgetProperty, this, kHandler, toView(&VideoWidget::setPuCtPropertyValue), kAuto);
    t.connect(kController, c, &C::sigUpdateVideoWidgetPropertyAuto, this, kHandler, toView(&VideoWidget::setPuCtPropertyAuto), kAuto);
    // The camera dialogs' frequency, mirror and flip requests go to the camera.
    t.connect(kController, c, &C::sigUpdateFrequency, this, kHandler, toView(&VideoWidget::changeFrequency), kAuto);
    t.connect(kController, c, &C::sigShowOverlayInfo, this, kHandler, [this](bool on) { if (overlay) overlay->setShowOverlayInfo(on); }, kAuto);
    t.connect(kController, c, &C::sigShowDataWater, this, kHandler, [this](bool on) { if (overlay) overlay->setShowDataWater(on); }, kAuto);
    t.connect(kController, c, &C::sigShowDelayCapture, this, kHandler, [this](bool on) { if (overlay) overlay->setShowDelayCapture(on); }, kAuto);
    t.connect(kController, c, &C::sigShowScanCapture, this, kHandler, [this](bool on) { if (overlay) overlay->setShowScanCapture(on); }, kAuto);
    t.connect(kController, c, &C::sigChangeMirror, this, kHandler, toView(&VideoWidget::changeMirror), kQueued);
    t.connect(kController, c, &C::sigChangeFlip, this, kHandler, toView(&VideoWidget::changeFlip), kQueued);
}
