// CCameraPresenter: the one presenter of the process. It owns the camera model,
// reports to its main view and asks the registered views for their native windows.
#ifndef OSKORA_CAMERAPRESENTER_H
#define OSKORA_CAMERAPRESENTER_H

#include "ICameraPresenter.h"

#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

// Declares the layer between the user interface and the camera model: commands come in through the
// overridden methods, and the model's events come back through static callbacks. The model's
// callback types are plain function pointers without a context argument, so an event carries no
// presenter with it; g_pCameraPresenter is the way from a static callback to the live object.
// Commands and callbacks can run on different threads, and m_mutex belongs to the command side
// only.
class ICameraModel;
class ICameraView;
struct IWindow;

class CCameraPresenter : public ICameraPresenter {
public:
    // Creates the CCameraModel of the process.
    explicit CCameraPresenter(ICameraView* mainView);
    // Takes ownership of model (never null).
    CCameraPresenter(ICameraView* mainView, ICameraModel* model);
    // ICameraModel is only forward-declared here, so the body has to stand where that type is
    // complete; deleting the model through the interface then works because its destructor is
    // virtual.
    ~CCameraPresenter() override;

    // The model is held by a raw owning pointer, so a copy would leave two presenters owning one
    // model.
    CCameraPresenter(const CCameraPresenter&) = delete;
    CCameraPresenter& operator=(const CCameraPresenter&) = delete;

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
    // Counting the overrides from Init as 0, this one stands at position 15, and Reserved22
    // likewise at 22.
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
    // The model takes its windows as one list in its StartPreview, so a view registered after that
    // call cannot be in the list already handed over.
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
    // The path identifies the grab to end, so it must be the one given to GrabFrame.
    void CancelGrab(const char* utf8Path) override;
    void SettleStreamRate(int stream) override;
    bool IsRecordingSound() override;

    virtual void SetCameraState(int state);

    // Callbacks handed to the model. None takes the presenter's mutex.
    static void OnModelDeviceChanged(const std::vector<QString>& cameras, int current, bool currentLost);
    // Runs with the model's mutex held. Waiting here for the presenter's mutex could deadlock
    // against a thread that holds it while calling into the model.
    static void OnVideoStats(int cameraIndex, int streamIndex, const QString& mediaTypeText,
                             int width, int height, double fps, double bps);
    static void OnPhotoResult(int result, const QString& path);
    static void OnVolumeLevel(int level);
    static void OnModelMessage(const QString& text);
    static void OnModelAudioInputs(const std::vector<QString>& names, int current);
    // Carries no state: whether sound now reaches the file has to be asked through
    // IsRecordingSound.
    static void OnModelRecordSound();
    static void OnModelStreamRate(int stream);

    // "%1.%2.%3x%4.%5.%6KB/S.%7.%8KB/S" of one preview frame.
    static QString StatsText(int streamIndex, const QString& mediaTypeText, int width, int height,
                             double fps, double bps);

    // Valid indexes are 0 to 16.
    static const char* const kPuCtPropertyNames[17];

private:
    // The defaults describe an empty entry: stream -1, with neither view nor window.
    struct ViewEntry {
        int streamIndex = -1;
        ICameraView* view = nullptr;
        IWindow* window = nullptr;
    };

    void SwitchOffOtherAiFeatures(int keep);

    ICameraModel* m_pModel = nullptr;
    // Fixed at construction, so reading the pointer needs no lock.
    ICameraView* const m_pView;
    std::map<int, ViewEntry> m_mapViews;
    int m_nCameraState = 0;
    // Recursive, so a method holding it can call another that locks it; two locks on one thread
    // need two unlocks before another thread gets in.
    std::recursive_mutex m_mutex;
    int m_nCameraCount = 0;
};

// The presenter of the process; null before construction and after destruction, which
// waits for the callbacks still using it.
extern std::atomic<CCameraPresenter*> g_pCameraPresenter;

#endif
