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

// What the stream selectors of a family firmware model have set for one stream.
struct FirmwareStreamState {
  bool on = false;
  int codec = 5;  // 5 H.264, 7 H.265
  int width = 0;
  int height = 0;
  int fps = 0;
  uint32_t bps = 0;
  int gop = 0;
  uint8_t profile[2] = {0, 0};
};

// The main stream's encoder frame rate as last written through the extension unit (0:
// never), and how many such writes there were.
struct EncoderRate {
  int fps = 0;
  uint64_t writes = 0;
};

// What a firmware's own switches do to the camera's picture.
struct FirmwarePicture {
  bool mirror = false;
  bool flip = false;
  bool privacy = false;  // the picture is black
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
  virtual FirmwarePicture Picture() const { return {}; }
  // A write made while an H.264/H.265 main stream runs slows it to that rate (1 up to the
  // committed rate; 0 or more keeps the committed one) until the next stream start.
  virtual EncoderRate MainEncoderRate() const { return {}; }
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

// ---- Test API -----------------------------------------------------------------------
//
// What a plugged camera offers:
// - family personalities: pin 0 with MJPEG, H.264 and H.265 at 1920x1080, 1280x720,
//   640x360 and YUY2 at 1280x720, 640x360, each at the discrete rates 30, 25 and 15 fps;
//   a still pin listed last (MJPEG 1920x1080 and 1280x720, YUY2 1280x720, at 15 fps);
//   VID/PID, product name and extension units from the firmware model; when the model
//   says TrailerEnabled(), H.264/H.265 frames end in the 28-byte trailer and its enabled
//   extra streams arrive on pin 0; an H.264/H.265 main stream follows the model's
//   MainEncoderRate() as written while it runs.
// - "uvc": MJPEG (1280x720, 640x480) and YUY2 640x480 at 30 and 15 fps, YUY2 320x240 at
//   any interval from 1/30 s to 1/5 s in 10 ms steps (a stepwise range), NV12 and NV21
//   (640x480, 30 fps) on one pin, no still pin, no extension unit.
// S_PARM takes the nearest discrete interval, or within a range min + n * step, nearest,
// as uvcvideo does; frames come at the interval taken.
// Display names: "@device:vcam:usb#vid_XXXX&pid_XXXX&mi_00#0-<n>@<n>", n new per plug.

// Plugs a virtual camera of that personality; its display name, or "" for an unknown
// personality. The cameras of OSKORA_VIRTUAL_CAMERAS are plugged at first use.
OSKORA_PLATFORM_API std::string Plug(const std::string& personality);
// Plugs a family camera of that personality answered by the given firmware model
// instead of the registered one.
OSKORA_PLATFORM_API std::string PlugWithFirmware(const std::string& personality, FirmwareFactory factory);
// false when no virtual camera of that display name is plugged.
OSKORA_PLATFORM_API bool Unplug(const std::string& displayName);
OSKORA_PLATFORM_API void UnplugAll();
// Display names of the plugged virtual cameras, in plug order.
OSKORA_PLATFORM_API std::vector<std::string> PluggedCameras();
// The first plugged camera of that personality; "" when there is none.
OSKORA_PLATFORM_API std::string FindCamera(const std::string& personality);
// The firmware model of a plugged family camera; nullptr for "uvc", for a family
// personality without a registered model, or when not plugged. Valid until unplugged.
OSKORA_PLATFORM_API IFirmware* FirmwareOf(const std::string& displayName);
OSKORA_PLATFORM_API bool HasFirmware(const std::string& personality);

enum class Fault {
  XuQuery,        // the next extension-unit queries fail with -EIO
  SetFormat,      // the next S_FMT calls fail with -EINVAL
  AdjustFormat,   // the next S_FMT calls answer another size, as a driver may
  IntervalSkew,   // the next S_PARM calls store an interval 1 (100 ns) longer
  UnplugMidStream, // the camera unplugs itself after `count` more frames
  BadFrames,       // the next frames come flagged in error or empty, in turn
  LostFrames       // the next frames are made and counted, never handed out
};
// Arms a fault for the next `count` occurrences; of the frames a LostFrames fault covers, one
// in `every` is lost (every frame by default).
OSKORA_PLATFORM_API bool InjectFault(const std::string& displayName, Fault fault, int count = 1, int every = 1);
// The camera's next `frames` main-stream frames, and its other streams' frames meanwhile, come
// at most at fps by itself, as a camera whose exposures grow in low light; then it comes back to
// its rate. false for an fps below 1 or a camera not plugged.
OSKORA_PLATFORM_API bool SlowDown(const std::string& displayName, int frames, int fps);
// Also ends a SlowDown.
OSKORA_PLATFORM_API void ClearFaults(const std::string& displayName);

// Names of the device requests the camera answered ("VIDIOC_S_FMT", "UVCIOC_CTRL_QUERY", ...);
// S_PARM with the time per frame asked for ("VIDIOC_S_PARM 1/30").
OSKORA_PLATFORM_API std::vector<std::string> CallLog(const std::string& displayName);
OSKORA_PLATFORM_API void ClearCallLog(const std::string& displayName);
// Frames the camera has handed out since it was plugged (all nodes, all streams).
OSKORA_PLATFORM_API uint64_t FramesProduced(const std::string& displayName);

// Plug and unplug of virtual cameras, reported on the thread that made the change.
using PlugObserver = std::function<void(bool plugged, const std::string& displayName)>;
OSKORA_PLATFORM_API int AddPlugObserver(PlugObserver observer);
OSKORA_PLATFORM_API void RemovePlugObserver(int id);  // no call follows its return

// Raw frames (YUYV, NV12, NV21 of at least 256 × 8) carry the camera's frame counter in
// their top left luma: 32 blocks of 8 × 8 pixels, most significant bit first.
OSKORA_PLATFORM_API bool ReadFrameCounter(uint32_t v4l2Fourcc, int width, int height, const uint8_t* frame,
                                          size_t length, uint32_t* counter);

// The frame trailer the camera appends to encoded frames.
constexpr size_t kTrailerSize = 28;
OSKORA_PLATFORM_API void WriteTrailer(uint8_t out[kTrailerSize], int streamIndex, int width,
                                      int height, int frameFlag, int32_t infoValue);

}  // namespace oskora::platform::video::virt
