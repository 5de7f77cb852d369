// Capture through the library from ALSA itself: a private configuration whose default
// device is the `file` plugin reading a known ramp.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/alsa_ramp_config.h"
#include "zunaudioinput.h"

namespace {

// Records from the default device until enough bytes have gathered, then compares each 16-bit
// sample with the ramp at the same index, so a lost, repeated or swapped block shows up as a
// mismatch.
constexpr size_t kBlock = 24000;
constexpr size_t kWant = 20 * kBlock;  // more than one pass through the 16-block buffer

std::mutex g_m;
std::condition_variable g_cv;
std::vector<unsigned char> g_got;

void OnBlock(unsigned char* data, int len) {
  std::lock_guard<std::mutex> l(g_m);
  g_got.insert(g_got.end(), data, data + len);
  g_cv.notify_all();
}

TEST(AlsaRamp, DefaultDeviceDeliversTheRampIntactAndInOrder) {
  unsetenv("OSKORA_VIRTUAL_MICROPHONES");
  oskora_test::AlsaRampConfig config;
  // 288000 samples, or 24 blocks: four more than the test waits for.
  ASSERT_TRUE(config.Install(24 * kBlock / 2));
  ASSERT_EQ(zunaudioinput_init(), 1);
  int count = 0;
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  char name[ZUNAUDIOINPUT_DEVICE_NAME_SIZE] = {};
  if (count < 1 || !zunaudioinput_get_device_name(0, name) || std::strcmp(name, "Default") != 0) {
    // The skip returns at once, so the configuration is removed first.
    config.Remove();
    GTEST_SKIP() << "this ALSA cannot open the file plugin's capture side as the default device";
  }
  ASSERT_EQ(zunaudioinput_set_callback(OnBlock), 1);
  ASSERT_EQ(zunaudioinput_start_recording(0, 2, 48000, 16), 1);
  {
    // The scope frees the lock before the stop, which joins the capture thread; OnBlock could
    // otherwise wait for g_m forever.
    std::unique_lock<std::mutex> l(g_m);
    g_cv.wait_for(l, std::chrono::seconds(30), [] { return g_got.size() >= kWant; });
  }
  EXPECT_EQ(zunaudioinput_stop_recording(), 1);
  config.Remove();
  std::lock_guard<std::mutex> l(g_m);
  ASSERT_GE(g_got.size(), kWant);
  EXPECT_EQ(g_got.size() % kBlock, 0u);
  for (size_t i = 0; i < kWant / 2; ++i) {
    // Low byte first: 0x34, 0x12 gives 0x1234.
    const uint16_t v = static_cast<uint16_t>(g_got[2 * i] | (g_got[2 * i + 1] << 8));
    ASSERT_EQ(v, oskora_test::RampAt(i)) << "at sample " << i;
  }
}

}  // namespace
