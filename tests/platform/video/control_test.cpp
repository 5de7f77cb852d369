// Standard controls and extension-unit queries of virtual cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support.h"

using namespace videotest;

namespace {

// Counts entries equal to the whole text; an entry that merely contains it does not count.
int Count(const std::vector<std::string>& log, const std::string& what) {
  return static_cast<int>(std::count(log.begin(), log.end(), what));
}

// Each test gets its own fixture object, so control values and call counts do not carry over. dev_
// is declared after cam_ and is therefore released before the camera object is destroyed.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = BindDevice(cam_.Name());
    // A fatal failure here makes gtest skip the test body, so the tests can use dev_ without
    // checking it.
    ASSERT_TRUE(dev_);
  }
  TestCamera cam_;
  std::shared_ptr<ICaptureDevice> dev_;
};

}  // namespace

TEST_F(Controls, RangesReportTheAutoCapability) {
  struct Case {
    Control control;
    bool supported;
    // caps holds the flags a control accepts; the auto flag is present just for those that can be
    // switched to automatic.
    long min, max, step, def, caps;
  };
  const long manual = kControlFlagsManual, both = kControlFlagsManual | kControlFlagsAuto;
  const Case cases[] = {
      {Control::Brightness, true, -64, 64, 1, 0, manual},
      {Control::Hue, true, -180, 180, 1, 0, both},
      {Control::WhiteBalance, true, 2800, 6500, 10, 4600, both},
      {Control::Exposure, true, 3, 2047, 1, 156, both},
      {Control::Focus, true, 0, 1023, 1, 0, both},
      {Control::Pan, true, -36000, 36000, 3600, 0, manual},
      {Control::Gain, true, 0, 100, 1, 0, manual},
      {Control::ColorEnable, false, 0, 0, 0, 0, 0},
      {Control::Roll, false, 0, 0, 0, 0, 0},
      {Control::Iris, false, 0, 0, 0, 0, 0},
      {Control::Count, false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ControlRange r;
    // An unsupported control is a plain false, and its range is then not looked at.
    ASSERT_EQ(dev_->GetControlRange(c.control, &r), c.supported) << static_cast<int>(c.control);
    if (!c.supported) continue;
    EXPECT_EQ(r.min, c.min);
    EXPECT_EQ(r.max, c.max);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.def, c.def);
    EXPECT_EQ(r.caps, c.caps) << static_cast<int>(c.control);
  }
}

TEST_F(Controls, ValuesRoundTripWithTheirAutoCompanions) {
  struct Case {
    Control control;
    long value;
  };
  // These controls have an automatic mode. Each goes manual, auto and manual again, so the flag is
  // seen changing in both directions.
  for (const Case& c : {Case{Control::WhiteBalance, 5000}, Case{Control::Exposure, 200}, Case{Control::Focus, 300},
                        Case{Control::Hue, -20}}) {
    SCOPED_TRACE(static_cast<int>(c.control));
    ASSERT_TRUE(dev_->SetControl(c.control, c.value, kControlFlagsManual));
    long value = 0, flags = 0;
    ASSERT_TRUE(dev_->GetControl(c.control, &value, &flags));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(flags, kControlFlagsManual);
    // In automatic mode just the flags are compared, not the value.
    ASSERT_TRUE(dev_->SetControl(c.control, c.value, kControlFlagsAuto));
    ASSERT_TRUE(dev_->GetControl(c.control, &value, &flags));
    EXPECT_EQ(flags, kControlFlagsAuto);
    ASSERT_TRUE(dev_->SetControl(c.control, c.value, kControlFlagsManual));
    ASSERT_TRUE(dev_->GetControl(c.control, &value, &flags));
    EXPECT_EQ(flags, kControlFlagsManual);
  }
  // A control without an auto companion refuses the auto flag and keeps its value.
  ASSERT_TRUE(dev_->SetControl(Control::Brightness, 12, kControlFlagsManual));
  // The refused call carries a different value, 20; reading back 12 shows that it was rejected as
  // a whole and not half applied.
  EXPECT_FALSE(dev_->SetControl(Control::Brightness, 20, kControlFlagsAuto));
  long value = 0, flags = 0;
  ASSERT_TRUE(dev_->GetControl(Control::Brightness, &value, &flags));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(flags, kControlFlagsManual);
  // Exposure's automatic mode is aperture priority on the wire.
  ASSERT_TRUE(dev_->SetControl(Control::Exposure, 0, kControlFlagsAuto));
  EXPECT_FALSE(dev_->SetControl(Control::ColorEnable, 1, kControlFlagsManual));
}

TEST_F(Controls, PowerLineFrequency) {
  int v = -1;
  ASSERT_TRUE(dev_->GetPowerLineFrequency(&v));
  EXPECT_EQ(v, 1);
  // Starting from 1, each step differs from the one before, so a setter that did nothing would be
  // noticed. The list ends on 1, which the refused codes below must leave in place.
  for (int code : {0, 2, 3, 1}) {
    ASSERT_TRUE(dev_->SetPowerLineFrequency(code));
    ASSERT_TRUE(dev_->GetPowerLineFrequency(&v));
    EXPECT_EQ(v, code);
  }
  EXPECT_FALSE(dev_->SetPowerLineFrequency(4));
  EXPECT_FALSE(dev_->SetPowerLineFrequency(-1));
  ASSERT_TRUE(dev_->GetPowerLineFrequency(&v));
  EXPECT_EQ(v, 1);
}

TEST(PlainWebcam, HasNoExtensionUnitAndFewerControls) {
  const std::string name = virt::Plug("uvc");
  auto dev = BindDevice(name);
  ASSERT_TRUE(dev);
  ControlRange r;
  EXPECT_FALSE(dev->GetControlRange(Control::Focus, &r));
  EXPECT_FALSE(dev->GetControlRange(Control::Zoom, &r));
  EXPECT_TRUE(dev->GetControlRange(Control::Exposure, &r));
  EXPECT_FALSE(dev->SetPowerLineFrequency(3));  // no auto on this one
  uint8_t b[4] = {};
  // Without an extension unit the answer is -ENOENT, the same as for an unknown unit on a camera
  // that has one.
  EXPECT_EQ(dev->XuQuery(TestUnitGuid(), 1, XuRequest::GetCur, b, 4), -ENOENT);
  EXPECT_EQ(virt::FirmwareOf(name), nullptr);
  // The handle is given up before the camera goes away; unplugging under an open handle is a case
  // of its own below.
  dev.reset();
  virt::Unplug(name);
}

TEST_F(Controls, ExtensionUnitRoundTrip) {
  const Guid unit = TestUnitGuid();
  uint8_t len[2] = {};
  ASSERT_EQ(dev_->XuQuery(unit, 2, XuRequest::GetLen, len, 2), 0);
  // GET_LEN answers with two bytes, low byte first: 60 is 0x3C, 0x00.
  EXPECT_EQ(len[0] | len[1] << 8, 60);
  uint8_t info = 0;
  ASSERT_EQ(dev_->XuQuery(unit, 3, XuRequest::GetInfo, &info, 1), 0);
  // In the UVC info byte bit 0 means GET is supported and bit 1 SET, so 0x01 marks a get-only
  // control.
  EXPECT_EQ(info, 0x01);
  uint8_t out[60], in[60] = {};
  // Multiplying by 7 gives 60 different bytes even after wrapping at 256 (37 * 7 = 259 becomes 3),
  // so a shifted or swapped byte shows in the comparison.
  for (int i = 0; i < 60; ++i) out[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(dev_->XuQuery(unit, 2, XuRequest::SetCur, out, 60), 0);
  ASSERT_EQ(dev_->XuQuery(unit, 2, XuRequest::GetCur, in, 60), 0);
  EXPECT_EQ(0, memcmp(in, out, 60));
  // One data transfer each way: the GET_LEN and GET_INFO queries above do not raise these
  // counters.
  EXPECT_EQ(cam_.State().setCalls, 1);
  EXPECT_EQ(cam_.State().getCalls, 1);
  ASSERT_NE(virt::FirmwareOf(cam_.Name()), nullptr);
}

TEST_F(Controls, ExtensionUnitQueriesFollowTheKernelRules) {
  const Guid unit = TestUnitGuid();
  Guid other;
  // A well-formed id that this camera does not have, so the failure comes from the lookup and not
  // from parsing.
  ParseGuid("{9E851A42-D7C6-464B-9703-C972272514FD}", &other);
  uint8_t buf[64] = {};
  struct Case {
    const char* what;
    Guid unit;
    uint8_t selector;
    XuRequest request;
    // Has to match exactly: the control's own length for data requests (4 bytes for selector 1),
    // two bytes for GET_LEN and one for GET_INFO. Both shorter and longer sizes give -ENOBUFS.
    uint16_t size;
    int result;
  };
  const Case cases[] = {
      {"shorter than the control", unit, 1, XuRequest::GetCur, 3, -ENOBUFS},
      {"longer than the control", unit, 1, XuRequest::SetCur, 5, -ENOBUFS},
      {"GET_LEN needs two bytes", unit, 1, XuRequest::GetLen, 4, -ENOBUFS},
      {"GET_INFO needs one byte", unit, 1, XuRequest::GetInfo, 2, -ENOBUFS},
      {"set on a get-only control", unit, 3, XuRequest::SetCur, 2, -EBADRQC},
      {"unknown selector", unit, 9, XuRequest::GetCur, 4, -ENOENT},
      {"unknown unit", other, 1, XuRequest::GetCur, 4, -ENOENT},
      {"exact size", unit, 1, XuRequest::GetCur, 4, 0},
      {"minimum", unit, 1, XuRequest::GetMin, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dev_->XuQuery(c.unit, c.selector, c.request, buf, c.size), c.result) << c.what;
  EXPECT_EQ(cam_.State().setCalls, 0);  // nothing malformed reached the firmware
  // The size is right for this control, so the null buffer alone causes the error.
  EXPECT_EQ(dev_->XuQuery(unit, 1, XuRequest::GetCur, nullptr, 4), -EINVAL);
}

TEST_F(Controls, ExtensionUnitLengthIsAskedOncePerSelectorAndFaultsFail) {
  const Guid unit = TestUnitGuid();
  // Drops the calls logged so far, so the count below covers just the loop.
  virt::ClearCallLog(cam_.Name());
  uint8_t buf[4] = {1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dev_->XuQuery(unit, 1, XuRequest::SetCur, buf, 4), 0);
  // one GET_LEN and five SET_CUR
  EXPECT_EQ(Count(virt::CallLog(cam_.Name()), "UVCIOC_CTRL_QUERY"), 6);
  // The fault hits the next two queries. The length of selector 1 is already known, so each GetCur
  // uses up one fault and the third gets through.
  ASSERT_TRUE(virt::InjectFault(cam_.Name(), virt::Fault::XuQuery, 2));
  EXPECT_EQ(dev_->XuQuery(unit, 1, XuRequest::GetCur, buf, 4), -EIO);
  EXPECT_EQ(dev_->XuQuery(unit, 1, XuRequest::GetCur, buf, 4), -EIO);
  EXPECT_EQ(dev_->XuQuery(unit, 1, XuRequest::GetCur, buf, 4), 0);
  // A failing GET_LEN is not cached: the next query asks again.
  ASSERT_TRUE(virt::InjectFault(cam_.Name(), virt::Fault::XuQuery, 1));
  // Selector 2 has not been asked for its length on this handle yet, so the single fault strikes
  // its GET_LEN.
  EXPECT_EQ(dev_->XuQuery(unit, 2, XuRequest::GetCur, buf, 4), -EIO);
  // This time the length arrives, and the 4-byte buffer does not match its 60 bytes. -ENOBUFS
  // therefore proves that the device was asked again.
  EXPECT_EQ(dev_->XuQuery(unit, 2, XuRequest::GetCur, buf, 4), -ENOBUFS);
}

TEST_F(Controls, EveryRequestFailsOnceTheCameraIsGone) {
  // dev_ stays open across the unplug. Later calls on it must fail cleanly: -ENODEV from the
  // extension unit, false from the others.
  ASSERT_TRUE(virt::Unplug(cam_.Name()));
  uint8_t buf[4] = {};
  EXPECT_EQ(dev_->XuQuery(TestUnitGuid(), 1, XuRequest::GetCur, buf, 4), -ENODEV);
  long v = 0, f = 0;
  EXPECT_FALSE(dev_->GetControl(Control::Brightness, &v, &f));
  EXPECT_FALSE(dev_->SetControl(Control::Brightness, 1, kControlFlagsManual));
  int freq = 0;
  EXPECT_FALSE(dev_->GetPowerLineFrequency(&freq));
}
