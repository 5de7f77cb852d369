// The main window's handlers: recording, photos and the output folder; camera state, camera
// choice and stream settings; the AI feature states between the camera, the image page and
// the overlay's feature icon.
#include "MainWindow.h"

#include "AiFeatureIcons.h"
#include "CameraController.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "CaptureNaming.h"
#include "OverlayWidget.h"
#include "PhotoWatch.h"
#include "SubVideoHintOverlay.h"
#include "UpdateManager.h"
#include "VideoWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include "OskoraLog.h"

namespace {
constexpr int kPhotoTimeoutMs = 2000;
constexpr int kApplyPauseMs = 500;
constexpr int kUpdateScope = 2;
} // namespace

void MainWindow::setCaptureClock(CaptureClock clock)
{
    // An empty clock brings back the system time, so captureFilePath can call the clock without a
    // check.
    m_captureClock = clock ? std::move(clock) : CaptureClock(&QDateTime::currentDateTime);
}

// ---- recording, photos, output folder ----------------------------------------------------

QString MainWindow::captureFilePath(const QString& dir, const QString& suffix) const
{
    // Names still pending count as taken because their files may not be on disk yet: two photos
    // asked for in one second get the plain name and then "_1".
    return capturenaming::filePath(dir, m_captureClock(), suffix, [this](const QString& path) {
        return m_pendingCaptures.contains(path) || QFileInfo::exists(path);
    });
}

void MainWindow::startRecording()
{
    // Cleared before the early return below, so that busy() does not go on reporting a start that
    // will never be made.
    m_recordStartPending = false;
    // A restart has ended the start already.
    if (overlay && overlay->recordState() != OverlayWidget::Starting)
        return;
    const QString dir = cameraController->recordOutputDir();
    const int minutes = cameraController->recordMinutes();
    const QString path = captureFilePath(dir, QStringLiteral(".mp4"));
    // The previous recording's name stays reserved until the new path has been picked, so a second
    // recording in the same second gets a number even if the first file is not there.
    m_pendingCaptures.remove(m_recordPath);
    m_recordPath = path;
    m_pendingCaptures.insert(path);
    if (overlay)
        overlay->setRecordParam(path, minutes);
    VideoWidget* view = videoWidgets[0];
    if (view)
        view->setRecordAudio(cameraController->recordKeepAudio(), cameraController->audioDefaultSel());
    const bool ok = view && view->startRecord(path);
    qCDebug(lcView) << "MainWindow: startRecord" << path << "ok:" << ok;
    // The mark tells what the started recording records: sound only when its microphone runs.
    if (overlay)
        overlay->setRecordSound(ok && view->recordingSound());
    if (!ok && overlay)
        overlay->onRecordStarted(false);
    // A failed start leaves no recording whose stop would release a held restart, so it is tried
    // here. After a successful start, stopRecording does it.
    if (!ok)
        resumeHeldRestart();
}

void MainWindow::stopRecording()
{
    VideoWidget* view = videoWidgets[0];
    const bool ok = view && view->stopRecord();
    qCDebug(lcView, "MainWindow: stopRecord ok:%d", ok ? 1 : 0);
    // The overlay hears of the stop before the held restart is tried, because busy() reads the
    // overlay's record state and would otherwise still find a recording.
    if (overlay)
        overlay->onRecordStopped(ok);
    resumeHeldRestart();
}

void MainWindow::onRecordSoundChanged()
{
    // While a start is pending there is nothing to update: startRecording sets the mark itself
    // once the view has answered.
    if (!overlay || m_recordStartPending)
        return;
    const OverlayWidget::RecordState state = overlay->recordState();
    if (state != OverlayWidget::Starting && state != OverlayWidget::Recording)
        return;
    // Read now, not carried by the report: reports of two threads may arrive in any order.
    VideoWidget* view = videoWidgets[0];
    overlay->setRecordSound(view && view->recordingSound());
}

void MainWindow::onRecordFailed()
{
    // After a stop the overlay is idle already: that stop released everything.
    endRunningRecording();
}

void MainWindow::endRunningRecording()
{
    if (!overlay)
        return;
    const auto running = [this] {
        const OverlayWidget::RecordState state = overlay->recordState();
        return state == OverlayWidget::Starting || state == OverlayWidget::Recording;
    };
    if (!running())
        return;
    // A start asked for and not yet handled is made first, so that the stop reports its file.
    if (m_recordStartPending)
        startRecording();
    // Asked again because the start made just above may have failed, and then there is nothing
    // left to stop.
    if (running())
        stopRecording();
}

void MainWindow::takePhoto()
{
    const QString dir = cameraController->recordOutputDir();
    qCDebug(lcView) << "OverlayWidget::sigGetRecordParam:path" << dir;
    const QString path = captureFilePath(dir, QStringLiteral(".jpg"));
    qCDebug(lcView) << "OverlayWidget::sigGetRecordParam:strPath" << path;
    VideoWidget* view = videoWidgets[0];
    // Without a camera the photo fails at once, with the path it would have had. The name is not
    // reserved, as no file will be written under it.
    if (bNoCamera || !view) {
        // Nothing could take it.
        if (overlay)
            emit overlay->sigCaptureFinished(false, path);
        photoReported();
        return;
    }
    m_pendingCaptures.insert(path);
    // The watch exists and is connected before capture() is called, so even a quick result finds
    // its receiver. The name stays reserved until the watch reports, whether the photo succeeded
    // or not.
    auto* watch = new PhotoWatch(dir, path, kPhotoTimeoutMs, [view, path] { view->cancelCapture(path); }, this);
    connect(watch, &PhotoWatch::finished, this, [this](bool ok, const QString& photo) {
        m_pendingCaptures.remove(photo);
        if (overlay)
            emit overlay->sigCaptureFinished(ok, photo);
        photoReported();
    });
    view->capture(path);
}

void MainWindow::photoReported()
{
    // Stops at zero, so a surplus report cannot make the count negative and hide a later photo
    // from busy().
    if (m_photosAwaited > 0)
        --m_photosAwaited;
    resumeHeldRestart();
}

void MainWindow::endPhotoCountdown()
{
    // Does nothing when no countdown was running. Otherwise only the failure is emitted: this
    // method neither lowers m_photosAwaited nor resumes a held restart, as photoReported would.
    if (!overlay || !overlay->cancelPhotoCountdown())
        return;
    // The photo it counted down to fails as one the camera did not take.
    const QString path = captureFilePath(cameraController->recordOutputDir(), QStringLiteral(".jpg"));
    emit overlay->sigCaptureFinished(false, path);
}

void MainWindow::openOutputFolder()
{
    const QString dir = cameraController->recordOutputDir();
    // An unset folder, or one that does not exist, opens nothing. A relative one is made absolute
    // below, since a file URL needs the full path.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(dir).absoluteFilePath()));
}

// ---- camera state, camera choice, stream settings ----------------------------------------

void MainWindow::onCameraState(int state)
{
    qCDebug(lcView, "MainWindow VideoWidget::sigCameraState stateType:%d,bNoCamera:%d", state, bNoCamera ? 1 : 0);
    SubVideoHintOverlay* hint = hintOverlays[0];
    // Only 0 (no camera) and 2 (a camera being opened) have an effect; other states are just
    // logged.
    if (state == 0 || state == 2)
        showStreamZeroAlone();
    if (overlay && (state == 0 || state == 2))
        overlay->setCameraPresent(state == 2);
    if (state == 2) {
        bNoCamera = false;
        if (hint) {
            hint->setLoading(true);
            hint->setText(tr("开启设备中..."));
        }
    } else if (state == 0) {
        bNoCamera = true;
        // An apply still in its pause would otherwise start the preview after the camera has gone.
        cancelPendingApply();
        endPhotoCountdown();
        if (hint) {
            hint->setLoading(true);
            hint->setText(tr("没有检查到设备，请重新连接..."));
            hint->show();
        }
        if (settingsPanel) {
            settingsPanel->showLoading();
            // Lets onVideoReady take the panel off its loader even when bSettingsChanged is set,
            // which would otherwise skip showUI.
            m_panelLoading = true;
        }
    }
}

void MainWindow::showStreamZeroAlone()
{
    for (int i : {1, 2}) {
        if (videoWidgets[i])
            videoWidgets[i]->hide();
        if (hintOverlays[i])
            hintOverlays[i]->hide();
    }
    if (overlay)
        overlay->clearVideoInfo();
    if (settingsPanel && bSupportStream)
        settingsPanel->showStreamZeroAlone();
}

void MainWindow::onVideoReady()
{
    // A ready report that arrives after the camera has gone is dropped, so the hint asking to
    // reconnect it stays up.
    if (bNoCamera)
        return;
    VideoWidget* view0 = videoWidgets[0];
    const QString failure = view0 ? view0->startFailure() : QString();
    // bSettingsChanged is set by the first device choice, stream choice or applied record, and no
    // handler here clears it. Restarts after that leave the panel as the user has it.
    if (settingsPanel && (!bSettingsChanged || m_panelLoading)) {
        // Also after a replug that left the panel on its loader.
        settingsPanel->showUI();
        m_panelLoading = false;
    }
    if (!bSettingsChanged && overlay)
        overlay->showInfoPanel();
    if (failure.isEmpty()) {
        for (int i : {0, 2, 1}) {
            if (hintOverlays[i])
                hintOverlays[i]->hide();
        }
    } else if (SubVideoHintOverlay* hint = hintOverlays[0]) {
        // The camera did not open: the view stays without a picture, and says why.
        hint->setLoading(false);
        hint->setText(failure);
        hint->show();
    }
    // Done after a failed start as well, so the panel does not stay in its applying state when the
    // camera could not be opened.
    if (settingsPanel)
        settingsPanel->resetApplyState();
    if (videoWidgets[0])
        videoWidgets[0]->resendPuCtPropertyList();
}

void MainWindow::onSettingsClicked()
{
    qCDebug(lcView, "MainWindow:OverlayWidget::settingsClicked bNoCamera:%d", bNoCamera ? 1 : 0);
    if (!settingsPanel)
        return;
    settingsPanel->setGeometry(rect());
    settingsPanel->show();
    settingsPanel->raise();
}

void MainWindow::showOpeningHint()
{
    if (SubVideoHintOverlay* hint = hintOverlays[0]) {
        hint->setLoading(true);
        hint->show();
    }
}

void MainWindow::stopForRestart(VideoWidget* view)
{
    // The statistics rows empty at once and take no figures of the stopped preview.
    if (overlay) {
        // Counts stops under way, because restarts can overlap. With two, the count goes 1, 2; the
        // first stop to finish lowers it to 1 and keeps the hold, and the second reaches 0 and
        // releases it.
        ++m_statsHolds;
        overlay->holdVideoInfo(true);
    }
    view->stopPreview([this] {
        if (overlay && m_statsHolds > 0 && --m_statsHolds == 0)
            overlay->holdVideoInfo(false);
    });
}

void MainWindow::cancelPendingApply()
{
    // The stored settings are kept but have no effect, as only the timer's timeout applies them.
    if (m_applyTimer)
        m_applyTimer->stop();
}

void MainWindow::restartPreview(int cameraIndex)
{
    // Cleared before anything is ended: endRunningRecording can reach stopRecording, which calls
    // resumeHeldRestart, and a flag still set there would begin a second restart inside this one.
    m_restartHeld = false;
    cancelPendingApply();
    endRunningRecording();
    endPhotoCountdown();
    showOpeningHint();
    if (VideoWidget* view = videoWidgets[0]) {
        // The view gets the stop, the new camera and the start in this order without waiting in
        // between; only the statistics hold waits for the stop to finish.
        stopForRestart(view);
        view->openCamera(cameraIndex);
        view->startPreviewAsync();
    }
}

void MainWindow::onDeviceSelected(int index)
{
    bSettingsChanged = true;
    restartPreview(index);
}

void MainWindow::onStreamChoice(StreamChoice choice, int streamId, int index)
{
    // A stream outside 0 to 2 is ignored and does not count as a changed setting.
    if (streamId < 0 || streamId > 2 || !videoWidgets[streamId])
        return;
    VideoWidget* view = videoWidgets[streamId];
    switch (choice) {
    case StreamChoice::Media:
        view->setMediaType(streamId, index);
        break;
    case StreamChoice::Resolution:
        view->setResolution(streamId, index);
        break;
    case StreamChoice::Fps:
        view->setFps(streamId, index);
        break;
    }
    // The choice is only handed to the view; this method does not restart the preview.
    bSettingsChanged = true;
}

void MainWindow::onCameraSettingsApplied(const QVector<StreamSettings>& settings, int nStreamCount)
{
    qCDebug(lcView) << "MainWindow::onCameraSettingsApplied nStreamCount:" << nStreamCount
               << ",bSupportStream:" << (bSupportStream ? "true" : "false");
    // This can run a held restart through stopRecording, and that restart cancels a pending apply.
    // The timer is therefore started only at the end of this method, so the new settings still
    // follow.
    endRunningRecording();
    showOpeningHint();
    if (videoWidgets[0])
        stopForRestart(videoWidgets[0]);
    // The pause after the stop runs on a timer; the settings and the start the view queues
    // behind a stop still in progress. An apply still in its pause is replaced by this one,
    // so that overlapping applies start the preview once, with the last settings.
    if (!m_applyTimer) {
        m_applyTimer = new QTimer(this);
        m_applyTimer->setSingleShot(true);
        connect(m_applyTimer, &QTimer::timeout, this,
                [this] { applyStreamSettings(m_applySettings, m_applyStreamCount); });
    }
    // The timeout reads these members when it fires, so the last apply wins. Starting a running
    // timer begins the pause anew: applies at 0 ms and 300 ms lead to one start at about 800 ms.
    m_applySettings = settings;
    m_applyStreamCount = nStreamCount;
    m_applyTimer->start(kApplyPauseMs);
}

void MainWindow::applyStreamSettings(const QVector<StreamSettings>& settings, int nStreamCount)
{
    // A count of 2 shows view 1 and hides view 2. Without sub-stream support, or with a count
    // outside 1 to 3, the views stay as they are.
    if (bSupportStream && nStreamCount >= 1 && nStreamCount <= 3) {
        if (videoWidgets[1])
            videoWidgets[1]->setVisible(nStreamCount >= 2);
        if (videoWidgets[2])
            videoWidgets[2]->setVisible(nStreamCount >= 3);
        if (overlay)
            overlay->setStreamCount(nStreamCount);
    }
    for (int i : {1, 2}) {
        // Stream i runs only when the count is at least i + 1: a count of 2 shows hint 1 and
        // leaves hint 2 alone.
        if (nStreamCount >= i + 1 && hintOverlays[i]) {
            hintOverlays[i]->setLoading(false);
            hintOverlays[i]->show();
        }
    }

    qCDebug(lcView) << "MainWindow::onCameraSettingsApplied:" << settings.size();
    // Only the records the list holds, however many streams were announced.
    const int count = std::min<int>(std::max(nStreamCount, 0), settings.size());
    // With 3 streams announced and 2 records given, i takes 0 and 1. A negative count runs no
    // pass.
    for (int i = 0; i < count; ++i) {
        const StreamSettings& s = settings[i];
        qCDebug(lcView) << "for Stream" << s.streamId << "Media:" << s.mediaIndex << "Res:" << s.resolutionIndex
                   << "FPS:" << s.fpsIndex << "Bitrate:" << s.bitrate << "GOP:" << s.gop;
        bSettingsChanged = true;
        // A record for an unknown stream is skipped, and the records after it still apply.
        if (s.streamId < 0 || s.streamId > 2 || !videoWidgets[s.streamId])
            continue;
        VideoWidget* view = videoWidgets[s.streamId];
        view->setMediaType(s.streamId, s.mediaIndex);
        view->setResolution(s.streamId, s.resolutionIndex);
        view->setFps(s.streamId, s.fpsIndex);
        view->setBps(s.streamId, s.bitrate);
        view->setGop(s.streamId, s.gop);
    }
    // The start comes after every record has been handed over, so it runs with the new settings.
    // It is also made when the list is empty, because the preview was stopped before the pause.
    if (videoWidgets[0])
        videoWidgets[0]->startPreviewAsync();
}

void MainWindow::onChangeStreamCount(int nStreamCount)
{
    if (!bSupportStream || nStreamCount < 1 || nStreamCount > 3 || !videoWidgets[0])
        return;
    // The view takes the highest index, not a count: 3 streams give index 2.
    videoWidgets[0]->setMaxStreamIndex(nStreamCount - 1);
}

void MainWindow::onSupportStream(bool on)
{
    // The limit goes to index 2, all three streams, whether support is on or off.
    // onChangeStreamCount can lower it afterwards, but only while support is on.
    if (videoWidgets[0])
        videoWidgets[0]->setMaxStreamIndex(2);
    bSupportStream = on;
    if (!settingsPanel)
        return;
    settingsPanel->setSupportStream(on);
    // Also when it was never opened: the panel covers the window as from the settings button.
    settingsPanel->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()));
    settingsPanel->show();
    settingsPanel->raise();
}

void MainWindow::onUpdateCameraList(const QStringList& cameras, bool restart, int current, bool currentLost)
{
    if (!settingsPanel)
        return;
    // A restart opens camera 0, so the list already shows that entry as chosen, even if the
    // restart is held back below.
    settingsPanel->updateCameraList(cameras, restart ? 0 : current);
    if (!restart) {
        // The camera in use runs on: a restart still waiting is wanted no more.
        m_restartHeld = false;
        return;
    }
    // A restart waits for what the user started, unless the camera in use left: then what
    // ran on it ends now, a recording's file kept.
    if (!currentLost && busy()) {
        m_restartHeld = true;
        return;
    }
    restartPreview(0);
}

bool MainWindow::busy() const
{
    // The pending flag covers the time between the overlay's request and startRecording, and the
    // photo count the time until a result is reported. Both are checked first because they hold
    // without an overlay too.
    if (m_recordStartPending || m_photosAwaited > 0)
        return true;
    if (!overlay)
        return false;
    const OverlayWidget::RecordState state = overlay->recordState();
    return state == OverlayWidget::Starting || state == OverlayWidget::Recording || overlay->stopPending() ||
           overlay->countdownRunning();
}

void MainWindow::resumeHeldRestart()
{
    // Called as each activity ends, and acts only after the last one. If a recording stops with
    // one photo awaited, busy() is still true; the photo's report then brings the count to 0 and
    // the restart is made.
    if (!m_restartHeld || busy())
        return;
    restartPreview(0);
}

void MainWindow::startUpdateCheck()
{
    const QString version = QCoreApplication::applicationVersion();
    qCDebug(lcView, "**************version:%s", qPrintable(version));
    auto* manager = new UpdateManager(AppConfig::current().updateAppId(), version, kUpdateScope, this, this);
    // Connected before the check is started, so that its answer cannot come before there is a
    // receiver.
    connect(manager, &UpdateManager::signalVersionChecked, cameraController, &CameraController::slotVersionChecked);
    manager->checkForUpdate();
}

// ---- AI feature states ---------------------------------------------------------------------

void MainWindow::onEnableHandGesture(FeatureMask mask)
{
    if (settingsPanel)
        settingsPanel->setHandGestureMask(mask);
}

void MainWindow::onEnableCanvas(FeatureMask mask)
{
    if (settingsPanel)
        settingsPanel->setCanvasMask(mask);
}

void MainWindow::onEnableMosaic(FeatureMask mask)
{
    if (settingsPanel)
        settingsPanel->setMosaicMask(mask);
}

void MainWindow::onEnableSub1Ai(FeatureMask mask)
{
    if (settingsPanel)
        settingsPanel->setSub1AiMask(mask);
}

void MainWindow::showFeatureIcon(std::optional<int> code)
{
    // Tests whether a code is present, not whether it is nonzero: code 0 is still passed on and
    // shows the off state.
    if (code && overlay)
        overlay->setimageControlIcon(*code);
}

CameraSettingImagePage* MainWindow::imagePage() const
{
    return settingsPanel ? settingsPanel->imagePage() : nullptr;
}

void MainWindow::onCameraReport(aiicons::Feature feature, int value)
{
    using aiicons::Feature;
    // Kept for later sound-tracking reports: with face tracking on, a report of sound tracking off
    // gives no code and icon 20 stays. Choices made in onUserChoice do not change this flag.
    if (feature == Feature::FaceTracking)
        bFaceTrackingChecked = value != 0;
    showFeatureIcon(aiicons::forReport(feature, value, bFaceTrackingChecked));
    // The icon has been updated by now, so a missing page costs only the page's own update. The
    // reported value is not sent to the view.
    CameraSettingImagePage* page = imagePage();
    if (!page)
        return;
    switch (feature) {
    case Feature::HandGesture: page->setCheckedHandGesture(value); break;
    case Feature::Canvas: page->setCheckedCanvas(value); break;
    case Feature::Mosaic: page->setCheckedMosaic(value); break;
    case Feature::Sub1Ai: break; // the page has no row for it
    case Feature::FaceTracking: page->setFaceTrackingChecked(value != 0); break;
    case Feature::SoundTracking: page->setSoundTrackingChecked(value != 0); break;
    }
}

void MainWindow::onUserChoice(aiicons::Feature feature, int value)
{
    using aiicons::Feature;
    // The icon changes at once, without waiting for the camera to report. A value that has no icon
    // code is still sent to the view below, for example canvas 0.
    showFeatureIcon(aiicons::forChoice(feature, value));
    VideoWidget* view = videoWidgets[0];
    if (!view)
        return;
    switch (feature) {
    case Feature::HandGesture: view->setHandGesture(value); break;
    case Feature::Canvas: view->setCanvas(value); break;
    case Feature::Mosaic: view->setMosaic(value); break;
    case Feature::Sub1Ai: view->setSub1Ai(value); break;
    case Feature::FaceTracking: view->setFaceTracking(value != 0); break;
    case Feature::SoundTracking: view->setSoundTracking(value != 0); break;
    }
}
