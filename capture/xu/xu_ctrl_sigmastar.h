// SigmaStar cameras (type 8): units 6 and 8 addressed by id through the control-transfer
// transport, which is inert, so on a real camera the probe reads nothing and fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "xu_ctrl.h"
#include "xu_unit_transfer.h"

class CXuCtrlSigmaStar : public IXuCtrl {
 public:
  CXuCtrlSigmaStar(int vid, int pid);
  // Over the given transport, which the object then owns.
  CXuCtrlSigmaStar(int vid, int pid, IXuUnitTransfer* transport);
  ~CXuCtrlSigmaStar() override;

  void Release() override;
  bool IsSupportAddInfo() override;
  int GetAddInfoSize() override;
  bool IsSupportBps() override;
  bool IsSupportGop() override;
  bool SetFps(int fps, int stream) override;
  bool IsSupportResetGop() override;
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
  bool IsSupportFaceTracking() override;
  bool SetFaceTracking(bool on) override;
  bool GetFaceTracking(bool* on) override;
  bool IsSupportReserved40() override;
  bool IsWork() override;

  // The identification text (unit 6, selector 0x6A, 32 bytes); only the probe uses it.
  bool SigmaGetVersion(char* buf, int len);
  // The numeric firmware version text (unit 6, selector 0x8A, 20 bytes).
  bool SigmaGetFWVersion(char* buf, int len);

  int Version() const { return m_version.load(); }
  int VersionOrder() const { return versionOrder.load(); }

 private:
  bool Write(int unit, int selector, void* buf, int len);
  bool Read(int unit, int selector, void* buf, int len);
  bool WriteOrientation();

  std::atomic<int> m_version{0};
  std::atomic<int> versionOrder{0};
  std::mutex mutex_;  // guards transport; one request at a time
  IXuUnitTransfer* transport = nullptr;

  // Last flip and mirror written through any object of the class.
  static std::atomic<bool> flipState;
  static std::atomic<bool> mirrorState;
};
