#include "engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "frame_sink.h"
#include "manager.h"
#include "oskora/platform/devnotify.h"
#include "oskora/platform/sys.h"

namespace zunds {

namespace {

namespace devnotify = oskora::platform::devnotify;
namespace sys = oskora::platform::sys;

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_closing{false};  // the process is exiting or the library unloading

// Wait before re-enumerating after a notice; OSKORA_ZUNDS_NOTICE_DELAY_MS shortens it
// in tests.
int NoticeDelayMs() {
  const char* env = std::getenv("OSKORA_ZUNDS_NOTICE_DELAY_MS");
  if (env != nullptr && *env != 0) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (end != env && v >= 0 && v <= 10000) return static_cast<int>(v);
  }
  return 500;
}

// The notice handling and the program's device-change callback. The handlers and the
// callback calls under way are listed with their threads, so that the uninitialisation
// and a change of the callback can wait for them (never for the calling thread itself).
class Notices {
 public:
  void Install() {
    std::lock_guard<std::mutex> lock(mutex_);
    installed_ = true;
  }

  // Uninstalls the handler and, with wait, waits for the handlings under way on other
  // threads.
  void Uninstall(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    installed_ = false;
    changed_.notify_all();  // ends the waits before re-enumerating
    if (!wait || OnThisThread(handlers_)) return;
    changed_.wait(lock, [&] { return handlers_.empty(); });
  }

  bool Installed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return installed_;
  }

  void SetCallback(DeviceChangedCallback cb) {
    std::unique_lock<std::mutex> lock(mutex_);
    callback_ = cb;
    const uint64_t generation = ++generation_;
    if (OnThisThread(calls_)) return;  // from inside the callback: no waiting for itself
    changed_.wait(lock, [&] {
      return std::none_of(calls_.begin(), calls_.end(),
                          [&](const Entry& e) { return e.generation < generation; });
    });
  }

  void Handle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!installed_) return;
    handlers_.push_back({sys::CurrentThreadId(), 0});
    // the wait ends early when the handler is uninstalled
    changed_.wait_for(lock, std::chrono::milliseconds(NoticeDelayMs()), [&] { return !installed_; });
    if (installed_) {
      lock.unlock();
      bool changed = false;
      const bool ok = Manager().OnDeviceChanged(&changed);
      lock.lock();
      if (ok && changed && installed_ && callback_ != nullptr) {
        const DeviceChangedCallback cb = callback_;
        calls_.push_back({sys::CurrentThreadId(), generation_});
        lock.unlock();
        cb(2);
        lock.lock();
        Remove(calls_);
      }
    }
    Remove(handlers_);
    changed_.notify_all();
  }

 private:
  struct Entry {
    uint64_t thread;
    uint64_t generation;
  };
  static bool OnThisThread(const std::vector<Entry>& list) {
    const uint64_t self = sys::CurrentThreadId();
    return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.thread == self; });
  }
  static void Remove(std::vector<Entry>& list) {
    const uint64_t self = sys::CurrentThreadId();
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.thread == self; });
    if (it != list.end()) list.erase(it);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool installed_ = false;
  DeviceChangedCallback callback_ = nullptr;
  uint64_t generation_ = 0;
  std::vector<Entry> handlers_;
  std::vector<Entry> calls_;
};

// Made when the library is loaded; it starts the notification thread and nothing else.
// Destroyed at exit or unload, it ends the notification thread, then every chain and
// worker; the manager itself stays, emptied of threads, for a late call.
class Library {
 public:
  Library() : manager_(new CMCameraManager()) {
    monitor_ = devnotify::StartMonitor([](devnotify::Change) { HandleDeviceNotice(); });
  }
  ~Library() {
    g_closing = true;
    g_initialised = false;
    notices_.Uninstall(true);
    monitor_.reset();
    manager_->Uninit();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  CMCameraManager& Manager() { return *manager_; }
  Notices& NoticeState() { return notices_; }

 private:
  CMCameraManager* manager_;  // never deleted: a late call still finds it
  Notices notices_;
  std::unique_ptr<devnotify::Monitor> monitor_;
};

Library g_library;

}  // namespace

CMCameraManager& Manager() { return g_library.Manager(); }

bool IsInitialised() { return g_initialised.load(); }

bool EngineInit() {
  if (g_initialised.load() || g_closing.load()) return false;
  const bool ok = Manager().Init();
  g_initialised = ok;
  g_library.NoticeState().Install();
  return ok;
}

void EngineUninit() {
  g_initialised = false;
  // Inside the frame callback a notice handler may be waiting for this very call: it is
  // only told to stop, and the manager's work is handed to its request thread.
  g_library.NoticeState().Uninstall(!InsidePreviewCallback());
  Manager().Uninit();
}

void SetDeviceChangedCallback(DeviceChangedCallback cb) { g_library.NoticeState().SetCallback(cb); }

bool NoticeHandlerInstalled() { return g_library.NoticeState().Installed(); }

void HandleDeviceNotice() { g_library.NoticeState().Handle(); }

}  // namespace zunds
