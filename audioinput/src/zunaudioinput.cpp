// Exported functions of the microphone capture library.
#include "zunaudioinput.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ado_capture.h"

namespace {

using zunaudioinput::AdoDeviceInfo;
using zunaudioinput::CAdoCapture;
using zunaudioinput::CAdoFrameHandler;

constexpr char kVersion[] = "1.4.108";
static_assert(ZUNAUDIOINPUT_DEVICE_NAME_SIZE == 260, "CopyDeviceName writes 259 bytes and the NUL");

// Passes captured blocks on to the registered callback. Blocks come from one thread at a
// time (the capture thread), so at most one call runs.
class CAdoFrameHandlerE : public CAdoFrameHandler {
 public:
  void OnFrame(unsigned char* data, int len) override {
    AdoFrameCallback cb;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cb = callback_;
      if (!cb) return;
      inCall_ = true;
      callGeneration_ = generation_;
      caller_ = std::this_thread::get_id();
    }
    cb(data, len);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inCall_ = false;
      caller_ = std::thread::id();
    }
    callEnded_.notify_all();
  }

  // Stores cb. Unless called from inside the running call, returns only once a call that
  // began with an earlier callback has ended.
  void Set(AdoFrameCallback cb) {
    std::unique_lock<std::mutex> lock(mutex_);
    callback_ = cb;
    const uint64_t generation = ++generation_;
    if (inCall_ && caller_ == std::this_thread::get_id()) return;
    callEnded_.wait(lock, [&] { return !inCall_ || callGeneration_ >= generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable callEnded_;
  AdoFrameCallback callback_ = nullptr;
  uint64_t generation_ = 0;      // counts Set calls
  uint64_t callGeneration_ = 0;  // generation_ when the running call began
  bool inCall_ = false;
  std::thread::id caller_;
};

struct Library {
  std::mutex control;  // init, uninit, start and stop
  std::mutex listMutex;
  std::vector<AdoDeviceInfo> devices;
  CAdoFrameHandlerE handler;
  std::atomic<bool> inited{false};
  std::atomic<bool> recording{false};
  CAdoCapture capture;  // last: destroyed first, stopping a capture still running
};

Library& Lib() {
  static Library lib;
  return lib;
}

bool Enumerate(Library& lib) {
  std::vector<AdoDeviceInfo> list;
  const bool ok = CAdoCapture::EnumDevices(&list);
  std::lock_guard<std::mutex> lock(lib.listMutex);
  lib.devices = std::move(list);
  return ok;
}

// With lib.control held.
void StopLocked(Library& lib) {
  lib.capture.SetRunning(0, nullptr);
  lib.capture.Close();
  lib.recording = false;
}

}  // namespace

extern "C" {

// init, uninit, start and stop test for the capture thread before they take the control
// lock: a stop holds it while it joins that thread.

int zunaudioinput_init(void) {
  Library& lib = Lib();
  if (lib.capture.OnCaptureThread()) return 0;
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.recording) StopLocked(lib);
  const bool ok = Enumerate(lib);
  lib.inited = ok;
  lib.recording = false;
  return ok ? 1 : 0;
}

void zunaudioinput_uninit(void) {
  Library& lib = Lib();
  if (lib.capture.OnCaptureThread()) return;
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.recording) StopLocked(lib);
  lib.inited = false;
  lib.recording = false;
}

int zunaudioinput_get_version(char* out) {
  if (!Lib().inited || !out) return 0;
  std::memset(out, 0, ZUNAUDIOINPUT_VERSION_SIZE);
  std::memcpy(out, kVersion, sizeof kVersion - 1);
  return 1;
}

int zunaudioinput_get_device_count(int* count) {
  Library& lib = Lib();
  if (!lib.inited || !count) return 0;
  const bool ok = Enumerate(lib);
  std::lock_guard<std::mutex> lock(lib.listMutex);
  *count = static_cast<int>(lib.devices.size());
  return ok ? 1 : 0;
}

int zunaudioinput_get_device_name(int index, char* name) {
  Library& lib = Lib();
  if (!lib.inited || !name) return 0;
  std::lock_guard<std::mutex> lock(lib.listMutex);
  if (index < 0 || static_cast<size_t>(index) >= lib.devices.size()) return 0;
  zunaudioinput::CopyDeviceName(lib.devices[static_cast<size_t>(index)].description, name);
  return 1;
}

int zunaudioinput_set_callback(AdoFrameCallback callback) {
  Library& lib = Lib();
  if (!lib.inited) return 0;
  lib.handler.Set(callback);
  return 1;
}

int zunaudioinput_start_recording(int device, int channels, int sampleRate, int bitsPerSample) {
  Library& lib = Lib();
  if (!lib.inited || lib.capture.OnCaptureThread()) return 0;
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.recording) return 0;
  std::string id;
  {
    std::lock_guard<std::mutex> list(lib.listMutex);
    if (device < 0 || static_cast<size_t>(device) >= lib.devices.size()) return 0;
    id = lib.devices[static_cast<size_t>(device)].id;
  }
  if (!lib.capture.Configure(id, channels, sampleRate, bitsPerSample) || !lib.capture.SetRunning(1, &lib.handler)) {
    StopLocked(lib);
    return 0;
  }
  lib.recording = true;
  return 1;
}

int zunaudioinput_stop_recording(void) {
  Library& lib = Lib();
  if (!lib.inited || lib.capture.OnCaptureThread()) return 0;
  std::lock_guard<std::mutex> lock(lib.control);
  if (!lib.recording) return 0;
  StopLocked(lib);
  return 1;
}

int zunaudioinput_is_recording(int* out) {
  Library& lib = Lib();
  if (!lib.inited || !out) return 0;
  *out = lib.recording ? 1 : 0;
  return 1;
}

int zunaudioinput_calculate_volume(const unsigned char* data, int len, int* level) {
  if (!data || !level) return 0;
  if (len < 2) {
    *level = 0;
    return 1;
  }
  uint64_t sum = 0;
  for (int i = 0; i + 1 < len; i += 2) {  // an odd last byte is not a sample
    unsigned v = data[i] + 256u * data[i + 1];
    if (v >= 32768u) v = 65535u - v;
    sum += v;
  }
  *level = static_cast<int>(10.0 * std::log10(1.0 + static_cast<double>(sum) / len / 2.0));
  return 1;
}

void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback) {}

}  // extern "C"
