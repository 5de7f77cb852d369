// Video capture layer: what the capture engine needs of the operating system.
// Linux backend on V4L2 and uvcvideo; virtual cameras behind the device-I/O seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define OSKORA_PLATFORM_API __attribute__((visibility("default")))

namespace oskora::platform {

// A GUID in its Windows layout. Bytes() gives the wire/descriptor byte order
// (first three fields little-endian), as UVC descriptors carry it.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};
OSKORA_PLATFORM_API bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required); false on any other form.
OSKORA_PLATFORM_API bool ParseGuid(const char* text, Guid* out);
OSKORA_PLATFORM_API std::string GuidToString(const Guid& g);  // upper case, with braces
OSKORA_PLATFORM_API void GuidToBytes(const Guid& g, uint8_t out[16]);
OSKORA_PLATFORM_API Guid GuidFromBytes(const uint8_t in[16]);
// {XXXXXXXX-0000-0010-8000-00AA00389B71} for a FOURCC ('YUYV' maps to 'YUY2', 'HEVC' to 'H265').
OSKORA_PLATFORM_API Guid FourccGuid(uint32_t fourcc);
// FORMAT_VideoInfo {05589F80-C356-11CE-BF01-00AA0055595A}
OSKORA_PLATFORM_API extern const Guid kFormatVideoInfo;

namespace video {

struct DeviceInfo {
  std::string friendlyName;  // UTF-8, bounded, no control characters
  std::string displayName;   // stable while plugged; carries vid_XXXX&pid_XXXX; never a /dev path
};

// Capture devices: real ones in numeric node order, then the virtual ones.
// false only when the enumeration itself failed; no devices is success with an empty list.
OSKORA_PLATFORM_API bool ListDevices(std::vector<DeviceInfo>* out);

// One capability or the current format of a pin.
struct MediaFormat {
  Guid subtype;                  // FOURCC GUID
  Guid formatType;               // kFormatVideoInfo for video capabilities
  int width = 0;
  int height = 0;
  int64_t frameInterval = 0;     // 100 ns units, floor(1e7 * num / den)
  int structSize = 128;          // size of a video stream-configuration capability
};

enum class PinKind { Capture, Still };

// Called on a streaming thread; data is valid only during the call.
class IFrameSink {
 public:
  virtual ~IFrameSink() = default;
  virtual void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) = 0;
  // Frames the device made never reach OnFrame (they came in error or empty, or the driver
  // had no buffer for them); called before the next frame. frames: how many, 0 when the
  // device cannot tell.
  virtual void OnFrameLost(uint32_t /*frames*/) {}
};

class IPin {
 public:
  virtual ~IPin() = default;
  virtual PinKind Kind() const = 0;
  // false when the capabilities cannot be read; an empty list is success.
  virtual bool GetCapabilities(std::vector<MediaFormat>* caps) = 0;
  // Sets subtype, size and frame interval; false when the device refused or adjusted
  // the subtype or the size. The interval is read back with GetFormat.
  virtual bool SetFormat(const MediaFormat& fmt) = 0;
  virtual bool GetFormat(MediaFormat* fmt) = 0;
};

// The 17 standard controls, numbered as the engine numbers them.
enum class Control : int {
  Brightness = 0, Contrast, Hue, Saturation, Sharpness, Gamma, ColorEnable, WhiteBalance,
  BacklightCompensation, Gain, Pan, Tilt, Roll, Zoom, Exposure, Iris, Focus, Count
};
constexpr long kControlFlagsAuto = 0x1;    // as VideoProcAmp/CameraControl_Flags_Auto
constexpr long kControlFlagsManual = 0x2;  // as VideoProcAmp/CameraControl_Flags_Manual

struct ControlRange {
  long min = 0, max = 0, step = 0, def = 0;
  long caps = 0;  // kControlFlagsManual, plus kControlFlagsAuto when an auto companion exists
};

// UVC request codes (values of <linux/usb/video.h>).
enum class XuRequest : uint8_t {
  SetCur = 0x01, GetCur = 0x81, GetMin = 0x82, GetMax = 0x83,
  GetRes = 0x84, GetLen = 0x85, GetInfo = 0x86, GetDef = 0x87
};

// A bound capture device (the capture filter).
class ICaptureDevice {
 public:
  virtual ~ICaptureDevice() = default;
  virtual const DeviceInfo& Info() const = 0;
  // Output pins in order: capture pins, then the still pin where the device has one.
  virtual int PinCount() const = 0;
  virtual IPin* Pin(int index) = 0;
  virtual IPin* StillPin() = 0;        // nullptr when there is none
  virtual bool TriggerStill() = 0;     // false without a still pin or when refused

  virtual bool GetControlRange(Control c, ControlRange* range) = 0;  // false: unsupported
  virtual bool GetControl(Control c, long* value, long* flags) = 0;
  virtual bool SetControl(Control c, long value, long flags) = 0;
  // UVC power-line frequency codes: 0 disabled, 1 50 Hz, 2 60 Hz, 3 auto.
  virtual bool GetPowerLineFrequency(int* value) = 0;
  virtual bool SetPowerLineFrequency(int value) = 0;

  // One extension-unit request to the unit with this GUID. size must equal the
  // control's length for GET_CUR/SET_CUR (as uvcvideo demands). 0 on success, else a
  // negative errno (-ENOENT unknown unit or selector, -ENOBUFS wrong size, -EBADRQC
  // request not allowed by GET_INFO, -ENODEV device gone).
  virtual int XuQuery(const Guid& unit, uint8_t selector, XuRequest request, void* data,
                      uint16_t size) = 0;
};

// nullptr when no device with that display name is present.
OSKORA_PLATFORM_API std::shared_ptr<ICaptureDevice> BindDevice(const std::string& displayName);

// One graph for all cameras: chains pin → sink. The whole graph runs and stops, or one
// device's chains alone, leaving the other devices' chains as they are.
class IGraph {
 public:
  virtual ~IGraph() = default;
  // Adds a chain from the device's pin to the sink (the pin's current format).
  virtual bool Connect(const std::shared_ptr<ICaptureDevice>& device, IPin* pin, IFrameSink* sink) = 0;
  virtual void Disconnect(IPin* pin) = 0;     // stops and removes that chain
  virtual void DisconnectAll(ICaptureDevice* device) = 0;
  // Start the chains not yet streaming (of the device); false, with none of those started,
  // when one fails.
  virtual bool Run() = 0;
  virtual bool RunDevice(ICaptureDevice* device) = 0;
  // Stop the chains (of the device); return after their streaming threads have ended, so
  // no sink call of those chains follows.
  virtual void Stop() = 0;
  virtual void StopDevice(ICaptureDevice* device) = 0;
  virtual bool IsRunning() const = 0;         // some chain streams
};
OSKORA_PLATFORM_API std::unique_ptr<IGraph> CreateGraph();

}  // namespace video
}  // namespace oskora::platform
