// Capture-device arrival and removal, reported on a notification thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "oskora/platform/video.h"

namespace oskora::platform::devnotify {

enum class Change { Arrival, Removal };

// Which capture devices a monitor watches.
enum class Devices { Cameras, Microphones };

// Called on the notification thread, once per change seen (real or virtual device).
using Listener = std::function<void(Change change)>;

class Monitor {
 public:
  virtual ~Monitor() = default;  // stops the thread and joins it; no call follows
};

// Starts watching. nullptr when no notification source could be started: the caller
// then runs without device-change handling.
OSKORA_PLATFORM_API std::unique_ptr<Monitor> StartMonitor(Listener listener, Devices devices = Devices::Cameras);

// The sources StartMonitor uses, for tests: the udev monitor when useUdev, else (or when it
// fails) inotify on devDir for the device nodes (cameras: video*; microphones: capture PCM
// and control nodes); plug and unplug of the virtual devices.
struct MonitorOptions {
  Devices devices = Devices::Cameras;
  bool useUdev = true;
  std::string devDir;  // empty: /dev for cameras, /dev/snd for microphones
};
OSKORA_PLATFORM_API std::unique_ptr<Monitor> StartMonitorWith(Listener listener, const MonitorOptions& options);

}  // namespace oskora::platform::devnotify
