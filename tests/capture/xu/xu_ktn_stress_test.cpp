// Two threads on one KTN object: flip and mirror are read-modify-write on one byte, so
// each operation's read and write must stay together.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_ktn.h"
#include "xu_ctrl_rv1126_ktn.h"

namespace {

namespace virt = oskora::platform::video::virt;

TEST(KtnStress, FlipAndMirrorFromTwoThreadsLoseNoUpdate) {
  const virt::FirmwareKtnConfig cfg = virt::FirmwareKtn::DefaultConfig();
  virt::FirmwareKtn fw(cfg);
  xutest::FakeXuDevice dev(&fw);
  dev.yieldAfterQuery = true;
  CXuCtrlRV1126_KTN ctrl(cfg.vid, cfg.pid, &dev);
  constexpr int kRounds = 400;
  int failures = 0;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) failures += !ctrl.SetFlip(i % 2 == 0, 0);
  });
  int failuresB = 0;
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) failuresB += !ctrl.SetMirror(i % 2 == 0, 1);
  });
  a.join();
  b.join();
  EXPECT_EQ(failures + failuresB, 0);

  // Every write follows its own read and changes only its own bit.
  const auto log = fw.TransferLog();
  ASSERT_EQ(log.size(), 4u * kRounds);
  int flips = 0, mirrors = 0;
  for (size_t i = 0; i < log.size(); i += 2) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(log[i].set);
    ASSERT_TRUE(log[i + 1].set);
    const uint8_t before = log[i].data[0], after = log[i + 1].data[0];
    const bool keepsMirror = (after & 1) == (before & 1);
    const bool keepsFlip = (after & 2) == (before & 2);
    ASSERT_TRUE(keepsMirror || keepsFlip);
    flips += keepsMirror;
    mirrors += keepsFlip && !keepsMirror;
  }
  EXPECT_GE(flips, 1);
  EXPECT_GE(mirrors, 1);
  // The last writes of both threads are off (odd rounds): nothing else is left set.
  EXPECT_EQ(fw.State().orientation, 0);
}

}  // namespace
