// VideoWidget: the on-screen view of one camera stream and the program's ICameraView. Each
// view is a native child window that the renderer draws into; the first view constructed
// creates the process's one presenter, the first destroyed releases it. Reports of the
// presenter become Qt signals, emitted on the reporting thread; the GUI's commands are
// forwarded to the presenter.
#ifndef OSKORA_VIDEOWIDGET_H
#define OSKORA_VIDEOWIDGET_H

#include "FeatureMask.h"
#include "ICameraView.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class ICameraPresenter;

class VideoWidget : public QWidget, public ICameraView {
    Q_OBJECT
public:
    explicit VideoWidget(int streamIndex, QWidget* parent = nullptr);
    ~VideoWidget() override;

    int streamIndex() const { return m_nStreamIndex; }

    // Requests one more run of startPreview on the Qt global thread pool. Runs never
    // overlap; a request made while a run is in progress gets a run that begins after it.
    void startPreviewAsync();
    // The window is closing, before its native windows go: drops the waiting work, waits for
    // the work in progress and stops the preview, so that no render draws into a view
    // afterwards. No preview starts again while the presenter lives. GUI thread.
    static void closePreview();
    // The failure of the last finished preview start ("" when it started).
    QString startFailure() const;

    // Commands, forwarded to the presenter (GUI thread). While preview work runs they are
    // queued behind it, in order, so that the GUI thread never waits for it.
    void openCamera(int index);
    void setMaxStreamIndex(int maxIndex);
    void setMediaType(int stream, int index);
    void setResolution(int stream, int index);
    void setFps(int stream, int index);
    // The choice of a rate the stream did not follow goes back to the rate it delivers.
    void settleStreamRate(int stream);
    void setBps(int stream, int value);
    void setGop(int stream, int gop);
    void setSensor(int listIndex);
    void setFaceTracking(bool on);
    void setSoundTracking(bool on);
    void setHandGesture(int mode);
    void setCanvas(int mode);
    void setSub1Ai(int mode);
    void setMosaic(int mode);
    void setPip(bool on);
    void setHideMode(bool on);
    void initPuCtSlider(int type);
    void setPuCtPropertyValue(int type, int position);
    void setPuCtPropertyAuto(int type, bool isAuto);
    void resetPuCtProperty(int type);
    // Whether recordings keep the microphone's audio, and from which microphone (-1: as is).
    void setRecordAudio(bool keep, int microphone);
    // true when the recording started
    bool startRecord(const QString& path);
    // true when the file was completed
    bool stopRecord();
    // true while the recording started here writes the microphone's sound; answers at once,
    // also while preview work holds the presenter
    bool recordingSound() const;
    void capture(const QString& path);
    // Ends the photo asked for with path: no file appears there after this returns, unless
    // one is there already.
    void cancelCapture(const QString& path);
    // Stops the preview (and a recording) after the preview work already requested; returns
    // at once. stopped, when given, runs on the GUI thread after the stop, behind every report
    // the stopped preview sent (its statistics among them).
    void stopPreview(std::function<void()> stopped = nullptr);
    // Emits sigPuCtPropertyList again with the last list, once a preview start has finished.
    void resendPuCtPropertyList();
    void changeMirror(bool on);
    void changeFlip(bool on);
    void changeFrequency(int index);

    // Makes the presenter of the process; empty (the default) for a CCameraPresenter with
    // its own model. Tests put fakes in its place before the first view is constructed.
    using PresenterFactory = std::function<ICameraPresenter*(ICameraView* mainView)>;
    static void setPresenterFactory(PresenterFactory factory);
    static ICameraPresenter* presenter();

    // ICameraView
    bool SetCameraList(std::vector<QString> names) override;
    void SetStreamCount(int count) override;
    void SetMediaTypeList(int stream, std::vector<QString> names, int current) override;
    void SetResolutionList(int stream, std::vector<QString> names, int current) override;
    void SetFpsList(int stream, std::vector<QString> names, int current) override;
    void EnableStillCapture(bool enable) override;
    void SetStillMediaTypeList(std::vector<QString> names, int current) override;
    void SetStillResolutionList(std::vector<QString> names, int current) override;
    void SetStillFpsList(std::vector<QString> names, int current) override;
    void SetDeviceMid(const QString& text) override;
    void SetDeviceFwVersion(const QString& text) override;
    void SetDeviceSdkVersion(const QString& text) override;
    void SetDeviceName(const QString& text) override;
    void SetDeviceVidPid(const QString& text) override;
    void SetSensorList(std::vector<QString> names) override;
    void UpdateCurrentSensor(int sensor) override;
    void EnableFlip(bool enable) override;
    void SetFlip(bool on) override;
    void EnableMirror(bool enable) override;
    void SetMirror(bool on) override;
    void EnableSetFps(int stream, bool enable) override;
    void EnableBps(int stream, bool enable) override;
    void EnableGop(int stream, bool enable) override;
    void EnableFaceTracking(bool enable) override;
    void CheckFaceTracking(bool on) override;
    void EnableSoundTracking(bool enable) override;
    void CheckSoundTracking(bool on) override;
    void EnableHandGesture(const int* mask, int count) override;
    void CheckHandGesture(int mode) override;
    void EnableCanvas(const int* mask, int count) override;
    void CheckCanvas(int mode) override;
    void EnableSub1Ai(const int* mask, int count) override;
    void CheckSub1Ai(int mode) override;
    void EnableMosaic(const int* mask, int count) override;
    void CheckMosaic(int mode) override;
    void EnableFwVersion(bool enable) override;
    void SetAutoFocusMode(int mode) override;
    void SetAutoFocus(bool on) override;
    void EnablePip(bool enable) override;
    void CheckPip(bool on) override;
    void EnableHideModeSwitch(bool enable) override;
    void CheckHideMode(bool on) override;
    void EnableDoaTest(bool enable) override;
    void CheckDoaTest(bool on) override;
    void EnableSensor(bool enable) override;
    void EnableAudioMode(bool first, bool second) override;
    void SetAcousticBaffleList(std::vector<QString> names) override;
    void SetAudioMode(int flagA, int flagB, int value) override;
    void EnableNonStitching(bool enable) override;
    void CheckNonStitching(int value) override;
    void ShowMessage(const QString& text) override;
    void SetVideoInfo(int stream, const QString& text) override;
    void SetPuCtPropertyList(std::vector<QString> names) override;
    void InitSlider(int type, bool supported, int min, int max, int step, int value,
                    bool autoSupported, bool isAuto) override;
    void SetSliderPos(int position) override;
    void GetPreviewObject(int stream, NativeWindow* window, int* width, int* height) override;
    void SetAudioInputList(std::vector<QString> names, int current) override;
    void SetVolume(int level) override;
    void EnableFrequency(bool enable) override;
    void SetFrequency(int index) override;
    void SetCameraState(int state) override;
    void UpdateCameraList(std::vector<QString> names, bool currentLost, int current) override;
    void UpdateRecordSound() override;
    void UpdateStreamRate(int stream) override;

    // The display label of a sensor name; empty when the name has none.
    static QString sensorLabel(const QString& name);

signals:
    void sigVideoInfo(int streamID, QString info);
    void sigVideoReady();
    void sensorSupportChanged(bool supported);
    void getSensorList(QStringList vc);
    void setCurrentSensor(int nCurrentIndex);
    void enableHideMode(bool bEnable);
    void sigEnableHandGesture(FeatureMask mask);
    void checkedHandGesture(qint32 curIndex);
    void sigEnableCanvas(FeatureMask mask);
    void sigCheckedCanvas(qint32 curIndex);
    void sigCameraState(int stateType);
    void sigCameraListReady(QStringList cameras);
    void sigStreamCountReady(int nStreamCount);
    void sigResolutionListReady(int streamId, QStringList resolutions, int nDefaultSel);
    void sigMediaTypeListReady(int streamId, QStringList mediaTypes, int nDefaultSel);
    void sigFPSListReady(int streamId, QStringList fpsTypes, int nDefaultSel);
    void sigEnableBps(int nStreamID, bool bEnable);
    void sigEnableGop(int nStreamID, bool bEnable);
    void sigEnableFaceTracking(bool bEnable);
    void sigEnableSoundTracking(bool bEnable);
    void sigCheckFaceTracking(bool bCheck);
    void sigCheckSoundTracking(bool bCheck);
    void sigEnablePip(bool bEnable);
    void sigCheckPip(bool bCheck);
    void sigEnableMosaic(FeatureMask mask);
    void sigCheckMosaic(qint32 curIndex);
    void sigEnableSub1Ai(FeatureMask mask);
    void sigCheckSub1Ai(qint32 curIndex);
    void sigEnableNonStitching(bool bEnable);
    void sigCheckHideMode(bool on);
    void sigCheckNonStitching(bool bCheck);
    void sigDeviceName(QString str);
    void sigDeviceMan(QString str);
    void sigDevicePIDVID(QString str);
    void sigDeviceMID(QString str);
    void sigDeviceFWVersion(QString str);
    void sigDeviceXuVersion(QString str);
    void sigDeviceSDKVersion(QString str);
    void sigEnableFrequency(bool bEnable);
    void sigSetFrequency(int index);
    void sigEnableAudioMode(bool bEnable, bool bEnable1);
    void sigAcousticBaffle(QStringList acousticBaffleList);
    void sigSetAudioMode(int on, int on1, int id);
    void sigPuCtPropertyList(QStringList puCtPropertyList);
    // The answer for one control type (the type the presenter was asked for).
    void sigInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                       bool bIsSupportAuto, bool bDefaultAuto);
    void sigSetSliderPos(int nValue);
    void sigAudioList(QStringList audios, int nDefaultSel);
    void sigSetProgressVolume(int nVolume);
    // The cameras after a device change. bRestart: the preview must be started afresh, as
    // the camera in use left (bCurrentLost) or none was open; otherwise the camera in use
    // runs on, at index nCurrent of the list (-1 with bRestart).
    void sigUpdateCameraList(QStringList camerasList, bool bRestart, int nCurrent, bool bCurrentLost);
    // The running recording's sound began or ended to reach its file (recordingSound()).
    void sigRecordSoundChanged();
    // A stream did not follow the frame rate chosen for it while it ran (settleStreamRate).
    void sigStreamRateKept(int stream);
    void sigEnableFlip(bool bEnable);
    void sigSetFlip(bool bChecked);
    void sigEnableMirror(bool bEnable);
    void sigSetMirror(bool bChecked);
    // A recording stopped on its own or its file is incomplete; message is the reason.
    void sigRecordFailed(QString message);

protected:
    QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Runs the callbacks of the stops made since the last run; GUI thread.
    Q_INVOKABLE void runStopCallbacks();

    struct StartQueue;
    static StartQueue& startQueue();
    static void runStartQueue();
    // Drops the pending runs of view (all views when null) and waits for the run in
    // progress of that view (of any view when null).
    static void cancelStarts(VideoWidget* view);
    // Queues a call of the presenter behind the preview work of every view.
    void enqueue(std::function<void(ICameraPresenter*)> call);

    // Calls the presenter's operation when there is a presenter.
    template <typename... Params, typename... Args>
    static void forward(void (ICameraPresenter::*operation)(Params...), Args... args);
    // A command of the GUI: forwarded at once when no preview work runs, else queued behind it.
    template <typename... Params, typename... Args>
    void command(void (ICameraPresenter::*operation)(Params...), Args... args);

    // One run: startPreview, then sigVideoReady.
    void previewTask();
    // (Re)initialises the presenter when needed and starts the preview.
    void startPreview();
    void releasePresenter();
    // Passes the cached device-pixel size to the presenter, after the start in progress.
    void passPreviewSize();
    void sendPreviewSize();
    // Reads the native window's id and device-pixel size into the cache; true when the
    // size changed.
    bool updateNativeCache();
    FeatureMask featureMask(const int* mask, int count) const;

    static std::atomic<ICameraPresenter*> s_pPresenter;

    const int m_nStreamIndex;
    // The camera the next initialisation opens: the one chosen, followed to its index in the
    // list after a device change.
    std::atomic<int> m_nCameraIndex{0};
    // Under m_stateMutex: whether the presenter was initialised by this view's last start,
    // the restarts decided since and the standard-control names.
    mutable std::mutex m_stateMutex;
    bool m_bInited = false;
    unsigned m_nRestarts = 0;
    QStringList m_puCtPropertyList;
    // The failure the presenter reported during the last finished start.
    QString m_startFailure;
    std::atomic<bool> m_bStarted{false};

    // The native window as the GUI thread last saw it, for the presenter's threads.
    mutable std::mutex m_nativeMutex;
    NativeWindow m_nativeWindow = 0;
    int m_nativeWidth = 0;
    int m_nativeHeight = 0;
    QSize m_logicalSize;
    qreal m_dpr = 1.0;
    // Set by closePreview: the native window is going away and is handed to nobody.
    bool m_bWindowClosed = false;

    // The callbacks of stopPreview by stop, kept and run on the GUI thread; the stops made,
    // handed over by the start queue's thread under m_stopsMutex.
    std::map<quint64, std::function<void()>> m_stopCallbacks;
    quint64 m_lastStop = 0;
    std::mutex m_stopsMutex;
    std::vector<quint64> m_stopsMade;
};

#endif
