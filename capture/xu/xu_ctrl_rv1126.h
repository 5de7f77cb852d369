// RV1126 classes that address extension unit 6 by id and selector: CXuCtrlRV1126 and
// CXuCtrlRV1126_new, the same operations on different selectors. Their transport is the
// inert control-transfer object, so on a real camera every request fails.
#pragma once

#include <cstdint>
#include <mutex>

#include "xu_ctrl.h"
#include "xu_unit_transfer.h"

constexpr int XU_UNIT_ID = 6;

// The selectors of one class; 0 where the class has no such control.
struct Rv1126Selectors {
  uint8_t version;
  uint8_t fwVersion;
  uint8_t codec;
  uint8_t profile;
  uint8_t resolution;
  uint8_t streamOn;
  uint8_t bps;
  uint8_t fps;
  uint8_t gop;
  uint8_t dataBlock;
  uint8_t addInfo;
  uint8_t faceTracking;
  uint8_t soundTracking;
  uint8_t orientation;
  uint8_t autoFocus;
  const char* firmwareWord;  // what IsWork looks for in the identification text
};

class CXuCtrlRV1126 : public IXuCtrl {
 public:
  CXuCtrlRV1126(int vid, int pid);
  // Over the given transport, which the object then owns.
  CXuCtrlRV1126(int vid, int pid, IXuUnitTransfer* transport);
  ~CXuCtrlRV1126() override;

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
  bool IsSupportFaceTracking() override;
  bool SetFaceTracking(bool on) override;
  bool GetFaceTracking(bool* on) override;
  bool IsSupportSoundTracking() override;
  bool SetSoundTracking(bool on) override;
  bool GetSoundTracking(bool* on) override;
  int GetStreamCount() override;
  bool IsWork() override;

  virtual bool SetResolution(int width, int height, int stream);  // 96
  virtual bool SetCodec(int mediaType, int stream);                // 97
  virtual bool SetStreamFps(int fps, int stream);                  // 98
  virtual bool SetStreamOn(int on, int stream);                    // 99

 protected:
  CXuCtrlRV1126(int vid, int pid, IXuUnitTransfer* transport, const Rv1126Selectors& selectors);

  // One request each; false when the transport is gone or answers 0.
  bool Write(uint8_t selector, void* buf, int len);
  bool Read(uint8_t selector, void* buf, int len);
  bool LockedWrite(uint8_t selector, void* buf, int len);
  bool SetTracking(uint8_t selector, bool on);
  bool GetTracking(uint8_t selector, bool* on);

  const Rv1126Selectors& sel;
  std::mutex mutex_;  // one operation's requests at a time; guards transport

 private:
  IXuUnitTransfer* transport = nullptr;
};

class CXuCtrlRV1126_new : public CXuCtrlRV1126 {
 public:
  CXuCtrlRV1126_new(int vid, int pid);
  CXuCtrlRV1126_new(int vid, int pid, IXuUnitTransfer* transport);

  bool SetEncodeProfile(int stream, int a, int b) override;
  bool IsSupportReserved44() override;
  bool IsSupportAutoFocus() override;
  bool GetAutoFocus(int* value) override;
  bool SetAutoFocus(int value) override;
};
