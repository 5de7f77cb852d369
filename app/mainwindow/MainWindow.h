// MainWindow: the program's one top-level window. Full screen and black, it owns the
// camera controller, the three stream views with their hints, the settings panel and the
// floating capture overlay over view 0, keeps the two sub-stream views in the right-hand
// corners and wires the user interface together. GUI thread only.
#ifndef OSKORA_MAINWINDOW_H
#define OSKORA_MAINWINDOW_H

#include "AiFeatureIcons.h"
#include "FeatureMask.h"
#include "StreamSettings.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class CameraController;
class CameraSettingImagePage;
class CameraSettingsPanel;
class OverlayWidget;
class QTimer;
class SubVideoHintOverlay;
class VideoWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The views of streams 0, 1 and 2 and their hints; null outside 0..2.
    VideoWidget* videoWidget(int stream) const;
    SubVideoHintOverlay* hintOverlay(int stream) const;
    OverlayWidget* overlayWidget() const { return overlay; }
    CameraSettingsPanel* settingsPanelWidget() const { return settingsPanel; }
    CameraController* controller() const { return cameraController; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Places the sub-stream views, the hints, the panel and the overlay; event may be null.
    void resizeEvent(QResizeEvent* event) override;
    // Ends a running recording as the stop button does and stops the preview, before Qt
    // destroys the native windows the renders draw into.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Form;

    // The first layout, posted by the constructor to the first pass of the event loop.
    void firstLayout();

    // ---- Wiring (MainWindowWiring.cpp) and handlers (MainWindowHandlers.cpp) -------------
public:
    // The local time photos and recordings are named after; tests give a fixed one.
    using CaptureClock = std::function<QDateTime()>;
    void setCaptureClock(CaptureClock clock);

public slots:
    void onCameraSettingsApplied(const QVector<StreamSettings>& settings, int nStreamCount);
    void onEnableHandGesture(FeatureMask mask);
    void onEnableCanvas(FeatureMask mask);
    void onEnableMosaic(FeatureMask mask);
    void onEnableSub1Ai(FeatureMask mask);

private:
    enum class StreamChoice { Media, Resolution, Fps };

    // The overlay's settingsClicked and view 0's sigVideoReady, made before initConnections.
    void initFirstConnections();
    void initConnections();
    void connectView();
    void connectPanel();
    void connectOverlay();
    void connectController();

    void onSettingsClicked();
    void onVideoReady();
    void onCameraState(int state);
    // No camera, or one just (re)initialised: it runs stream 0 alone, if anything, so the
    // sub-stream views, their statistics rows and the panel's sub-stream choices go.
    void showStreamZeroAlone();
    void onDeviceSelected(int index);
    void onStreamChoice(StreamChoice choice, int streamId, int index);
    // The part of an apply after the stop and its pause: the views, the settings, the start.
    void applyStreamSettings(const QVector<StreamSettings>& settings, int nStreamCount);
    void onChangeStreamCount(int nStreamCount);
    void onSupportStream(bool on);
    // After a device change: the panel lists cameras with the one in use (current) chosen; a
    // restart asked for is made now when the camera in use left, else once no recording,
    // countdown or photo runs (busy).
    void onUpdateCameraList(const QStringList& cameras, bool restart, int current, bool currentLost);
    // A recording, a photo countdown or a photo asked for runs: what the user started.
    bool busy() const;
    // Makes the restart a device change left waiting, once nothing the user started runs.
    void resumeHeldRestart();
    // The running recording's sound began or ended: the record clock's mark follows it.
    void onRecordSoundChanged();
    // Posted by the constructor one second after start.
    void startUpdateCheck();
    void showOpeningHint();
    // Stops the preview of view 0, opens camera cameraIndex and starts the preview again.
    void restartPreview(int cameraIndex);
    // An apply still in its pause does not start.
    void cancelPendingApply();
    // Stops view's preview for a restart; the statistics wait for the stop.
    void stopForRestart(VideoWidget* view);

    void startRecording();
    void stopRecording();
    // The model stopped a recording by itself (a write error): release the file and the
    // microphone as a stop would, and show the failure.
    void onRecordFailed();
    // Stops a recording that is starting or running as the stop button does.
    void endRunningRecording();
    void takePhoto();
    // The camera goes: a photo countdown ends, its photo reported failed.
    void endPhotoCountdown();
    // A photo asked for has had its result.
    void photoReported();
    void openOutputFolder();
    QString captureFilePath(const QString& dir, const QString& suffix) const;

    // AI feature states: a report of the camera goes to the image page, a choice of the
    // user to view 0; both may change the overlay's feature icon.
    void onCameraReport(aiicons::Feature feature, int value);
    void onUserChoice(aiicons::Feature feature, int value);
    void showFeatureIcon(std::optional<int> code);
    CameraSettingImagePage* imagePage() const;

    CaptureClock m_captureClock = &QDateTime::currentDateTime;
    // Photos still awaited and the last recording: names a new request must not take.
    QSet<QString> m_pendingCaptures;
    QString m_recordPath;
    // The overlay asked for a recording and startRecording has not run since.
    bool m_recordStartPending = false;
    // Photos asked for whose result has not been reported yet.
    int m_photosAwaited = 0;
    // A device change's restart waits for what the user started to end.
    bool m_restartHeld = false;
    // The panel shows its loader since a camera state 0.
    bool m_panelLoading = false;
    // Restart stops not yet made: the statistics are held meanwhile.
    int m_statsHolds = 0;
    // The apply waiting out its pause after the stop; a later apply or restart replaces it.
    QTimer* m_applyTimer = nullptr;
    QVector<StreamSettings> m_applySettings;
    int m_applyStreamCount = 0;

private:

    // ---- Fields --------------------------------------------------------------------------
    Form* ui = nullptr;
    QWidget* centralWidget = nullptr;
    bool bNoCamera = true;
    VideoWidget* videoWidgets[3] = {nullptr, nullptr, nullptr};
    CameraSettingsPanel* settingsPanel = nullptr;
    OverlayWidget* overlay = nullptr;
    bool bSettingsChanged = false;
    bool bSupportStream = false;
    SubVideoHintOverlay* hintOverlays[3] = {nullptr, nullptr, nullptr};
    CameraController* cameraController = nullptr;
    bool bFaceTrackingChecked = false;
};

#endif
