/*
 * Implements auto focus as one fixed 4-byte command written to a single selector. The base class
 * holds the command, transport and mutex, while the two derived classes supply only their command
 * bytes and a camera type, 10 or 11, matching the factory's cases. Release deletes the transport
 * under the mutex, after which SetAutoFocus returns false.
 */
#include "xu_ctrl_y6.h"

#include <cstring>

#include "xu_factory.h"
#include "xu_guids.h"

namespace {

constexpr uint8_t kY6UCommand[4] = {0x01, 0x00, 0xAA, 0x00};
constexpr uint8_t kY6WCommand[4] = {0x0C, 0x00, 0x01, 0x00};

}  // namespace

IXuCtrl* CreateXuCtrlY6U(int vid, int pid, oskora::platform::video::ICaptureDevice* device) {
  return new CXuCtrlY6U(vid, pid, device);
}

IXuCtrl* CreateXuCtrlY6W(int vid, int pid, oskora::platform::video::ICaptureDevice* device) {
  return new CXuCtrlY6W(vid, pid, device);
}

CXuCtrlY6::CXuCtrlY6(int v, int p, int type, const uint8_t command[4], IXuReadWrite* t)
    : IXuCtrl(v, p), transport(t) {
  // The size comes from the member array, since the command parameter is really a pointer.
  std::memcpy(command_, command, sizeof command_);
  cameraType.store(type);
}

CXuCtrlY6::~CXuCtrlY6() { Release(); }

void CXuCtrlY6::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (transport != nullptr) {
    transport->Release();
    delete transport;
    transport = nullptr;
  }
}

bool CXuCtrlY6::IsSupportAutoFocus() { return true; }

bool CXuCtrlY6::GetAutoFocus(int* value) {
  // No request is made: the value is set to -1 and the call reports failure.
  if (value != nullptr) *value = -1;
  return false;
}

// The argument is ignored, so any value sends the same command.
bool CXuCtrlY6::SetAutoFocus(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  return transport != nullptr && transport->Write(XU_SEL_Y6_AUTO_FOCUS, command_, sizeof command_);
}

bool CXuCtrlY6::GetAutoFocusMode(int* mode) {
  if (mode == nullptr) return false;
  *mode = 3;
  return true;
}

bool CXuCtrlY6::IsWork() { return true; }

CXuCtrlY6U::CXuCtrlY6U(int v, int p, oskora::platform::video::ICaptureDevice* device)
    : CXuCtrlY6U(v, p, new CXuReadWriteKTN(v, p, device, XU_GUID_Y6)) {}

CXuCtrlY6U::CXuCtrlY6U(int v, int p, IXuReadWrite* t) : CXuCtrlY6(v, p, 10, kY6UCommand, t) {}

CXuCtrlY6W::CXuCtrlY6W(int v, int p, oskora::platform::video::ICaptureDevice* device)
    : CXuCtrlY6W(v, p, new CXuReadWriteKTN(v, p, device, XU_GUID_Y6)) {}

CXuCtrlY6W::CXuCtrlY6W(int v, int p, IXuReadWrite* t) : CXuCtrlY6(v, p, 11, kY6WCommand, t) {}
