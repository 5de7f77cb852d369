// CXuCtrlRV1126_KTN against the virtual KTN firmware (the wire bytes and lengths), over a
// recording transport (failures, Release), and on the virtual rv1126-ktn camera.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "add_info_trailer.h"
#include "fake_xu_device.h"
#include "oskora/platform/firmware_ktn.h"
#include "oskora/platform/video.h"
#include "oskora/platform/virtual_camera.h"
#include "recording_transport.h"
#include "trailer_sink.h"
#include "xu_ctrl_rv1126_2007.h"
#include "xu_ctrl_rv1126_ktn.h"
#include "xu_factory.h"

namespace {

namespace pv = oskora::platform::video;
namespace virt = oskora::platform::video::virt;
using xutest::Bytes;

// One transfer a test expects. A read row leaves data empty, because only its selector and
// direction are compared, while a write row must match byte for byte.
struct Xfer {
  uint8_t selector;
  bool set;
  Bytes data;  // compared for writes only
};

class KtnTest : public testing::Test {
 protected:
  void SetUp() override { Make(virt::FirmwareKtn::DefaultConfig()); }

  // Tears down in the order controller, device, firmware, because the controller was given a raw
  // pointer to the device and the device one to the firmware. Assigning fw first would destroy a
  // firmware that the old device still points to. A second call within a test starts over with new
  // firmware state and a new transfer log.
  void Make(const virt::FirmwareKtnConfig& cfg) {
    ctrl.reset();
    dev.reset();
    fw = std::make_unique<virt::FirmwareKtn>(cfg);
    dev = std::make_unique<xutest::FakeXuDevice>(fw.get());
    ctrl = std::make_unique<CXuCtrlRV1126_KTN>(cfg.vid, cfg.pid, dev.get());
  }

  // Replaces the three objects from SetUp with ones whose firmware reports this text, so anything
  // set earlier in the test is gone.
  void WithIdentification(const std::string& text) {
    virt::FirmwareKtnConfig cfg = virt::FirmwareKtn::DefaultConfig();
    cfg.identification = text;
    Make(cfg);
  }

  // Compares everything logged since the last ClearTransferLog or Make, in order, and does not
  // clear the log itself. The size check comes first because the loop indexes expected by the
  // log's positions. A fatal failure here leaves only this helper, and the calling test goes on.
  void ExpectTransfers(const std::vector<Xfer>& expected) {
    const auto log = fw->TransferLog();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(log[i].selector, expected[i].selector);
      EXPECT_EQ(log[i].set, expected[i].set);
      if (expected[i].set) {
        EXPECT_EQ(log[i].data, expected[i].data);
      }
      // A transfer with the right bytes still counts as wrong if the firmware refused it.
      EXPECT_EQ(log[i].result, 0);
    }
  }

  // Declared in order of dependence: members are destroyed in reverse, so the controller goes
  // before the device and the device before the firmware.
  std::unique_ptr<virt::FirmwareKtn> fw;
  std::unique_ptr<xutest::FakeXuDevice> dev;
  std::unique_ptr<CXuCtrlRV1126_KTN> ctrl;
};

// The cases share one controller and one firmware and run in table order, so state carries over
// from row to row. The mirror and flip rows and the state checks at the end depend on that order.
TEST_F(KtnTest, WireBytes) {
  Bytes block(32);
  // The 32 values all differ (0, 7, 14, up to 217), so a shifted or repeated byte in the block
  // would show.
  for (int i = 0; i < 32; ++i) block[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* name;
    std::function<bool(CXuCtrlRV1126_KTN&)> op;
    std::vector<Xfer> transfers;
  };
  // Numbers wider than a byte go low byte first: 1920 is 0x0780 and is sent as 80 07, 300 is
  // 0x012C and is sent as 2C 01, and 4000000 is 0x003D0900, sent as 00 09 3D 00 after the stream
  // number and three zero bytes. Mirror is bit 0 and flip bit 1 of one shared byte, so their
  // setters read it, change their own bit and write it back: 00 becomes 01, then 03, then 02.
  const std::vector<Case> cases = {
      {"SetResolution(1920,1080,1)", [](auto& c) { return c.SetResolution(1920, 1080, 1); },
       {{0x0E, true, {0x01, 0x80, 0x07, 0x38, 0x04}}}},
      {"SetCodec(4,0)", [](auto& c) { return c.SetCodec(4, 0); }, {{0x0C, true, {0x00, 0x07}}}},
      {"SetCodec(1,0)", [](auto& c) { return c.SetCodec(1, 0); }, {{0x0C, true, {0x00, 0x05}}}},
      {"SetBps(4000000,2)", [](auto& c) { return c.SetBps(4000000, 2); },
       {{0x10, true, {0x02, 0, 0, 0, 0x00, 0x09, 0x3D, 0x00}}}},
      {"SetGop(300,1)", [](auto& c) { return c.SetGop(300, 1); }, {{0x12, true, {0x01, 0x2C, 0x01}}}},
      {"ResetGop(2)", [](auto& c) { return c.ResetGop(2); }, {{0x12, true, {0x02, 0x00, 0x00}}}},
      {"SetFps(25,1)", [](auto& c) { return c.SetFps(25, 1); }, {{0x11, true, {0x01, 25}}}},
      {"StartStream(2)", [](auto& c) { return c.StartStream(2); }, {{0x0F, true, {0x02, 0x01}}}},
      {"StopStream(1)", [](auto& c) { return c.StopStream(1); }, {{0x0F, true, {0x01, 0x00}}}},
      {"SetStreamFormat(H.265,1280x720,15,1)", [](auto& c) { return c.SetStreamFormat(4, 1280, 720, 15, 1); },
       {{0x0E, true, {0x01, 0x00, 0x05, 0xD0, 0x02}}, {0x0C, true, {0x01, 0x07}}, {0x11, true, {0x01, 15}}}},
      {"SetEncodeProfile(1,0,2)", [](auto& c) { return c.SetEncodeProfile(1, 0, 2); },
       {{0x0D, true, {0x01, 0x00, 0x02}}, {0x0D, false, {}}}},
      {"SetAddInfo(true)", [](auto& c) { return c.SetAddInfo(true); },
       {{0x15, false, {}}, {0x15, true, {0x01}}, {0x15, false, {}}}},
      {"SetFaceTracking(false) writes 2", [](auto& c) { return c.SetFaceTracking(false); },
       {{0x16, false, {}}, {0x16, true, {0x02}}}},
      {"SetSoundTracking(true) writes 3", [](auto& c) { return c.SetSoundTracking(true); },
       {{0x17, false, {}}, {0x17, true, {0x03}}}},
      {"SetAutoFocus(1) writes 0", [](auto& c) { return c.SetAutoFocus(1); }, {{0x1A, true, {0x00}}}},
      {"SetAutoFocus(2) writes 1", [](auto& c) { return c.SetAutoFocus(2); }, {{0x1A, true, {0x01}}}},
      {"SetAutoFocus(0) writes 0xFF", [](auto& c) { return c.SetAutoFocus(0); }, {{0x1A, true, {0xFF}}}},
      {"SetMirror(true) after 00", [](auto& c) { return c.SetMirror(true, 2); }, {{0x18, false, {}}, {0x18, true, {0x01}}}},
      {"SetFlip(true) after 01", [](auto& c) { return c.SetFlip(true, 0); }, {{0x18, false, {}}, {0x18, true, {0x03}}}},
      {"SetMirror(false) after 03", [](auto& c) { return c.SetMirror(false, 0); }, {{0x18, false, {}}, {0x18, true, {0x02}}}},
      {"SetDataBlock", [&](auto& c) { return c.SetDataBlock(reinterpret_cast<const char*>(block.data()), 32); },
       {{0x14, true, block}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log only. The settings left by earlier rows stay in the firmware.
    fw->ClearTransferLog();
    EXPECT_TRUE(c.op(*ctrl));
    ExpectTransfers(c.transfers);
  }
  // The sum of all rows. Stream 1 first got 1920x1080 and 25 fps, then SetStreamFormat replaced
  // both. Its GOP is still 300 because SetStreamFormat sends resolution, codec and frame rate but
  // no GOP.
  const virt::FirmwareKtnState s = fw->State();
  EXPECT_EQ(s.streams[2].bps, 4000000u);
  EXPECT_EQ(s.streams[1].codec, 7);
  EXPECT_EQ(s.streams[1].width, 1280);
  EXPECT_EQ(s.streams[1].fps, 15);
  EXPECT_EQ(s.streams[1].gop, 300);
  // The last orientation row cleared mirror and had to leave flip alone, which is 0x02.
  EXPECT_EQ(s.orientation, 0x02);
  EXPECT_EQ(s.dataBlock[31], static_cast<uint8_t>(31 * 7));
  EXPECT_TRUE(s.addInfo);
  EXPECT_TRUE(fw->TrailerEnabled());
}

TEST_F(KtnTest, ReadsDecodeWhatTheFirmwareHolds) {
  virt::FirmwareKtnConfig cfg = virt::FirmwareKtn::DefaultConfig();
  // Gives "258.5.6.1.2.3" below: bytes 4 and 5 form one number, high byte first (0x0102 is 258),
  // bytes 6 and 7 give 5 and 6, and bytes 1 to 3 give 1.2.3. Byte 0 does not show in the text.
  cfg.fwVersion = {0x00, 0x01, 0x02, 0x03, 0x01, 0x02, 0x05, 0x06};
  cfg.identification = "dorvan_rv1126_2.0.0.6_0712";
  Make(cfg);

  char text[40];
  // The filler shows how far each call writes, and that a terminator came from the call and not
  // from a zeroed buffer.
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(ctrl->GetFWVersion(text, 22));
  EXPECT_STREQ(text, "258.5.6.1.2.3");
  EXPECT_EQ(text[22], 'x') << "22 bytes written";

  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(ctrl->GetVersion(text, 10));
  // With room for 10 bytes the text is cut and gets no terminator, so the eleventh character is
  // still filler. Callers with a short buffer can't treat the result as a C string.
  EXPECT_EQ(std::string(text, 11), "dorvan_rv1x");
  // The identification has 26 characters, so 40 bytes hold it whole, and the string comparison
  // passes only if the call also wrote the terminator.
  ASSERT_TRUE(ctrl->GetVersion(text, 40));
  EXPECT_STREQ(text, cfg.identification.c_str());

  // Starts as the opposite of the first expected answer, so a getter that returned success without
  // writing would be caught.
  bool on = true;
  ASSERT_TRUE(ctrl->SetFaceTracking(false));
  ASSERT_TRUE(ctrl->GetFaceTracking(&on));
  EXPECT_FALSE(on);
  ASSERT_TRUE(ctrl->SetSoundTracking(true));
  ASSERT_TRUE(ctrl->GetSoundTracking(&on));
  EXPECT_TRUE(on);

  bool flip = false, mirror = true;
  // Set through stream 1 and read through stream 0: the orientation belongs to the camera, not to
  // a stream.
  ASSERT_TRUE(ctrl->SetFlip(true, 1));
  ASSERT_TRUE(ctrl->GetFlip(&flip, 0));
  ASSERT_TRUE(ctrl->GetMirror(&mirror, 0));
  EXPECT_TRUE(flip);
  EXPECT_FALSE(mirror);

  int mode = -5;
  ASSERT_TRUE(ctrl->SetAutoFocus(2));
  ASSERT_TRUE(ctrl->GetAutoFocusMode(&mode));
  // The getter returns the raw byte and does not undo the setter's mapping: mode 2 was written as
  // 1 and reads back as 1, and mode 0 was written as 0xFF and reads back as 255, not -1.
  EXPECT_EQ(mode, 1);
  ASSERT_TRUE(ctrl->SetAutoFocus(0));
  ASSERT_TRUE(ctrl->GetAutoFocusMode(&mode));
  EXPECT_EQ(mode, 255);

  char block[32], back[32];
  // The values run from 100 to 131 and so cross 127, where a signed char turns negative. A
  // conversion that lost the top bit would show in the comparison.
  for (int i = 0; i < 32; ++i) block[i] = static_cast<char>(100 + i);
  ASSERT_TRUE(ctrl->SetDataBlock(block, 32));
  ASSERT_TRUE(ctrl->GetDataBlock(back, 32));
  EXPECT_EQ(0, std::memcmp(block, back, 32));

  // The firmware gives no auto-focus value: -1 and success, without a transfer.
  fw->ClearTransferLog();
  // Starts at 0, so the -1 must have been written by the call.
  int value = 0;
  EXPECT_TRUE(ctrl->GetAutoFocus(&value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(fw->TransferLog().empty());
}

// A buffer shorter than what the operation writes fails before any transfer.
TEST_F(KtnTest, ShortBuffersMakeNoRequest) {
  char buf[64];
  std::memset(buf, 'q', sizeof buf);
  fw->ClearTransferLog();
  // 21 and 31 are each one below the least size, 22 for the firmware version and 32 for the data
  // block. GetVersion has no such minimum, since it cuts its text to fit, so a negative length and
  // a null buffer stand in for it.
  EXPECT_FALSE(ctrl->GetFWVersion(buf, 21));
  EXPECT_FALSE(ctrl->GetDataBlock(buf, 31));
  EXPECT_FALSE(ctrl->SetDataBlock(buf, 31));
  EXPECT_FALSE(ctrl->GetVersion(buf, -1));
  EXPECT_FALSE(ctrl->GetVersion(nullptr, 32));
  EXPECT_FALSE(ctrl->GetFlip(nullptr, 0));
  EXPECT_FALSE(ctrl->GetAutoFocusMode(nullptr));
  EXPECT_TRUE(fw->TransferLog().empty());
  // Checks one level above the firmware log: the device was not even asked.
  EXPECT_EQ(dev->Requests(pv::XuRequest::GetCur) + dev->Requests(pv::XuRequest::SetCur), 0);
  for (char ch : buf) ASSERT_EQ(ch, 'q');
}

TEST_F(KtnTest, ProbeAcceptsOnlyThe2006Firmware) {
  struct Case {
    const char* name;
    std::string ident;
    bool work;
  };
  // The word has 21 characters and the search covers 32 bytes. After 11 filler characters it ends
  // exactly at byte 32 and is found; after 12 its last character falls outside and the probe must
  // refuse.
  const Case cases[] = {
      {"the build", "dorvan_rv1126_2.0.0.6", true},
      {"with more around it", "v-dorvan_rv1126_2.0.0.6_20250101", true},
      {"a 2007 build", "dorvan_rv1126_2.0.0.7", false},
      {"the family word only", "dorvan_rv1126", false},
      {"empty", "", false},
      {"word ends at byte 32", std::string(11, 'z') + "dorvan_rv1126_2.0.0.6", true},
      {"word cut at byte 32", std::string(12, 'z') + "dorvan_rv1126_2.0.0.6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new firmware for each case also means an empty log, so the transfer check after the probe
    // needs no clearing.
    WithIdentification(c.ident);
    EXPECT_EQ(ctrl->IsWork(), c.work);
    // Version, then identification; nothing else.
    ExpectTransfers({{0x0B, false, {}}, {0x0A, false, {}}});
  }
}

// Every operation that transfers, for the failure and Release tables.
std::vector<std::pair<const char*, std::function<bool(CXuCtrlRV1126_KTN&)>>> TransferOperations() {
  // Static because the lambdas use these without capturing them and run after this function has
  // returned. At 64 bytes the buffer passes the length checks, so a failure can't be blamed on the
  // arguments.
  static char buf[64];
  static bool flag;
  static int value;
  // GetAutoFocus is left out on purpose: it answers -1 with success and no transfer, so it would
  // not fail after Release.
  return {
      {"StartStream", [](auto& c) { return c.StartStream(0); }},
      {"StopStream", [](auto& c) { return c.StopStream(0); }},
      {"SetStreamFormat", [](auto& c) { return c.SetStreamFormat(3, 640, 360, 30, 0); }},
      {"SetAddInfo", [](auto& c) { return c.SetAddInfo(true); }},
      {"SetBps", [](auto& c) { return c.SetBps(1000, 0); }},
      {"SetGop", [](auto& c) { return c.SetGop(30, 0); }},
      {"SetFps", [](auto& c) { return c.SetFps(30, 0); }},
      {"ResetGop", [](auto& c) { return c.ResetGop(0); }},
      {"SetFlip", [](auto& c) { return c.SetFlip(true, 0); }},
      {"GetFlip", [](auto& c) { return c.GetFlip(&flag, 0); }},
      {"SetMirror", [](auto& c) { return c.SetMirror(true, 0); }},
      {"GetMirror", [](auto& c) { return c.GetMirror(&flag, 0); }},
      {"GetDataBlock", [](auto& c) { return c.GetDataBlock(buf, 64); }},
      {"SetDataBlock", [](auto& c) { return c.SetDataBlock(buf, 64); }},
      {"GetFWVersion", [](auto& c) { return c.GetFWVersion(buf, 64); }},
      {"GetVersion", [](auto& c) { return c.GetVersion(buf, 64); }},
      {"SetEncodeProfile", [](auto& c) { return c.SetEncodeProfile(0, 1, 2); }},
      {"SetFaceTracking", [](auto& c) { return c.SetFaceTracking(true); }},
      {"GetFaceTracking", [](auto& c) { return c.GetFaceTracking(&flag); }},
      {"SetSoundTracking", [](auto& c) { return c.SetSoundTracking(true); }},
      {"GetSoundTracking", [](auto& c) { return c.GetSoundTracking(&flag); }},
      {"SetAutoFocus", [](auto& c) { return c.SetAutoFocus(1); }},
      {"GetAutoFocusMode", [](auto& c) { return c.GetAutoFocusMode(&value); }},
      {"SetResolution", [](auto& c) { return c.SetResolution(640, 360, 0); }},
      {"SetCodec", [](auto& c) { return c.SetCodec(3, 0); }},
      {"SetStreamFps", [](auto& c) { return c.SetStreamFps(30, 0); }},
      {"SetStreamOn", [](auto& c) { return c.SetStreamOn(1, 0); }},
      {"IsWork", [](auto& c) { return c.IsWork(); }},
  };
}

// failFrom is the zero-based number of the first transfer to fail, and transfers counts the failed
// one too, so in each row transfers is failFrom plus 1. A higher count would mean the operation
// went on after the failure.
TEST(KtnRecording, FailedTransferEndsTheOperationAndKeepsOutputs) {
  struct Case {
    const char* name;
    int failFrom;
    std::function<bool(CXuCtrlRV1126_KTN&)> op;
    size_t transfers;
  };
  // Shared by the getter rows and checked once after the loop; any row that wrote its output in
  // spite of the failure would change them.
  bool flag = true;
  int value = 77;
  char text[32];
  std::memset(text, 'k', sizeof text);
  // In the SetStreamFormat row the resolution goes out, the codec fails and the frame rate must
  // not follow, so the camera can be left with only part of a new format.
  const Case cases[] = {
      {"SetAddInfo, the first read", 0, [](auto& c) { return c.SetAddInfo(true); }, 1},
      {"SetAddInfo, the write", 1, [](auto& c) { return c.SetAddInfo(true); }, 2},
      {"SetAddInfo, the read-back", 2, [](auto& c) { return c.SetAddInfo(true); }, 3},
      {"SetFlip, the read: no write", 0, [](auto& c) { return c.SetFlip(true, 0); }, 1},
      {"SetFaceTracking, the read: no write", 0, [](auto& c) { return c.SetFaceTracking(true); }, 1},
      {"SetEncodeProfile, the read-back", 1, [](auto& c) { return c.SetEncodeProfile(0, 1, 1); }, 2},
      {"SetStreamFormat stops at the codec", 1, [](auto& c) { return c.SetStreamFormat(3, 640, 360, 30, 0); }, 2},
      {"GetMirror", 0, [&](auto& c) { return c.GetMirror(&flag, 0); }, 1},
      {"GetSoundTracking", 0, [&](auto& c) { return c.GetSoundTracking(&flag); }, 1},
      {"GetAutoFocusMode", 0, [&](auto& c) { return c.GetAutoFocusMode(&value); }, 1},
      {"GetFWVersion", 0, [&](auto& c) { return c.GetFWVersion(text, 32); }, 1},
      {"GetDataBlock", 0, [&](auto& c) { return c.GetDataBlock(text, 32); }, 1},
      {"IsWork, the identification read", 1, [](auto& c) { return c.IsWork(); }, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto rec = std::make_shared<xutest::Record>();
    rec->failFrom = k.failFrom;
    // The unit holds an identification the probe would accept, so the IsWork row can fail only
    // because the read itself fails.
    rec->Set(0, 0x0A, Bytes({'d', 'o', 'r', 'v', 'a', 'n', '_', 'r', 'v', '1', '1', '2', '6', '_', '2', '.', '0',
                             '.', '0', '.', '6'}));
    CXuCtrlRV1126_KTN c(1, 2, new xutest::RecordingReadWrite(rec));
    EXPECT_FALSE(k.op(c));
    EXPECT_EQ(rec->Count(), k.transfers);
  }
  EXPECT_TRUE(flag);
  EXPECT_EQ(value, 77);
  for (char ch : text) ASSERT_EQ(ch, 'k');
}

TEST(KtnRecording, AfterReleaseNothingTransfers) {
  auto rec = std::make_shared<xutest::Record>();
  rec->writesStick = true;
  CXuCtrlRV1126_KTN c(1, 2, new xutest::RecordingReadWrite(rec));
  c.Release();
  // The second Release must do nothing: the transport is released once, as the count below checks.
  c.Release();
  EXPECT_EQ(rec->releases, 1);
  for (const auto& [name, op] : TransferOperations()) EXPECT_FALSE(op(c)) << name;
  EXPECT_EQ(rec->Count(), 0u);
  // What needs no transfer keeps its answer.
  int value = 0;
  // These answers come from the class itself, so they hold even when the transport is gone.
  EXPECT_TRUE(c.GetAutoFocus(&value));
  EXPECT_EQ(value, -1);
  EXPECT_EQ(c.GetAddInfoSize(), 28);
  EXPECT_EQ(c.GetStreamCount(), 3);
  EXPECT_EQ(c.GetCameraType(), 4);
}

TEST(KtnRecording, SupportAnswers) {
  CXuCtrlRV1126_KTN c(1, 2, new xutest::RecordingReadWrite(std::make_shared<xutest::Record>()));
  // One joined condition: a failure says that some answer changed, not which one.
  EXPECT_TRUE(c.IsSupportAddInfo() && c.IsSupportBps() && c.IsSupportGop() && c.IsSupportFps() &&
              c.IsSupportResetGop() && c.IsSupportGetDataBlock() && c.IsSupportSetDataBlock() &&
              c.IsSupportFwVersion() && c.IsSupportFaceTracking() && c.IsSupportSoundTracking() &&
              c.IsSupportAutoFocus() && c.IsSupportFlip(0) && c.IsSupportMirror(2));
  EXPECT_FALSE(c.IsSupportInfoBlock() || c.IsSupportReserved44() || c.IsSupportSensor() || c.IsSupportCanvas() ||
               c.IsSupportHideMode() || c.IsSupportPip());
  EXPECT_EQ(c.GetStreamMode(), 3);
}

// ---- the virtual rv1126-ktn camera --------------------------------------------------------

class KtnCamera : public testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    name = virt::Plug("rv1126-ktn");
    ASSERT_FALSE(name.empty());
    device = pv::BindDevice(name);
    ASSERT_NE(device, nullptr);
    // Borrowed from the virtual camera for looking behind the driver, never deleted here. The cast
    // also proves which firmware serves this camera.
    fw = dynamic_cast<virt::FirmwareKtn*>(virt::FirmwareOf(name));
    ASSERT_NE(fw, nullptr) << "the personality is served by the KTN firmware";
  }
  // Lets go of the device before the camera behind it is unplugged.
  void TearDown() override {
    device.reset();
    virt::Unplug(name);
  }

  std::string name;
  std::shared_ptr<pv::ICaptureDevice> device;
  virt::FirmwareKtn* fw = nullptr;
};

TEST_F(KtnCamera, FactoryEndsTheProbeChainWithTheKtnClass) {
  const int vid = fw->Vid(), pid = fw->Pid();
  EXPECT_EQ(GetCameraType(vid, pid), 4);
  EXPECT_FALSE(IsCameraType4GroupA(vid, pid) || IsCameraType4GroupB(vid, pid));

  // The 2007 class reads the identification on this unit and rejects it.
  {
    // The inner scope ends this controller before the factory makes its own on the same device.
    CXuCtrlRV1126_2007 older(vid, pid, device.get());
    EXPECT_FALSE(older.IsWork());
  }
  // Drops the transfers of the probe above, so the log below holds the factory's work alone.
  fw->ClearTransferLog();

  IXuCtrl* ctrl = XuCtrlFactory(vid, pid, device.get());
  ASSERT_NE(ctrl, nullptr);
  EXPECT_NE(dynamic_cast<CXuCtrlRV1126_KTN*>(ctrl), nullptr);
  // Two probes, each reading the version and the identification, and nothing else.
  std::vector<uint8_t> selectors;
  for (const auto& t : fw->TransferLog()) {
    EXPECT_FALSE(t.set);
    selectors.push_back(t.selector);
  }
  // The first pair belongs to a probe that turned the unit down, the second to the KTN class that
  // accepted it. A further class probed before it would add another pair here.
  EXPECT_EQ(selectors, (std::vector<uint8_t>{0x0B, 0x0A, 0x0B, 0x0A}));
  // Called after the log was checked, since this probe transfers again.
  EXPECT_TRUE(ctrl->IsWork());  // the engine's own probe

  bool on = false;
  ASSERT_TRUE(ctrl->SetFaceTracking(true));
  ASSERT_TRUE(ctrl->GetFaceTracking(&on));
  EXPECT_TRUE(on);
  EXPECT_TRUE(fw->State().faceTracking);
  char version[32] = {};
  ASSERT_TRUE(ctrl->GetVersion(version, sizeof version));
  EXPECT_STREQ(version, "dorvan_rv1126_2.0.0.6");
  // Must come before TearDown, because the controller was built on the fixture's device.
  DestroyXuCtrl(ctrl);
}

// Frames of pin 0 carry the trailer once it is on; the extra stream arrives tagged 1.
TEST_F(KtnCamera, StreamsSwitchedOnThroughTheClassArriveOnPinZero) {
  IXuCtrl* ctrl = XuCtrlFactory(fw->Vid(), fw->Pid(), device.get());
  ASSERT_NE(ctrl, nullptr);
  pv::IPin* pin = device->Pin(0);
  ASSERT_NE(pin, nullptr);
  pv::MediaFormat chosen;
  // The code is stored low byte first: 0x48, 0x32, 0x36, 0x34 spell H, 2, 6, 4.
  ASSERT_TRUE(SmallestFormat(pin, oskora::platform::FourccGuid(0x34363248), &chosen));  // 'H264'
  ASSERT_TRUE(pin->SetFormat(chosen));
  // The trailer is switched on and stream 1 set up and started before the graph runs, through the
  // same device that the graph then streams from.
  ASSERT_TRUE(ctrl->SetAddInfo(true));
  ASSERT_TRUE(ctrl->SetStreamFormat(3, 320, 180, 15, 1));
  ASSERT_TRUE(ctrl->StartStream(1));

  // Declared before the graph, so it outlives the graph that holds a pointer to it.
  TrailerSink sink;
  auto graph = pv::CreateGraph();
  ASSERT_TRUE(graph->Connect(device, pin, &sink));
  ASSERT_TRUE(graph->Run());
  // The result is kept and checked only after Stop, so the graph is stopped whether or not the
  // stream arrived.
  const bool extra = sink.WaitForStream(1);
  graph->Stop();
  EXPECT_TRUE(extra);
  std::lock_guard<std::mutex> lock(sink.mu);
  // The key is stream number, width and height. 320x180 is the size given to SetStreamFormat for
  // stream 1, so a frame tagged 1 with another size does not count.
  EXPECT_TRUE(sink.seen.count({1, 320, 180})) << "stream 1 with its size";
  DestroyXuCtrl(ctrl);
}

}  // namespace
