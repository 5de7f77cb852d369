// The view side of the presenter: every report of the presenter reaches the user
// interface through these operations.
//
// Threads: the camera list, the stream count and the three format lists of a stream
// expect the view to call the presenter back on the calling thread before it returns.
// Every other report must return at once, on any thread. Reports arrive on the caller's
// thread and on library threads: statistics (SetVideoInfo) on the frame thread with the
// model's mutex held, levels (SetVolume) on the audio thread, camera-list changes on the
// device thread, microphone-list changes (SetAudioInputList) on the audio library's
// notification thread, messages (ShowMessage) also on the frame and audio threads. In a report
// a view must not take a lock that it holds around calls into the presenter or around
// the presenter's deletion, nor wait for a thread that does: deleting the presenter waits
// for the reports in progress.
//
// ShowMessage texts that begin with "录像失败" tell that the recording stopped on its own
// or that its file is incomplete; StopRecord then answers false.
#ifndef OSKORA_ICAMERAVIEW_H
#define OSKORA_ICAMERAVIEW_H

#include <QString>

#include <vector>

// X11 window id of a native preview window (the type of IWindow::hwnd).
typedef unsigned long NativeWindow;

class ICameraView {
public:
    virtual bool SetCameraList(std::vector<QString> names) = 0;                            // 0
    virtual void SetStreamCount(int count) = 0;                                            // 1
    virtual void SetMediaTypeList(int stream, std::vector<QString> names, int current) = 0;  // 2
    virtual void SetResolutionList(int stream, std::vector<QString> names, int current) = 0; // 3
    virtual void SetFpsList(int stream, std::vector<QString> names, int current) = 0;      // 4
    virtual void EnableStillCapture(bool enable) = 0;                                      // 5
    virtual void SetStillMediaTypeList(std::vector<QString> names, int current) = 0;       // 6
    virtual void SetStillResolutionList(std::vector<QString> names, int current) = 0;      // 7
    virtual void SetStillFpsList(std::vector<QString> names, int current) = 0;             // 8
    virtual void SetDeviceMid(const QString& text) = 0;                                    // 9
    virtual void SetDeviceFwVersion(const QString& text) = 0;                              // 10
    virtual void SetDeviceSdkVersion(const QString& text) = 0;                             // 11
    virtual void SetDeviceName(const QString& text) = 0;                                   // 12
    virtual void SetDeviceVidPid(const QString& text) = 0;                                 // 13
    virtual void SetSensorList(std::vector<QString> names) = 0;                            // 14
    virtual void UpdateCurrentSensor(int sensor) = 0;                                      // 15
    virtual void EnableFlip(bool enable) = 0;                                              // 16
    virtual void SetFlip(bool on) = 0;                                                     // 17
    virtual void EnableMirror(bool enable) = 0;                                            // 18
    virtual void SetMirror(bool on) = 0;                                                   // 19
    virtual void EnableSetFps(int stream, bool enable) = 0;                                // 20
    virtual void EnableBps(int stream, bool enable) = 0;                                   // 21
    virtual void EnableGop(int stream, bool enable) = 0;                                   // 22
    virtual void EnableFaceTracking(bool enable) = 0;                                      // 23
    virtual void CheckFaceTracking(bool on) = 0;                                           // 24
    virtual void EnableSoundTracking(bool enable) = 0;                                     // 25
    virtual void CheckSoundTracking(bool on) = 0;                                          // 26
    // mask: 64 values of 0/1 (value i offers option i + 1), valid only during the call
    virtual void EnableHandGesture(const int* mask, int count) = 0;                        // 27
    virtual void CheckHandGesture(int mode) = 0;                                           // 28
    virtual void EnableCanvas(const int* mask, int count) = 0;                             // 29
    virtual void CheckCanvas(int mode) = 0;                                                // 30
    virtual void EnableSub1Ai(const int* mask, int count) = 0;                             // 31
    virtual void CheckSub1Ai(int mode) = 0;                                                // 32
    virtual void EnableMosaic(const int* mask, int count) = 0;                             // 33
    virtual void CheckMosaic(int mode) = 0;                                                // 34
    virtual void EnableFwVersion(bool enable) = 0;                                         // 35
    virtual void SetAutoFocusMode(int mode) = 0;                                           // 36
    virtual void SetAutoFocus(bool on) = 0;                                                // 37
    virtual void EnablePip(bool enable) = 0;                                               // 38
    virtual void CheckPip(bool on) = 0;                                                    // 39
    virtual void EnableHideModeSwitch(bool enable) = 0;                                    // 40
    virtual void CheckHideMode(bool on) = 0;                                               // 41
    virtual void EnableDoaTest(bool enable) = 0;                                           // 42
    virtual void CheckDoaTest(bool on) = 0;                                                // 43
    virtual void EnableSensor(bool enable) = 0;                                            // 44
    virtual void EnableAudioMode(bool first, bool second) = 0;                             // 45
    virtual void SetAcousticBaffleList(std::vector<QString> names) = 0;                    // 46
    virtual void SetAudioMode(int flagA, int flagB, int value) = 0;                        // 47
    virtual void EnableNonStitching(bool enable) = 0;                                      // 48
    virtual void CheckNonStitching(int value) = 0;                                         // 49
    virtual void ShowMessage(const QString& text) = 0;                                     // 50
    virtual void SetVideoInfo(int stream, const QString& text) = 0;                        // 51
    virtual void SetPuCtPropertyList(std::vector<QString> names) = 0;                      // 52
    // The answer to ICameraPresenter::InitSlider(type), for that type.
    virtual void InitSlider(int type, bool supported, int min, int max, int step, int value,
                            bool autoSupported, bool isAuto) = 0;                          // 53
    virtual void SetSliderPos(int position) = 0;                                           // 54
    // Outputs are preset to 0; only the view of that stream fills them. Must not call
    // the presenter.
    virtual void GetPreviewObject(int stream, NativeWindow* window, int* width,
                                  int* height) = 0;                                        // 55
    virtual void SetAudioInputList(std::vector<QString> names, int current) = 0;           // 56
    virtual void SetVolume(int level) = 0;                                                 // 57
    virtual void EnableFrequency(bool enable) = 0;                                         // 58
    virtual void SetFrequency(int index) = 0;                                              // 59
    virtual void SetCameraState(int state) = 0;                                            // 60
    // names: the cameras listed now; current: the index among them of the open camera, -1
    // when none is open or it left (currentLost).
    virtual void UpdateCameraList(std::vector<QString> names, bool currentLost,
                                  int current) = 0;                                        // 61
    // The running recording's sound began or ended to reach its file; the presenter's
    // IsRecordingSound tells which. On a thread of the capture engine.
    virtual void UpdateRecordSound() = 0;                                                  // 62
    // A stream did not follow the frame rate chosen for it while it ran; the presenter's
    // SettleStreamRate, on the GUI thread, puts the choice back to the rate it delivers. On a
    // thread of the capture engine.
    virtual void UpdateStreamRate(int stream) = 0;                                         // 63

protected:
    // Views are destroyed through their own type; the presenter never deletes one.
    ICameraView() = default;
    ~ICameraView() = default;
    ICameraView(const ICameraView&) = default;
    ICameraView& operator=(const ICameraView&) = default;
};

#endif
