#include "engine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "manager.h"
#include "oskora/platform/devnotify.h"

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;

namespace zunds {

namespace {

namespace devnotify = oskora::platform::devnotify;

std::atomic<bool> g_initialised{false};
std::atomic<DeviceChangedCallback> g_deviceChanged{nullptr};
std::atomic<bool> g_noticeInstalled{false};
std::atomic<bool> g_closing{false};  // the process is exiting or the library unloading

CMCameraManager* g_manager = nullptr;
devnotify::Monitor* g_monitor = nullptr;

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

void Teardown(void*) {
  // The notification thread ends first, then every chain and worker. The manager itself
  // stays, emptied of threads, so that a late call finds a library that is shut down.
  delete g_monitor;
  g_monitor = nullptr;
  g_noticeInstalled = false;
  g_closing = true;
  g_initialised = false;
  if (g_manager != nullptr) g_manager->Uninit();
}

__attribute__((constructor)) void LibraryLoad() {
  // The video layer makes its state on first use; making it now, before the exit
  // handler is registered, lets that state outlive the handler.
  {
    std::vector<oskora::platform::video::DeviceInfo> devices;
    oskora::platform::video::ListDevices(&devices);
    oskora::platform::video::CreateGraph();
  }
  g_manager = new CMCameraManager();
#if defined(ZUNDS_HAVE_DEVNOTIFY)
  g_monitor = devnotify::StartMonitor([](devnotify::Change) { HandleDeviceNotice(); }).release();
#endif
  // Registered like a static destructor, after everything the two objects made, so it
  // runs before those go (also when the library is unloaded).
  __cxa_atexit(Teardown, nullptr, &__dso_handle);
}

}  // namespace

CMCameraManager& Manager() { return *g_manager; }

bool IsInitialised() { return g_initialised.load(); }

bool EngineInit() {
  if (g_initialised.load() || g_closing.load()) return false;
  bool ok = Manager().Init();
  g_initialised = ok;
  g_noticeInstalled = true;
  return ok;
}

void EngineUninit() {
  g_noticeInstalled = false;
  Manager().Uninit();
  g_initialised = false;
}

void SetDeviceChangedCallback(DeviceChangedCallback cb) { g_deviceChanged = cb; }

bool NoticeHandlerInstalled() { return g_noticeInstalled.load(); }

void HandleDeviceNotice() {
  if (!g_noticeInstalled.load()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(NoticeDelayMs()));
  if (!g_noticeInstalled.load() || g_manager == nullptr) return;
  bool changed = false;
  if (!Manager().OnDeviceChanged(&changed) || !changed) return;
  if (DeviceChangedCallback cb = g_deviceChanged.load()) cb(2);
}

}  // namespace zunds
