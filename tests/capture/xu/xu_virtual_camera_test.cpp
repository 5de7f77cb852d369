// The extension-unit side against the platform's virtual cameras.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <typeinfo>
#include <mutex>
#include <set>
#include <string>

#include "add_info_trailer.h"
#include "oskora/platform/firmware_2007.h"
#include "oskora/platform/video.h"
#include "oskora/platform/virtual_camera.h"
#include "test_access_code.h"
#include "trailer_sink.h"
#include "xu_ctrl_rv1126.h"
#include "xu_ctrl_rv1126_2007.h"
#include "xu_transport.h"

namespace {

namespace pv = oskora::platform::video;
namespace virt = oskora::platform::video::virt;

// Each test plugs its own virtual camera. The device member keeps the bound device alive, while fw
// is a borrowed pointer to the firmware behind it, used to inspect what the camera received.
class VirtualCameraXu : public testing::Test {
 protected:
  void SetUp() override { xutest::SetRandomAccessCode(); }
  void TearDown() override {
    // Lets go of the device before its camera is unplugged.
    device.reset();
    virt::UnplugAll();
  }

  void PlugCamera(const std::string& personality, virt::FirmwareFactory factory = {}) {
    // With a factory the personality runs on the firmware the test supplies; an empty one selects
    // the stock firmware.
    name = factory ? virt::PlugWithFirmware(personality, factory) : virt::Plug(personality);
    ASSERT_FALSE(name.empty());
    device = pv::BindDevice(name);
    ASSERT_NE(device, nullptr);
    fw = dynamic_cast<virt::Firmware2007*>(virt::FirmwareOf(name));
    ASSERT_NE(fw, nullptr);
  }

  std::string name;
  std::shared_ptr<pv::ICaptureDevice> device;
  virt::Firmware2007* fw = nullptr;
};

TEST_F(VirtualCameraXu, TransportFindsTheUnitAndKeepsTheKernelRules) {
  PlugCamera("rv1126-2007");
  CXuReadWriteKTN found(fw->Vid(), fw->Pid(), device.get(), XU_GUID_2007_A);
  uint8_t id[32] = {};
  ASSERT_TRUE(found.Read(0x0A, id, 32));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id)), fw->Config().identification);

  uint8_t buf[64];
  std::memset(buf, 0xCD, sizeof buf);
  fw->ClearTransferLog();
  // Selector 0x0A holds 32 bytes and 0x18 holds 8, so each length here belongs to the other one.
  EXPECT_FALSE(found.Read(0x0A, buf, 8));
  EXPECT_FALSE(found.Write(0x18, buf, 32));
  EXPECT_TRUE(fw->TransferLog().empty()) << "wrong lengths never reach the firmware";
  for (uint8_t b : buf) ASSERT_EQ(b, 0xCD);

  CXuReadWriteKTN unknown(fw->Vid(), fw->Pid(), device.get(), XU_GUID_KTN);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(unknown.Read(0x0A, buf, 32));
  EXPECT_FALSE(unknown.Write(0x15, buf, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetNodeId failed\nGetNodeId failed\n");
}

TEST_F(VirtualCameraXu, FactoryKeepsThe2007ClassForEachPersonality) {
  struct Case {
    const char* personality;
    int family;
    int level;
    int addInfoSize;
    int streamCount;
  };
  // Both personalities share camera type 4 and one class, so the family, level, trailer size and
  // stream count have to come from the probe. The hi3519 row has no trailer, hence size 0, and a
  // single stream.
  const Case cases[] = {{"rv1126-2007", 1, 6, 28, 3}, {"hi3519", 3, 7, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.personality);
    PlugCamera(c.personality);
    EXPECT_EQ(GetCameraType(fw->Vid(), fw->Pid()), 4);
    IXuCtrl* ctrl = XuCtrlFactory(fw->Vid(), fw->Pid(), device.get());
    ASSERT_NE(ctrl, nullptr);
    auto* rv = dynamic_cast<CXuCtrlRV1126_2007*>(ctrl);
    ASSERT_NE(rv, nullptr);
    // This probes again after the factory already did, which accounts for the two access code
    // writes expected below.
    EXPECT_TRUE(ctrl->IsWork());  // the engine's own probe
    EXPECT_EQ(rv->FirmwareFamily(), c.family);
    EXPECT_EQ(rv->ProtocolLevel(), c.level);
    EXPECT_EQ(ctrl->GetAddInfoSize(), c.addInfoSize);
    EXPECT_EQ(ctrl->GetStreamCount(), c.streamCount);
    EXPECT_TRUE(fw->State().accessCodeAccepted);
    EXPECT_EQ(fw->State().accessCodeWrites, 2) << "factory probe and engine probe";
    EXPECT_TRUE(ctrl->SetFaceTracking(true));
    EXPECT_EQ(fw->State().faceTracking, 1);
    EXPECT_EQ(fw->PairingViolations(), 0);
    // The control was given a bare device pointer, so it goes first, then the device, then the
    // camera, before the next row plugs another.
    DestroyXuCtrl(ctrl);
    device.reset();
    virt::UnplugAll();
  }
}

TEST_F(VirtualCameraXu, OlderFirmwareIsProbedOnceAndGetsTheUnprobedFallback) {
  PlugCamera("rv1126-2007", [] {
    virt::Firmware2007Config cfg = virt::Firmware2007::Rv1126Config();
    // Differs from the stock text only in the last character, 6 in place of c, and that is enough
    // for the 2007 class to be turned down.
    cfg.identification = "dorvan_rv1126_2.0.0.6";
    return std::unique_ptr<virt::IFirmware>(new virt::Firmware2007(cfg));
  });
  IXuCtrl* fallback = XuCtrlFactory(fw->Vid(), fw->Pid(), device.get());
  ASSERT_NE(fallback, nullptr);
  // The typeid comparison demands exactly this class; a dynamic_cast would also accept one derived
  // from it.
  EXPECT_TRUE(typeid(*fallback) == typeid(CXuCtrlRV1126));
  EXPECT_FALSE(fallback->IsWork());
  DestroyXuCtrl(fallback);
  int identReads = 0;
  // The comparison adds 1 for each transfer on 0x0A. The total of 1 also covers the IsWork call
  // above, so the fallback does not read the identification again.
  for (const auto& t : fw->TransferLog()) identReads += t.selector == 0x0A;
  EXPECT_EQ(identReads, 1);
}

// Frames of pin 0 carry the trailer once it is on; the extra stream arrives tagged 1.
TEST_F(VirtualCameraXu, TrailerTagsTheStreamsOfPinZero) {
  PlugCamera("rv1126-2007");
  IXuCtrl* ctrl = XuCtrlFactory(fw->Vid(), fw->Pid(), device.get());
  ASSERT_NE(ctrl, nullptr);
  pv::IPin* pin = device->Pin(0);
  ASSERT_NE(pin, nullptr);
  pv::MediaFormat chosen;
  // The code is stored low byte first: 0x48 is H, 0x32 is 2, 0x36 is 6 and 0x34 is 4.
  ASSERT_TRUE(SmallestFormat(pin, oskora::platform::FourccGuid(0x34363248), &chosen));  // 'H264'
  ASSERT_TRUE(pin->SetFormat(chosen));
  ASSERT_TRUE(ctrl->IsSupportAddInfo());
  // The trailer, the extra stream's format and its start are all requested before the graph runs,
  // so the sink can tell the streams apart by tag.
  ASSERT_TRUE(ctrl->SetAddInfo(true));
  ASSERT_TRUE(ctrl->SetStreamFormat(3, 320, 180, 15, 1));
  ASSERT_TRUE(ctrl->StartStream(1));

  TrailerSink sink;
  auto graph = pv::CreateGraph();
  ASSERT_TRUE(graph->Connect(device, pin, &sink));
  ASSERT_TRUE(graph->Run());
  // The result is kept and the graph stopped before anything is judged, so a failed wait does not
  // leave it running.
  const bool both = sink.WaitForStreamCount(2);
  graph->Stop();
  EXPECT_TRUE(both);
  // The set of seen streams is shared with the delivery of frames and is read under the sink's
  // lock.
  std::lock_guard<std::mutex> lock(sink.mu);
  EXPECT_TRUE(sink.seen.count({1, 320, 180})) << "stream 1 with its size";
  // Stream 0 keeps the size chosen on the pin; only stream 1 has the 320 by 180 set above.
  EXPECT_TRUE(sink.seen.count({0, chosen.width, chosen.height}));
  // Must come before TearDown, which drops the device this control points to.
  DestroyXuCtrl(ctrl);
}

}  // namespace
