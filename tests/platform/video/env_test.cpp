// Cameras named by OSKORA_VIRTUAL_CAMERAS (set by ctest for this binary).
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>

#include "support.h"

using namespace videotest;

TEST(VirtualCamerasFromEnvironment, ListedInOrderWithTheirIdentity) {
  const auto plugged = virt::PluggedCameras();
  ASSERT_EQ(plugged.size(), 4u);  // the unknown name and the empty entry are skipped
  std::vector<DeviceInfo> list;
  ASSERT_TRUE(ListDevices(&list));
  ASSERT_GE(list.size(), 4u);
  // after any real cameras, in the order of the variable
  const size_t first = list.size() - 4;
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[first + i].displayName, plugged[i]);
  EXPECT_EQ(virt::FindCamera("rv1126-2007"), plugged[0]);
  EXPECT_EQ(virt::FindCamera("uvc"), plugged[1]);
  EXPECT_EQ(virt::FindCamera("hi3519"), plugged[2]);
  EXPECT_EQ(virt::FindCamera("rv1126-ktn"), plugged[3]);
  EXPECT_EQ(list[first + 1].friendlyName, "Virtual UVC Webcam");
  EXPECT_NE(plugged[1].find("vid_f0cb&pid_0001"), std::string::npos);
  for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) {
    auto dev = BindDevice(plugged[i]);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->PinCount(), 2);
    EXPECT_NE(dev->StillPin(), nullptr);
  }
}

// Whatever firmware model is registered for a family personality, its extension units
// answer the length and info requests they declare, with the kernel's size rules.
TEST(VirtualCamerasFromEnvironment, RegisteredFirmwareUnitsAnswerAsDeclared) {
  for (const char* personality : {"rv1126-2007", "hi3519", "rv1126-ktn"}) {
    SCOPED_TRACE(personality);
    const std::string name = virt::FindCamera(personality);
    ASSERT_FALSE(name.empty());
    virt::IFirmware* fw = virt::FirmwareOf(name);
    if (!virt::HasFirmware(personality)) {
      EXPECT_EQ(fw, nullptr);
      continue;
    }
    ASSERT_NE(fw, nullptr);
    auto dev = BindDevice(name);
    ASSERT_TRUE(dev);
    char vidpid[32];
    snprintf(vidpid, sizeof vidpid, "vid_%04x&pid_%04x", fw->Vid(), fw->Pid());
    EXPECT_NE(dev->Info().displayName.find(vidpid), std::string::npos);
    for (const auto& unit : fw->Units()) {
      for (const auto& c : unit.controls) {
        uint8_t len[2] = {};
        ASSERT_EQ(dev->XuQuery(unit.guid, c.selector, XuRequest::GetLen, len, 2), 0);
        EXPECT_EQ(len[0] | len[1] << 8, c.length);
        uint8_t info = 0;
        ASSERT_EQ(dev->XuQuery(unit.guid, c.selector, XuRequest::GetInfo, &info, 1), 0);
        EXPECT_EQ(info, c.info);
        std::vector<uint8_t> buf(static_cast<size_t>(c.length) + 1);
        EXPECT_EQ(dev->XuQuery(unit.guid, c.selector, XuRequest::GetCur, buf.data(),
                               static_cast<uint16_t>(c.length + 1)),
                  -ENOBUFS);
      }
    }
  }
}
