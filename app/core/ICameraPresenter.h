// The presenter interface through which the preview views drive the camera. Every
// operation runs on the caller's thread under the presenter's recursive mutex, except
// IsRecordingSound.
#ifndef OSKORA_ICAMERAPRESENTER_H
#define OSKORA_ICAMERAPRESENTER_H

#include <QString>

class ICameraView;

class ICameraPresenter {
public:
    virtual ~ICameraPresenter() {}

    virtual bool Init() = 0;                                            // 0
    virtual void Uninit() = 0;                                          // 1
    virtual void OpenCamera(int index) = 0;                             // 2
    virtual void SetMaxStreamIndex(int maxIndex) = 0;                   // 3
    virtual void SetMediaType(int stream, int index) = 0;               // 4
    virtual void SetResolution(int stream, int index) = 0;              // 5
    virtual void SetFps(int stream, int index) = 0;                     // 6
    virtual void SetBps(int stream, int value) = 0;                     // 7
    virtual void SetGop(int stream, int gop) = 0;                       // 8
    virtual void SetStillMediaType(int index) = 0;                      // 9
    virtual void SetStillResolution(int index) = 0;                     // 10
    virtual void SetStillFps(int index) = 0;                            // 11
    virtual void ShowSdkVersion() = 0;                                  // 12
    virtual void SetFlip(bool on) = 0;                                  // 13
    virtual void SetMirror(bool on) = 0;                                // 14
    virtual void Reserved15() = 0;                                      // 15
    virtual void SetFaceTracking(bool on) = 0;                          // 16
    virtual void SetSoundTracking(bool on) = 0;                         // 17
    virtual void SetHandGesture(int mode) = 0;                          // 18
    virtual void SetCanvas(int mode) = 0;                               // 19
    virtual void SetSub1Ai(int mode) = 0;                               // 20
    virtual void SetMosaic(int mode) = 0;                               // 21
    virtual void Reserved22() = 0;                                      // 22
    virtual void ToggleSoundTracking() = 0;                             // 23
    virtual void ShowFwVersion() = 0;                                   // 24
    virtual void SetAutoFocus(int value) = 0;                           // 25
    virtual bool GetPip() = 0;                                          // 26
    virtual void SetPip(bool on) = 0;                                   // 27
    virtual bool GetHideMode() = 0;                                     // 28
    virtual void SetHideMode(bool on) = 0;                              // 29
    virtual bool GetDoaTest() = 0;                                      // 30
    virtual void SetDoaTest(bool on) = 0;                               // 31
    virtual int GetSensor() = 0;                                        // 32
    virtual void SetSensor(int sensor) = 0;                             // 33
    virtual void SetAudioMode(int flagA, int flagB, int value) = 0;     // 34
    virtual void SetFactoryTest(int value) = 0;                         // 35
    virtual void InitSlider(int type) = 0;                              // 36
    virtual void ResetPuCtProperty(int type) = 0;                       // 37
    virtual void SetPuCtPropertyAuto(int type, bool isAuto) = 0;        // 38
    // value is in the control's own units; it is clamped to the control's range
    virtual void SetPuCtPropertyValue(int type, int value) = 0;         // 39
    virtual void ShowDeviceSettingsPages() = 0;                         // 40
    virtual void ShowImageSettingsPages() = 0;                          // 41
    virtual void StartPreview() = 0;                                    // 42
    virtual void RegisterView(int stream, ICameraView* view) = 0;       // 43
    // The new device-pixel size of a stream's native window; the picture follows it.
    virtual void SetPreviewSize(int stream, int width, int height) = 0; // 44
    virtual void SetRecordKeepAudio(bool keep) = 0;                     // 45
    // true when the recording started
    virtual bool StartRecord(const QString& path) = 0;                  // 46
    // true when the file was completed: header and trailer written, no write refused
    virtual bool StopRecord() = 0;                                      // 47
    virtual void CaptureStillImage() = 0;                               // 48
    virtual void StopPreview() = 0;                                     // 49
    virtual void OpenOutputFolder() = 0;                                // 50
    virtual void SelectAudioInput(int index) = 0;                       // 51
    virtual void StartAudioTest() = 0;                                  // 52
    virtual void StopAudioTest() = 0;                                   // 53
    virtual void PlayAudioTest() = 0;                                   // 54
    virtual void SetFrequency(int index) = 0;                           // 55
    virtual void GrabFrame(const char* utf8Path) = 0;                   // 56
    // true while a recording runs whose microphone's sound reaches its file; answers at
    // once, without the mutex
    virtual bool IsRecordingSound() = 0;                                // 57
    // No photo appears at utf8Path after it returns, unless one is there already.
    virtual void CancelGrab(const char* utf8Path) = 0;                  // 58
    // After ICameraView::UpdateStreamRate: the stream's frame-rate choice goes back to the rate
    // it delivers, and the view gets the rate list with that rate chosen.
    virtual void SettleStreamRate(int stream) = 0;                      // 59
};

#endif
