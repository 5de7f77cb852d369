// Audio capture layer: capture-device list and one looping capture buffer with a
// notification per completed block. ALSA backend; virtual microphones
// (OSKORA_VIRTUAL_MICROPHONES) are listed after the real devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef OSKORA_PLATFORM_API
#define OSKORA_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace oskora::platform::audio {

struct DeviceInfo {
  std::string id;           // what OpenDevice takes
  std::string description;  // UTF-8, bounded, no control characters
  std::string module;       // the backend's own name of the device
};

// The sound server's default device (when it can capture), the cards' capture devices,
// then the virtual microphones. false only when the enumeration itself failed.
OSKORA_PLATFORM_API bool ListDevices(std::vector<DeviceInfo>* out);

// Interleaved little-endian PCM; 8-bit samples are unsigned, wider ones signed.
struct PcmFormat {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
};

// Bits of 8, 16, 24 or 32, 1 to 32 channels, 1 Hz to 768 kHz.
OSKORA_PLATFORM_API bool IsSupportedFormat(const PcmFormat& format);

// One part of a locked stretch of the buffer. size 0 when absent.
struct Region {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

// A looping capture buffer of whole blocks. The source writes at the capture position;
// each completed block makes the notification fd readable. Unread data is never
// overwritten: a source that finds the buffer full waits (a live device then loses
// frames to its own overrun, which it fills with silence).
class CaptureBuffer {
 public:
  virtual ~CaptureBuffer() = default;  // stops capture first
  virtual bool Start() = 0;            // begin looping capture; false on failure or a second start
  virtual bool Stop() = 0;             // end capture and join the source; idempotent
  virtual uint32_t Size() const = 0;
  virtual uint32_t BlockSize() const = 0;
  // Offsets into the buffer: capture = where the source writes next; read = end of the
  // data safe to read (the boundary after the last completed block).
  virtual bool GetPositions(uint32_t* capture, uint32_t* read) = 0;
  // Locks bytes from offset, which must be where the last unlock ended and cover no more
  // than the completed blocks; a stretch past the end wraps into a second region.
  virtual bool Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) = 0;
  // Releases the regions of the last Lock, freeing their space for the source.
  virtual void Unlock(const Region& first, const Region& second) = 0;
  // Readable once a block was completed since the last TakeNotification (auto-reset).
  virtual int NotifyFd() const = 0;
  virtual void TakeNotification() = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Opens the device in format with a buffer of blocks × blockBytes (blockBytes a
  // multiple of the frame size). nullptr when the device or the format cannot be opened.
  virtual std::unique_ptr<CaptureBuffer> CreateBuffer(const PcmFormat& format, uint32_t blockBytes,
                                                      int blocks) = 0;
};

// nullptr for an id that names no device.
OSKORA_PLATFORM_API std::unique_ptr<CaptureDevice> OpenDevice(const std::string& id);

// Plug and unplug of virtual microphones, reported once per change on the thread that made it.
using PlugObserver = std::function<void(bool plugged, int index)>;
OSKORA_PLATFORM_API int AddPlugObserver(PlugObserver observer);
OSKORA_PLATFORM_API void RemovePlugObserver(int id);  // no call follows its return

}  // namespace oskora::platform::audio
