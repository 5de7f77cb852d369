// CXuCtrlY6U and CXuCtrlY6W: the auto-focus command on selector 5 of the Y6 unit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_xu_device.h"
#include "recording_transport.h"
#include "xu_ctrl_y6.h"
#include "xu_factory.h"
#include "xu_guids.h"

namespace {

namespace pv = oskora::platform::video;
using xutest::Bytes;
using xutest::Record;
using xutest::Request;

// A unit with only the Y6 auto-focus control (4 bytes, set only), recording what it gets.
class Y6Firmware : public pv::virt::IFirmware {
 public:
  // The GUID is parsed once, and Units then reports it as the only unit.
  Y6Firmware() { oskora::platform::ParseGuid(XU_GUID_Y6, &unit_); }
  uint16_t Vid() const override { return 1; }
  uint16_t Pid() const override { return 2; }
  std::string ProductName() const override { return "Y6"; }
  std::vector<pv::virt::XuUnit> Units() const override {
    pv::virt::XuUnit u;
    u.guid = unit_;
    // Selector, length and access: the fake device learns from this entry which requests the unit
    // takes.
    u.controls = {{XU_SEL_Y6_AUTO_FOCUS, 4, 0x02}};
    return {u};
  }
  // Answers a read as a stalled USB request would, with a negative error code.
  int GetCur(const oskora::platform::Guid&, uint8_t, uint8_t*, uint16_t) override { return -EPIPE; }
  int SetCur(const oskora::platform::Guid&, uint8_t, const uint8_t* data, uint16_t size) override {
    // Copies the bytes, since the pointer belongs to the caller, and keeps repeated commands as
    // separate entries.
    writes.emplace_back(data, data + size);
    return 0;
  }
  bool TrailerEnabled() const override { return false; }
  pv::virt::ExtraStream Extra(int) const override { return {}; }

  std::vector<Bytes> writes;

 private:
  oskora::platform::Guid unit_;
};

TEST(XuY6, EachClassSendsItsCommandWhateverTheValue) {
  struct Case {
    const char* name;
    IXuCtrl* (*create)(int, int, pv::ICaptureDevice*);
    int type;
    Bytes command;
  };
  // The classes differ in camera type and in these four bytes; the remaining checks are the same
  // for both.
  const Case cases[] = {{"Y6U", CreateXuCtrlY6U, 10, {0x01, 0x00, 0xAA, 0x00}},
                        {"Y6W", CreateXuCtrlY6W, 11, {0x0C, 0x00, 0x01, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Y6Firmware fw;
    xutest::FakeXuDevice dev(&fw);
    IXuCtrl* ctrl = c.create(1, 2, &dev);
    ASSERT_NE(ctrl, nullptr);
    // Values 0 and 1 must produce the same command twice, so the argument never reaches the wire.
    EXPECT_TRUE(ctrl->SetAutoFocus(0));
    EXPECT_TRUE(ctrl->SetAutoFocus(1));
    EXPECT_EQ(fw.writes, (std::vector<Bytes>{c.command, c.command}));

    // Starting from 9 shows that the failing read does store something, namely -1. The mode query,
    // in contrast, succeeds with 3.
    int v = 9;
    EXPECT_FALSE(ctrl->GetAutoFocus(&v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(ctrl->GetAutoFocusMode(&v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(ctrl->IsSupportAutoFocus());
    EXPECT_TRUE(ctrl->IsWork());
    EXPECT_EQ(ctrl->GetCameraType(), c.type);
    EXPECT_EQ(ctrl->GetStreamCount(), 1);
    EXPECT_EQ(ctrl->GetStreamMode(), 0);
    EXPECT_FALSE(ctrl->IsSupportFaceTracking());
    EXPECT_FALSE(ctrl->StartStream(0));

    ctrl->Release();
    EXPECT_FALSE(ctrl->SetAutoFocus(1));
    EXPECT_EQ(fw.writes.size(), 2u) << "no request after Release";
    // Counted at the device too, so a request refused before it reached the firmware would also
    // show.
    EXPECT_EQ(dev.Requests(pv::XuRequest::SetCur), 2);
    DestroyXuCtrl(ctrl);
  }
}

TEST(XuY6, FailuresOfTheUnitReachTheCaller) {
  // A device without the Y6 unit: the request fails with the transport's line.
  xutest::FakeXuDevice none(nullptr);
  CXuCtrlY6W w(1, 2, &none);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(w.SetAutoFocus(1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetNodeId failed\n");

  auto rec = std::make_shared<Record>();
  // The request fails but is still recorded, which shows that the command was sent and its failure
  // passed on.
  rec->failFrom = 0;
  CXuCtrlY6U u(1, 2, new xutest::RecordingReadWrite(rec));
  EXPECT_FALSE(u.SetAutoFocus(1));
  EXPECT_EQ(rec->Take(), (std::vector<Request>{{0, 5, true, {0x01, 0x00, 0xAA, 0x00}}}));
  u.Release();
  // The second call must not reach the transport again.
  u.Release();
  EXPECT_EQ(rec->releases, 1) << "the transport is released once";
  // A null output gives false; the object is already released at this point.
  EXPECT_EQ(u.GetAutoFocusMode(nullptr), false);
}

}  // namespace
