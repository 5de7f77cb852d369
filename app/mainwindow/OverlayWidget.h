#pragma once

#include "AppConfig.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <mutex>

class PhotoShareManager;
class QGridLayout;
class QLabel;
class QThreadPool;
class QTimer;
class ShareDialog;
class StencilIcon;
class StencilLabel;
class StreamPasswordDialog;
class SvgSpinnerWidget;
class ToastLabel;
class UniversalButton;
class WindowShape;

// The capture controls that float over the live picture of one view: a frameless, translucent
// tool window (transient for the view's top-level) that covers the view and follows it. It
// carries the control bar (settings, output folder, photo, record, AI feature indicator, exit),
// the record stop button and clock, the photo countdown, the busy indicator, toasts, the
// date/time label, the statistics panel and the hidden entry to the password card.
//
// The window is shaped to its controls, built from their geometry (boxes, the discs of the round
// buttons, the spinner's ring, the pixels of the bare texts and icon), so the picture stays
// visible and clicks on empty parts reach the view below. Without a compositing manager X shows
// the pixels inside the shape as they are: the boxes and discs come out opaque (their
// translucent fills over black) and the bare texts and icon are drawn with hard edges, so no
// pixel depends on blending with the video.
//
// Recording: the record button emits sigGetRecordParam; the owner names the file, calls
// setRecordParam, starts the recording and reports the outcome with onRecordStarted. The stop
// button (or the length limit) emits sigStopRecord; the owner stops the recording and reports
// the outcome with onRecordStopped, which shows the result toast. A recording that ends by
// itself (a write error) is reported with onRecordStopped as well.
//
// Photos: the photo button (after a ten-second countdown when delayed capture is on) emits
// sigCapture; the owner reports the result with sigCaptureFinished. While the date display is
// on, a saved photo is stamped off the GUI thread with the date and time its file is named
// after; then it is toasted, then shared when sharing is on.
//
// GUI thread only.
class OverlayWidget : public QWidget {
    Q_OBJECT
public:
    enum RecordState : int { Idle = 0, Starting = 1, Recording = 2, Stopping = 3 };
    // Monotonic milliseconds; the record clock and the statistics throttle read it.
    using Clock = std::function<qint64()>;

    // config gives the access codes and the on-screen keyboard command.
    explicit OverlayWidget(QWidget* parent = nullptr, const AppConfig& config = AppConfig::current());
    ~OverlayWidget() override;

    // Covers view from now on and shows itself; null does nothing. The overlay becomes a
    // transient of the view's top-level window.
    void setVideoWidget(QWidget* view);
    QWidget* videoWidget() const { return m_videoWidget; }
    // Takes the view's global rectangle.
    void syncGeometry();

    // The file and maximum length (minutes) of the recording being started.
    void setRecordParam(const QString& path, int maxMinutes);
    // Whether the recording being started has sound: only then does the record clock show the
    // microphone mark.
    void setRecordSound(bool on);
    // One step of the record controls' state machine (RecordState values).
    void setRecordState(int state);
    RecordState recordState() const { return m_recordState; }
    // A recording ended here and its stop's outcome (onRecordStopped) is still to come.
    bool stopPending() const { return m_pendingStop != PendingStop::None; }

    void setStreamCount(int count);
    // No stream delivers: one row of "-" until the next statistics.
    void clearVideoInfo();
    // While held (the preview restarts), the rows show "-" and statistics that come in are
    // dropped: they are the stopped preview's.
    void holdVideoInfo(bool hold);
    // The AI feature indicator's picture by feature code; 0 hides it.
    void setimageControlIcon(int code);
    void showInfoPanel();
    void setShowOverlayInfo(bool show);
    void setShowDataWater(bool show);
    void setShowDelayCapture(bool on);
    void setShowScanCapture(bool on);
    // The camera went: a running countdown ends without asking for the photo (true when one
    // ran) and the photo indicator leaves the screen; a photo asked for already still gets its
    // result through sigCaptureFinished.
    bool cancelPhotoCountdown();
    // A photo countdown runs.
    bool countdownRunning() const;
    // Whether a camera is there to take a photo; without one the photo button asks at once,
    // with no countdown and no indicator over the view's hint.
    void setCameraPresent(bool present);

    // The 50 x 50 square at the view's top right corner, in global coordinates; empty
    // without a view.
    QRect videoTopRightHotArea() const;

    // Replaces the clock (tests); the default is a monotonic timer.
    void setClock(Clock clock);

public slots:
    void setVideoInfo(QVector<QString> infos);
    // One stream's statistics text: seven values joined by "."; at most one update per
    // 100 ms is shown, for all streams together.
    void onVideoInfo(int stream, const QString& text);
    void onCountdownTick();
    // The outcome of the recording start that followed sigGetRecordParam: false returns the
    // controls to Idle with the toast "录像失败：<path>".
    void onRecordStarted(bool ok);
    // The recording has ended, after sigStopRecord or by itself; ok is true when the file was
    // completed. Shows the result toast ("录像成功：<path>", the length-limit message, or
    // "录像失败：<path>") and returns the controls to Idle when they were still recording.
    void onRecordStopped(bool ok);
    // One tick of the record clock: shows the whole seconds since the start and stops at the
    // length limit. While recording, the tick timer calls it just after each whole second.
    void onRecordTimerTick();

signals:
    void settingsClicked();
    void sigOpenFile();
    void setSupportStream(bool on);
    void setSupportAdvanceXU(bool on);
    void sigStartRecord(QString path);
    void sigStopRecord();
    void sigCapture();
    void sigGetRecordParam();
    // Emitted by the owner's photo flow: the photo at path was (ok) or was not written.
    void sigCaptureFinished(bool ok, const QString& path);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    enum class PendingStop { None, ByUser, AtLimit };

    UniversalButton* createControlButton(const QString& normal, const QString& focus, const QString& pressed,
        const QString& disabled, QWidget* parent);
    UniversalButton* createStandardButton(const char* stem, const char* objectName);
    void buildInfoPanel();
    void buildControlBar();
    void buildRecordWidgets();
    void initConnections();
    void watchShapedParts();
    // The window's shape: the controls shown, in overlay coordinates.
    QRegion controlsShape() const;
    QPoint viewTopLeft() const;

    void setControlButtonsVisible(bool visible);
    void showToast(const QString& text, int type);
    void placeAbove(QWidget* widget, int y, int gap);
    void placeToast();

    // Recording.
    void onRecordClicked();
    void onStopClicked();
    void showRecordStarting();
    void showIdleControls();
    void showRecordingControls();
    void finishRecording(bool reachedLimit);
    void endWithoutStopRequest(bool ok);
    void startRecordTimer();
    void scheduleRecordTick(qint64 elapsedMs);
    void updateRecordTimeText();
    void placeRecordTime();
    void placeStopButton();
    void placeRecordStartIndicator();
    int recordLimitSeconds() const;

    // Photos.
    void onCaptureClicked();
    void requestCapture();
    void startCountdown(int seconds);
    void placeCaptureIndicator();
    void onCaptureFinished(bool ok, const QString& path);
    void addPhotoWatermark(const QString& path);
    // Toasts and shares the photos whose stamping has ended, in that order.
    Q_INVOKABLE void finishStampedPhotos();
    void finishCapture(bool ok, const QString& path);

    // Hidden mode.
    void handleSecretClick(const QPoint& globalPos);
    void showStreamInputDialog();
    void onPasswordDialogFinished(StreamPasswordDialog* dialog, int result);

    AppConfig m_config;
    Clock m_clock;
    QElapsedTimer m_monotonic;
    qint64 m_infoAcceptedAt = -1; // clock time of the last shown statistics update; -1 none
    QPointer<QWidget> m_videoWidget;
    QPointer<QWidget> m_videoWindow; // the view's top-level, watched for moves
    bool m_hiddenWithView = false;
    int m_placeCorrections = 0; // moves away from the view answered in a row
    bool m_showInfo = true;
    bool m_infoHeld = false;
    QWidget* m_infoPanel = nullptr;
    QGridLayout* m_infoGrid = nullptr;
    QVector<QLabel*> m_headerLabels;
    QVector<QVector<QLabel*>> m_valueLabels;
    QVector<QString> m_videoInfos;
    UniversalButton* m_settingsButton = nullptr;
    UniversalButton* m_fileButton = nullptr;
    UniversalButton* m_captureButton = nullptr;
    UniversalButton* m_recordButton = nullptr;
    UniversalButton* m_aiIconButton = nullptr;
    UniversalButton* m_exitButton = nullptr;
    UniversalButton* m_recordStopButton = nullptr;
    QWidget* m_controlBar = nullptr;
    SvgSpinnerWidget* m_busySpinner = nullptr;
    QLabel* m_tipLabel = nullptr;
    QWidget* m_recordTimeWidget = nullptr;
    StencilIcon* m_recordIcon = nullptr;
    QLabel* m_recordTimeLabel = nullptr;
    QTimer* m_recordTimer = nullptr;
    int m_recordSeconds = 0;
    ToastLabel* m_toast = nullptr;
    int m_secretClickCount = 0;
    int m_streamCount = 1;
    StencilLabel* m_countdownLabel = nullptr;
    QTimer* m_countdownTimer = nullptr;
    int m_countdown = 0;
    bool m_delayCapture = false;
    bool m_cameraPresent = true;
    bool m_scanCaptureEnabled = false;
    QString m_recordPath;
    int m_recordMinutes = 0;
    QWidget* m_topRightPanel = nullptr;
    StencilLabel* m_dateTimeLabel = nullptr;
    QTimer* m_clockTimer = nullptr;
    bool m_stampPhotos = false; // the date display is on
    RecordState m_recordState = Idle;
    qint64 m_recordStartedAt = 0;
    quint64 m_startAttempt = 0; // tells a stale start timer from the current one
    PendingStop m_pendingStop = PendingStop::None;
    bool m_aiIconVisible = false;
    PhotoShareManager* m_shareManager = nullptr;
    ShareDialog* m_shareDialog = nullptr;
    QPointer<StreamPasswordDialog> m_passwordDialog;
    QThreadPool* m_stampPool = nullptr;
    std::mutex m_stampedMutex;
    QStringList m_stamped; // stamped photos waiting for their toast, under m_stampedMutex
    WindowShape* m_shape = nullptr;
};
