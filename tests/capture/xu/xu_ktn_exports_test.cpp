// A KTN camera through libzunds.so: the engine keeps the KTN class and its feature
// exports reach the virtual KTN firmware and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oskora/platform/firmware_ktn.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;

namespace {

// The zuncamera id of the virtual KTN camera (listed after any real cameras), or -1.
int KtnCameraId(const virt::FirmwareKtn& fw) {
  int count = 0;
  if (zuncamera_get_camera_count(&count) != 1) return -1;
  for (int id = 0; id < count; ++id) {
    int vid = 0, pid = 0;
    if (zuncamera_get_camera_vid_pid(id, &vid, &pid) == 1 && vid == fw.Vid() && pid == fw.Pid()) return id;
  }
  return -1;
}

TEST(KtnThroughZuncamera, FeaturesSetReadBack) {
  auto* fw = dynamic_cast<virt::FirmwareKtn*>(virt::FirmwareOf(virt::FindCamera("rv1126-ktn")));
  ASSERT_NE(fw, nullptr);
  ASSERT_EQ(zuncamera_init(), 1);
  const int cam = KtnCameraId(*fw);
  ASSERT_GE(cam, 0);
  ASSERT_EQ(zuncamera_open(cam), 1);

  for (int on : {1, 0, 1}) {
    SCOPED_TRACE(on);
    int got = -1;
    ASSERT_EQ(zuncamera_set_face_tracking(cam, on), 1);
    ASSERT_EQ(zuncamera_get_face_tracking(cam, &got), 1);
    EXPECT_EQ(got, on);
    EXPECT_EQ(fw->State().faceTracking, on == 1);
    ASSERT_EQ(zuncamera_set_sound_tracking(cam, on), 1);
    ASSERT_EQ(zuncamera_get_sound_tracking(cam, &got), 1);
    EXPECT_EQ(got, on);
    ASSERT_EQ(zuncamera_set_flip(cam, on), 1);
    ASSERT_EQ(zuncamera_set_mirror(cam, 1 - on), 1);
    ASSERT_EQ(zuncamera_get_flip(cam, &got), 1);
    EXPECT_EQ(got, on);
    ASSERT_EQ(zuncamera_get_mirror(cam, &got), 1);
    EXPECT_EQ(got, 1 - on);
  }

  // Auto focus as this firmware has it: the mode reads the byte written, value − 1.
  int mode = -5, value = 0;
  ASSERT_EQ(zuncamera_set_auto_focus(cam, 3), 1);
  ASSERT_EQ(zuncamera_get_auto_focus_mode(cam, &mode), 1);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(zuncamera_get_auto_focus(cam, &value), 1);
  EXPECT_EQ(value, -1);

  char fwText[ZUNCAMERA_SHORT_TEXT_MAX];
  std::memset(fwText, 'x', sizeof fwText);
  ASSERT_EQ(zuncamera_get_fw_version(cam, fwText), 1);
  EXPECT_STREQ(fwText, "2025.11.2.2.0.6");

  EXPECT_EQ(zuncamera_close(cam), 1);
  zuncamera_uninit();
}

}  // namespace
