// The camera model: the one layer through which the presenter reaches the media
// libraries (capture, decoding, drawing, recording, microphone capture).
#ifndef OSKORA_ICAMERAMODEL_H
#define OSKORA_ICAMERAMODEL_H

#include <QString>

#include <vector>

struct IWindow;

// Frame rate and bit rate of one processed preview frame; called on the engine's
// frame thread with the model's mutex held: it must not call back into the model.
typedef void (*VideoStatsCallback)(int cameraIndex, int streamIndex, const QString& mediaTypeText,
                                   int width, int height, double fps, double bps);
// One still-pin frame: result 0 with the saved file's path, otherwise a non-zero
// result and an empty path.
typedef void (*PhotoResultCallback)(int result, const QString& path);
// Microphone level of one PCM block, on the audio capture thread.
typedef void (*VolumeCallback)(int level);
// The camera list changed: the cameras listed now, the index among them of the open camera
// (-1: none is open, or it left) and whether the open camera left. On the capture engine's
// notification thread.
typedef void (*CameraListChangedCallback)(const std::vector<QString>& cameras, int current,
                                          bool currentLost);
// A message for the user (a recording that failed); on the thread that found it, which
// may be a frame or audio thread.
typedef void (*MessageCallback)(const QString& text);
// The microphone list changed (one came or went): the new list and the chosen entry in it
// (-1: none), on the audio library's notification thread.
typedef void (*AudioInputListCallback)(const std::vector<QString>& names, int current);
// The running recording's sound began or ended to reach its file (IsRecordingSound tells
// which), on a thread of the capture engine.
typedef void (*RecordSoundCallback)();
// A running stream delivers another frame rate than the one chosen: it did not follow the rate
// its encoder was told while it ran (SettleStreamRate puts the choice to the rate delivered).
// A rate the stream comes to run at by itself is no such case. On the capture engine's frame
// thread.
typedef void (*StreamRateCallback)(int stream);

class ICameraModel {
public:
    virtual ~ICameraModel() {}

    virtual bool Init() = 0;                                                        // 0
    virtual void Uninit() = 0;                                                      // 1
    virtual void SetDeviceChangedCallback(CameraListChangedCallback callback) = 0;  // 2
    virtual std::vector<QString> GetCameraList() = 0;                               // 3
    virtual bool OpenCamera(int index) = 0;                                         // 4
    virtual bool DoModalDeviceSettingsPages() = 0;                                  // 5
    virtual bool DoModalImageSettingsPages() = 0;                                   // 6
    virtual bool PuCtGetRange(int type, bool* supported, int* min, int* max, int* step,
                              int* defaultValue, bool* autoSupported) = 0;          // 7
    virtual bool PuCtGet(int type, int* value, bool* isAuto) = 0;                   // 8
    virtual bool PuCtSet(int type, int value, bool isAuto) = 0;                     // 9
    virtual bool IsSupportFrequency() = 0;                                          // 10
    virtual bool SetFrequency(int index) = 0;                                       // 11
    virtual int GetFrequency() = 0;                                                 // 12
    virtual bool IsSupportFwVersion() = 0;                                          // 13
    virtual QString GetFwVersion() = 0;                                             // 14
    virtual bool IsSupportSdkVersion() = 0;                                         // 15
    virtual QString GetSdkVersion() = 0;                                            // 16
    virtual bool IsSupportMid() = 0;                                                // 17
    virtual QString GetMid() = 0;                                                   // 18
    virtual QString GetCameraName() = 0;                                            // 19
    virtual QString GetVidPid() = 0;                                                // 20
    virtual bool IsSupportFlip() = 0;                                               // 21
    virtual bool GetFlip() = 0;                                                     // 22
    virtual bool SetFlip(bool on) = 0;                                              // 23
    virtual bool IsSupportMirror() = 0;                                             // 24
    virtual bool GetMirror() = 0;                                                   // 25
    virtual bool SetMirror(bool on) = 0;                                            // 26
    virtual bool IsSupportGesture() = 0;                                            // 27
    virtual bool GetGesture() = 0;                                                  // 28
    virtual bool SetGesture(bool on) = 0;                                           // 29
    virtual bool IsSupportHandGesture() = 0;                                        // 30
    virtual bool GetHandGestureMask(int* values, int* count) = 0;                   // 31
    virtual bool GetHandGesture(int* mode) = 0;                                     // 32
    virtual bool SetHandGesture(int mode) = 0;                                      // 33
    virtual bool IsSupportCanvas() = 0;                                             // 34
    virtual bool GetCanvasMask(int* values, int* count) = 0;                        // 35
    virtual bool GetCanvas(int* mode) = 0;                                          // 36
    virtual bool SetCanvas(int mode) = 0;                                           // 37
    virtual bool IsSupportSub1Ai() = 0;                                             // 38
    virtual bool GetSub1AiMask(int* values, int* count) = 0;                        // 39
    virtual bool GetSub1Ai(int* mode) = 0;                                          // 40
    virtual bool SetSub1Ai(int mode) = 0;                                           // 41
    virtual bool IsSupportMosaic() = 0;                                             // 42
    virtual bool GetMosaicMask(int* values, int* count) = 0;                        // 43
    virtual bool GetMosaic(int* mode) = 0;                                          // 44
    virtual bool SetMosaic(int mode) = 0;                                           // 45
    virtual bool IsSupportFaceTracking() = 0;                                       // 46
    virtual bool GetFaceTracking() = 0;                                             // 47
    virtual bool SetFaceTracking(bool on) = 0;                                      // 48
    virtual bool IsSupportSoundTracking() = 0;                                      // 49
    virtual bool GetSoundTracking() = 0;                                            // 50
    virtual bool SetSoundTracking(bool on) = 0;                                     // 51
    virtual bool IsSupportAutoFocus() = 0;                                          // 52
    virtual bool SetAutoFocus(int value) = 0;                                       // 53
    virtual bool GetAutoFocus(int* value) = 0;                                      // 54
    virtual bool GetAutoFocusMode(int* mode) = 0;                                   // 55
    virtual bool IsSupportPip() = 0;                                                // 56
    virtual bool GetPip() = 0;                                                      // 57
    virtual bool SetPip(bool on) = 0;                                               // 58
    virtual bool IsSupportHideMode() = 0;                                           // 59
    virtual bool GetHideMode() = 0;                                                 // 60
    virtual bool SetHideMode(bool on) = 0;                                          // 61
    virtual bool IsSupportDoaTest() = 0;                                            // 62
    virtual bool GetDoaTest() = 0;                                                  // 63
    virtual bool SetDoaTest(bool on) = 0;                                           // 64
    virtual bool IsSupportSensor() = 0;                                             // 65
    virtual int GetSensor() = 0;                                                    // 66
    virtual bool SetSensor(int sensor) = 0;                                         // 67
    virtual bool IsSupportAudioMode() = 0;                                          // 68
    virtual bool GetAudioModeMask(int* values, int* count) = 0;                     // 69
    virtual std::vector<QString> GetAcousticBaffleList() = 0;                       // 70
    virtual bool SetAudioMode(int flagA, int flagB, int value) = 0;                 // 71
    virtual bool GetAudioMode(int* flagA, int* flagB, int* value) = 0;              // 72
    virtual bool IsSupportFactoryTest() = 0;                                        // 73
    virtual bool GetFactoryTestMask(int* values, int* count) = 0;                   // 74
    virtual bool GetFactoryTest(int* values, int* count) = 0;                       // 75
    virtual bool SetFactoryTest(int* values, int count) = 0;                        // 76
    virtual int GetStreamCount() = 0;                                               // 77
    virtual bool SetMaxStreamIndex(int maxIndex) = 0;                               // 78
    virtual int GetMaxStreamIndex() = 0;                                            // 79
    virtual std::vector<QString> GetMediaTypeList(int stream) = 0;                  // 80
    virtual bool SetMediaTypeIndex(int stream, int index) = 0;                      // 81
    virtual std::vector<QString> GetResolutionList(int stream) = 0;                 // 82
    virtual bool SetResolutionIndex(int stream, int index) = 0;                     // 83
    virtual std::vector<QString> GetFpsList(int stream) = 0;                        // 84
    virtual bool SetFpsIndex(int stream, int index) = 0;                            // 85
    virtual bool IsSupportSetFps(int stream) = 0;                                   // 86
    virtual bool IsSupportBps(int stream) = 0;                                      // 87
    virtual bool IsSupportGop(int stream) = 0;                                      // 88
    virtual bool SetBps(int stream, int value) = 0;                                 // 89
    virtual bool SetGop(int stream, int gop) = 0;                                   // 90
    virtual std::vector<QString> GetSensorList() = 0;                               // 91
    virtual void SetStatsCallback(VideoStatsCallback callback) = 0;                 // 92
    virtual bool StartPreview(const std::vector<IWindow*>& windows) = 0;            // 93
    virtual void SetRecordKeepAudio(bool keep) = 0;                                 // 94
    virtual bool StartRecord(const QString& path) = 0;                              // 95
    // true when the file was completed: header and trailer written, no write refused
    virtual bool StopRecord() = 0;                                                  // 96
    virtual void SetPhotoResultCallback(PhotoResultCallback callback) = 0;          // 97
    virtual bool IsSupportStillCapture() = 0;                                       // 98
    virtual bool CaptureStillImage() = 0;                                           // 99
    virtual std::vector<QString> GetStillMediaTypeList() = 0;                       // 100
    virtual bool SetStillMediaTypeIndex(int index) = 0;                             // 101
    virtual std::vector<QString> GetStillResolutionList() = 0;                      // 102
    virtual bool SetStillResolutionIndex(int index) = 0;                            // 103
    virtual std::vector<QString> GetStillFpsList() = 0;                             // 104
    virtual bool SetStillFpsIndex(int index) = 0;                                   // 105
    virtual void StopPreview() = 0;                                                 // 106
    virtual bool CloseCamera() = 0;                                                 // 107
    virtual void ReleaseAll() = 0;                                                  // 108
    virtual void OpenOutputFolder() = 0;                                            // 109
    // The microphones present now. The chosen one (SelectAudioInput: an index into the last
    // list) stays chosen by name while it is listed, else the first one is.
    virtual std::vector<QString> GetAudioInputList() = 0;                           // 110
    virtual bool SelectAudioInput(int index) = 0;                                   // 111
    virtual void SetVolumeCallback(VolumeCallback callback) = 0;                    // 112
    virtual bool StartAudioTest() = 0;                                              // 113
    virtual void StopAudioTest() = 0;                                               // 114
    virtual void PlayAudioTest() = 0;                                               // 115
    virtual bool IsOpened() = 0;                                                    // 116
    virtual bool IsPreviewing() = 0;                                                // 117
    virtual void GrabFrame(const char* path) = 0;                                   // 118
    virtual void SetMessageCallback(MessageCallback callback) = 0;                  // 119
    virtual void SetAudioInputListCallback(AudioInputListCallback callback) = 0;    // 120
    // true while a recording runs whose microphone's sound reaches its file: from its start
    // while the capture runs, off once no sound came for half a second (on again when it
    // comes) or for good once its microphone left the list. Takes no lock that a caller of
    // the model holds; callable on any thread.
    virtual bool IsRecordingSound() = 0;                                            // 121
    // Ends the grab asked for with path: no file appears at path after it returns, unless
    // one is there already.
    virtual void CancelGrab(const char* path) = 0;                                  // 122
    virtual void SetRecordSoundCallback(RecordSoundCallback callback) = 0;          // 123
    virtual void SetStreamRateCallback(StreamRateCallback callback) = 0;            // 124
    // After a StreamRateCallback: the stream's frame-rate choice goes to the rate it delivers
    // and its encoder is told that rate. Answers that rate's index in
    // GetFpsList, or -1 when nothing is to settle (a later choice or start came first).
    virtual int SettleStreamRate(int stream) = 0;                                   // 125
};

#endif
