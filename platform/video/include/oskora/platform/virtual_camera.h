// Virtual cameras: the device-I/O seam answered in-process, for tests and for
// machines without a camera. Cameras named by OSKORA_VIRTUAL_CAMERAS are listed, in
// that order, after the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/video.h"

namespace oskora::platform::video::virt {

// One extension-unit control as the device describes it.
struct XuControlInfo {
  uint8_t selector = 0;
  uint16_t length = 0;  // GET_LEN
  uint8_t info = 0x03;  // GET_INFO bits: 0x01 GET supported, 0x02 SET supported
};

struct XuUnit {
  Guid guid;
  uint8_t unitId = 0;
  std::vector<XuControlInfo> controls;
};

// An encoded stream the firmware has switched on besides the main one (streams 1, 2),
// interleaved by the camera on pin 0.
struct ExtraStream {
  bool enabled = false;
  int mediaType = 3;  // 3 H.264, 4 H.265
  int width = 0;
  int height = 0;
  int fps = 0;
};

// The firmware side of a family camera: what its extension units answer.
// The camera checks unit, selector, size and GET_INFO before calling GetCur/SetCur,
// with the kernel's rules; the firmware only sees well-formed requests.
class IFirmware {
 public:
  virtual ~IFirmware() = default;
  virtual uint16_t Vid() const = 0;
  virtual uint16_t Pid() const = 0;
  virtual std::string ProductName() const = 0;
  virtual std::vector<XuUnit> Units() const = 0;
  // 0 or a negative errno.
  virtual int GetCur(const Guid& unit, uint8_t selector, uint8_t* data, uint16_t size) = 0;
  virtual int SetCur(const Guid& unit, uint8_t selector, const uint8_t* data, uint16_t size) = 0;
  // Whether encoded frames carry the 28-byte trailer now.
  virtual bool TrailerEnabled() const = 0;
  // Stream 1 or 2; a disabled record for any other index.
  virtual ExtraStream Extra(int stream) const = 0;
};

// Firmware models register under a personality name ("rv1126-2007", "hi3519",
// "rv1126-ktn"); "uvc" is a plain webcam with no extension unit and needs none.
using FirmwareFactory = std::function<std::unique_ptr<IFirmware>()>;
OSKORA_PLATFORM_API void RegisterFirmware(const std::string& personality, FirmwareFactory factory);

// Registers a firmware model from a static initialiser of its own file.
struct FirmwareRegistrar {
  FirmwareRegistrar(const std::string& personality, FirmwareFactory factory) {
    RegisterFirmware(personality, std::move(factory));
  }
};

}  // namespace oskora::platform::video::virt
