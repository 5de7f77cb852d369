// Exported functions of the microphone capture library.
#include "zunaudioinput.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "ado_capture.h"

namespace {

using zunaudioinput::AdoDeviceInfo;
using zunaudioinput::CAdoCapture;
using zunaudioinput::CAdoFrameHandler;

constexpr char kVersion[] = "1.4.108";
static_assert(ZUNAUDIOINPUT_DEVICE_NAME_SIZE == 260, "CopyDeviceName writes 259 bytes and the NUL");

// Passes captured blocks on to the registered callback.
class CAdoFrameHandlerE : public CAdoFrameHandler {
 public:
  void OnFrame(unsigned char* data, int len) override {
    if (AdoFrameCallback cb = callback.load()) cb(data, len);
  }
  std::atomic<AdoFrameCallback> callback{nullptr};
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

int zunaudioinput_init(void) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.capture.OnCaptureThread()) return 0;
  if (lib.recording) StopLocked(lib);
  const bool ok = Enumerate(lib);
  lib.inited = ok;
  lib.recording = false;
  return ok ? 1 : 0;
}

void zunaudioinput_uninit(void) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.capture.OnCaptureThread()) return;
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
  lib.handler.callback = callback;
  return 1;
}

int zunaudioinput_start_recording(int device, int channels, int sampleRate, int bitsPerSample) {
  Library& lib = Lib();
  if (!lib.inited) return 0;
  std::lock_guard<std::mutex> lock(lib.control);
  if (lib.recording || lib.capture.OnCaptureThread()) return 0;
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
  if (!lib.inited) return 0;
  // The callback cannot stop its own capture: the stop waits for the callback.
  if (lib.capture.OnCaptureThread()) return 0;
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
  const int whole = len > 0 ? len & ~1 : 0;  // an odd last byte is not a sample
  if (whole == 0) {
    *level = 0;
    return 1;
  }
  uint64_t sum = 0;
  for (int i = 0; i < whole; i += 2) {
    unsigned v = data[i] + 256u * data[i + 1];
    if (v >= 32768u) v = 65535u - v;
    sum += v;
  }
  *level = static_cast<int>(10.0 * std::log10(1.0 + static_cast<double>(sum) / whole / 2.0));
  return 1;
}

void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback) {}

}  // extern "C"
