// A presenter that logs every call into a log it shares with the test (which may keep
// reading it after the presenter is gone), for the preview view's tests.
#ifndef OSKORA_TESTS_FAKE_PRESENTER_H
#define OSKORA_TESTS_FAKE_PRESENTER_H

#include "ICameraPresenter.h"
#include "ICameraView.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Entries "Name(args)" in call order, from any thread.
class CallLog {
public:
    void add(const std::string& entry);
    std::vector<std::string> entries() const;
    size_t size() const;
    void clear();
    // Whether entry occurs.
    bool contains(const std::string& entry) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

struct PreviewWindow {
    NativeWindow window = 0;
    int width = 0;
    int height = 0;
};

class FakePresenter : public ICameraPresenter {
public:
    FakePresenter(ICameraView* mainView, std::shared_ptr<CallLog> log);
    ~FakePresenter() override;

    ICameraView* mainView() const { return m_mainView; }
    std::vector<std::pair<int, ICameraView*>> registeredViews() const;
    // The windows the views gave the last StartPreview, by stream.
    std::map<int, PreviewWindow> previewWindows() const;
    // Whether the main view has handed back its native window: its window began to close.
    bool mainWindowHandedBack() const;

    // Script. Init answers initResult and, when true, hands cameras to the main view the
    // way the real presenter does (which opens the camera through OpenCamera).
    std::atomic<bool> initResult{false};
    std::atomic<bool> recordResult{true};
    // Also false: StopRecord reports the file incomplete.
    std::atomic<bool> stopResult{true};
    // What IsRecordingSound answers while a started recording runs.
    std::atomic<bool> soundResult{true};
    void setCameras(const std::vector<QString>& cameras);
    // Called inside every call, after it is logged, on the caller's thread.
    std::function<void(const std::string&)> onCall;

    bool Init() override;
    void Uninit() override;
    void OpenCamera(int index) override;
    void SetMaxStreamIndex(int maxIndex) override;
    void SetMediaType(int stream, int index) override;
    void SetResolution(int stream, int index) override;
    void SetFps(int stream, int index) override;
    void SetBps(int stream, int value) override;
    void SetGop(int stream, int gop) override;
    void SetStillMediaType(int index) override;
    void SetStillResolution(int index) override;
    void SetStillFps(int index) override;
    void ShowSdkVersion() override;
    void SetFlip(bool on) override;
    void SetMirror(bool on) override;
    void Reserved15() override;
    void SetFaceTracking(bool on) override;
    void SetSoundTracking(bool on) override;
    void SetHandGesture(int mode) override;
    void SetCanvas(int mode) override;
    void SetSub1Ai(int mode) override;
    void SetMosaic(int mode) override;
    void Reserved22() override;
    void ToggleSoundTracking() override;
    void ShowFwVersion() override;
    void SetAutoFocus(int value) override;
    bool GetPip() override;
    void SetPip(bool on) override;
    bool GetHideMode() override;
    void SetHideMode(bool on) override;
    bool GetDoaTest() override;
    void SetDoaTest(bool on) override;
    int GetSensor() override;
    void SetSensor(int sensor) override;
    void SetAudioMode(int flagA, int flagB, int value) override;
    void SetFactoryTest(int value) override;
    void InitSlider(int type) override;
    void ResetPuCtProperty(int type) override;
    void SetPuCtPropertyAuto(int type, bool isAuto) override;
    void SetPuCtPropertyValue(int type, int value) override;
    void ShowDeviceSettingsPages() override;
    void ShowImageSettingsPages() override;
    void StartPreview() override;
    void RegisterView(int stream, ICameraView* view) override;
    void SetPreviewSize(int stream, int width, int height) override;
    void SetRecordKeepAudio(bool keep) override;
    bool StartRecord(const QString& path) override;
    bool StopRecord() override;
    void CaptureStillImage() override;
    void StopPreview() override;
    void OpenOutputFolder() override;
    void SelectAudioInput(int index) override;
    void StartAudioTest() override;
    void StopAudioTest() override;
    void PlayAudioTest() override;
    void SetFrequency(int index) override;
    void GrabFrame(const char* utf8Path) override;
    void CancelGrab(const char* utf8Path) override;
    void SettleStreamRate(int stream) override;
    bool IsRecordingSound() override;

private:
    void record(const std::string& entry);

    ICameraView* const m_mainView;
    std::shared_ptr<CallLog> m_log;
    mutable std::mutex m_mutex;
    std::vector<QString> m_cameras;
    std::vector<std::pair<int, ICameraView*>> m_views;
    std::map<int, PreviewWindow> m_windows;
};

#endif
