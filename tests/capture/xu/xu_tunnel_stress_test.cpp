// Two threads drive the command tunnel of one camera at once; every header must be
// followed by its own data phase.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_2007.h"
#include "xu_ctrl_rv1126_2007.h"

namespace {

namespace virt = oskora::platform::video::virt;

// Each header on 0x18 must be followed by the data phase of the same item before the
// next header: a write (SET 0x19), a read (GET 0x19), an index query (SET then GET 0x19)
// or a read-back (GET 0x18, then an optional GET 0x19).
int CountLogViolations(const std::vector<virt::XuTransfer>& log) {
  int violations = 0;
  int pendingItem = -1;
  bool dataSeen = false;
  for (const auto& t : log) {
    if (t.selector == 0x18 && t.set) {
      if (pendingItem >= 0 && !dataSeen) ++violations;
      pendingItem = t.data[2];
      dataSeen = false;
    } else if (t.selector == 0x19 || (t.selector == 0x18 && !t.set)) {
      if (pendingItem < 0) ++violations;
      if (t.selector == 0x19 && t.set && !t.redacted && pendingItem >= 0 && pendingItem != 0x1F &&
          pendingItem != 0x30 && t.data[2] != pendingItem) {
        ++violations;
      }
      dataSeen = true;
    }
  }
  return violations;
}

TEST(TunnelStress, TwoThreadsNeverPairAHeaderWithTheWrongData) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  virt::Firmware2007 fw(cfg);
  xutest::FakeXuDevice dev(&fw);
  CXuCtrlRV1126_2007 ctrl(cfg.vid, cfg.pid, &dev);
  ASSERT_TRUE(ctrl.IsWork());
  dev.yieldAfterQuery = true;
  fw.ClearTransferLog();

  constexpr int kExchanges = 1000;
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  auto start = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  std::thread a([&] {
    start();
    for (int i = 0; i < kExchanges; ++i) {
      int v = 0;
      bool ok = (i % 2 == 0) ? ctrl.SetPip(i & 2 ? 1 : 0) : ctrl.GetCanvas(&v);
      if (i % 5 == 0) ok = ok && ctrl.GetSensorType(1, &v) && v == 1;
      if (!ok) failures.fetch_add(1);
    }
  });
  std::thread b([&] {
    start();
    for (int i = 0; i < kExchanges; ++i) {
      bool flag = false;
      int x = 0, y = 0, z = 0;
      bool ok;
      switch (i % 4) {
        case 0: ok = ctrl.SetFlip(i & 4, 0); break;
        case 1: ok = ctrl.GetMirror(&flag, 0); break;
        case 2: ok = ctrl.SetAudioMode(1, 0, i & 0x7F) && ctrl.GetAudioMode(&x, &y, &z); break;
        default: ok = ctrl.GetDoaTest(&x); break;
      }
      if (!ok) failures.fetch_add(1);
    }
  });
  a.join();
  b.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(fw.PairingViolations(), 0);
  EXPECT_EQ(fw.FormMismatches(), 0);
  const auto log = fw.TransferLog();
  EXPECT_GE(log.size(), static_cast<size_t>(4 * kExchanges));
  EXPECT_EQ(CountLogViolations(log), 0);
  // Mirror was never set: the flip writes kept it.
  EXPECT_EQ(fw.State().mirror, 0);
}

// The checks above do see an interleaving when there is one.
TEST(TunnelStress, InterleavedExchangesAreDetected) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  virt::Firmware2007 fw(cfg);
  xutest::FakeXuDevice dev(&fw);
  CXuReadWriteKTN t(cfg.vid, cfg.pid, &dev, XU_GUID_2007_A);
  const uint8_t pipHeader[8] = {0xF0, 0x02, 0x0C, 0, 0, 0, 0, 0};
  const uint8_t canvasHeader[8] = {0xF0, 0x02, 0x0E, 0, 0, 0, 0, 0};
  const uint8_t pipData[8] = {0x01, 0x02, 0x0C, 0, 0, 0, 0, 0};
  ASSERT_TRUE(t.Write(0x18, pipHeader, 8));
  ASSERT_TRUE(t.Write(0x18, canvasHeader, 8));  // the other thread's header
  ASSERT_TRUE(t.Write(0x19, pipData, 8));       // pip data lands on the canvas item
  EXPECT_GE(fw.PairingViolations(), 2);
  EXPECT_GE(CountLogViolations(fw.TransferLog()), 2);
}

}  // namespace
