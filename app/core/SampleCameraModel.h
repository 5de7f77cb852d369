// CCameraModel: the façade over the capture, conversion, render, muxer and audio
// libraries, and the frame road from the capture callback to the screen.
#ifndef OSKORA_SAMPLECAMERAMODEL_H
#define OSKORA_SAMPLECAMERAMODEL_H

#include "ICameraModel.h"
#include "LiveRateCheck.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CCameraModel;
class CPhotoQueue;

// The model the library callbacks reach; set by Init, cleared by the destructor, which
// waits for the callbacks that are still using it.
extern std::atomic<CCameraModel*> g_pCameraModel;

// The frame callback handed to the capture engine.
void FuVideoPreviewCallback2(int cameraId, int isStill, int streamIndex, int mediaType, int width,
                             int height, int frameFlag, unsigned char* data, int length);

class CCameraModel : public ICameraModel {
public:
    static constexpr int kStreams = 3;
    static constexpr int kGrabPathSize = 262;
    // Every text buffer handed to a library that writes a name, version or media type.
    static constexpr int kTextBufferSize = 260;

    // Capability entries of the open camera (m_bEuSupport).
    enum EuEntry {
        kEuBps,
        kEuGop,
        kEuFps,
        kEuFlip,
        kEuMirror,
        kEuGesture,
        kEuFaceTracking,
        kEuSoundTracking,
        kEuFwVersion,
        kEuSdkVersion,
        kEuInfoBlock,
        kEuAutoFocus,
        kEuFrequency,
        kEuPip,
        kEuHideMode,
        kEuSensor,
        kEuDoaTest,
        kEuHandGesture,
        kEuSub1Ai,
        kEuMosaic,
        kEuCanvas,
        kEuAudioMode,
        kEuFactoryTest,
        kEuEntries
    };

    // Messages of a recording that failed.
    static const char* const kRecordWriteFailedText;
    static const char* const kRecordNoKeyFrameText;
    static const char* const kRecordIncompleteText;

    // outputDir: the folder of still-pin photos and microphone test files; empty for
    // "output" in the user's data folder ($XDG_DATA_HOME/Oskora/output).
    explicit CCameraModel(const QString& outputDir = QString());
    ~CCameraModel() override;
    CCameraModel(const CCameraModel&) = delete;
    CCameraModel& operator=(const CCameraModel&) = delete;

    bool Init() override;
    void Uninit() override;
    void SetDeviceChangedCallback(CameraListChangedCallback callback) override;
    std::vector<QString> GetCameraList() override;
    bool OpenCamera(int index) override;
    bool DoModalDeviceSettingsPages() override;
    bool DoModalImageSettingsPages() override;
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
    int GetStreamCount() override;
    bool SetMaxStreamIndex(int maxIndex) override;
    int GetMaxStreamIndex() override;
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
    bool CaptureStillImage() override;
    std::vector<QString> GetStillMediaTypeList() override;
    bool SetStillMediaTypeIndex(int index) override;
    std::vector<QString> GetStillResolutionList() override;
    bool SetStillResolutionIndex(int index) override;
    std::vector<QString> GetStillFpsList() override;
    bool SetStillFpsIndex(int index) override;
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
    bool IsOpened() override;
    bool IsPreviewing() override;
    void GrabFrame(const char* path) override;
    void CancelGrab(const char* path) override;
    void SetMessageCallback(MessageCallback callback) override;
    void SetAudioInputListCallback(AudioInputListCallback callback) override;
    bool IsRecordingSound() override;
    void SetRecordSoundCallback(RecordSoundCallback callback) override;
    void SetStreamRateCallback(StreamRateCallback callback) override;
    int SettleStreamRate(int stream) override;

    // A recording's sound counts as ended after this long without a block of it.
    static constexpr uint32_t kSoundGapMs = 500;
    // Sound waits for the next picture before it goes to the file, at most this long: a
    // recording whose camera left ends its sound with its last picture.
    static constexpr uint32_t kSoundHoldMs = 3000;
    // A file waiting for its rate is made after this long at the latest, at the rate its
    // frames show so far.
    static constexpr uint32_t kMaxHeldMs = 3000;

    // Library callbacks; they reach the model through g_pCameraModel.
    static void OnDeviceChanged(int event);
    static void OnAudioData(unsigned char* data, int length);
    static void OnAudioDevicesChanged();

    // The folder of still-pin photos and of the microphone test files.
    QString OutputDir() const { return m_strOutputDir; }
    int CameraIndex() const { return m_nCameraIndex.load(); }

    // Frame callback body; public for FuVideoPreviewCallback2.
    void OnPreviewFrame(int cameraId, int streamIndex, int mediaType, int width, int height,
                        int frameFlag, unsigned char* data, int length);
    void OnStillFrame(int mediaType, unsigned char* data, int length);

private:
    struct StreamFormat {
        int mediaType = 0;
        int width = 0;
        int height = 0;
        int fps = 0;
    };

    bool Opened() const { return m_bOpened.load(); }
    bool StreamOk(int stream) const;
    bool MultiStream() const { return m_nMaxStreamIndex >= 1; }
    int StreamMediaType(int stream, int index);
    bool StreamResolution(int stream, int mediaType, int index, int* width, int* height);
    bool MediaTypeCount(int stream, int* count);
    bool ResolutionCount(int stream, int mediaType, int* count);
    bool FpsCount(int stream, int mediaType, int width, int height, int* count);
    bool FpsValue(int stream, int mediaType, int width, int height, int index, int* fps);
    StreamFormat SelectedFormat(int stream);
    // What the running preview's stream delivers; all zero while it does not run.
    StreamFormat RunningFormat(int stream);
    // The rates the stream's format f offers.
    std::vector<int> OfferedRates(int stream, const StreamFormat& f);
    StreamFormat SelectedStillFormat();
    bool SupportsStillPin();
    void ReleaseStream(int stream);
    void ServeGrab(int mediaType, int width, int height, const unsigned char* data, int length,
                   bool decoded, int outLength);
    bool EuFlag(EuEntry entry) const { return Opened() && m_bEuSupport[entry].load(); }
    // Hands one buffer to the recording and answers the muxer's result; a refused write
    // ends the recording at once. A picture held since it arrived is timed by its arrival.
    // Needs m_recordMutex and a muxer.
    int MuxLocked(const unsigned char* data, int length, bool audio,
                  std::optional<uint32_t> arrival = std::nullopt);
    // The first blocks of the held sound (all of it by default) go to the file in one buffer;
    // what the muxer cannot take yet stays held for the next try. Answers whether a write
    // failed. Needs m_recordMutex.
    bool WriteSoundLocked(size_t blocks = SIZE_MAX);
    // The held sound that came more than kSoundHoldMs before now: written where a file takes
    // it, else kept while the file waits for its rate. Needs m_recordMutex.
    bool WriteOldSoundLocked(uint32_t now);
    // A recording whose start waited for stream 0's rate: its file is made now at fps, and the
    // pictures and sound held since the start go to it in the order they came. Answers whether
    // that failed. Needs m_recordMutex.
    bool CreateWaitingMuxerLocked(int fps);
    // A start or stop of the preview ends every live rate change and the watch of the rates.
    // Needs m_mutex.
    void ForgetLiveRatesLocked();
    void ReportMessage(const char* text);
    // Whether the recording's sound began or ended to reach the file since the last call,
    // judged on the frame thread from the time of its last block. Needs m_recordMutex.
    bool SoundChangedLocked();
    // Ends a microphone test whose capture has stopped: closes the PCM file, writes the WAV.
    void FinishAudioTest();

    // The microphones listed now and the chosen one: the choice stays on its microphone (by
    // name) while it is listed, else falls to the first one. ok false (nothing changed) when
    // the list could not be made.
    struct AudioInputs {
        bool ok = false;
        std::vector<QString> names;
        int current = -1; // in names
        int device = -1;  // the audio library's index of the current one
    };
    AudioInputs ListAudioInputs();

    // How a recording ended before StopRecord.
    enum class RecordFailure { kNone, kWrite };

    QString m_strOutputDir;
    std::atomic<VideoStatsCallback> m_pfnStatsCallback{nullptr};
    std::atomic<VolumeCallback> m_pfnVolumeCallback{nullptr};
    std::atomic<PhotoResultCallback> m_pfnPhotoResultCallback{nullptr};
    unsigned char* m_pFrameBuffer[kStreams] = {nullptr, nullptr, nullptr};
    int m_nFrameBufferSize[kStreams] = {0, 0, 0};
    IWindow* m_pWindow[kStreams] = {nullptr, nullptr, nullptr};
    std::atomic<bool> m_bInited{false};
    std::atomic<bool> m_bOpened{false};
    std::mutex m_mutex; // not recursive; held for the processing of one preview frame
    std::atomic<bool> m_bPreviewing{false};
    // Guards the recording (m_bRecording, m_strMuxer and the marks below) and every hand-over
    // to the muxer; taken inside m_mutex by the frame callback, alone by the audio callback,
    // so a PCM block never waits for a frame's decoding and drawing.
    std::mutex m_recordMutex;
    std::atomic<bool> m_bRecording{false};
    std::atomic<int> m_nCameraIndex{-1};
    QString m_strCameraName;
    int m_nStreamCount = -1;
    std::atomic<bool> m_bEuSupport[kEuEntries];
    int m_nMaxStreamIndex = 0;
    int m_nMediaTypeIndex[kStreams] = {0, 0, 0};
    int m_nResolutionIndex[kStreams] = {0, 0, 0};
    int m_nFpsIndex[kStreams] = {0, 0, 0};
    int m_nBps[kStreams] = {0, 0, 0};
    int m_nGop[kStreams] = {0, 0, 0};
    // The formats the running preview was started with, at the rate each stream delivers
    // (live frame-rate changes and the camera's own since); under m_mutex. The selections above
    // apply only with the next start.
    StreamFormat m_running[kStreams];
    // Under m_mutex: each running stream's rate, judged after a live change and watched between;
    // and whether a live change the stream did not follow waits for SettleStreamRate.
    LiveRateCheck m_liveRate[kStreams];
    bool m_rateToSettle[kStreams] = {false, false, false};
    std::atomic<bool> m_bStillSupported{false};
    int m_nStillMediaTypeIndex = -1;
    int m_nStillResolutionIndex = -1;
    int m_nStillFpsIndex = -1;
    std::string m_strDecoder[kStreams];
    std::string m_strRender[kStreams];
    std::string m_strMuxer; // also kept after a failed write, until StopRecord releases it
    // A recording started while stream 0's rate was being judged: its file waits for the
    // verdict, at most kMaxHeldMs after since (under m_recordMutex); rate: the rate stream 0's
    // frames show so far.
    struct WaitingMuxer {
        bool waiting = false;
        std::string path;
        int width = 0;
        int height = 0;
        int inputType = 0;
        int gop = 0;
        int rate = 0;
        uint32_t since = 0;
    };
    WaitingMuxer m_waitingMuxer;
    // Sound blocks that came after the last picture, and the pictures of stream 0 of a file
    // that waits for its rate, with their arrival ticks and order (under m_recordMutex); and
    // whether the recording's camera left (its sound then ends with it).
    struct HeldData {
        uint32_t tick = 0;
        uint64_t order = 0;
        std::vector<unsigned char> data;
    };
    uint64_t m_heldOrder = 0;
    std::deque<HeldData> m_heldSound;
    std::deque<HeldData> m_heldFrames;
    bool m_bCameraGone = false;
    std::atomic<bool> m_bRecordKeepAudio{false};
    bool m_bRecordAudioStarted = false; // this recording started the microphone capture
    bool m_bRecordVideoTaken = false;    // the muxer took a video buffer of this recording
    RecordFailure m_recordFailure = RecordFailure::kNone;
    // The tick of the recording's last sound block (0: none yet, the frame thread starts the
    // wait), whether its sound reaches the file, and whether its microphone left (its sound
    // then stays ended); reset by StopRecord.
    uint32_t m_lastSoundTick = 0;
    bool m_bSoundFlowing = true;
    bool m_bSoundGone = false;
    // The microphone list, the library's index of each entry and the chosen entry; the GUI's
    // calls and the audio library's notification thread both re-list.
    std::mutex m_audioMutex;
    std::vector<QString> m_audioInputs;
    std::vector<int> m_audioDevices;
    int m_nCurAudioInputID = -1;
    std::ofstream m_audioTestFile;
    std::atomic<bool> m_bAudioTesting{false};
    bool m_bGrabPending = false;
    char m_szGrabPath[kGrabPathSize] = {};
    // Encodes and writes photos off the frame thread; made after the callback it reports to.
    std::unique_ptr<CPhotoQueue> m_photos;
    std::atomic<CameraListChangedCallback> m_pfnDeviceChangedCallback{nullptr};
    std::atomic<MessageCallback> m_pfnMessageCallback{nullptr};
    std::atomic<AudioInputListCallback> m_pfnAudioInputListCallback{nullptr};
    std::atomic<RecordSoundCallback> m_pfnRecordSoundCallback{nullptr};
    std::atomic<StreamRateCallback> m_pfnStreamRateCallback{nullptr};
};

#endif
