// The V4L2 capture device over a device-I/O seam.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <linux/videodev2.h>

#include "oskora/platform/video_devio.h"

namespace oskora::platform::video::devio {

// Declared ahead because V4l2Pin points back to its device, while the device's own definition
// below needs the complete V4l2Pin.
class V4l2Device;

class V4l2Pin final : public IPin {
 public:
  V4l2Pin(V4l2Device* owner, NodeInfo node, int handle);
  ~V4l2Pin() override;

  // A node is either a still node or a capture node; node_.still decides which, and this class
  // does not change the answer.
  PinKind Kind() const override { return node_.still ? PinKind::Still : PinKind::Capture; }
  bool GetCapabilities(std::vector<MediaFormat>* caps) override;
  bool SetFormat(const MediaFormat& fmt) override;
  bool GetFormat(MediaFormat* fmt) override;

  int Handle() const { return handle_; }
  // Streams into the sink on a thread of its own until StopStreaming.
  bool StartStreaming(IFrameSink* sink);
  // Returns after the streaming thread has ended.
  void StopStreaming();
  // Reads the atomic without taking streamMu_, so it does not wait for a start or stop in progress
  // on another thread.
  bool IsStreaming() const { return streaming_.load(); }

 private:
  struct Buffer {
    void* addr = nullptr;
    size_t length = 0;
  };
  void StreamLoop(IFrameSink* sink);
  void ReleaseBuffers();

  // Not owned: the device holds its pins through unique_ptr, so a pin must not be used after its
  // device is gone.
  V4l2Device* owner_;
  NodeInfo node_;
  int handle_;
  std::mutex streamMu_;  // start/stop of this pin only
  std::thread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> streaming_{false};
  // A default-constructed id stands for no thread, so it compares unequal to the id of any running
  // thread.
  std::atomic<std::thread::id> streamThreadId_{};
  std::vector<Buffer> buffers_;
};

class V4l2Device final : public ICaptureDevice {
 public:
  V4l2Device(std::shared_ptr<IDeviceIo> io, DeviceInfo info, const std::vector<NodeInfo>& nodes);
  ~V4l2Device() override;
  // A constructor cannot return a failure, so callers test this after construction; a device
  // without a single pin counts as invalid.
  bool Valid() const { return !pins_.empty(); }

  const DeviceInfo& Info() const override { return info_; }
  int PinCount() const override { return static_cast<int>(pins_.size()); }
  IPin* Pin(int index) override;
  IPin* StillPin() override;
  bool TriggerStill() override;
  bool GetControlRange(Control c, ControlRange* range) override;
  bool GetControl(Control c, long* value, long* flags) override;
  bool SetControl(Control c, long value, long flags) override;
  bool GetPowerLineFrequency(int* value) override;
  bool SetPowerLineFrequency(int value) override;
  int XuQuery(const Guid& unit, uint8_t selector, XuRequest request, void* data, uint16_t size) override;

  IDeviceIo& Io() { return *io_; }
  bool OwnsPin(const IPin* pin) const;

 private:
  int ControlHandle() const;
  bool QueryCtrl(uint32_t id, v4l2_queryctrl* q);
  int GetCtrl(uint32_t id, int32_t* value);
  int SetCtrl(uint32_t id, int32_t value);
  int RawXu(uint8_t unitId, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data);

  // Declared before pins_, and members are destroyed in reverse order, so the I/O object still
  // exists while the pin destructors run.
  std::shared_ptr<IDeviceIo> io_;
  DeviceInfo info_;
  std::vector<std::unique_ptr<V4l2Pin>> pins_;
  std::vector<uint8_t> descriptors_;
  int interfaceNumber_ = 0;
  std::mutex xuMu_;  // the caches below
  std::vector<std::pair<Guid, int>> unitIds_;             // GUID → unit id (-1 absent)
  // The unit is part of the key because the same selector number may have another length in
  // another unit.
  std::map<std::pair<int, int>, uint16_t> xuLengths_;     // (unit, selector) → GET_LEN
};

}  // namespace oskora::platform::video::devio
