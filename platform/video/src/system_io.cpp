// The device-I/O seam over the system calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "oskora/platform/video_devio.h"

namespace oskora::platform::video::devio {
namespace {

// Maps device operations onto system calls and gives their results one form: a handle, 0 or 1 on
// success, a negated errno on failure, null from a failed Map. It keeps no list of open handles or
// mappings, so the caller must pair Open with Close and Map with Unmap. Nodes are opened
// non-blocking, so the waiting for a frame happens in WaitFrame and not in the dequeue call.
class SystemDeviceIo final : public IDeviceIo {
 public:
  explicit SystemDeviceIo(std::string root) : root_(std::move(root)) {}
  const char* Scheme() const override { return "v4l2"; }
  bool ListNodes(std::vector<NodeInfo>* out) override { return ScanSysfs(root_, out); }

  int Open(const std::string& devNode) override {
    const int fd = ::open(devNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  void Close(int handle) override {
    if (handle >= 0) ::close(handle);
  }
  int Ioctl(int handle, unsigned long request, void* arg) override {
    int r;
    do {
      // A call interrupted by a signal is repeated, so callers do not see that as a failure.
      r = ::ioctl(handle, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : 0;
  }
  void* Map(int handle, size_t length, int64_t offset) override {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, static_cast<off_t>(offset));
    return p == MAP_FAILED ? nullptr : p;
  }
  void Unmap(void* addr, size_t length) override {
    if (addr) ::munmap(addr, length);
  }
  int WaitFrame(int handle, int wakeFd, int timeoutMs) override {
    pollfd fds[2] = {{handle, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    // The wake descriptor is looked at first, so a stop wins over a waiting frame. It gives 0 like
    // a timeout, and the caller rereads its stop flag.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return 0;
    if (fds[0].revents & (POLLIN | POLLERR)) return 1;  // DQBUF tells an error apart
    if (fds[0].revents & (POLLHUP | POLLNVAL)) return -ENODEV;
    return 0;
  }
  int TriggerStill(int) override { return -ENOTTY; }

 private:
  std::string root_;
};

}  // namespace

std::shared_ptr<IDeviceIo> CreateSystemDeviceIo(const std::string& classRoot) {
  return std::make_shared<SystemDeviceIo>(classRoot);
}

}  // namespace oskora::platform::video::devio
