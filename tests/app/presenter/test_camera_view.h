// A headless ICameraView. It answers the presenter's five call-back reports at once on
// the reporting thread (camera list, stream count, the three format lists) and records
// every report with its thread; each record also travels to the view's own thread as a
// queued call, the way a widget view hands reports to the GUI thread.
#ifndef OSKORA_TESTS_TEST_CAMERA_VIEW_H
#define OSKORA_TESTS_TEST_CAMERA_VIEW_H

#include "ICameraPresenter.h"
#include "ICameraView.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct ViewReport {
    QString name;
    QString args;
    std::thread::id thread; // the thread that made the report
    int depth = 0;          // how many call-back reports of the same thread enclose it

    QString text() const { return args.isEmpty() ? name : name + "(" + args + ")"; }
};

class TestCameraView : public QObject, public ICameraView {
    Q_OBJECT
public:
    explicit TestCameraView(int stream, QObject* parent = nullptr);

    void setPresenter(ICameraPresenter* presenter) { m_presenter = presenter; }
    void setNativeWindow(NativeWindow window, int width, int height);
    void setCameraIndex(int index) { m_cameraIndex = index; }
    // Called on the reporting thread inside each report, after it is recorded.
    std::function<void(const ViewReport&)> onReport;

    // Every report in call order, as made.
    std::vector<ViewReport> reports() const;
    // The reports that have reached this object's thread through the event loop.
    std::vector<ViewReport> delivered() const;
    std::vector<std::thread::id> deliveredOn() const;
    QStringList reportTexts() const;
    void clear();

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

    static QString join(const std::vector<QString>& names);

private:
    void report(const QString& name, const QString& args);
    // Runs a call-back into the presenter one nesting level deeper.
    void answer(const std::function<void(ICameraPresenter*)>& call);

    class Waker;
    void drain();

    const int m_stream;
    Waker* m_waker;
    ICameraPresenter* m_presenter = nullptr;
    int m_cameraIndex = 0;
    NativeWindow m_window = 0;
    int m_width = 0;
    int m_height = 0;

    mutable std::mutex m_mutex;
    std::vector<ViewReport> m_reports;
    std::vector<ViewReport> m_pending;
    std::vector<ViewReport> m_delivered;
    std::vector<std::thread::id> m_deliveredOn;
};

#endif
