// Extension-unit control interface: one object per opened camera of a known family.
//
// Base answers: every support query false, every command false with its outputs left
// untouched (except where noted), IsWork true. Concrete classes override what their
// extension unit offers. Objects are created by XuCtrlFactory and destroyed only by
// DestroyXuCtrl, which calls Release first; an object is destroyed before the capture
// device it borrows.
#pragma once

#include <atomic>

#include "camera_type.h"

namespace oskora::platform::video {
// A forward declaration is enough because this header passes the device by pointer alone. A source
// file that calls its methods needs the full definition.
class ICaptureDevice;
}

// The numbers at the right count the virtual functions in declaration order, from Release at 0 and
// without the destructor. A function inserted in the middle shifts the numbers of those after it.
// An override must repeat the exact signature, otherwise it hides the base function and calls
// through IXuCtrl still get the base answer.
class IXuCtrl {
 public:
  // Takes the ids as given, without checking them or deriving a type from them.
  IXuCtrl(int vid, int pid);
  // Virtual, so that deleting through an IXuCtrl pointer runs the concrete class's destructor.
  virtual ~IXuCtrl();
  // A copy would share the borrowed device and be released a second time, so copying and
  // assignment are ruled out.
  IXuCtrl(const IXuCtrl&) = delete;
  IXuCtrl& operator=(const IXuCtrl&) = delete;

  // Runs while the object is still whole, so an override can use its own members and the borrowed
  // device here.
  virtual void Release();                                                        // 0
  virtual bool StartStream(int stream);                                          // 1
  virtual bool StopStream(int stream);                                           // 2
  // Five plain ints, so the compiler does not notice swapped arguments. The stream comes last, as
  // in the other per-stream setters up to SetMirror.
  virtual bool SetStreamFormat(int mediaType, int width, int height, int fps, int stream);  // 3
  virtual bool IsSupportAddInfo();                                               // 4
  // A size of 0 goes with a false IsSupportAddInfo; there is no separate failure value.
  virtual int GetAddInfoSize();                                                  // 5
  virtual bool SetAddInfo(bool enable);                                          // 6
  virtual bool IsSupportBps();                                                   // 7
  // The value comes before the stream, the reverse of zuncamera_set_bps(camera, stream, bps). The
  // same holds for SetGop and SetFps, and a swapped pair still compiles.
  virtual bool SetBps(int bps, int stream);                                      // 8
  virtual bool IsSupportGop();                                                   // 9
  virtual bool SetGop(int gop, int stream);                                      // 10
  virtual bool IsSupportFps();                                                   // 11
  virtual bool SetFps(int fps, int stream);                                      // 12
  virtual bool IsSupportResetGop();                                              // 13
  virtual bool ResetGop(int stream);                                             // 14
  // Flip and mirror are the features whose support is asked per stream; the other support queries
  // answer for the whole camera.
  virtual bool IsSupportFlip(int stream);                                        // 15
  virtual bool SetFlip(bool flip, int stream);                                   // 16
  virtual bool GetFlip(bool* flip, int stream);                                  // 17: base clears *flip
  virtual bool IsSupportMirror(int stream);                                      // 18
  virtual bool SetMirror(bool mirror, int stream);                               // 19
  virtual bool GetMirror(bool* mirror, int stream);                              // 20: base clears *mirror
  virtual bool IsSupportGetDataBlock();                                          // 21
  // The result tells success or failure but not how many bytes were written, so the caller must
  // know the block's length beforehand.
  virtual bool GetDataBlock(char* buf, int len);                                 // 22
  virtual bool IsSupportSetDataBlock();                                          // 23
  virtual bool SetDataBlock(const char* buf, int len);                           // 24
  virtual bool IsSupportFwVersion();                                             // 25
  // The length passed in is the one bound an implementation gets for the buffer, so it must be the
  // buffer's real size.
  virtual bool GetFWVersion(char* buf, int len);                                 // 26
  virtual bool GetVersion(char* buf, int len);                                   // 27
  // Here the stream comes first, unlike in SetBps or SetStreamFormat.
  virtual bool SetEncodeProfile(int stream, int a, int b);                       // 28
  virtual bool Reserved29(int, int);                                             // 29
  virtual bool IsSupportInfoBlock();                                             // 30
  virtual bool GetInfoBlock(char* buf, int len);                                 // 31
  virtual bool IsSupportReserved32();                                            // 32
  virtual bool Reserved33(int, bool);                                            // 33
  virtual bool IsSupportFaceTracking();                                          // 34
  virtual bool SetFaceTracking(bool on);                                         // 35
  virtual bool GetFaceTracking(bool* on);                                        // 36: base clears *on
  virtual bool IsSupportSoundTracking();                                         // 37
  virtual bool SetSoundTracking(bool on);                                        // 38
  virtual bool GetSoundTracking(bool* on);                                       // 39: base clears *on
  virtual bool IsSupportReserved40();                                            // 40
  virtual bool IsSupportReserved41();                                            // 41
  virtual bool Reserved42(int);                                                  // 42
  // Together with the four bool getters above, this completes the getters whose base version
  // writes its output.
  virtual bool Reserved43(int* out);                                             // 43: base writes 0
  virtual bool IsSupportReserved44();                                            // 44
  virtual bool IsSupportReserved45();                                            // 45
  virtual bool IsSupportAutoFocus();                                             // 46
  // The base leaves *value as it was, so the value counts only after a true result.
  virtual bool GetAutoFocus(int* value);                                         // 47
  virtual bool SetAutoFocus(int value);                                          // 48
  virtual bool GetAutoFocusMode(int* mode);                                      // 49
  virtual bool IsSupportSensor();                                                // 50
  virtual bool SetSensor(int index);                                             // 51
  virtual bool GetSensor(int* index);                                            // 52
  // Sensor count and type have no support query of their own; IsSupportSensor is the nearest one.
  virtual bool GetSensorCount(int* count);                                       // 53
  virtual bool GetSensorType(int index, int* type);                              // 54
  virtual bool IsSupportCanvas();                                                // 55
  // There is no capacity argument, so the array must be large enough for what an implementation
  // writes. The flat C interface asks its callers for ZUNCAMERA_MASK_MAX (64) ints. The count is
  // an output, not the array's size on entry. The other mask getters have the same shape.
  virtual bool GetCanvasMask(int* values, int* count);                           // 56
  virtual bool GetCanvas(int* value);                                            // 57
  virtual bool SetCanvas(int value);                                             // 58
  virtual bool IsSupportHandGesture();                                           // 59
  virtual bool GetHandGestureMask(int* values, int* count);                      // 60
  virtual bool GetHandGesture(int* value);                                       // 61
  virtual bool SetHandGesture(int value);                                        // 62
  // Takes no argument and has no getter, so the result is the caller's sole feedback.
  virtual bool TriggerItem28();                                                  // 63
  virtual bool IsSupportSub1Ai();                                                // 64
  virtual bool GetSub1AiMask(int* values, int* count);                           // 65
  virtual bool GetSub1Ai(int* value);                                            // 66
  virtual bool SetSub1Ai(int value);                                             // 67
  virtual bool IsSupportMosaic();                                                // 68
  virtual bool GetMosaicMask(int* values, int* count);                           // 69
  virtual bool GetMosaic(int* value);                                            // 70
  virtual bool SetMosaic(int value);                                             // 71
  virtual bool IsSupportAudioMode();                                             // 72
  virtual bool GetAudioModeMask(int* values, int* count);                        // 73
  // Three ints in the same order as in GetAudioMode, so values read there can be passed back
  // unchanged.
  virtual bool SetAudioMode(int flagA, int flagB, int value);                    // 74
  virtual bool GetAudioMode(int* flagA, int* flagB, int* value);                 // 75
  virtual bool GetAcousticBaffleCount(int* count);                               // 76
  // The name comes back as an int, not as text, so no buffer or length is involved.
  virtual bool GetAcousticBaffleName(int index, int* name);                      // 77
  // Has no matching support query; a false result is how a caller learns that the flags are not
  // available.
  virtual bool GetFeatureDisableFlags(int* values, int* count);                  // 78
  virtual bool IsSupportHideMode();                                              // 79
  virtual bool GetHideMode(int* value);                                          // 80
  virtual bool SetHideMode(int value);                                           // 81
  virtual bool IsSupportPip();                                                   // 82
  virtual bool GetPip(int* value);                                               // 83
  virtual bool SetPip(int value);                                                // 84
  virtual bool IsSupportDoaTest();                                               // 85
  virtual bool GetDoaTest(int* value);                                           // 86
  virtual bool SetDoaTest(int value);                                            // 87
  virtual bool IsSupportFactoryTest();                                           // 88
  virtual bool GetFactoryTestMask(int* values, int* count);                      // 89
  virtual bool GetFactoryTest(int* values, int* count);                          // 90
  // The array is not const, so an implementation may change it; a caller that needs the values
  // afterwards should keep a copy. Here count is an input, while in GetFactoryTest it is an
  // output.
  virtual bool SetFactoryTest(int* values, int count);                           // 91
  // Types 10 and 11 have no row in the type table, so the base answers one stream for them. A
  // class of such a type with more streams has to override this, and GetStreamMode along with it.
  virtual int GetStreamCount();                                                  // 92
  virtual int GetCameraType();                                                   // 93
  virtual int GetStreamMode();                                                   // 94
  // The base makes no check of the device; a class that can tell whether its unit responds has to
  // override this.
  virtual bool IsWork();                                                         // 95

 protected:
  int vid;
  int pid;
  // Atomic because a store on one thread may meet a read on another. It covers this one value and
  // gives no order between several reads, so code that needs a consistent count and mode should
  // load the type once and look both up from that. The initial 0 selects the default record.
  std::atomic<int> cameraType{0};  // read per frame from the delivery thread
};

// Chooses and, for the RV1126 family, probes a class for the camera. nullptr for a camera
// of no known extension-unit family. device is borrowed and must outlive the object.
IXuCtrl* XuCtrlFactory(int vid, int pid, oskora::platform::video::ICaptureDevice* device);

// Release, then delete. nullptr does nothing.
void DestroyXuCtrl(IXuCtrl* ctrl);
