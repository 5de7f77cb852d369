// ALSA backend against a private configuration: the default device is the `file`
// plugin reading a known ramp, so the capture path runs without a sound card.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "oskora/platform/audio.h"
#include "platform/audio/alsa_ramp_config.h"

namespace audio = oskora::platform::audio;

namespace {

constexpr uint32_t kBlock = 24000;  // 48 kHz, stereo, 16 bits
constexpr int kBlocks = 16;
constexpr size_t kRampSamples = 24 * kBlock / 2;  // 1.5 passes through the ring

oskora_test::AlsaRampConfig g_config;

class AlsaFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("OSKORA_VIRTUAL_MICROPHONES");
    ASSERT_TRUE(g_config.Install(kRampSamples));
  }
  static void TearDownTestSuite() { g_config.Remove(); }
};

// Opens the default device and reads 20 blocks (more than one pass through the ring).
// With stallFirst the reader waits until the ring is full before it reads anything.
void ExpectRamp(bool stallFirst) {
  std::vector<audio::DeviceInfo> devices;
  ASSERT_TRUE(audio::ListDevices(&devices));
  if (devices.empty() || devices[0].id != "default") {
    GTEST_SKIP() << "this ALSA cannot open the file plugin's capture side as the default device";
  }
  auto device = audio::OpenDevice(devices[0].id);
  ASSERT_NE(device, nullptr);
  auto buffer = device->CreateBuffer(audio::PcmFormat{2, 48000, 16}, kBlock, kBlocks);
  if (!buffer) GTEST_SKIP() << "the file plugin refused 48 kHz stereo S16_LE capture";
  ASSERT_TRUE(buffer->Start());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  uint32_t capture = 0, read = 0;
  if (stallFirst) {
    while (read != 15 * kBlock && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(buffer->GetPositions(&capture, &read));
    }
    ASSERT_EQ(read, 15 * kBlock) << "the ring holds at most 15 unread blocks";
  }
  const size_t want = 20 * kBlock;
  std::vector<uint8_t> got;
  uint32_t next = 0;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{buffer->NotifyFd(), POLLIN, 0};
    poll(&fd, 1, 1000);
    buffer->TakeNotification();
    ASSERT_TRUE(buffer->GetPositions(&capture, &read));
    ASSERT_EQ(read % kBlock, 0u);
    uint32_t avail = (read + buffer->Size() - next) % buffer->Size();
    if (avail == 0) continue;
    audio::Region a, b;
    ASSERT_TRUE(buffer->Lock(next, avail, &a, &b));
    got.insert(got.end(), a.data, a.data + a.size);
    got.insert(got.end(), b.data, b.data + b.size);
    buffer->Unlock(a, b);
    next = (next + avail) % buffer->Size();
  }
  buffer->Stop();
  ASSERT_GE(got.size(), want);
  for (size_t i = 0; i < want / 2; ++i) {
    const uint16_t v = static_cast<uint16_t>(got[2 * i] | (got[2 * i + 1] << 8));
    ASSERT_EQ(v, oskora_test::RampAt(i)) << "at sample " << i;
  }
}

TEST_F(AlsaFileTest, DefaultDeviceDeliversTheRampIntactAndInOrder) { ExpectRamp(false); }

TEST_F(AlsaFileTest, AFullRingHoldsTheDeviceBackInsteadOfOverwriting) { ExpectRamp(true); }

}  // namespace
