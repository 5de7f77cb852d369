// Y6 cameras: auto focus only, one 4-byte command on selector 5 of their unit. The two
// classes differ in the command bytes.
#pragma once

#include <cstdint>
#include <mutex>

#include "xu_ctrl.h"
#include "xu_transport.h"

constexpr uint8_t XU_SEL_Y6_AUTO_FOCUS = 5;

class CXuCtrlY6 : public IXuCtrl {
 public:
  ~CXuCtrlY6() override;

  void Release() override;
  bool IsSupportAutoFocus() override;
  bool GetAutoFocus(int* value) override;
  bool SetAutoFocus(int value) override;
  bool GetAutoFocusMode(int* mode) override;
  bool IsWork() override;

 protected:
  // Owns transport.
  CXuCtrlY6(int vid, int pid, int type, const uint8_t command[4], IXuReadWrite* transport);

 private:
  uint8_t command_[4];
  std::mutex mutex_;
  IXuReadWrite* transport = nullptr;
};

class CXuCtrlY6U : public CXuCtrlY6 {
 public:
  CXuCtrlY6U(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
  CXuCtrlY6U(int vid, int pid, IXuReadWrite* transport);
};

class CXuCtrlY6W : public CXuCtrlY6 {
 public:
  CXuCtrlY6W(int vid, int pid, oskora::platform::video::ICaptureDevice* device);
  CXuCtrlY6W(int vid, int pid, IXuReadWrite* transport);
};
