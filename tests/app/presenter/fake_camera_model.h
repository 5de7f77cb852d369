// A scripted ICameraModel that logs every call.
#ifndef OSKORA_TESTS_FAKE_CAMERA_MODEL_H
#define OSKORA_TESTS_FAKE_CAMERA_MODEL_H

#include "ICameraModel.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A test fills the tables, passes the object to the code it checks, then reads log() and calls the
// stored callbacks to play the camera's part. Keys are operation names, some with a suffix:
// ":<type>" or ":<stream>" where the answer depends on that argument, ":fail" where success is the
// default, ":count" to override a mask's length. A misspelled key is not reported; the operation
// just gives its default answer.
class FakeCameraModel : public ICameraModel {
public:
    FakeCameraModel() = default;
    ~FakeCameraModel() override;

    // --- script (set before the presenter runs) ---
    // Result of a bool or int operation by name; missing: false / 0.
    std::map<std::string, int> results;
    // Lists by name ("GetCameraList", "GetMediaTypeList:1", ...).
    std::map<std::string, std::vector<QString>> lists;
    // Texts by name ("GetFwVersion", ...).
    std::map<std::string, QString> texts;
    // Values written through out-pointers, by name; masks write all entries and the count.
    std::map<std::string, std::vector<int>> outs;
    // Called inside every logged call with its entry (on the caller's thread).
    std::function<void(const std::string&)> onCall;
    // Called from the destructor.
    std::function<void()> onDestroy;

    // --- observation ---
    std::vector<std::string> log() const;
    void clearLog();
    // These fields hold what was last passed to the matching setters. Nothing in this class calls
    // them, so a test calls them itself to imitate an event, and has to expect null until a
    // callback was registered.
    VideoStatsCallback statsCallback = nullptr;
    PhotoResultCallback photoCallback = nullptr;
    VolumeCallback volumeCallback = nullptr;
    CameraListChangedCallback deviceCallback = nullptr;
    MessageCallback messageCallback = nullptr;
    AudioInputListCallback audioInputListCallback = nullptr;
    RecordSoundCallback recordSoundCallback = nullptr;
    StreamRateCallback streamRateCallback = nullptr;
    // The windows of the latest StartPreview call, replaced as a whole each time. The fake neither
    // owns nor dereferences the pointers.
    std::vector<IWindow*> lastWindows;

    bool Init() override;
    void Uninit() override;
    void SetDeviceChangedCallback(CameraListChangedCallback callback) override;
    std::vector<QString> GetCameraList() override;
    bool OpenCamera(int index) override;
    bool DoModalDeviceSettingsPages() override;
    bool DoModalImageSettingsPages() override;
    // When six values are scripted, all six pointers are written without a null check, so callers
    // must pass valid ones.
    bool PuCtGetRange(int type, bool* supported, int* min, int* max, int* step, int* defaultValue,
                      bool* autoSupported) override;
    bool PuCtGet(int type, int* value, bool* isAuto) override;
    bool PuCtSet(int type, int value, bool isAuto) override;
    bool IsSupportFrequency() override;
    bool SetFrequency(int index) override;
    int GetFrequency() override;
    bool IsSupportFwVersion() override;
    QString GetFwVersion() override;
    bool IsSupportSdkVersion() override;
    QString GetSdkVersion() override;
    bool IsSupportMid() override;
    QString GetMid() override;
    QString GetCameraName() override;
    QString GetVidPid() override;
    bool IsSupportFlip() override;
    bool GetFlip() override;
    bool SetFlip(bool on) override;
    bool IsSupportMirror() override;
    bool GetMirror() override;
    bool SetMirror(bool on) override;
    bool IsSupportGesture() override;
    bool GetGesture() override;
    bool SetGesture(bool on) override;
    bool IsSupportHandGesture() override;
    // The buffer needs room for 64 ints, since a scripted mask fills that many however short the
    // script is. The same goes for the other mask getters and for GetFactoryTest.
    bool GetHandGestureMask(int* values, int* count) override;
    bool GetHandGesture(int* mode) override;
    bool SetHandGesture(int mode) override;
    bool IsSupportCanvas() override;
    bool GetCanvasMask(int* values, int* count) override;
    bool GetCanvas(int* mode) override;
    bool SetCanvas(int mode) override;
    bool IsSupportSub1Ai() override;
    bool GetSub1AiMask(int* values, int* count) override;
    bool GetSub1Ai(int* mode) override;
    bool SetSub1Ai(int mode) override;
    bool IsSupportMosaic() override;
    bool GetMosaicMask(int* values, int* count) override;
    bool GetMosaic(int* mode) override;
    bool SetMosaic(int mode) override;
    bool IsSupportFaceTracking() override;
    bool GetFaceTracking() override;
    bool SetFaceTracking(bool on) override;
    bool IsSupportSoundTracking() override;
    bool GetSoundTracking() override;
    bool SetSoundTracking(bool on) override;
    bool IsSupportAutoFocus() override;
    bool SetAutoFocus(int value) override;
    bool GetAutoFocus(int* value) override;
    // Has a script of its own, apart from GetAutoFocus, so a test that needs both must fill two
    // outs entries.
    bool GetAutoFocusMode(int* mode) override;
    bool IsSupportPip() override;
    bool GetPip() override;
    bool SetPip(bool on) override;
    bool IsSupportHideMode() override;
    bool GetHideMode() override;
    bool SetHideMode(bool on) override;
    bool IsSupportDoaTest() override;
    bool GetDoaTest() override;
    bool SetDoaTest(bool on) override;
    bool IsSupportSensor() override;
    int GetSensor() override;
    bool SetSensor(int sensor) override;
    bool IsSupportAudioMode() override;
    bool GetAudioModeMask(int* values, int* count) override;
    std::vector<QString> GetAcousticBaffleList() override;
    bool SetAudioMode(int flagA, int flagB, int value) override;
    bool GetAudioMode(int* flagA, int* flagB, int* value) override;
    bool IsSupportFactoryTest() override;
    bool GetFactoryTestMask(int* values, int* count) override;
    bool GetFactoryTest(int* values, int* count) override;
    bool SetFactoryTest(int* values, int count) override;
    // Comes from results["GetStreamCount"] and places no limit on the index that SetMaxStreamIndex
    // accepts.
    int GetStreamCount() override;
    bool SetMaxStreamIndex(int maxIndex) override;
    int GetMaxStreamIndex() override;
    // The stream is part of the key, so an entry under the plain name "GetMediaTypeList" has no
    // effect.
    std::vector<QString> GetMediaTypeList(int stream) override;
    bool SetMediaTypeIndex(int stream, int index) override;
    std::vector<QString> GetResolutionList(int stream) override;
    bool SetResolutionIndex(int stream, int index) override;
    std::vector<QString> GetFpsList(int stream) override;
    bool SetFpsIndex(int stream, int index) override;
    bool IsSupportSetFps(int stream) override;
    bool IsSupportBps(int stream) override;
    bool IsSupportGop(int stream) override;
    bool SetBps(int stream, int value) override;
    bool SetGop(int stream, int gop) override;
    std::vector<QString> GetSensorList() override;
    void SetStatsCallback(VideoStatsCallback callback) override;
    bool StartPreview(const std::vector<IWindow*>& windows) override;
    void SetRecordKeepAudio(bool keep) override;
    bool StartRecord(const QString& path) override;
    bool StopRecord() override;
    void SetPhotoResultCallback(PhotoResultCallback callback) override;
    bool IsSupportStillCapture() override;
    // Returns the scripted result without reporting a photo; a test that wants one calls
    // photoCallback afterwards.
    bool CaptureStillImage() override;
    std::vector<QString> GetStillMediaTypeList() override;
    // Unlike SetMediaTypeIndex this fails by default and needs results["SetStillMediaTypeIndex"]
    // to be nonzero. The other two still setters behave the same.
    bool SetStillMediaTypeIndex(int index) override;
    std::vector<QString> GetStillResolutionList() override;
    bool SetStillResolutionIndex(int index) override;
    std::vector<QString> GetStillFpsList() override;
    bool SetStillFpsIndex(int index) override;
    // Just logs: lastWindows stays filled, and IsPreviewing goes on answering from its script.
    void StopPreview() override;
    bool CloseCamera() override;
    void ReleaseAll() override;
    void OpenOutputFolder() override;
    std::vector<QString> GetAudioInputList() override;
    bool SelectAudioInput(int index) override;
    void SetVolumeCallback(VolumeCallback callback) override;
    bool StartAudioTest() override;
    void StopAudioTest() override;
    void PlayAudioTest() override;
    // Doesn't follow OpenCamera or CloseCamera; a test that needs the change must update
    // results["IsOpened"] itself.
    bool IsOpened() override;
    bool IsPreviewing() override;
    void GrabFrame(const char* path) override;
    void CancelGrab(const char* path) override;
    void SetMessageCallback(MessageCallback callback) override;
    void SetAudioInputListCallback(AudioInputListCallback callback) override;
    bool IsRecordingSound() override;
    void SetRecordSoundCallback(RecordSoundCallback callback) override;
    void SetStreamRateCallback(StreamRateCallback callback) override;
    // Answers result("SettleStreamRate:<stream>") - 1: -1 unless scripted.
    int SettleStreamRate(int stream) override;

private:
    // The one way into the log, used by LOGCALL and by the operations that format their own entry.
    void record(const std::string& entry);
    // Takes the complete key, suffix included, and doesn't lock, so it can be called from any
    // operation after record() has returned.
    int result(const std::string& name) const;
    std::vector<QString> list(const std::string& name) const;
    QString text(const std::string& name) const;
    // Writes the scripted values of name through the pointers (null pointers skipped).
    void writeOuts(const std::string& name, std::vector<int*> targets) const;
    // For outputs that are an array with a length, where writeOuts serves single ints. Both
    // pointers must be valid if the name is scripted.
    void writeMask(const std::string& name, int* values, int* count) const;

    // Guards m_log alone. It is mutable so that log(), a const method, can lock it.
    mutable std::mutex m_mutex;
    // Oldest entry first. Calls from several threads appear in the order in which they took the
    // lock.
    std::vector<std::string> m_log;
};

#endif
