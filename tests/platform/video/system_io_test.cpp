// The system implementation of the device-I/O seam, on ordinary files.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "oskora/platform/video_devio.h"

using namespace oskora::platform::video;
using namespace oskora::platform::video::devio;

// Runs the object from CreateSystemDeviceIo on ordinary files and a FIFO, so no camera is needed.
// The first test shows that failing calls return the negated errno value. The second shows that
// WaitFrame returns 1 for readable data and 0 for both a wake-up and a timeout.
TEST(SystemDeviceIo, ErrorsComeBackAsNegativeErrno) {
  auto io = CreateSystemDeviceIo("/nonexistent/video4linux");
  // One stale entry goes in, so the empty list shows that a missing folder counts as success and
  // that old contents are cleared.
  std::vector<DeviceInfo> list = {DeviceInfo{}};
  EXPECT_TRUE(ListDevicesOn(*io, &list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(io->Open("/nonexistent/video0"), -ENOENT);
  const int h = io->Open("/dev/null");
  ASSERT_GE(h, 0);
  v4l2_capability cap{};
  EXPECT_EQ(io->Ioctl(h, VIDIOC_QUERYCAP, &cap), -ENOTTY);
  EXPECT_EQ(io->TriggerStill(h), -ENOTTY);
  io->Close(h);
  EXPECT_EQ(io->Ioctl(h, VIDIOC_QUERYCAP, &cap), -EBADF);
  EXPECT_STREQ(io->Scheme(), "v4l2");
}

TEST(SystemDeviceIo, WaitFrameTellsDataFromTheWakeUpAndTheTimeout) {
  auto io = CreateSystemDeviceIo();
  const std::string fifo = std::string(::testing::TempDir()) + "oskora-fifo-" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int h = io->Open(fifo);  // read-write, so opening does not wait for a writer
  ASSERT_GE(h, 0);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(wake, 0);
  EXPECT_EQ(io->WaitFrame(h, wake, 10), 0);  // nothing yet: the timeout
  const uint64_t one = 1;
  ASSERT_EQ(write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_EQ(io->WaitFrame(h, wake, 10000), 0);  // the wake-up wins
  uint64_t v;
  // Reading sets the eventfd counter back to zero. Left set, it would keep the descriptor readable
  // and end the next wait with 0 too.
  ASSERT_EQ(read(wake, &v, sizeof v), static_cast<ssize_t>(sizeof v));
  ASSERT_EQ(write(h, "x", 1), 1);
  EXPECT_EQ(io->WaitFrame(h, wake, 10000), 1);  // readable
  io->Close(h);
  close(wake);
  unlink(fifo.c_str());
}
