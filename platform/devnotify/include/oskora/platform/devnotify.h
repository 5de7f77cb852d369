// Capture-device arrival and removal, reported on a notification thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "oskora/platform/video.h"

namespace oskora::platform::devnotify {

enum class Change { Arrival, Removal };

// Called on the notification thread, once per change seen (real or virtual device).
using Listener = std::function<void(Change change)>;

class Monitor {
 public:
  virtual ~Monitor() = default;  // stops the thread and joins it; no call follows
};

// Starts watching. nullptr when no notification source could be started: the caller
// then runs without device-change handling.
OSKORA_PLATFORM_API std::unique_ptr<Monitor> StartMonitor(Listener listener);

// The sources StartMonitor uses, for tests: the udev monitor when useUdev, else (or
// when it fails) inotify on devDir for video* nodes; plug and unplug of virtual cameras.
struct MonitorOptions {
  bool useUdev = true;
  std::string devDir = "/dev";
};
OSKORA_PLATFORM_API std::unique_ptr<Monitor> StartMonitorWith(Listener listener, const MonitorOptions& options);

}  // namespace oskora::platform::devnotify
