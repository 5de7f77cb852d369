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

// The arguments are copied into an event for the receiver, so the slot sees the values as they
// were at the emit. Queued calls are delivered in the order of their emits.
constexpr Qt::ConnectionType kQueued = Qt::QueuedConnection;
// With sender and receiver in the same thread this is a plain call inside the emit: the slot has
// finished before the emitting code goes on.
constexpr Qt::ConnectionType kAuto = Qt::AutoConnection;

// The id of a type queued connections copy, registered under name when not yet known.
template <typename T> int queuedType(const char* name)
{
    // Looking the name up first makes repeated calls cheap: a name already known gives back its id
    // and is not registered again.
    const int id = QMetaType::type(name);
    return id != QMetaType::UnknownType ? id : qRegisterMetaType<T>(name);
}

} // namespace

// Needs only the overlay and view 0, which must exist by now because connect refuses a null
// sender. Both rows run within the emit and do not depend on the settings panel or the camera
// controller.
void MainWindow::initFirstConnections()
{
    connect(overlay, &OverlayWidget::settingsClicked, this, [this] { onSettingsClicked(); }, kAuto);
    connect(videoWidgets[0], &VideoWidget::sigVideoReady, this, [this] { onVideoReady(); }, kAuto);
}

// Run this once, after view 0, the panel, the overlay and the controller have been created. No row
// is marked unique, so a second run would double every reaction: one sigCapture would raise
// m_photosAwaited by 2 and call takePhoto twice.
void MainWindow::initConnections()
{
    connectView();
    connectPanel();
    connectOverlay();
    connectController();
}

// Rows with a plain receiver name that object directly and end when it is destroyed. The others go
// through forwarding lambdas with the main window as context, so they end with the window and look
// their target up at delivery.
void MainWindow::connectView()
{
    VideoWidget* v = videoWidgets[0];
    // The panel and its image page take the reports that have a row there.
    auto toPanel = [this](auto setter) {
        // The setter is captured by copy because the helper is gone once connectView returns. The
        // pack passes on every argument of the signal, so the setter must accept them all. The
        // panel is tested at delivery, which can be long after the row was made.
        return [this, setter](auto... args) {
            if (settingsPanel)
                (settingsPanel->*setter)(args...);
        };
    };
    // The page is asked for at each delivery, so it need not exist yet when the rows are made. A
    // report that finds no page is dropped, not kept for later.
    auto toImagePage = [this](auto setter) {
        return [this, setter](auto... args) {
            if (CameraSettingImagePage* page = imagePage())
                (page->*setter)(args...);
        };
    };
    // Folds reports of different value types into one handler: a bool arrives as 1 or 0, a number
    // as it is, and the feature bound here tells onCameraReport what the value is about.
    auto report = [this](aiicons::Feature feature) {
        return [this, feature](auto value) { onCameraReport(feature, int(value)); };
    };
    using aiicons::Feature;
    using P = CameraSettingsPanel;
    using I = CameraSettingImagePage;

    connect(v, &VideoWidget::sigCameraState, this, [this](int state) { onCameraState(state); }, kQueued);
    connect(v, &VideoWidget::sigVideoInfo, overlay, &OverlayWidget::onVideoInfo, kQueued);
    // The panel itself is the receiver in this row and its like, so it must exist when they are
    // made; Qt refuses a null receiver with a warning.
    connect(v, &VideoWidget::sigCameraListReady, settingsPanel, &P::setCameraList, kQueued);
    connect(v, &VideoWidget::sigStreamCountReady, settingsPanel, &P::setStreamCount, kQueued);
    connect(v, &VideoWidget::sigMediaTypeListReady, this, toPanel(&P::setMediaTypeList), kQueued);
    connect(v, &VideoWidget::sigResolutionListReady, this, toPanel(&P::setResolutionList), kQueued);
    connect(v, &VideoWidget::sigEnableBps, settingsPanel, &P::enableBpsChanged, kQueued);
    connect(v, &VideoWidget::sigEnableGop, settingsPanel, &P::enableGopChanged, kQueued);
    connect(v, &VideoWidget::sigFPSListReady, this, toPanel(&P::setFpsList), kQueued);
    connect(v, &VideoWidget::sensorSupportChanged, this, toImagePage(&I::setSensorSupported), kQueued);
    connect(v, &VideoWidget::getSensorList, this, toPanel(&P::setSensorList), kQueued);
    connect(v, &VideoWidget::setCurrentSensor, this, toImagePage(&I::setCurrentSensor), kQueued);
    connect(v, &VideoWidget::enableHideMode, this, toImagePage(&I::setHideModeSupported), kQueued);
    connect(v, &VideoWidget::sigCheckHideMode, this, toImagePage(&I::setHideModeChecked), kQueued);

    // Done before the rows that follow, because Qt can queue a call only when it knows how to copy
    // each argument type; otherwise it drops the call with a warning.
    queuedType<FeatureMask>("FeatureMask");
    connect(v, &VideoWidget::sigEnableHandGesture, this, &MainWindow::onEnableHandGesture, kQueued);
    connect(v, &VideoWidget::sigEnableCanvas, this, &MainWindow::onEnableCanvas, kQueued);
    connect(v, &VideoWidget::sigEnableMosaic, this, &MainWindow::onEnableMosaic, kQueued);
    connect(v, &VideoWidget::sigEnableSub1Ai, this, &MainWindow::onEnableSub1Ai, kQueued);
    connect(v, &VideoWidget::checkedHandGesture, this, report(Feature::HandGesture), kQueued);
    connect(v, &VideoWidget::sigCheckMosaic, this, report(Feature::Mosaic), kQueued);
    connect(v, &VideoWidget::sigCheckSub1Ai, this, report(Feature::Sub1Ai), kQueued);
    connect(v, &VideoWidget::sigCheckedCanvas, this, report(Feature::Canvas), kQueued);
    // Face and sound tracking are split: the support report goes straight to the image page, while
    // the checked state goes through onCameraReport like the other features.
    connect(v, &VideoWidget::sigEnableFaceTracking, this, toImagePage(&I::setFaceTrackingSupported), kQueued);
    connect(v, &VideoWidget::sigCheckFaceTracking, this, report(Feature::FaceTracking), kQueued);
    connect(v, &VideoWidget::sigEnableSoundTracking, this, toImagePage(&I::setSoundTrackingSupported), kQueued);
    connect(v, &VideoWidget::sigCheckSoundTracking, this, report(Feature::SoundTracking), kQueued);
    connect(v, &VideoWidget::sigEnablePip, this, toImagePage(&I::setPipSupported), kQueued);
    connect(v, &VideoWidget::sigCheckPip, this, toImagePage(&I::setPipChecked), kQueued);
    // Support is set within the emit and the checked state on a later pass. If the view emits both
    // in one go, the page therefore learns of the support first, whichever was emitted first.
    connect(v, &VideoWidget::sigEnableNonStitching, this, toImagePage(&I::setNonStitchingSupported), kAuto);
    connect(v, &VideoWidget::sigCheckNonStitching, this, toImagePage(&I::setNonStitchingChecked), kQueued);

    connect(v, &VideoWidget::sigDeviceName, this, toPanel(&P::setDeviceName), kQueued);
    connect(v, &VideoWidget::sigDeviceMan, this, toPanel(&P::setDeviceVendor), kQueued);
    connect(v, &VideoWidget::sigDevicePIDVID, this, toPanel(&P::setDevicePidVid), kQueued);
    connect(v, &VideoWidget::sigDeviceMID, this, toPanel(&P::setDeviceMid), kQueued);
    connect(v, &VideoWidget::sigDeviceFWVersion, this, toPanel(&P::setDeviceFwVersion), kQueued);
    connect(v, &VideoWidget::sigDeviceXuVersion, this, toPanel(&P::setDeviceXuVersion), kQueued);
    connect(v, &VideoWidget::sigDeviceSDKVersion, this, toPanel(&P::setDeviceSdkVersion), kQueued);

    using C = CameraController;
    C* c = cameraController;
    connect(v, &VideoWidget::sigEnableFrequency, c, &C::EnableFrequency, kQueued);
    connect(v, &VideoWidget::sigSetFrequency, c, &C::SetFrequency, kQueued);
    connect(v, &VideoWidget::sigEnableAudioMode, c, &C::EnableAudioMode, kQueued);
    connect(v, &VideoWidget::sigAcousticBaffle, c, &C::AcousticBaffle, kQueued);
    connect(v, &VideoWidget::sigSetAudioMode, c, &C::SetAudioMode, kQueued);
    connect(v, &VideoWidget::sigPuCtPropertyList, c, &C::PuCtPropertyList, kQueued);
    // The slider and audio list rows run within the emit, so the controller has the data before
    // the view's code goes on. The property list of the row above arrives only after that code has
    // returned.
    connect(v, &VideoWidget::sigInitSlider, c, &C::InitSlider, kAuto);
    connect(v, &VideoWidget::sigSetSliderPos, c, &C::SetSliderPos, kAuto);
    connect(v, &VideoWidget::sigAudioList, c, &C::SetAudioList, kAuto);
    // Each report travels with its own copy of the list and flags, so several reports in a row are
    // handled one by one, each with the cameras known at its emit.
    connect(v, &VideoWidget::sigUpdateCameraList, this,
        [this](const QStringList& cameras, bool restart, int current, bool lost) {
            onUpdateCameraList(cameras, restart, current, lost);
        },
        kQueued);
    connect(v, &VideoWidget::sigRecordSoundChanged, this, [this] { onRecordSoundChanged(); }, kQueued);
    // A stream kept its rate: the panel shows the rate it delivers.
    connect(v, &VideoWidget::sigStreamRateKept, v, &VideoWidget::settleStreamRate, kQueued);
    connect(v, &VideoWidget::sigEnableFlip, c, &C::EnableFlip, kQueued);
    connect(v, &VideoWidget::sigSetFlip, c, &C::SetFlip, kQueued);
    connect(v, &VideoWidget::sigEnableMirror, c, &C::EnableMirror, kQueued);
    connect(v, &VideoWidget::sigSetMirror, c, &C::SetMirror, kQueued);

    // A recording the model ended by itself (a write error): it is stopped as the stop button
    // would, and the overlay's clock stops with the failure toast.
    connect(v, &VideoWidget::sigRecordFailed, this, [this](const QString&) { onRecordFailed(); }, kQueued);
}

void MainWindow::connectPanel()
{
    CameraSettingsPanel* p = settingsPanel;
    using P = CameraSettingsPanel;
    using aiicons::Feature;
    // The counterpart of report in connectView: choices made by the user go to onUserChoice,
    // states reported by the camera to onCameraReport, both as a feature and an int.
    auto choice = [this](Feature feature) {
        return [this, feature](auto value) { onUserChoice(feature, int(value)); };
    };
    // View 0 is looked up when the choice is delivered; if there is none by then, the choice is
    // dropped.
    auto toView = [this](auto command) {
        return [this, command](auto value) {
            if (VideoWidget* view = videoWidgets[0])
                (view->*command)(value);
        };
    };
    // The three kinds of stream choice share one handler. The tag is needed because a stream id
    // and an index look the same for all of them.
    auto streamChoice = [this](StreamChoice what) {
        return [this, what](int streamId, int index) { onStreamChoice(what, streamId, index); };
    };

    connect(p, &P::deviceSelected, this, [this](int index) { onDeviceSelected(index); }, kQueued);
    connect(p, &P::mediaChanged, this, streamChoice(StreamChoice::Media), kQueued);
    connect(p, &P::resolutionChanged, this, streamChoice(StreamChoice::Resolution), kQueued);
    connect(p, &P::fpsChanged, this, streamChoice(StreamChoice::Fps), kQueued);
    // As with FeatureMask, the type has to be known by name before a queued call can carry it.
    queuedType<QVector<StreamSettings>>("QVector<StreamSettings>");
    connect(p, &P::settingsApplied, this, &MainWindow::onCameraSettingsApplied, kQueued);
    connect(p, &P::changeStreamCount, this, [this](int n) { onChangeStreamCount(n); }, kQueued);
    connect(p, &P::sensorChanged, this, toView(&VideoWidget::setSensor), kQueued);
    connect(p, &P::hideChanged, this, toView(&VideoWidget::setHideMode), kQueued);
    connect(p, &P::setCanvas, this, choice(Feature::Canvas), kQueued);
    connect(p, &P::setMoasic, this, choice(Feature::Mosaic), kQueued);
    // The one feature choice handled within the emit: onUserChoice has run before the panel's code
    // goes on, whereas the other features wait for a later pass.
    connect(p, &P::setSub1Ai, this, choice(Feature::Sub1Ai), kAuto);
    connect(p, &P::faceTracking, this, choice(Feature::FaceTracking), kQueued);
    connect(p, &P::soundTracking, this, choice(Feature::SoundTracking), kQueued);
    connect(p, &P::setGesture, this, choice(Feature::HandGesture), kQueued);
    connect(p, &P::setPip, this, toView(&VideoWidget::setPip), kQueued);
}

void MainWindow::connectOverlay()
{
    OverlayWidget* o = overlay;
    connect(o, &OverlayWidget::setSupportStream, this, [this](bool on) { onSupportStream(on); }, kQueued);
    connect(o, &OverlayWidget::setSupportAdvanceXU, this,
        [this](bool on) {
            if (settingsPanel)
                settingsPanel->setSupportAdvanceXU(on);
              },
              kQueued);
    // The start is made on a later pass; a restart before it makes it first.
    connect(o, &OverlayWidget::sigGetRecordParam, this, [this] { m_recordStartPending = true; }, kAuto);
    // By the time this runs the overlay is in its starting state and has armed its start delay, so
    // a failure reported to it can take it back to idle.
    connect(o, &OverlayWidget::sigGetRecordParam, this, [this] { startRecording(); }, kQueued);
    // The stop runs within the emit; its result decides the overlay's toast.
    connect(o, &OverlayWidget::sigStopRecord, this, [this] { stopRecording(); }, kAuto);
    // Counted at once, so that a device change before takePhoto finds the photo asked for.
    connect(o, &OverlayWidget::sigCapture, this, [this] { ++m_photosAwaited; }, kAuto);
    // Each request posts a call of its own: two quick requests count up to 2 and lead to two
    // takePhoto calls.
    connect(o, &OverlayWidget::sigCapture, this, [this] { takePhoto(); }, kQueued);
    connect(o, &OverlayWidget::sigOpenFile, this, [this] { openOutputFolder(); }, kQueued);
}

void MainWindow::connectController()
{
    CameraController* c = cameraController;
    using C = CameraController;
    // Takes as many arguments as the signal carries, unlike the one-value helper in connectPanel,
    // so commands of different lengths can share it.
    auto toView = [this](auto command) {
        return [this, command](auto... args) {
            if (VideoWidget* view = videoWidgets[0])
                (view->*command)(args...);
        };
    };
    connect(c, &C::sigPuCtPropertyTypeChanged, this, toView(&VideoWidget::initPuCtSlider), kQueued);
    // Value, auto and reset changes are carried out within the emit, so quick slider moves do not
    // pile up in the event queue.
    connect(c, &C::sigUpdateVideoWidgetProperty, this, toView(&VideoWidget::setPuCtPropertyValue), kAuto);
    connect(c, &C::sigUpdateVideoWidgetPropertyAuto, this, toView(&VideoWidget::setPuCtPropertyAuto), kAuto);
    connect(c, &C::sigResetVideoWidgetProperty, this, toView(&VideoWidget::resetPuCtProperty), kAuto);
    // The camera dialogs' frequency, mirror and flip requests go to the camera.
    connect(c, &C::sigUpdateFrequency, this, toView(&VideoWidget::changeFrequency), kAuto);
    // The overlay switches take effect within the controller's emit. They test overlay themselves
    // because toView forwards only to view 0.
    connect(c, &C::sigShowOverlayInfo, this, [this](bool on) { if (overlay) overlay->setShowOverlayInfo(on); }, kAuto);
    connect(c, &C::sigShowDataWater, this, [this](bool on) { if (overlay) overlay->setShowDataWater(on); }, kAuto);
    connect(c, &C::sigShowDelayCapture, this, [this](bool on) { if (overlay) overlay->setShowDelayCapture(on); }, kAuto);
    connect(c, &C::sigShowScanCapture, this, [this](bool on) { if (overlay) overlay->setShowScanCapture(on); }, kAuto);
    // Mirror and flip travel both ways, with sigSetMirror and sigSetFlip coming back from the
    // view. Both directions are queued, so an answer never runs inside the call that caused it.
    connect(c, &C::sigChangeMirror, this, toView(&VideoWidget::changeMirror), kQueued);
    connect(c, &C::sigChangeFlip, this, toView(&VideoWidget::changeFlip), kQueued);
}
