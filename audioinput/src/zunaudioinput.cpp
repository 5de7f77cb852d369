// Exported functions of the microphone capture library.
#include "zunaudioinput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ado_capture.h"
#include "oskora/platform/devnotify.h"

namespace {

using zunaudioinput::AdoDeviceInfo;
using zunaudioinput::CAdoCapture;
using zunaudioinput::CAdoFrameHandler;
namespace devnotify = oskora::platform::devnotify;

constexpr char kVersion[] = "1.4.108";
static_assert(ZUNAUDIOINPUT_DEVICE_NAME_SIZE == 260, "CopyDeviceName writes 259 bytes and the NUL");

// A registered callback and its calls under way. The callback is called without a lock held.
template <typename Callback>
class CallbackSlot {
 public:
  template <typename... Args>
  void Call(Args... args) {
    const std::thread::id self = std::this_thread::get_id();
    Callback cb;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cb = callback_;
      if (!cb) return;
      calls_.push_back({self, generation_});
    }
    cb(args...);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.erase(std::find_if(calls_.begin(), calls_.end(), [&](const Entry& e) { return e.thread == self; }));
    }
    callEnded_.notify_all();
  }

  // Stores cb. Unless called from inside a call, returns only once the calls that began with
  // an earlier callback have ended.
  void Set(Callback cb) {
    std::unique_lock<std::mutex> lock(mutex_);
    callback_ = cb;
    const uint64_t generation = ++generation_;
    const std::thread::id self = std::this_thread::get_id();
    if (std::any_of(calls_.begin(), calls_.end(), [&](const Entry& e) { return e.thread == self; })) return;
    callEnded_.wait(lock, [&] {
      return std::none_of(calls_.begin(), calls_.end(), [&](const Entry& e) { return e.generation < generation; });
    });
  }

 private:
  struct Entry {
    std::thread::id thread;
    uint64_t generation;  // generation_ when the call began
  };
  std::mutex mutex_;
  std::condition_variable callEnded_;
  Callback callback_ = nullptr;
  uint64_t generation_ = 0;  // counts Set calls
  std::vector<Entry> calls_;
};

// Passes captured blocks on to the registered callback, on the capture thread.
class CAdoFrameHandlerE : public CAdoFrameHandler {
 public:
  void OnFrame(unsigned char* data, int len) override { slot_.Call(data, len); }
  void Set(AdoFrameCallback cb) { slot_.Set(cb); }

 private:
  CallbackSlot<AdoFrameCallback> slot_;
};

thread_local bool t_onNoticeThread = false;

// Watches the capture devices from init to uninit: on each notice it lists them and, when
// the list differs from the one seen last, runs onChange on the notification thread.
class DeviceWatch {
 public:
  explicit DeviceWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
  ~DeviceWatch() {
    Stop().reset();
    // An exit from inside the callback cannot join the thread it runs on.
    if (t_onNoticeThread) (void)monitor_.release();
  }
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  void Start(std::vector<AdoDeviceInfo> seen) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_ = std::move(seen);
    on_ = true;
    if (!monitor_)
      monitor_ = devnotify::StartMonitor([this](devnotify::Change) { OnNotice(); }, devnotify::Devices::Microphones);
  }

  // Ends the watch and hands back the monitor: once the caller has destroyed it (which joins
  // its thread, so no lock may be held that onChange takes), no onChange runs. On the
  // notification thread itself the monitor stays, idle, for the next Start or Stop.
  std::unique_ptr<devnotify::Monitor> Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = false;
    std::unique_ptr<devnotify::Monitor> monitor;
    if (!t_onNoticeThread) monitor.swap(monitor_);
    return monitor;
  }

 private:
  void OnNotice() {
    t_onNoticeThread = true;
    Handle();
    t_onNoticeThread = false;
  }

  void Handle() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!on_) return;
    }
    std::vector<AdoDeviceInfo> list;
    if (!CAdoCapture::EnumDevices(&list)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!on_ || Same(list, seen_)) return;
      seen_ = std::move(list);
    }
    onChange_();
  }

  static bool Same(const std::vector<AdoDeviceInfo>& a, const std::vector<AdoDeviceInfo>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AdoDeviceInfo& x, const AdoDeviceInfo& y) {
      return x.id == y.id && x.description == y.description;
    });
  }

  const std::function<void()> onChange_;
  std::mutex mutex_;  // on_, seen_, monitor_; never held while a monitor stops
  bool on_ = false;
  std::vector<AdoDeviceInfo> seen_;
  std::unique_ptr<devnotify::Monitor> monitor_;
};

struct Library;
Library& Lib();

struct Library {
  std::mutex control;  // init, uninit, start and stop
  std::mutex listMutex;
  std::vector<AdoDeviceInfo> devices;
  CAdoFrameHandlerE handler;
  CallbackSlot<AdoDeviceChangedCallback> deviceChanged;
  std::atomic<bool> inited{false};
  std::atomic<bool> recording{false};
  CAdoCapture capture;  // destroyed before the members above, stopping a capture still running
  DeviceWatch watch{[] { Lib().deviceChanged.Call(); }};  // last: its thread ends first
};

Library& Lib() {
  static Library lib;
  return lib;
}

bool Enumerate(Library& lib, std::vector<AdoDeviceInfo>* copy = nullptr) {
  std::vector<AdoDeviceInfo> list;
  const bool ok = CAdoCapture::EnumDevices(&list);
  std::lock_guard<std::mutex> lock(lib.listMutex);
  lib.devices = std::move(list);
  if (copy) *copy = lib.devices;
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
  std::unique_ptr<devnotify::Monitor> stopped;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(lib.control);
    if (lib.recording) StopLocked(lib);
    std::vector<AdoDeviceInfo> listed;
    ok = Enumerate(lib, &listed);
    lib.inited = ok;
    lib.recording = false;
    if (ok)
      lib.watch.Start(std::move(listed));
    else
      stopped = lib.watch.Stop();
  }
  stopped.reset();  // joined without the control lock, as in uninit
  return ok ? 1 : 0;
}

void zunaudioinput_uninit(void) {
  Library& lib = Lib();
  if (lib.capture.OnCaptureThread()) return;
  std::unique_ptr<devnotify::Monitor> monitor;
  {
    std::lock_guard<std::mutex> lock(lib.control);
    if (lib.recording) StopLocked(lib);
    lib.inited = false;
    lib.recording = false;
    monitor = lib.watch.Stop();
  }
  // Joined without the control lock: a device-changed callback under way may call in.
  monitor.reset();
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

void zunaudioinput_set_device_changed_callback(AdoDeviceChangedCallback callback) {
  Lib().deviceChanged.Set(callback);
}

}  // extern "C"
