/*
 * Runs CXuCtrlRV1126_2007 against a software model of the camera firmware and checks both what
 * goes over the wire and what the model's state becomes. Calls pass from the control object
 * through a fake device into the model, which logs each transfer; the tests compare that log, the
 * outputs and the state. IsWork is the probe that reads the identification text and sets family
 * and level, so tests of gated operations probe first, while the Tunnel operations are also used
 * without a probe. Failures are armed on the model per selector before the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_2007.h"
#include "oskora/platform/sys.h"
#include "oskora/platform/xu_access_code.h"
#include "test_access_code.h"
#include "xu_ctrl_rv1126_2007.h"

namespace {

namespace virt = oskora::platform::video::virt;
using Bytes = std::vector<uint8_t>;

// One expected transfer: selector, direction, and for writes the bytes.
struct Xfer {
  uint8_t selector;
  bool set;
  Bytes data;  // compared for writes only
};

void SetTestAccessCode() { xutest::SetRandomAccessCode(); }

// Holds one chain of model, fake device and control object. Each link keeps a raw pointer to the
// one before it, so the three are built and torn down together.
class Rv2007Test : public testing::Test {
 protected:
  // The access code is set before each test because one test ends with the setting removed. The
  // object made here is not probed yet; its family and level are known only after IsWork.
  void SetUp() override {
    SetTestAccessCode();
    Make(virt::Firmware2007::Rv1126Config());
  }

  void Make(const virt::Firmware2007Config& cfg) {
    // The users go before what they point to: the control object, then the device, and only then
    // is the old model replaced. Making fw first would leave the old device with a dangling
    // pointer. A new model also starts with an empty log and fresh state.
    ctrl.reset();
    dev.reset();
    fw = std::make_unique<virt::Firmware2007>(cfg);
    dev = std::make_unique<xutest::FakeXuDevice>(fw.get());
    ctrl = std::make_unique<CXuCtrlRV1126_2007>(cfg.vid, cfg.pid, dev.get());
  }

  // The class with this identification text and level, probed; the log cleared after.
  void Probed(const std::string& ident, int level, bool expectWork = true) {
    virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
    // The class works out its level from this text, while cfg.level sets what the model answers.
    // The two are given separately so that a test can make them differ.
    cfg.identification = ident;
    cfg.level = level;
    Make(cfg);
    ASSERT_EQ(ctrl->IsWork(), expectWork);
    // Drops the probe's own transfers, so a following ExpectTransfers or Log().empty() sees only
    // the operation under test.
    fw->ClearTransferLog();
  }

  std::vector<virt::XuTransfer> Log() const { return fw->TransferLog(); }

  // Compares the whole log in order, so an extra, missing or swapped transfer fails. It suits
  // successful exchanges only, since each result must be 0.
  void ExpectTransfers(const std::vector<Xfer>& expected) {
    const auto log = Log();
    // Stops on a length mismatch, as the loop indexes expected with positions taken from log.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(log[i].selector, expected[i].selector);
      EXPECT_EQ(log[i].set, expected[i].set);
      if (expected[i].set) {
        EXPECT_EQ(log[i].data, expected[i].data);
      }
      EXPECT_EQ(log[i].result, 0);
    }
  }

  // Tunnel items named by the headers written, in order.
  std::vector<int> ItemsSeen() const {
    std::vector<int> items;
    for (const auto& t : Log()) {
      // A header is written to selector 0x18 with the item number in byte 2, so F0 02 0C gives
      // item 0x0C. Read-backs use the same selector and are left out by the test of t.set.
      if (t.selector == 0x18 && t.set) items.push_back(t.data[2]);
    }
    return items;
  }

  // Members are destroyed in reverse order, so ctrl goes first and fw last. Reordering these three
  // would break that at the end of each test.
  std::unique_ptr<virt::Firmware2007> fw;
  std::unique_ptr<xutest::FakeXuDevice> dev;
  std::unique_ptr<CXuCtrlRV1126_2007> ctrl;
};

// ---- wire bytes ----------------------------------------------------------------------

TEST_F(Rv2007Test, WireBytesOfEachExchangeForm) {
  // The class reaches level 6 from the ending .c, but the model runs at level 7 so that it also
  // takes item 0x30, the factory test.
  Probed("dorvan_rv1126_2.0.0.c", 7);
  // One operation and the exact transfers it must cause. The lambda turns the result into a bool,
  // because some operations return true for success and others return 0.
  struct Case {
    const char* name;
    std::function<bool(CXuCtrlRV1126_2007&)> op;
    std::vector<Xfer> transfers;
  };
  // A header is F0 02, the item, then three bytes that are zero in the plain form. The flagged
  // form fills them with 01 00 10 for a write and 00 01 10 for a read.
  const Bytes hdrPip = {0xF0, 0x02, 0x0C, 0, 0, 0, 0, 0};
  // Single-value writes send the value in byte 0 and repeat header bytes 1 to 5 after it. Audio
  // mode instead packs its two flags into bits 0 and 1 and puts the value next: (1,1,5) becomes 03
  // 05 and (0,1,7) becomes 02 07. On the direct selectors numbers go low byte first: 4000000 is
  // 0x3D0900, sent as 00 09 3D 00, and 1280 by 720 as 00 05 D0 02.
  const std::vector<Case> cases = {
      {"TunnelSetFlipMirror(1,0)", [](auto& c) { return c.TunnelSetFlipMirror(1, 0) == 0; },
       {{0x18, true, {0xF0, 0x02, 0x01, 0x01, 0x00, 0x10, 0, 0}}, {0x19, true, {0x01, 0x02, 0x01, 0x01, 0x00, 0x10, 0, 0}}}},
      {"TunnelGetFlipMirror", [](auto& c) { int m, f; return c.TunnelGetFlipMirror(&m, &f) == 0; },
       {{0x18, true, {0xF0, 0x02, 0x01, 0x00, 0x01, 0x10, 0, 0}}, {0x19, false, {}}}},
      {"TunnelSetPip(1)", [](auto& c) { return c.TunnelSetPip(1); },
       {{0x18, true, hdrPip}, {0x19, true, {0x01, 0x02, 0x0C, 0, 0, 0, 0, 0}}}},
      {"TunnelSetAudioMode(1,1,5)", [](auto& c) { return c.TunnelSetAudioMode(1, 1, 5); },
       {{0x18, true, {0xF0, 0x02, 0x1F, 0, 0, 0, 0, 0}}, {0x19, true, {0x03, 0x05, 0, 0, 0, 0, 0, 0}}}},
      {"TunnelSetAudioMode(2,0,5)", [](auto& c) { return c.TunnelSetAudioMode(2, 0, 5); },
       {{0x18, true, {0xF0, 0x02, 0x1F, 0, 0, 0, 0, 0}}, {0x19, true, {0x00, 0x05, 0, 0, 0, 0, 0, 0}}}},
      {"TunnelSetAudioMode(0,1,7)", [](auto& c) { return c.TunnelSetAudioMode(0, 1, 7); },
       {{0x18, true, {0xF0, 0x02, 0x1F, 0, 0, 0, 0, 0}}, {0x19, true, {0x02, 0x07, 0, 0, 0, 0, 0, 0}}}},
      {"TunnelSetFactoryTest(0..7)",
       [](auto& c) { int v[64] = {1, 1, 1, 1, 1, 1, 1, 1}; return c.TunnelSetFactoryTest(v, 1); },
       {{0x18, true, {0xF0, 0x02, 0x30, 0, 0, 0, 0, 0}}, {0x19, true, {0xFF, 0, 0, 0, 0, 0, 0, 0}}}},
      {"TunnelSetFaceTracking(1) plain", [](auto& c) { return c.TunnelSetFaceTracking(1); },
       {{0x18, true, {0xF0, 0x02, 0x03, 0, 0, 0, 0, 0}}, {0x19, true, {0x01, 0x02, 0x03, 0, 0, 0, 0, 0}}}},
      {"SetFaceTracking(true) flagged", [](auto& c) { return c.SetFaceTracking(true); },
       {{0x18, true, {0xF0, 0x02, 0x03, 0x01, 0x00, 0x10, 0, 0}}, {0x19, true, {0x01, 0x02, 0x03, 0x01, 0x00, 0x10, 0, 0}}}},
      {"GetSoundTracking flagged", [](auto& c) { bool on; return c.GetSoundTracking(&on); },
       {{0x18, true, {0xF0, 0x02, 0x04, 0x00, 0x01, 0x10, 0, 0}}, {0x19, false, {}}}},
      {"SetAutoFocus(2) flagged", [](auto& c) { return c.SetAutoFocus(2); },
       {{0x18, true, {0xF0, 0x02, 0x02, 0x01, 0x00, 0x10, 0, 0}}, {0x19, true, {0x02, 0x02, 0x02, 0x01, 0x00, 0x10, 0, 0}}}},
      {"TunnelGetSensorType(1) index query", [](auto& c) { int t; return c.TunnelGetSensorType(1, &t); },
       {{0x18, true, {0xF0, 0x02, 0x24, 0, 0, 0, 0, 0}}, {0x19, true, {0x01, 0x02, 0x24, 0, 0, 0, 0, 0}}, {0x19, false, {}}}},
      {"TunnelProbeItem13 read-back", [](auto& c) { int p; return c.TunnelProbeItem13(&p); },
       {{0x18, true, {0xF0, 0x02, 0x13, 0, 0, 0, 0, 0}}, {0x18, false, {}}}},
      {"TunnelGetDoaTest read-back then read", [](auto& c) { int v; return c.TunnelGetDoaTest(&v); },
       {{0x18, true, {0xF0, 0x02, 0x13, 0, 0, 0, 0, 0}}, {0x18, false, {}}, {0x19, false, {}}}},
      {"TunnelTriggerItem28", [](auto& c) { return c.TunnelTriggerItem28(); },
       {{0x18, true, {0xF0, 0x02, 0x28, 0, 0, 0, 0, 0}}, {0x19, true, {0x01, 0x02, 0x28, 0, 0, 0, 0, 0}}}},
      {"TunnelSetSensor(257) takes the low byte", [](auto& c) { return c.TunnelSetSensor(257); },
       {{0x18, true, {0xF0, 0x02, 0x09, 0, 0, 0, 0, 0}}, {0x19, true, {0x01, 0x02, 0x09, 0, 0, 0, 0, 0}}}},
      {"SetCodec(4,1)", [](auto& c) { return c.SetCodec(4, 1); }, {{0x0C, true, {0x01, 0x07}}}},
      {"SetCodec(3,1)", [](auto& c) { return c.SetCodec(3, 1); }, {{0x0C, true, {0x01, 0x05}}}},
      {"SetBps(4000000,2)", [](auto& c) { return c.SetBps(4000000, 2); },
       {{0x10, true, {0x02, 0, 0, 0, 0x00, 0x09, 0x3D, 0x00}}}},
      {"SetGop(300,1)", [](auto& c) { return c.SetGop(300, 1); }, {{0x12, true, {0x01, 0x2C, 0x01}}}},
      {"ResetGop(2)", [](auto& c) { return c.ResetGop(2); }, {{0x12, true, {0x02, 0x00, 0x00}}}},
      {"SetFps(25,1)", [](auto& c) { return c.SetFps(25, 1); }, {{0x11, true, {0x01, 25}}}},
      {"StartStream(2)", [](auto& c) { return c.StartStream(2); }, {{0x0F, true, {0x02, 0x01}}}},
      {"StopStream(1)", [](auto& c) { return c.StopStream(1); }, {{0x0F, true, {0x01, 0x00}}}},
      {"SetStreamFormat(H.265 1280x720 15 on 1)", [](auto& c) { return c.SetStreamFormat(4, 1280, 720, 15, 1); },
       {{0x0E, true, {0x01, 0x00, 0x05, 0xD0, 0x02}}, {0x0C, true, {0x01, 0x07}}, {0x11, true, {0x01, 15}}}},
      {"SetEncodeProfile(1,0,2)", [](auto& c) { return c.SetEncodeProfile(1, 0, 2); },
       {{0x0D, true, {0x01, 0x00, 0x02}}, {0x0D, false, {}}}},
      {"SetAddInfo(true)", [](auto& c) { return c.SetAddInfo(true); },
       {{0x15, false, {}}, {0x15, true, {0x01}}, {0x15, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty log but keeps the model's state, so later rows build on
    // earlier ones.
    fw->ClearTransferLog();
    EXPECT_TRUE(c.op(*ctrl));
    ExpectTransfers(c.transfers);
  }
  EXPECT_EQ(fw->PairingViolations(), 0);
  EXPECT_EQ(fw->FormMismatches(), 0);
  // The firmware took the commands.
  const virt::Firmware2007State s = fw->State();
  // These values are what remains after the whole table, so they depend on the row order. Stream 1
  // first gets codec 5 and 25 fps, then SetStreamFormat leaves codec 7 and 15 fps; its gop stays
  // at 300 because ResetGop addressed stream 2.
  EXPECT_EQ(s.streams[2].bps, 4000000u);
  EXPECT_EQ(s.streams[1].codec, 7);
  EXPECT_EQ(s.streams[1].width, 1280);
  EXPECT_EQ(s.streams[1].height, 720);
  EXPECT_EQ(s.streams[1].fps, 15);
  EXPECT_EQ(s.streams[1].gop, 300);
  EXPECT_EQ(s.factoryTest[0], 0xFF);
  // Left by the last audio row, (0,1,7); the rows before it wrote the value 5.
  EXPECT_EQ(s.audioFlagB, 1);
  EXPECT_EQ(s.audioValue, 7);
  EXPECT_EQ(s.item28Triggers, 1);
  EXPECT_TRUE(s.addInfo);
  EXPECT_TRUE(fw->TrailerEnabled());
  EXPECT_TRUE(fw->Extra(2).enabled == false && fw->Extra(1).enabled == false);
}

// Both settings travel in the one data byte of item 0x01, so a setter has to carry over the bit it
// was not asked to change. The different second arguments, 0 and 2, end up in the same shared
// state.
TEST_F(Rv2007Test, FlipAndMirrorKeepEachOther) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  ASSERT_TRUE(ctrl->SetMirror(true, 0));
  ASSERT_TRUE(ctrl->SetFlip(true, 2));
  EXPECT_EQ(fw->State().mirror, 1);
  EXPECT_EQ(fw->State().flip, 1);
  // The last write carried both bits.
  EXPECT_EQ(Log().back().data, (Bytes{0x03, 0x02, 0x01, 0x01, 0x00, 0x10, 0, 0}));
  ASSERT_TRUE(ctrl->SetMirror(false, 0));
  // The start values are the opposite of what is expected, so a getter that returned true without
  // writing its output would fail here.
  bool flip = false, mirror = true;
  ASSERT_TRUE(ctrl->GetFlip(&flip, 0));
  ASSERT_TRUE(ctrl->GetMirror(&mirror, 0));
  EXPECT_TRUE(flip);
  EXPECT_FALSE(mirror);
}

// Sets each feature, reads it back through the matching getter and expects the same number. Level
// 6 is needed because mosaic and item 0x28 are refused below it.
TEST_F(Rv2007Test, FeatureStateRoundTrips) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  struct Case {
    const char* name;
    std::function<bool(int)> set;
    std::function<bool(int*)> get;
    int value;
  };
  // The lambdas in the table capture this reference, so they work on the fixture's current object
  // and must not outlive a call to Make.
  CXuCtrlRV1126_2007& c = *ctrl;
  const Case cases[] = {
      {"pip", [&](int v) { return c.SetPip(v); }, [&](int* v) { return c.GetPip(v); }, 1},
      {"canvas", [&](int v) { return c.SetCanvas(v); }, [&](int* v) { return c.GetCanvas(v); }, 2},
      {"hand gesture", [&](int v) { return c.SetHandGesture(v); }, [&](int* v) { return c.GetHandGesture(v); }, 3},
      {"hide", [&](int v) { return c.SetHideMode(v); }, [&](int* v) { return c.GetHideMode(v); }, 1},
      {"doa", [&](int v) { return c.SetDoaTest(v); }, [&](int* v) { return c.GetDoaTest(v); }, 1},
      {"mosaic", [&](int v) { return c.SetMosaic(v); }, [&](int* v) { return c.GetMosaic(v); }, 2},
      {"sub1 ai", [&](int v) { return c.SetSub1Ai(v); }, [&](int* v) { return c.GetSub1Ai(v); }, 1},
      {"sensor", [&](int v) { return c.SetSensor(v); }, [&](int* v) { return c.GetSensor(v); }, 1},
      {"auto focus", [&](int v) { return c.SetAutoFocus(v); }, [&](int* v) { return c.GetAutoFocus(v); }, 2},
      {"item 1D", [&](int v) { return c.TunnelSetItem1D(v) == 0; }, [&](int* v) { return c.TunnelGetItem1D(v); }, 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // -1 is none of the values in the table, so a getter that leaves v alone cannot pass.
    int v = -1;
    ASSERT_TRUE(k.set(k.value));
    ASSERT_TRUE(k.get(&v));
    EXPECT_EQ(v, k.value);
  }
  bool on = false;
  ASSERT_TRUE(c.SetFaceTracking(true));
  ASSERT_TRUE(c.GetFaceTracking(&on));
  EXPECT_TRUE(on);
  ASSERT_TRUE(c.SetSoundTracking(true));
  ASSERT_TRUE(c.GetSoundTracking(&on));
  EXPECT_TRUE(on);
  int a = -1, b = -1, val = -1;
  // Two different flags and a third number, so outputs returned in the wrong order would show.
  ASSERT_TRUE(c.SetAudioMode(1, 0, 4));
  ASSERT_TRUE(c.GetAudioMode(&a, &b, &val));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(val, 4);
  int count = -1, type = -1, name = -1;
  // The counts, types and names from here on were not set by this test; they come from the model's
  // default configuration. Sensor indexes 1 and 2 give different types, which shows that the index
  // reaches the firmware.
  ASSERT_TRUE(c.GetSensorCount(&count));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(c.GetSensorType(1, &type));
  EXPECT_EQ(type, 1);
  ASSERT_TRUE(c.GetSensorType(2, &type));
  EXPECT_EQ(type, 2);
  ASSERT_TRUE(c.GetAcousticBaffleCount(&count));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(c.GetAcousticBaffleName(1, &name));
  EXPECT_EQ(name, 4);
  EXPECT_TRUE(c.TriggerItem28());
  EXPECT_EQ(fw->PairingViolations(), 0);
}

TEST_F(Rv2007Test, FlagListDecodeAndNoDataReply) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  // Flags are numbered from the low bit of byte 0. The 0x01 in byte 0 is index 0, and the 0x80 in
  // byte 7 is index 7 * 8 + 7 = 63.
  cfg.canvasMask = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
  cfg.audioModeMask = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
  Make(cfg);
  int values[64];
  int count = -1;
  // No probe has run on this object, so the Tunnel form does not depend on the level found by
  // IsWork.
  ASSERT_TRUE(ctrl->TunnelGetCanvasMask(values, &count));
  EXPECT_EQ(count, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(values[i], (i == 0 || i == 63) ? 1 : 0) << i;
  ASSERT_TRUE(ctrl->TunnelGetAudioModeMask(values, &count));
  // The same eight bytes gave a count of 64 for the canvas list, so the two lists do not count
  // alike, and a caller cannot assume 64.
  EXPECT_EQ(count, 2);

  // The no-data reply: item 0x1E keeps the outputs, item 0x0D decodes it as a list.
  cfg.noDataItems = {0x0D, 0x1E, 0x1F, 0x2B, 0x2C, 0x2E, 0x2F, 0x30, 0x2A};
  Make(cfg);
  // 7 and 99 cannot come out of a decode, so finding them afterwards proves that the outputs were
  // not written. The call still returns true, which means a caller must set its outputs beforehand
  // to notice this case.
  std::fill(values, values + 64, 7);
  count = 99;
  ASSERT_TRUE(ctrl->TunnelGetAudioModeMask(values, &count));
  EXPECT_EQ(count, 99);
  for (int v : values) ASSERT_EQ(v, 7);
  int a = 5, b = 5, v = 5;
  ASSERT_TRUE(ctrl->TunnelGetAudioMode(&a, &b, &v));
  // All three outputs keep their 5, hence 15.
  EXPECT_EQ(a + b + v, 15);
  ASSERT_TRUE(ctrl->TunnelGetAcousticBaffleCount(&v));
  ASSERT_TRUE(ctrl->TunnelGetAcousticBaffleName(0, &v));
  ASSERT_TRUE(ctrl->TunnelGetSub1Ai(&v));
  // One check covers the three calls above it, as each was given the same v.
  EXPECT_EQ(v, 5);
  ASSERT_TRUE(ctrl->TunnelGetFactoryTest(values, &count));
  ASSERT_TRUE(ctrl->TunnelGetFeatureDisableFlags(values, &count));
  EXPECT_EQ(count, 99);

  ASSERT_TRUE(ctrl->TunnelGetCanvasMask(values, &count));
  EXPECT_EQ(count, 64);
  // For item 0x0D the same reply is decoded like real flags. Its first byte 0x55 is 01010101 in
  // binary, so indexes 0, 2, 4 and 6 are 1; the second, 0x66, sets 9, 10, 13 and 14.
  const uint8_t noData[8] = {0x55, 0x66, 0xAA, 0xBB, 0x55, 0x66, 0xAA, 0xBB};
  for (int i = 0; i < 64; ++i) ASSERT_EQ(values[i], (noData[i / 8] >> (i % 8)) & 1) << i;
}

TEST_F(Rv2007Test, DecodesOfRawItems) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  // The year is stored high byte first in bytes 4 and 5: 07 EA is 2026. Month 3 and day 20 follow,
  // and the 2 after the date comes from byte 1, giving 2026.3.20.2.0.
  cfg.rawItems[0x1A] = {0, 2, 0, 0, 0x07, 0xEA, 3, 20};
  // This item is low byte first, the other way round from the year above, so 34 12 reads as
  // 0x1234.
  cfg.rawItems[0x1C] = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
  cfg.rawItems[0x18] = {1, 2, 3, 4, 5, 6, 7, 8};
  Make(cfg);
  char text[64];
  std::memset(text, 'x', sizeof text);
  int len = 0;
  ASSERT_TRUE(ctrl->TunnelGetVersionText(text, &len));
  EXPECT_EQ(len, 64);
  EXPECT_STREQ(text, "2026.3.20.2.0");
  // The text has 13 characters and its terminator sits at index 13. The rest of the 64 bytes must
  // be zero too, not left as x.
  for (int i = 14; i < 64; ++i) ASSERT_EQ(text[i], 0);
  int v = 0;
  ASSERT_TRUE(ctrl->TunnelGetItem1C(&v));
  EXPECT_EQ(v, 0x1234);
  unsigned char raw[8] = {};
  ASSERT_TRUE(ctrl->TunnelReadItem18(raw, &len));
  EXPECT_EQ(len, 8);
  EXPECT_EQ(Bytes(raw, raw + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- failures ----------------------------------------------------------------------

TEST_F(Rv2007Test, FailedHeaderWriteMakesNoDataTransfer) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  // One row for each way of using the tunnel, so that every exchange form is shown to stop. Rows
  // without an output ignore the second argument.
  struct Case {
    const char* name;
    std::function<bool(CXuCtrlRV1126_2007&, int*)> op;
  };
  const Case cases[] = {
      {"write", [](auto& c, int*) { return c.TunnelSetPip(1); }},
      {"read", [](auto& c, int* out) { return c.TunnelGetPip(out); }},
      {"flag list", [](auto& c, int* out) { int count = 77; return c.TunnelGetCanvasMask(out, &count); }},
      {"index query", [](auto& c, int* out) { return c.TunnelGetSensorType(0, out); }},
      {"read-back", [](auto& c, int* out) { return c.TunnelProbeItem13(out); }},
      {"read-back then read", [](auto& c, int* out) { return c.TunnelGetDoaTest(out); }},
      {"access code", [](auto& c, int*) { return c.TunnelSendAccessCode(); }},
      {"flip (compound)", [](auto& c, int*) { return c.SetFlip(true, 0); }},
      {"int result", [](auto& c, int* out) { int f; return c.TunnelGetFlipMirror(out, &f) == 0; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fw->ClearTransferLog();
    // Arms one failure, for the next transfer on 0x18 only. Setting it inside the loop gives each
    // row its own.
    fw->FailNext(0x18, 1);
    int out[64];
    std::fill(out, out + 64, 42);
    EXPECT_FALSE(k.op(*ctrl, out));
    for (int v : out) ASSERT_EQ(v, 42);
    const auto log = Log();
    // The failed header is logged as well, so one entry means that nothing followed it. For the
    // flip row it also means that the write was not tried after the failed read.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].selector, 0x18);
    EXPECT_NE(log[0].result, 0);
  }
  // A failed data read writes no output either.
  fw->FailNext(0x19, 1);
  int v = 42;
  EXPECT_FALSE(ctrl->TunnelGetPip(&v));
  EXPECT_EQ(v, 42);
  fw->FailNext(0x19, 1);
  // This setter returns 0 for success, so not zero is the failure. The model's value must stay at
  // its initial 0, not become 3.
  EXPECT_NE(ctrl->TunnelSetItem1D(3), 0);
  EXPECT_EQ(fw->State().item1D, 0);
}

TEST_F(Rv2007Test, DirectSelectorFailuresAndShortBuffers) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  char buf[100];
  std::memset(buf, 'x', sizeof buf);
  // Too short for what the operation writes: refused before any transfer.
  EXPECT_FALSE(ctrl->GetFWVersion(buf, 21));
  EXPECT_FALSE(ctrl->GetDataBlock(buf, 31));
  EXPECT_FALSE(ctrl->SetDataBlock(buf, 31));
  EXPECT_TRUE(Log().empty());
  for (char ch : buf) ASSERT_EQ(ch, 'x');

  // SetAddInfo reads, writes and reads again on selector 0x15, so the armed failure hits its first
  // read and the write is never sent.
  fw->FailNext(0x15, 1);
  EXPECT_FALSE(ctrl->SetAddInfo(true));
  EXPECT_EQ(Log().size(), 1u) << "stops at the first failed transfer";
  fw->FailNext(0x0D, 1);
  EXPECT_FALSE(ctrl->SetEncodeProfile(0, 0, 2));
  fw->FailNext(0x0E, 1);
  // Clearing the log does not cancel the failure armed just before it. SetStreamFormat would send
  // three writes, to 0x0E, 0x0C and 0x11; losing the first must prevent the other two.
  fw->ClearTransferLog();
  EXPECT_FALSE(ctrl->SetStreamFormat(3, 640, 480, 30, 1));
  EXPECT_EQ(Log().size(), 1u);
  fw->FailNext(0x0A, 1);
  EXPECT_FALSE(ctrl->GetVersion(buf, 32));
  for (char ch : buf) ASSERT_EQ(ch, 'x');
}

TEST_F(Rv2007Test, VersionTexts) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  char buf[100];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(ctrl->GetFWVersion(buf, 100));
  EXPECT_STREQ(buf, "2026.3.20.2.0.12");
  // The text is 16 characters long, so the zeros start at index 16 and run to 21. The given length
  // of 100 does not widen the area written, as the x at 22 shows.
  for (int i = 16; i < 22; ++i) EXPECT_EQ(buf[i], '\0') << "a fixed 22 bytes, zero after the text: " << i;
  EXPECT_EQ(buf[22], 'x');

  virt::Firmware2007Config cfg = fw->Config();
  cfg.fwVersion.fill(0xFF);  // "65535.255.255.255.255.255": 25 characters
  fw->SetConfig(cfg);
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(ctrl->GetFWVersion(buf, 22));
  // 21 characters plus the terminator fill the 22 bytes exactly, so the last .255 is cut off
  // instead of overflowing the buffer.
  EXPECT_EQ(std::string(buf), "65535.255.255.255.255");
  EXPECT_EQ(buf[22], 'x');

  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(ctrl->GetVersion(buf, 6));
  // GetVersion copies just the bytes asked for and adds no terminator, so the string has to be
  // built with an explicit length.
  EXPECT_EQ(std::string(buf, 6), "dorvan");
  EXPECT_EQ(buf[6], 'x');
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(ctrl->GetVersion(buf, 100));
  EXPECT_EQ(buf[32], 'x') << "at most the 32 bytes read";
  ASSERT_TRUE(ctrl->GetInfoBlock(buf, 100));
  EXPECT_EQ(buf[32], 'x');
}

// After Release, operations return false without touching their outputs or the device. Releasing
// twice is allowed.
TEST_F(Rv2007Test, ReleasedObjectMakesNoTransfer) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  ctrl->Release();
  ctrl->Release();
  int v = 3;
  char buf[32];
  EXPECT_FALSE(ctrl->SetPip(1));
  EXPECT_FALSE(ctrl->GetPip(&v));
  EXPECT_FALSE(ctrl->GetVersion(buf, 32));
  EXPECT_FALSE(ctrl->SetFlip(true, 0));
  EXPECT_FALSE(ctrl->IsWork());
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Rv2007Test, AutoFocusMode) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  int mode = 9;
  ASSERT_TRUE(ctrl->SetAutoFocus(0));
  ASSERT_TRUE(ctrl->GetAutoFocusMode(&mode));
  // With auto focus 0 the call succeeds but leaves the output alone, so the 9 set above survives.
  // A caller cannot tell this from the return value.
  EXPECT_EQ(mode, 9);
  ASSERT_TRUE(ctrl->SetAutoFocus(3));
  ASSERT_TRUE(ctrl->GetAutoFocusMode(&mode));
  // The mode is not the stored number itself: 3 is reported as 4.
  EXPECT_EQ(mode, 4);
}

// ---- probe -------------------------------------------------------------------------

TEST_F(Rv2007Test, ProbeTable) {
  // fwLevel is what the model is built for; family, level and work are what the class must derive
  // from the text alone.
  struct Case {
    std::string ident;
    int fwLevel;
    int family;
    int level;
    bool work;
    std::vector<int> items;  // tunnel items of the probe, in order
  };
  // Levels 1 to 3 send no tunnel items during the probe. From level 4 on each level keeps the list
  // of the one below and appends to it, so these lists are built on one another.
  const std::vector<int> level4 = {0x09, 0x14, 0x0B, 0x13, 0x0F, 0x21};
  auto cat = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<int> level5 = cat(level4, {0x0D});
  // Two baffles, each asked by name.
  const std::vector<int> level6 = cat(level5, {0x2B, 0x2C, 0x2C, 0x1E, 0x22, 0x26, 0x29, 0x2E});
  const std::vector<int> level7 = cat(level6, {0x2F});
  // The character that ends the version gives the level: 7 is level 1, 8 is 2, 9 is 3, then a to d
  // are 4 to 7. Without a known family or a known ending the level is 0, IsWork fails and no
  // tunnel item is sent. A bare rv3576 does not change the family; it needs the dorvan_ in front.
  const Case cases[] = {
      {"dorvan_rv1126_2.0.0.b", 5, 1, 5, true, level5},
      {"dorvan_rv1126_2.0.0.7", 1, 1, 1, true, {}},
      {"dorvan_rv1126_2.0.0.8", 2, 1, 2, true, {}},
      {"dorvan_rv1126_2.0.0.9", 3, 1, 3, true, {}},
      {"dorvan_rv1126_2.0.0.a", 4, 1, 4, true, level4},
      {"dorvan_rv1126_2.0.0.c", 6, 1, 6, true, level6},
      {"dorvan_rv3576_2.0.0.b", 5, 2, 5, true, level5},
      {"dorvan_rv3576_2.0.0.c", 6, 2, 6, true, level6},
      {"dorvan_hi3519_2.0.0.c", 6, 3, 6, true, level6},
      {"dorvan_hi3519_2.0.0.d", 7, 3, 7, true, level7},
      {"dorvan_rv1126_2.0.0.6", 6, 1, 0, false, {}},
      {"dorvan_rv3576", 6, 2, 0, false, {}},
      {"tamo_rv1126_2.0.0.c", 6, 0, 0, false, {}},
      {"", 6, 0, 0, false, {}},
      // A later match overrides an earlier one.
      {"dorvan_rv1126_2.0.0.c+rv3576", 6, 1, 6, true, level6},
      {"dorvan_rv1126 dorvan_hi3519", 6, 3, 0, false, {}},
      {"dorvan_rv1126_2.0.0.7/.b", 5, 1, 1, true, {}},
      // The text fills all 32 bytes with no terminator.
      {"0123456789-dorvan_rv1126_2.0.0.8", 2, 1, 2, true, {}},
      // Beyond the 32 bytes nothing is searched.
      {"0123456789012345678901234567890123-dorvan_rv1126_2.0.0.8", 6, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
    cfg.identification = c.ident;
    cfg.level = c.fwLevel;
    // A new chain for each row, so no family, level or log entry carries over from the row before.
    Make(cfg);
    EXPECT_EQ(ctrl->IsWork(), c.work);
    EXPECT_EQ(ctrl->FirmwareFamily(), c.family);
    EXPECT_EQ(ctrl->ProtocolLevel(), c.level);
    EXPECT_EQ(ItemsSeen(), c.items);
    // Before the tunnel: the numeric version, then the identification text.
    const auto log = Log();
    // The two index accesses below need at least two entries, and even a text that matches nothing
    // must produce them.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].selector, 0x0B);
    EXPECT_EQ(log[1].selector, 0x0A);
    EXPECT_EQ(fw->PairingViolations(), 0);
  }
}

// Uses level 4, the lowest whose probe includes item 0x21.
TEST_F(Rv2007Test, ProbeSendsTheAccessCodeRedacted) {
  Probed("dorvan_rv1126_2.0.0.a", 4);
  EXPECT_TRUE(fw->State().accessCodeAccepted);
  EXPECT_EQ(fw->State().accessCodeWrites, 1);
  // Probe again: logged, but never in the clear.
  ASSERT_TRUE(ctrl->IsWork());
  bool sawCode = false;
  for (const auto& t : Log()) {
    if (t.selector == 0x19 && t.set && t.redacted) {
      sawCode = true;
      // The entry keeps its length of 8, but its bytes are replaced with zeros.
      EXPECT_EQ(t.data, Bytes(8, 0));
    }
  }
  EXPECT_TRUE(sawCode);
  EXPECT_EQ(fw->State().accessCodeWrites, 2);
  EXPECT_TRUE(ctrl->TunnelSendAccessCode2());
  EXPECT_EQ(fw->State().accessCode2Writes, 1);

  // A block that is not the configured code is refused by the firmware.
  uint8_t wrong[8];
  ASSERT_TRUE(oskora::platform::xu::LoadXuAccessCode(wrong));
  // Flipping one bit guarantees a block that differs from the configured code, whatever that code
  // is.
  wrong[0] ^= 0x01;
  // Writes the header and data by hand on the same device, because the class itself has no way to
  // send a different block.
  CXuReadWriteKTN raw(0, 0, dev.get(), XU_GUID_2007_A);
  const uint8_t header[8] = {0xF0, 0x02, 0x21, 0, 0, 0, 0, 0};
  ASSERT_TRUE(raw.Write(0x18, header, 8));
  // The transfer itself succeeds. The refusal shows only in the model's state and in what item
  // 0x21 reads back.
  ASSERT_TRUE(raw.Write(0x19, wrong, 8));
  // The block is the real code but for one bit, so it is erased as the code would be.
  oskora::platform::xu::WipeBytes(wrong, 8);
  EXPECT_FALSE(fw->State().accessCodeAccepted);
  int accepted = -1;
  ASSERT_TRUE(ctrl->TunnelGetItem21(&accepted));
  EXPECT_EQ(accepted, 0);
}

TEST_F(Rv2007Test, AccessCodeSettingForms) {
  uint8_t code[8];
  // Wrong lengths, a control character and bytes outside ASCII. The last has exactly eight bytes,
  // so length alone is not enough to pass. Its literal is split because a hex escape swallows all
  // hex digits after it and would take in the 123.
  const char* invalid[] = {"short", "toolongcode", "tab\there!", "caf\xc3\xa9""123"};
  for (const char* v : invalid) {
    setenv("OSKORA_XU_ACCESS_CODE", v, 1);
    EXPECT_FALSE(oskora::platform::xu::LoadXuAccessCode(code));
    // The buffer is not initialised here, so the zeros must come from the loader, which clears it
    // on failure.
    for (uint8_t b : code) EXPECT_EQ(b, 0);
  }
  // Eight printable characters, including a space and punctuation, are accepted and copied
  // unchanged.
  setenv("OSKORA_XU_ACCESS_CODE", "a b~c!d?", 1);
  EXPECT_TRUE(oskora::platform::xu::LoadXuAccessCode(code));
  EXPECT_EQ(0, std::memcmp(code, "a b~c!d?", 8));
  oskora::platform::xu::WipeBytes(code, 8);

  // Unset (and no build value): the probe skips the transfer.
  unsetenv("OSKORA_XU_ACCESS_CODE");
  // A value built into the program would still be found with the variable gone, and then the rest
  // of the test cannot run.
  if (oskora::platform::xu::LoadXuAccessCode(code)) GTEST_SKIP() << "a build value is configured";
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  cfg.identification = "dorvan_rv1126_2.0.0.a";
  cfg.level = 4;
  Make(cfg);
  std::string trace;
  // The sink takes a plain function and a context pointer, so the lambda captures nothing and
  // reaches trace through ctx.
  oskora::platform::sys::SetDebugTraceSink(
      [](void* ctx, const char* text) { *static_cast<std::string*>(ctx) += text; }, &trace);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ctrl->IsWork());
  ASSERT_TRUE(ctrl->IsWork());
  const std::string printed =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // Removes the sink before trace, a local variable, goes out of scope.
  oskora::platform::sys::SetDebugTraceSink(nullptr, nullptr);
  const std::vector<int> items = ItemsSeen();
  // The probe still succeeds without a code; it just leaves item 0x21 out of its sequence.
  EXPECT_EQ(std::count(items.begin(), items.end(), 0x21), 0);
  EXPECT_EQ(fw->State().accessCodeWrites, 0);
  EXPECT_FALSE(ctrl->TunnelSendAccessCode2());
  // The skipped transfer goes to the debug trace only.
  EXPECT_EQ(printed, "");
  EXPECT_NE(trace.find("extension-unit access code not configured; not sent\n"), std::string::npos);
}

TEST_F(Rv2007Test, SecondProbeStartsFromReset) {
  Probed("dorvan_rv1126_2.0.0.c", 6);
  EXPECT_TRUE(ctrl->IsSupportCanvas());
  EXPECT_TRUE(ctrl->IsSupportMosaic());
  EXPECT_TRUE(ctrl->IsSupportSensor());
  EXPECT_TRUE(ctrl->IsSupportPip());
  // Changes the configuration of the running model instead of calling Make, so the same control
  // object is probed twice and could show leftovers of the first probe.
  virt::Firmware2007Config cfg = fw->Config();
  cfg.identification = "dorvan_rv1126_2.0.0.a";
  cfg.level = 4;
  cfg.handGestureMask = {};
  // Two sensors made IsSupportSensor true; with one it is false, although level 4 does read the
  // count.
  cfg.sensorCount = 1;
  cfg.pipSupported = false;
  fw->SetConfig(cfg);
  ASSERT_TRUE(ctrl->IsWork());
  EXPECT_EQ(ctrl->ProtocolLevel(), 4);
  EXPECT_FALSE(ctrl->IsSupportCanvas());
  EXPECT_FALSE(ctrl->IsSupportMosaic());
  EXPECT_FALSE(ctrl->IsSupportSensor());
  EXPECT_FALSE(ctrl->IsSupportPip());
  // Level 4 allows hand gestures, so this false comes from the empty mask. Hide mode stays
  // available, which shows that the second probe did run to its end.
  EXPECT_FALSE(ctrl->IsSupportHandGesture());
  EXPECT_TRUE(ctrl->IsSupportHideMode());
  int values[64], count = -1;
  // The refused call still sets count to 0, replacing the -1.
  EXPECT_FALSE(ctrl->GetCanvasMask(values, &count));
  EXPECT_EQ(count, 0);
  // A failed identification read leaves nothing of the old probe.
  fw->FailNext(0x0A, 1);
  EXPECT_FALSE(ctrl->IsWork());
  // Family, feature support and the add-info size are reset even though the probe stops early, so
  // a caller does not see the level 4 results again.
  EXPECT_EQ(ctrl->FirmwareFamily(), 0);
  EXPECT_FALSE(ctrl->IsSupportHideMode());
  EXPECT_EQ(ctrl->GetAddInfoSize(), 0);
}

// ---- gating --------------------------------------------------------------------------

TEST_F(Rv2007Test, GatingMatrix) {
  struct Fw {
    const char* ident;
    int family;
    int level;
  };
  const Fw firmwares[] = {
      {"dorvan_rv1126_2.0.0.7", 1, 1}, {"dorvan_rv1126_2.0.0.8", 1, 2}, {"dorvan_rv1126_2.0.0.9", 1, 3},
      {"dorvan_rv1126_2.0.0.a", 1, 4}, {"dorvan_rv1126_2.0.0.b", 1, 5}, {"dorvan_rv1126_2.0.0.c", 1, 6},
      {"dorvan_rv3576_2.0.0.b", 2, 5}, {"dorvan_rv3576_2.0.0.c", 2, 6}, {"dorvan_hi3519_2.0.0.c", 3, 6},
      {"dorvan_hi3519_2.0.0.d", 3, 7},
  };
  struct Feature {
    const char* name;
    std::function<bool(CXuCtrlRV1126_2007&)> query;
    // States the expected answer as a rule over family and level, so one row covers all ten
    // firmware texts.
    std::function<bool(int family, int level)> expect;
  };
  // Builds a test for membership in a set of families. The list is copied into a vector because
  // the array behind an initializer_list does not outlive the call.
  auto fam = [](std::initializer_list<int> fs) {
    return [v = std::vector<int>(fs)](int f) { return std::find(v.begin(), v.end(), f) != v.end(); };
  };
  const auto f12 = fam({1, 2}), f1 = fam({1}), f123 = fam({1, 2, 3});
  // Rows that depend on family only ignore the level argument, and the other way round. The [=]
  // copies the family tests into each row's function.
  const std::vector<Feature> features = {
      {"AddInfo", [](auto& c) { return c.IsSupportAddInfo(); }, [=](int f, int) { return f12(f); }},
      {"AddInfoSize 28", [](auto& c) { return c.GetAddInfoSize() == 28; }, [=](int f, int) { return f12(f); }},
      {"Bps", [](auto& c) { return c.IsSupportBps(); }, [=](int f, int) { return f12(f); }},
      {"Gop", [](auto& c) { return c.IsSupportGop(); }, [=](int f, int) { return f12(f); }},
      {"Fps", [](auto& c) { return c.IsSupportFps(); }, [=](int f, int) { return f12(f); }},
      {"ResetGop", [](auto& c) { return c.IsSupportResetGop(); }, [=](int f, int) { return f12(f); }},
      {"Flip", [](auto& c) { return c.IsSupportFlip(0); }, [=](int f, int) { return f1(f); }},
      {"Mirror", [](auto& c) { return c.IsSupportMirror(1); }, [=](int f, int) { return f1(f); }},
      {"GetDataBlock", [](auto& c) { return c.IsSupportGetDataBlock(); }, [=](int f, int) { return f12(f); }},
      {"Reserved44", [](auto& c) { return c.IsSupportReserved44(); }, [=](int f, int) { return f12(f); }},
      {"SetDataBlock", [](auto& c) { return c.IsSupportSetDataBlock(); }, [=](int f, int) { return f1(f); }},
      {"AutoFocus", [](auto& c) { return c.IsSupportAutoFocus(); }, [=](int f, int) { return f1(f); }},
      {"FwVersion", [](auto& c) { return c.IsSupportFwVersion(); }, [=](int f, int) { return f123(f); }},
      {"InfoBlock", [](auto& c) { return c.IsSupportInfoBlock(); }, [](int, int) { return true; }},
      {"FaceTracking", [](auto& c) { return c.IsSupportFaceTracking(); }, [=](int f, int) { return f123(f); }},
      {"SoundTracking", [](auto& c) { return c.IsSupportSoundTracking(); }, [=](int f, int) { return f123(f); }},
      // The sensor count is read from level 4 on.
      {"Sensor", [](auto& c) { return c.IsSupportSensor(); }, [](int, int l) { return l >= 4; }},
      {"Canvas", [](auto& c) { return c.IsSupportCanvas(); }, [=](int f, int l) { return f12(f) && l >= 5; }},
      {"HandGesture", [](auto& c) { return c.IsSupportHandGesture(); }, [=](int f, int l) { return f12(f) && l >= 4; }},
      {"Sub1Ai", [](auto& c) { return c.IsSupportSub1Ai(); }, [=](int f, int l) { return f1(f) && l >= 6; }},
      {"Mosaic", [](auto& c) { return c.IsSupportMosaic(); }, [=](int f, int l) { return f1(f) && l >= 6; }},
      {"AudioMode", [](auto& c) { return c.IsSupportAudioMode(); }, [](int, int l) { return l >= 6; }},
      {"HideMode", [](auto& c) { return c.IsSupportHideMode(); }, [](int, int l) { return l >= 4; }},
      {"Pip", [](auto& c) { return c.IsSupportPip(); }, [](int, int l) { return l >= 4; }},
      {"DoaTest", [](auto& c) { return c.IsSupportDoaTest(); }, [](int, int l) { return l >= 4; }},
      {"FactoryTest", [](auto& c) { return c.IsSupportFactoryTest(); }, [](int, int l) { return l >= 7; }},
      {"StreamCount 3", [](auto& c) { return c.GetStreamCount() == 3; }, [=](int f, int) { return f12(f); }},
      // Level-gated operations: no transfer at all below their level.
      {"GetCanvas", [](auto& c) { int v; return c.GetCanvas(&v); }, [](int, int l) { return l >= 5; }},
      {"SetHandGesture", [](auto& c) { return c.SetHandGesture(1); }, [](int, int l) { return l >= 4; }},
      {"GetSensorType", [](auto& c) { int v; return c.GetSensorType(0, &v); }, [](int, int l) { return l >= 4; }},
      {"TriggerItem28", [](auto& c) { return c.TriggerItem28(); }, [](int, int l) { return l >= 6; }},
      {"SetMosaic", [](auto& c) { return c.SetMosaic(1); }, [](int, int l) { return l >= 6; }},
      {"GetAudioModeMask", [](auto& c) { int v[64], n; return c.GetAudioModeMask(v, &n); }, [](int, int l) { return l >= 6; }},
      {"GetFactoryTest", [](auto& c) { int v[64], n; return c.GetFactoryTest(v, &n); }, [](int, int l) { return l >= 7; }},
      {"SetPip", [](auto& c) { return c.SetPip(1); }, [](int, int l) { return l >= 4; }},
  };
  for (const Fw& f : firmwares) {
    // All ten use the identifiers and unit of the first family, so the family found can only come
    // from the text.
    virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
    cfg.identification = f.ident;
    cfg.level = 7;  // the firmware answers everything; the class gates
    // With a flag present in the factory-test mask, that feature's answer turns on the level
    // alone.
    cfg.factoryTestMask = {0x01};
    Make(cfg);
    ASSERT_TRUE(ctrl->IsWork());
    for (const Feature& feat : features) {
      SCOPED_TRACE(std::string(f.ident) + " " + feat.name);
      fw->ClearTransferLog();
      const bool want = feat.expect(f.family, f.level);
      EXPECT_EQ(feat.query(*ctrl), want);
      // A refusal must be decided inside the class, without asking the device. For allowed rows
      // the log is not checked, since some are answered from memory and some are live calls.
      if (!want) {
        EXPECT_TRUE(Log().empty());
      }
    }
  }
}

TEST_F(Rv2007Test, FeatureDisableFlagsGateTracking) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  // Bit 0 switches off face tracking and bit 1 sound tracking, each without affecting the other.
  cfg.featureDisableFlags = {0x01};
  Make(cfg);
  ASSERT_TRUE(ctrl->IsWork());
  EXPECT_FALSE(ctrl->IsSupportFaceTracking());
  EXPECT_TRUE(ctrl->IsSupportSoundTracking());
  cfg.featureDisableFlags = {0x02};
  fw->SetConfig(cfg);
  // Probes again after the change, so the answers below belong to the new configuration.
  ASSERT_TRUE(ctrl->IsWork());
  EXPECT_TRUE(ctrl->IsSupportFaceTracking());
  EXPECT_FALSE(ctrl->IsSupportSoundTracking());
  // Family 3 ignores the flags.
  cfg.identification = "dorvan_hi3519_2.0.0.c";
  cfg.featureDisableFlags = {0x03};
  fw->SetConfig(cfg);
  ASSERT_TRUE(ctrl->IsWork());
  EXPECT_TRUE(ctrl->IsSupportFaceTracking());
  EXPECT_TRUE(ctrl->IsSupportSoundTracking());
}

TEST_F(Rv2007Test, CachedMaskGettersMakeNoTransfer) {
  virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
  // In flag numbers 0x05 is 0 and 2, 0x02 is 1 and 0x80 is 7. The two bytes 01 01 are 0 and 8,
  // which shows that the second byte continues the numbering.
  cfg.canvasMask = {0x05};
  cfg.handGestureMask = {0x02};
  cfg.mosaicMask = {0x80};
  cfg.sub1AiMask = {0x01, 0x01};
  Make(cfg);
  ASSERT_TRUE(ctrl->IsWork());
  // From here to the empty-log check nothing may reach the device: the probe has stored these
  // lists and answers.
  fw->ClearTransferLog();
  struct Case {
    const char* name;
    std::function<bool(int*, int*)> get;
    std::vector<int> set;
  };
  CXuCtrlRV1126_2007& c = *ctrl;
  const Case cases[] = {
      {"canvas", [&](int* v, int* n) { return c.GetCanvasMask(v, n); }, {0, 2}},
      {"hand gesture", [&](int* v, int* n) { return c.GetHandGestureMask(v, n); }, {1}},
      {"mosaic", [&](int* v, int* n) { return c.GetMosaicMask(v, n); }, {7}},
      {"sub1 ai", [&](int* v, int* n) { return c.GetSub1AiMask(v, n); }, {0, 8}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int values[64];
    // -1 is neither on nor off, so an entry left unwritten fails the comparison below.
    std::fill(values, values + 64, -1);
    int count = -1;
    ASSERT_TRUE(k.get(values, &count));
    EXPECT_EQ(count, 64);
    for (int i = 0; i < 64; ++i) {
      const bool on = std::find(k.set.begin(), k.set.end(), i) != k.set.end();
      ASSERT_EQ(values[i], on ? 1 : 0) << i;
    }
  }
  EXPECT_TRUE(c.IsSupportCanvas() && c.IsSupportHandGesture() && c.IsSupportMosaic() && c.IsSupportSub1Ai());
  EXPECT_TRUE(c.IsSupportHideMode() && c.IsSupportPip() && c.IsSupportDoaTest() && c.IsSupportAudioMode());
  EXPECT_EQ(c.GetAddInfoSize(), 28);
  EXPECT_EQ(c.GetCameraType(), 4);
  EXPECT_EQ(c.GetStreamMode(), 3);
  EXPECT_TRUE(Log().empty());
  // The live lists are read again on every call.
  int values[64], count = 0;
  ASSERT_TRUE(c.GetAudioModeMask(values, &count));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(Log().empty());
}

// The class picks its extension unit from the vendor and product ids, not from what the device
// offers. The test pairs ids and units that match, then a pair that does not, then the third unit.
TEST_F(Rv2007Test, UnitFollowsTheVidPidGroup) {
  // The default personalities sit in group A and group B.
  virt::Firmware2007Config a = virt::Firmware2007::Rv1126Config();
  virt::Firmware2007Config b = virt::Firmware2007::Hi3519Config();
  EXPECT_TRUE(IsCameraType4GroupA(a.vid, a.pid));
  EXPECT_TRUE(IsCameraType4GroupB(b.vid, b.pid));
  Make(b);
  EXPECT_TRUE(ctrl->IsWork());
  EXPECT_EQ(ctrl->FirmwareFamily(), 3);
  EXPECT_EQ(ctrl->GetStreamCount(), 1);
  EXPECT_FALSE(ctrl->IsSupportAddInfo());
  EXPECT_TRUE(ctrl->IsSupportFactoryTest());
  // A group-A camera whose firmware answers on unit B finds nothing.
  b.vid = a.vid;
  b.pid = a.pid;
  Make(b);
  // The failed lookup is reported on standard output, which is captured so that the message can be
  // checked.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ctrl->IsWork());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("GetNodeId failed\n"), std::string::npos);
  // A main-list camera uses the third unit.
  virt::Firmware2007Config k = a;
  // Moves the model to the third unit; ids that make the class look there are picked from the
  // table below.
  k.unitGuid = XU_GUID_KTN;
  // The included table passes one of these names as the first argument of each row. They exist so
  // that the row can be compared with TYPE4.
  enum { TYPE1, TYPE7, TYPE2, TYPE8, TYPE5, TYPE3, TYPE4, TYPE4A, TYPE4B, TYPE6 };
// Turns each table row into an if statement, so the include below runs as a search. The first
// TYPE4 row with another vendor id replaces both ids, and the changed k.vid then stops later rows
// from matching. The comma keeps both assignments under the one if.
#define OSKORA_XU_ID(table, v, p) \
  if (table == TYPE4 && k.vid == a.vid) k.vid = static_cast<uint16_t>(v), k.pid = static_cast<uint16_t>(p);
// The model rows of the same table are not needed here and expand to nothing.
#define OSKORA_XU_MODEL(v, p, n)
#include "oskora/platform/camera_ids.inc"
#undef OSKORA_XU_ID
#undef OSKORA_XU_MODEL
  // Confirms that the ids picked belong to camera type 4 before the probe relies on them.
  ASSERT_EQ(GetCameraType(k.vid, k.pid), 4);
  Make(k);
  EXPECT_TRUE(ctrl->IsWork());
}

}  // namespace
