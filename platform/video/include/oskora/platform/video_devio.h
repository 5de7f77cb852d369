// The device-I/O seam under the V4L2 backend: the few operations the backend performs
// on a video node. The system implementation wraps the system calls; the virtual
// cameras answer the same operations in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/video.h"

namespace oskora::platform::video::devio {

// One video node and the identity of the USB function it belongs to.
struct NodeInfo {
  std::string name;          // "video0"
  int number = -1;           // 0 for video0
  std::string devNode;       // what Open takes
  std::string groupKey;      // equal for nodes of one USB function
  uint16_t vid = 0;
  uint16_t pid = 0;
  int interfaceNumber = 0;   // the function's VideoControl interface
  int busnum = 0;
  std::string devpath;       // digits and dots only
  int devnum = 0;
  std::string product;       // bounded, control characters removed
  std::vector<uint8_t> descriptors;  // the device's USB configuration descriptors
  bool still = false;        // a still-image node (only virtual cameras have one)
};

class IDeviceIo {
 public:
  virtual ~IDeviceIo() = default;
  // Prefix of display names ("v4l2"); must not contain "vid" or "pid".
  virtual const char* Scheme() const = 0;
  // Every video node in numeric order (capture or not). false: the walk itself failed.
  virtual bool ListNodes(std::vector<NodeInfo>* out) = 0;
  // A handle (>= 0) or a negative errno.
  virtual int Open(const std::string& devNode) = 0;
  virtual void Close(int handle) = 0;
  // 0 or a negative errno.
  virtual int Ioctl(int handle, unsigned long request, void* arg) = 0;
  virtual void* Map(int handle, size_t length, int64_t offset) = 0;  // nullptr on failure
  virtual void Unmap(void* addr, size_t length) = 0;
  // Waits until a buffer can be dequeued (1), the wake-up fd is readable or the time
  // ran out (0), or the device failed (a negative errno; -ENODEV when gone).
  virtual int WaitFrame(int handle, int wakeFd, int timeoutMs) = 0;
  // Asks a still node for one picture; a negative errno when refused.
  virtual int TriggerStill(int handle) = 0;
};

// The system's nodes under a video4linux class folder (normally /sys/class/video4linux).
OSKORA_PLATFORM_API std::shared_ptr<IDeviceIo> CreateSystemDeviceIo(
    const std::string& classRoot = "/sys/class/video4linux");
// The plugged virtual cameras.
OSKORA_PLATFORM_API std::shared_ptr<IDeviceIo> VirtualDeviceIo();

// The sysfs walk: every videoN entry of classRoot in numeric order with its USB identity.
// A missing folder is success with no nodes.
OSKORA_PLATFORM_API bool ScanSysfs(const std::string& classRoot, std::vector<NodeInfo>* out);

// The unit id of the extension unit with this GUID (descriptor byte order) in the
// VideoControl interface interfaceNumber (-1: any). A descriptor with bLength 0 or
// running past the end stops the walk. -1 when not found.
OSKORA_PLATFORM_API int FindExtensionUnit(const uint8_t* data, size_t length, const Guid& unit,
                                          int interfaceNumber);

// Device-supplied text made safe: at most maxBytes bytes of valid UTF-8, control
// characters removed, surrounding blanks trimmed.
OSKORA_PLATFORM_API std::string SanitizeName(const std::string& raw, size_t maxBytes);

// floor(1e7 * num / den) in 100 ns units; 0 for a zero or negative fraction.
OSKORA_PLATFORM_API int64_t IntervalFromFraction(uint32_t numerator, uint32_t denominator);
// The fraction of seconds (reduced) for an interval in 100 ns units.
OSKORA_PLATFORM_API void FractionFromInterval(int64_t interval, uint32_t* numerator,
                                              uint32_t* denominator);
// The intervals (100 ns units, fastest first, distinct) a driver picks within a range of
// frame intervals when asked for the whole rates it spans (up to 300 fps): each request
// snapped to min + n * step, nearest, at most max, as uvcvideo does. A step of 0 or less
// counts as 1 (a continuous range). Empty for a non-positive min; otherwise never empty.
OSKORA_PLATFORM_API std::vector<int64_t> ExpandIntervalRange(int64_t min, int64_t max, int64_t step);
// FOURCC of a subtype GUID as V4L2 names it ('YUY2' → 'YUYV', 'H265' → 'HEVC'); 0 when
// the GUID is not a FOURCC GUID.
OSKORA_PLATFORM_API uint32_t V4l2FourccFromSubtype(const Guid& subtype);

// The V4L2 backend over any seam.
OSKORA_PLATFORM_API bool ListDevicesOn(IDeviceIo& io, std::vector<DeviceInfo>* out);
OSKORA_PLATFORM_API std::shared_ptr<ICaptureDevice> BindDeviceOn(const std::shared_ptr<IDeviceIo>& io,
                                                                 const std::string& displayName);

}  // namespace oskora::platform::video::devio
