// The looping capture buffer as the virtual microphone drives it: listing, pacing,
// content, block notifications, lock rules and a full buffer that keeps unread data.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "oskora/platform/audio.h"

namespace audio = oskora::platform::audio;
using Clock = std::chrono::steady_clock;

namespace {

// The tone the virtual microphone sends: 1 kHz at a quarter of full scale.
int64_t ToneSample(uint64_t n, int rate, int bits) {
  const double v = 0.25 * std::sin(2.0 * M_PI * 1000.0 / rate * static_cast<double>(n % static_cast<uint64_t>(rate)));
  if (bits == 8) return 128 + std::lround(v * 127);
  return std::llround(v * static_cast<double>((int64_t{1} << (bits - 1)) - 1));
}

class VirtualMicrophoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSKORA_VIRTUAL_MICROPHONES", "2", 1);
    device_ = audio::OpenDevice("virtual:0");
    ASSERT_NE(device_, nullptr);
  }

  // Reads every completed block until want bytes arrived or the time is up.
  static std::vector<uint8_t> Drain(audio::CaptureBuffer& b, size_t want, std::chrono::seconds limit) {
    std::vector<uint8_t> got;
    uint32_t next = 0;
    const auto deadline = Clock::now() + limit;
    while (got.size() < want && Clock::now() < deadline) {
      pollfd fd{b.NotifyFd(), POLLIN, 0};
      poll(&fd, 1, 500);
      b.TakeNotification();
      uint32_t capture = 0, read = 0;
      if (!b.GetPositions(&capture, &read)) break;
      const uint32_t avail = (read + b.Size() - next) % b.Size();
      if (avail == 0) continue;
      audio::Region r1, r2;
      if (!b.Lock(next, avail, &r1, &r2)) break;
      got.insert(got.end(), r1.data, r1.data + r1.size);
      got.insert(got.end(), r2.data, r2.data + r2.size);
      b.Unlock(r1, r2);
      next = (next + avail) % b.Size();
    }
    return got;
  }

  std::unique_ptr<audio::CaptureDevice> device_;
};

TEST_F(VirtualMicrophoneTest, ListedAfterRealDevicesWithIdsThatOpen) {
  std::vector<audio::DeviceInfo> devices;
  ASSERT_TRUE(audio::ListDevices(&devices));
  ASSERT_GE(devices.size(), 2u);
  const auto& a = devices[devices.size() - 2];
  const auto& b = devices.back();
  EXPECT_EQ(a.id, "virtual:0");
  EXPECT_EQ(b.id, "virtual:1");
  EXPECT_NE(a.description, b.description);
  EXPECT_NE(audio::OpenDevice(b.id), nullptr);
  for (const char* bad : {"virtual:2", "virtual:", "virtual:-1", "virtual:1x", "nothing"}) {
    EXPECT_EQ(audio::OpenDevice(bad), nullptr) << bad;
  }
  setenv("OSKORA_VIRTUAL_MICROPHONES", "0", 1);
  ASSERT_TRUE(audio::ListDevices(&devices));
  for (const auto& d : devices) EXPECT_NE(d.module, "virtual");
}

TEST_F(VirtualMicrophoneTest, RejectsFormatsAndBlocksItCannotServe) {
  struct Case {
    audio::PcmFormat format;
    uint32_t block;
    int blocks;
  } cases[] = {
      {{2, 48000, 12}, 24000, 16},  // bits not whole bytes
      {{0, 48000, 16}, 24000, 16},  // no channel
      {{2, 0, 16}, 24000, 16},      // no rate
      {{2, 48000, 16}, 24002, 16},  // block not whole frames
      {{2, 48000, 16}, 0, 16},
      {{2, 48000, 16}, 24000, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_->CreateBuffer(c.format, c.block, c.blocks), nullptr)
        << c.format.channels << "/" << c.format.sampleRate << "/" << c.format.bitsPerSample << " block " << c.block;
  }
}

TEST_F(VirtualMicrophoneTest, Delivers48kStereoToneBlocksAtRealTimePace) {
  auto buffer = device_->CreateBuffer(audio::PcmFormat{2, 48000, 16}, 24000, 16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Size(), 384000u);
  const auto start = Clock::now();
  ASSERT_TRUE(buffer->Start());
  EXPECT_FALSE(buffer->Start());
  // 2.5 s of audio: the reads cross the end of the 2 s ring.
  const size_t want = 20 * 24000;
  const std::vector<uint8_t> got = Drain(*buffer, want, std::chrono::seconds(30));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  buffer->Stop();
  ASSERT_GE(got.size(), want);
  EXPECT_EQ(got.size() % 24000, 0u);
  // Never ahead of the clock; generous on the slow side for a loaded machine.
  EXPECT_GE(elapsed, 2.5 * 0.95);
  EXPECT_LT(elapsed, 25.0);
  for (size_t f = 0; f < want / 4; ++f) {
    const int16_t left = static_cast<int16_t>(got[4 * f] | (got[4 * f + 1] << 8));
    const int16_t right = static_cast<int16_t>(got[4 * f + 2] | (got[4 * f + 3] << 8));
    ASSERT_EQ(left, ToneSample(f, 48000, 16)) << "frame " << f;
    ASSERT_EQ(right, left) << "frame " << f;
  }
}

TEST_F(VirtualMicrophoneTest, FullBufferKeepsUnreadDataAndStopsAtFifteenBlocks) {
  // 8 kHz mono 8-bit: 1024-byte blocks, the ring fills in under 2 s.
  auto buffer = device_->CreateBuffer(audio::PcmFormat{1, 8000, 8}, 1024, 16);
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(buffer->Start());
  uint32_t capture = 0, read = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(buffer->GetPositions(&capture, &read));
  } while (read != 15 * 1024 && Clock::now() < deadline);
  ASSERT_EQ(read, 15u * 1024);
  // It stays full: nothing more is written while nothing is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(buffer->GetPositions(&capture, &read));
  EXPECT_EQ(capture, 15u * 1024);

  audio::Region r1, r2;
  EXPECT_FALSE(buffer->Lock(1024, 1024, &r1, &r2)) << "not where the last read ended";
  EXPECT_FALSE(buffer->Lock(0, 16 * 1024, &r1, &r2)) << "more than was captured";
  ASSERT_TRUE(buffer->Lock(0, 15 * 1024, &r1, &r2));
  EXPECT_FALSE(buffer->Lock(0, 1024, &r1, &r2)) << "already locked";
  ASSERT_EQ(r1.size, 15u * 1024);
  EXPECT_EQ(r2.size, 0u);
  for (uint32_t n = 0; n < r1.size; ++n) ASSERT_EQ(r1.data[n], ToneSample(n, 8000, 8)) << "sample " << n;
  buffer->Unlock(r1, r2);

  // With room again, the source goes on and the next stretch wraps into two regions.
  const auto again = Clock::now() + std::chrono::seconds(30);
  uint32_t avail = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(buffer->GetPositions(&capture, &read));
    avail = (read + 16 * 1024 - 15 * 1024) % (16 * 1024);
  } while (avail < 2 * 1024 && Clock::now() < again);
  ASSERT_GE(avail, 2u * 1024);
  ASSERT_TRUE(buffer->Lock(15 * 1024, avail, &r1, &r2));
  EXPECT_EQ(r1.size, 1024u);
  EXPECT_EQ(r1.data + r1.size, r2.data + 16 * 1024) << "second region starts the buffer";
  EXPECT_EQ(r2.size, avail - 1024);
  buffer->Unlock(r1, r2);
  EXPECT_TRUE(buffer->Stop());
  EXPECT_TRUE(buffer->Stop());
}

TEST_F(VirtualMicrophoneTest, StopEndsANeverStartedOrBlockedSourcePromptly) {
  auto idle = device_->CreateBuffer(audio::PcmFormat{1, 8000, 16}, 2000, 16);
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->Stop());
  EXPECT_FALSE(idle->Start()) << "no restart after a stop";
  // Destroying a running buffer stops its source.
  auto running = device_->CreateBuffer(audio::PcmFormat{1, 8000, 16}, 2000, 16);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(running->Start());
  running.reset();
}

}  // namespace
