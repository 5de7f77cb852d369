// The capture engine: a looping capture buffer of 16 blocks with a notification per
// block, and a capture thread that hands every completed stretch of whole blocks to a
// frame handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oskora/platform/audio.h"

namespace zunaudioinput {

struct AdoDeviceInfo {
  std::string id;
  std::string description;  // UTF-8
  std::string module;
};

// Copies text into out, which holds 260 bytes: at most 259 bytes cut on a UTF-8
// character boundary, then the NUL.
void CopyDeviceName(const std::string& text, char* out);

class CAdoFrameHandler {
 public:
  virtual ~CAdoFrameHandler() = default;
  virtual void OnFrame(unsigned char* data, int len) = 0;
};

// Byte sizes of a capture in one PCM format.
struct AdoBufferLayout {
  uint32_t blockAlign = 0;
  uint32_t bytesPerSecond = 0;
  uint32_t block = 0;   // bytes per second / 8, at least 1024, whole frames
  uint32_t buffer = 0;  // kBlocks blocks
};

class CAdoCapture {
 public:
  static constexpr int kBlocks = 16;
  using DeviceOpener = std::function<std::unique_ptr<oskora::platform::audio::CaptureDevice>(const std::string&)>;

  explicit CAdoCapture(DeviceOpener opener = oskora::platform::audio::OpenDevice);
  ~CAdoCapture();  // stops a running capture and releases everything
  CAdoCapture(const CAdoCapture&) = delete;
  CAdoCapture& operator=(const CAdoCapture&) = delete;

  static bool EnumDevices(std::vector<AdoDeviceInfo>* list);
  // false for an unsupported format (bits other than 8, 16, 24, 32).
  static bool ComputeLayout(int channels, int sampleRate, int bitsPerSample, AdoBufferLayout* out);

  // Stores the format (values below 1 become 1 channel, 8000 Hz, 16 bits) and, when not
  // running, opens device.
  bool Configure(const std::string& device, int channels, int sampleRate, int bitsPerSample);
  // start: capture into handler from now on. Stop: no handler call after it returns.
  bool SetRunning(int start, CAdoFrameHandler* handler);
  // Releases the buffer and the device.
  void Close();

  bool Running() const { return running_.load() != 0; }
  bool OnCaptureThread() const;
  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }
  int BitsPerSample() const { return bitsPerSample_; }
  const AdoBufferLayout& Layout() const { return layout_; }

 private:
  bool OpenDevice(const std::string& device);
  bool FillWaveFormat();
  bool StartStop(int start);
  bool CreateCaptureBuffer();
  void ReadCaptured();
  void CaptureThread();
  void ReleaseInterfaces();
  void JoinThread();

  DeviceOpener opener_;
  std::atomic<int> running_{0};
  std::atomic<CAdoFrameHandler*> handler_{nullptr};
  std::string device_;
  int channels_ = 0;
  int sampleRate_ = 0;
  int bitsPerSample_ = 0;
  AdoBufferLayout layout_;
  std::unique_ptr<oskora::platform::audio::CaptureDevice> captureDevice_;
  std::unique_ptr<oskora::platform::audio::CaptureBuffer> buffer_;
  uint32_t nextReadOffset_ = 0;
  bool capturing_ = false;  // the buffer was started and not yet stopped
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
};

}  // namespace zunaudioinput
