/*
 * Runs CXuReadWriteKTN against a fake device backed by virtual firmware, and CXuUsbTransfer alone.
 * A transport is bound to a device and a unit GUID, and each Read or Write then names a selector
 * and a length that must fit that unit. The tests judge an outcome by the return value, the
 * caller's buffer, the line printed on stdout, and the request counts or the firmware's transfer
 * log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_2007.h"
#include "xu_ctrl_rv1126_2007.h"
#include "xu_transport.h"

namespace {

namespace pv = oskora::platform::video;
namespace virt = oskora::platform::video::virt;

class TransportTest : public testing::Test {
 protected:
  // Declared before dev, which keeps a pointer to it, so it is destroyed after dev.
  virt::Firmware2007 fw{virt::Firmware2007::Rv1126Config()};  // unit {A29E7641-...}
  xutest::FakeXuDevice dev{&fw};
};

TEST_F(TransportTest, FoundUnitReadsAndWrites) {
  CXuReadWriteKTN t(1, 2, &dev, XU_GUID_2007_A);
  uint8_t id[32] = {};
  // Three reads must cost three GetCur requests, so replies are not cached.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.Read(0x0A, id, 32));
  EXPECT_STREQ(reinterpret_cast<const char*>(id), "dorvan_rv1126_2.0.0.c");
  EXPECT_EQ(dev.Requests(pv::XuRequest::GetLen), 0) << "control lengths are the device's business";
  const uint8_t on = 1;
  ASSERT_TRUE(t.Write(0x15, &on, 1));
  EXPECT_TRUE(fw.State().addInfo);
  EXPECT_EQ(dev.Requests(pv::XuRequest::GetCur), 3);
  EXPECT_EQ(dev.Requests(pv::XuRequest::SetCur), 1);
}

TEST_F(TransportTest, UnknownUnitFailsWithTheLineOnEveryRequest) {
  CXuReadWriteKTN t(1, 2, &dev, XU_GUID_KTN);
  uint8_t buf[32];
  std::memset(buf, 0xCD, sizeof buf);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(t.Read(0x0A, buf, 32));
  EXPECT_FALSE(t.Write(0x0A, buf, 32));
  EXPECT_FALSE(t.Read(0x0A, buf, 32));
  const std::string out = testing::internal::GetCapturedStdout();
  // The line appears once for each failed request, not just for the first.
  EXPECT_EQ(out, "GetNodeId failed\nGetNodeId failed\nGetNodeId failed\n");
  for (uint8_t b : buf) ASSERT_EQ(b, 0xCD);

  // Another transport on the same device addresses its own unit.
  CXuReadWriteKTN found(1, 2, &dev, XU_GUID_2007_A);
  EXPECT_TRUE(found.Read(0x0A, buf, 32));
}

TEST_F(TransportTest, UnknownSelectorAndNoDevice) {
  CXuReadWriteKTN t(1, 2, &dev, XU_GUID_2007_A);
  CXuReadWriteKTN none(1, 2, nullptr, XU_GUID_2007_A);
  uint8_t buf[8] = {};
  testing::internal::CaptureStdout();
  // A selector the unit lacks and a missing device end in the same line as an unknown unit.
  EXPECT_FALSE(t.Read(0x16, buf, 8));
  EXPECT_FALSE(none.Read(0x18, buf, 8));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetNodeId failed\nGetNodeId failed\n");
}

TEST_F(TransportTest, WrongLengthNeverReachesTheFirmware) {
  CXuReadWriteKTN t(1, 2, &dev, XU_GUID_2007_A);
  uint8_t buf[64];
  std::memset(buf, 0xCD, sizeof buf);
  testing::internal::CaptureStdout();
  // Selector 0x0A takes 32 bytes, so 31 and 33 test both sides of the limit, and 0 and 64 lie
  // further out.
  for (uint16_t len : {uint16_t(0), uint16_t(8), uint16_t(31), uint16_t(33), uint16_t(64)}) {
    EXPECT_FALSE(t.Read(0x0A, buf, len)) << len;
    EXPECT_FALSE(t.Write(0x14, buf, len)) << len;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the unit was found";
  for (uint8_t b : buf) ASSERT_EQ(b, 0xCD);
  EXPECT_TRUE(fw.TransferLog().empty());
}

TEST_F(TransportTest, DeviceErrorLeavesBufferAndReleaseStopsAccess) {
  CXuReadWriteKTN t(1, 2, &dev, XU_GUID_2007_A);
  uint8_t buf[32];
  std::memset(buf, 0xCD, sizeof buf);
  // Only the next access to 0x0A fails, so the second read shows that an error does not disable
  // the transport.
  fw.FailNext(0x0A, 1);
  EXPECT_FALSE(t.Read(0x0A, buf, 32));
  for (uint8_t b : buf) ASSERT_EQ(b, 0xCD);
  EXPECT_TRUE(t.Read(0x0A, buf, 32));

  t.Release();
  // A repeated Release must be harmless.
  t.Release();
  const int before = dev.Requests(pv::XuRequest::GetCur) + dev.Requests(pv::XuRequest::GetLen);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(t.Read(0x0A, buf, 32));
  EXPECT_FALSE(t.Write(0x15, buf, 1));
  // No line is printed, because a released transport gives up before it looks for the unit.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dev.Requests(pv::XuRequest::GetCur) + dev.Requests(pv::XuRequest::GetLen), before);
}

TEST(XuUsbTransfer, InertAndReportsFailure) {
  CXuUsbTransfer t(0x1234, 0x5678);
  uint8_t buf[16] = {};
  // Here 0 means failure: no bytes were transferred.
  EXPECT_EQ(t.GetCur(6, 3, buf, sizeof buf), 0);
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_EQ(t.SetCur(6, 3, buf, sizeof buf), 0);
  for (uint8_t b : buf) EXPECT_EQ(b, 0xAB);
}

}  // namespace
