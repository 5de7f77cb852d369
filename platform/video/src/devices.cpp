// Device list and binding over the system's nodes and the virtual cameras.
#include "oskora/platform/video_devio.h"

namespace oskora::platform::video {
namespace {

// The first call creates the one system seam, and C++ makes that initialisation safe between
// threads. Later calls return copies of the same shared_ptr.
std::shared_ptr<devio::IDeviceIo> SystemIo() {
  // never destroyed: devices may outlive static destruction
  static const auto* io = new std::shared_ptr<devio::IDeviceIo>(devio::CreateSystemDeviceIo());
  return *io;
}

// With the scheme "vcam" the prefix is "@device:vcam:". A name shorter than the prefix compares
// unequal and counts as a system device.
bool IsVirtualName(const std::string& displayName) {
  const std::string prefix = std::string("@device:") + devio::VirtualDeviceIo()->Scheme() + ":";
  return displayName.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ListDevices(std::vector<DeviceInfo>* out) {
  if (!out) return false;
  out->clear();
  std::vector<DeviceInfo> real, virt;
  // Both walks run before either result is tested, so when one fails the caller gets false
  // together with the other's devices.
  const bool realOk = devio::ListDevicesOn(*SystemIo(), &real);
  const bool virtOk = devio::ListDevicesOn(*devio::VirtualDeviceIo(), &virt);
  *out = std::move(real);
  out->insert(out->end(), virt.begin(), virt.end());
  return realOk && virtOk;
}

std::shared_ptr<ICaptureDevice> BindDevice(const std::string& displayName) {
  if (IsVirtualName(displayName)) return devio::BindDeviceOn(devio::VirtualDeviceIo(), displayName);
  return devio::BindDeviceOn(SystemIo(), displayName);
}

}  // namespace oskora::platform::video
