// RV1126 cameras with the 2.0.0.6 firmware: every operation is one or a few plain
// transfers on one selector of the unit; no tunnel, no firmware levels, no cache.
#pragma once

#include <cstdint>
#include <mutex>

#include "xu_ctrl.h"
#include "xu_transport.h"

// Gives one camera family the IXuCtrl operations over a single IXuReadWrite: stream start and
// stop, encoder settings, picture orientation, tracking, focus and data blocks. The operations
// share one transport and one mutex, and the private helpers carry the selector, buffer and length
// that a transfer needs. A transport passed to the constructor belongs to the object from then on,
// so the caller must neither delete it nor hand it to a second object. DestroyXuCtrl calls Release
// before it deletes an IXuCtrl.
class CXuCtrlRV1126_KTN : public IXuCtrl {
 public:
  CXuCtrlRV1126_KTN(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
  // Over the given transport, which the object then owns.
  CXuCtrlRV1126_KTN(int vid, int pid, IXuReadWrite* transport);
  ~CXuCtrlRV1126_KTN() override;

  void Release() override;
  bool StartStream(int stream) override;
  bool StopStream(int stream) override;
  bool SetStreamFormat(int mediaType, int width, int height, int fps, int stream) override;
  bool IsSupportAddInfo() override;
  int GetAddInfoSize() override;
  bool SetAddInfo(bool enable) override;
  bool IsSupportBps() override;
  bool SetBps(int bps, int stream) override;
  bool IsSupportGop() override;
  bool SetGop(int gop, int stream) override;
  bool IsSupportFps() override;
  bool SetFps(int fps, int stream) override;
  bool IsSupportResetGop() override;
  bool ResetGop(int stream) override;
  bool IsSupportFlip(int stream) override;
  bool SetFlip(bool flip, int stream) override;
  bool GetFlip(bool* flip, int stream) override;
  bool IsSupportMirror(int stream) override;
  bool SetMirror(bool mirror, int stream) override;
  bool GetMirror(bool* mirror, int stream) override;
  bool IsSupportGetDataBlock() override;
  bool GetDataBlock(char* buf, int len) override;
  bool IsSupportSetDataBlock() override;
  bool SetDataBlock(const char* buf, int len) override;
  bool IsSupportFwVersion() override;
  bool GetFWVersion(char* buf, int len) override;
  bool GetVersion(char* buf, int len) override;
  bool SetEncodeProfile(int stream, int a, int b) override;
  bool IsSupportFaceTracking() override;
  bool SetFaceTracking(bool on) override;
  bool GetFaceTracking(bool* on) override;
  bool IsSupportSoundTracking() override;
  bool SetSoundTracking(bool on) override;
  bool GetSoundTracking(bool* on) override;
  bool IsSupportAutoFocus() override;
  bool GetAutoFocus(int* value) override;
  bool SetAutoFocus(int value) override;
  bool GetAutoFocusMode(int* mode) override;
  int GetStreamCount() override;
  bool IsWork() override;

  // Virtual but not marked override, unlike the methods above, so a derived class can replace one
  // of these settings without replacing the public operations.
  virtual bool SetResolution(int width, int height, int stream);  // 96
  virtual bool SetCodec(int mediaType, int stream);                // 97
  virtual bool SetStreamFps(int fps, int stream);                  // 98
  virtual bool SetStreamOn(int on, int stream);                    // 99

 private:
  // Single transfers; the caller holds mutex_.
  bool Write(uint8_t selector, const void* buf, uint16_t len);
  // Pass an initialised buffer: CXuReadWriteKTN fills buf only when the request succeeds, so after
  // a failure the old bytes are still there.
  bool Read(uint8_t selector, void* buf, uint16_t len);
  bool LockedWrite(uint8_t selector, const void* buf, uint16_t len);
  bool LockedReadByte(uint8_t selector, uint8_t* value);
  bool SetTracking(uint8_t selector, bool on);
  bool GetTracking(uint8_t selector, bool* on);

  // std::mutex is not recursive, so a method that already holds it must not call one that locks it
  // again.
  std::mutex mutex_;  // one operation's transfers at a time; guards transport
  IXuReadWrite* transport = nullptr;
};
