// Capture-device arrival and removal: the udev monitor (inotify on the device folder as
// fallback) and the virtual devices, reported on one notification thread.
#include "oskora/platform/devnotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "oskora/platform/audio.h"
#include "oskora/platform/virtual_camera.h"

#ifdef OSKORA_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace oskora::platform::devnotify {
namespace {

// Skips the digits at p; nullptr when there are none.
const char* SkipDigits(const char* p) {
  const char* q = p;
  while (*q >= '0' && *q <= '9') ++q;
  return q == p ? nullptr : q;
}

// Needs digits right up to the end: "video0" passes, while "video" (no digits) and "video1x" (the
// scan stops at 'x') fail.
bool IsVideoNodeName(const char* name) {
  if (std::strncmp(name, "video", 5) != 0) return false;
  const char* end = SkipDigits(name + 5);
  return end && *end == '\0';
}

// A capture PCM (pcmC<card>D<device>c) or a card's control node (controlC<card>): the
// nodes whose coming and going changes the list of capture devices.
bool IsSoundNodeName(const char* name) {
  if (std::strncmp(name, "controlC", 8) == 0) {
    const char* end = SkipDigits(name + 8);
    return end && *end == '\0';
  }
  if (std::strncmp(name, "pcmC", 4) != 0) return false;
  // For "pcmC1D0c" the scan passes "1", requires 'D', passes "0" and requires a final 'c';
  // "pcmC1D0p", a playback node, fails on that last letter.
  const char* p = SkipDigits(name + 4);
  if (!p || *p != 'D') return false;
  p = SkipDigits(p + 1);
  return p && p[0] == 'c' && p[1] == '\0';
}

// One thread runs Loop, sleeping in poll on a stop eventfd, a virtual-device eventfd and either
// udev or inotify. The listener is called from that thread alone, so it must not destroy the
// monitor: the destructor would then join its own thread.
class MonitorImpl final : public Monitor {
 public:
  MonitorImpl(Listener listener, Devices devices) : listener_(std::move(listener)), devices_(devices) {}

  ~MonitorImpl() override {
    // The observer goes first because its lambda holds this and signals virtualFd_; the
    // descriptors are closed only after the thread that polls them has been joined.
    if (observer_ > 0) {
      if (devices_ == Devices::Cameras) video::virt::RemovePlugObserver(observer_);
      else audio::RemovePlugObserver(observer_);
    }
    if (thread_.joinable()) {
      Signal(stopFd_);
      thread_.join();
    }
#ifdef OSKORA_HAVE_LIBUDEV
    if (udevMonitor_) udev_monitor_unref(udevMonitor_);
    if (udev_) udev_unref(udev_);
#endif
    for (int fd : {stopFd_, virtualFd_, inotifyFd_})
      if (fd >= 0) close(fd);
  }

  // Succeeds when at least one source works and the stop eventfd exists; without that descriptor
  // the thread could not be woken to end. On failure the destructor undoes what was set up.
  bool Start(const MonitorOptions& options) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    virtualFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool any = false;
    if (stopFd_ >= 0 && virtualFd_ >= 0) {
      if (devices_ == Devices::Cameras)
        observer_ = video::virt::AddPlugObserver([this](bool plugged, const std::string&) { QueueVirtual(plugged); });
      else
        observer_ = audio::AddPlugObserver([this](bool plugged, int) { QueueVirtual(plugged); });
      any = true;
    }
    // The folder watch is set up only when udev is switched off or StartUdev fails, so a real
    // device is not reported by both.
    if (options.useUdev && StartUdev()) {
      any = true;
    } else {
      std::string dir = options.devDir;
      if (dir.empty()) dir = devices_ == Devices::Cameras ? "/dev" : "/dev/snd";
      inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      if (inotifyFd_ >= 0 && inotify_add_watch(inotifyFd_, dir.c_str(), IN_CREATE | IN_DELETE) < 0) {
        close(inotifyFd_);
        inotifyFd_ = -1;
      }
      any = any || inotifyFd_ >= 0;
    }
    if (!any || stopFd_ < 0) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

 private:
  static void Signal(int fd) {
    const uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
      // a full counter still wakes the thread
    }
  }
  // Runs on whichever thread calls the observer, so it just queues and signals; calling the
  // listener is left to Loop.
  void QueueVirtual(bool plugged) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_.push_back(plugged ? Change::Arrival : Change::Removal);
    }
    Signal(virtualFd_);
  }
  static void Drain(int fd) {
    uint64_t v;
    // One read takes the whole count and resets it to zero; the next fails because the descriptor
    // is non-blocking, which ends the loop.
    while (read(fd, &v, sizeof v) > 0) {
    }
  }

  bool StartUdev() {
#ifdef OSKORA_HAVE_LIBUDEV
    udev_ = udev_new();
    if (!udev_) return false;
    // The "udev" group delivers events after the udev daemon has applied its rules, so properties
    // such as ID_V4L_CAPABILITIES can be there for Watched.
    udevMonitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    const char* subsystem = devices_ == Devices::Cameras ? "video4linux" : "sound";
    if (!udevMonitor_ || udev_monitor_filter_add_match_subsystem_devtype(udevMonitor_, subsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(udevMonitor_) < 0 || udev_monitor_get_fd(udevMonitor_) < 0) {
      if (udevMonitor_) udev_monitor_unref(udevMonitor_);
      udevMonitor_ = nullptr;
      udev_unref(udev_);
      udev_ = nullptr;
      return false;
    }
    return true;
#else
    return false;
#endif
  }

  void Report(Change c) { listener_(c); }

  void HandleUdev() {
#ifdef OSKORA_HAVE_LIBUDEV
    while (udev_device* dev = udev_monitor_receive_device(udevMonitor_)) {
      const char* action = udev_device_get_action(dev);
      if (action && Watched(dev)) {
        if (std::strcmp(action, "add") == 0) Report(Change::Arrival);
        else if (std::strcmp(action, "remove") == 0) Report(Change::Removal);
      }
      udev_device_unref(dev);
    }
#endif
  }

  bool IsNodeName(const char* name) const {
    return devices_ == Devices::Cameras ? IsVideoNodeName(name) : IsSoundNodeName(name);
  }

#ifdef OSKORA_HAVE_LIBUDEV
  bool Watched(udev_device* dev) const {
    if (devices_ == Devices::Microphones) {
      const char* name = udev_device_get_sysname(dev);
      return name && IsSoundNodeName(name);
    }
    const char* caps = udev_device_get_property_value(dev, "ID_V4L_CAPABILITIES");
    // Metadata nodes do not say ":capture:"; a removal may carry no properties.
    return !caps || std::strstr(caps, ":capture:") != nullptr;
  }
#endif

  void HandleInotify() {
    // One read can return several records, each a header followed by ev->len name bytes including
    // padding. With a 16-byte header and len 16 for "video0", the next record starts 32 bytes on.
    // The alignment is needed for the cast to inotify_event.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(inotifyFd_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        const ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (off + size > n) break;
        if (ev->len > 0 && IsNodeName(ev->name)) {
          if (ev->mask & IN_CREATE) Report(Change::Arrival);
          else if (ev->mask & IN_DELETE) Report(Change::Removal);
        }
        off += size;
      }
    }
  }

  void Loop() {
    for (;;) {
      // Rebuilt on each pass because the real-device source can go away; poll ignores entries
      // whose descriptor is -1.
      pollfd fds[3] = {{stopFd_, POLLIN, 0}, {virtualFd_, POLLIN, 0}, {-1, POLLIN, 0}};
#ifdef OSKORA_HAVE_LIBUDEV
      if (udevMonitor_) fds[2].fd = udev_monitor_get_fd(udevMonitor_);
#endif
      if (inotifyFd_ >= 0) fds[2].fd = inotifyFd_;
      const int r = poll(fds, 3, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stopping comes before everything else: changes still queued are not delivered.
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        // Drain before taking the queue: a change pushed after the swap signals again and wakes
        // the next poll. The other way round, its signal could be swallowed and the change left
        // waiting.
        Drain(virtualFd_);
        std::deque<Change> changes;
        {
          std::lock_guard<std::mutex> lock(mu_);
          changes.swap(pending_);
        }
        // Reported without holding mu_, so a listener that plugs a virtual device can reach
        // QueueVirtual without deadlock.
        for (Change c : changes) Report(c);
      }
      if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
        if (inotifyFd_ >= 0) HandleInotify();
        else HandleUdev();
      }
      if (fds[2].fd >= 0 && (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        // The real-device source broke: go on with the virtual one only.
        if (inotifyFd_ >= 0) {
          close(inotifyFd_);
          inotifyFd_ = -1;
        }
#ifdef OSKORA_HAVE_LIBUDEV
        if (udevMonitor_) {
          udev_monitor_unref(udevMonitor_);
          udevMonitor_ = nullptr;
        }
#endif
      }
    }
  }

  Listener listener_;
  const Devices devices_;
  std::thread thread_;
  int stopFd_ = -1;
  int virtualFd_ = -1;
  int inotifyFd_ = -1;
  int observer_ = 0;
  std::mutex mu_;  // pending_
  std::deque<Change> pending_;
#ifdef OSKORA_HAVE_LIBUDEV
  udev* udev_ = nullptr;
  udev_monitor* udevMonitor_ = nullptr;
#endif
};

}  // namespace

std::unique_ptr<Monitor> StartMonitorWith(Listener listener, const MonitorOptions& options) {
  if (!listener) return nullptr;
  auto m = std::make_unique<MonitorImpl>(std::move(listener), options.devices);
  if (!m->Start(options)) return nullptr;
  return m;
}

std::unique_ptr<Monitor> StartMonitor(Listener listener, Devices devices) {
  MonitorOptions options;
  options.devices = devices;
  return StartMonitorWith(std::move(listener), options);
}

}  // namespace oskora::platform::devnotify
