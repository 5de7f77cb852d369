// A recording fed at real-time pace: camera H.264 and PCM from their own threads. The process
// must stay mostly idle between frames, and the file must hold ten seconds of each stream.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "muxer_test_util.h"
#include "zunmuxer.h"

using muxertest::lines;
using muxertest::run;
using muxertest::TempDir;

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;
constexpr int kFrames = kFps * kSeconds;
constexpr int kPcmBlock = 48000 / 8 * 2 * 2;  // 1/8 s of 48 kHz stereo 16-bit
constexpr int kPcmBlocks = kSeconds * 8;

using Clock = std::chrono::steady_clock;

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double probeDuration(const std::string& file, const char* which) {
  const std::vector<std::string> out =
      lines(run("ffprobe -v error -select_streams " + std::string(which) +
                " -show_entries stream=duration -of default=nw=1:nk=1 '" + file + "'"));
  return out.empty() ? -1.0 : std::atof(out[0].c_str());
}

// Hands one buffer over, retrying while the queue is full; returns the final result.
int push(const char* handle, const uint8_t* data, int len, int isAudio) {
  int r;
  while ((r = zunmuxer_muxer(handle, data, len, isAudio)) == ZUNMUXER_ERR_QUEUE_FULL)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return r;
}

TEST(RealTimeRecording, IdleBetweenFramesAndStreamsLastTenSeconds) {
  TempDir dir;
  const std::string h264 = dir.file("src.264");
  int status = -1;
  run("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -frames:v " +
          std::to_string(kFrames) +
          " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --bframes 0 "
          "--keyint 30 --fps 30 -o " + h264 + " - 2>&1",
      &status);
  ASSERT_EQ(status, 0) << "source stream could not be made";
  const std::vector<std::vector<uint8_t>> frames =
      muxertest::splitOnAud(muxertest::readFile(h264), false);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  const std::vector<uint8_t> pcm = muxertest::sinePcm(kSeconds);
  ASSERT_EQ(pcm.size(), static_cast<size_t>(kPcmBlock) * kPcmBlocks);

  const std::string file = dir.file("rec.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const Clock::time_point wallBefore = Clock::now();
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 320, 240, ZUNMUXER_INPUT_H264, kFps, 30,
                                  1, 2, 48000, 16),
            1);

  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
  std::atomic<int> videoResult{0}, audioResult{0};
  double videoFeederCpu = 0, audioFeederCpu = 0;
  std::thread video([&] {
    for (int k = 0; k < kFrames; ++k) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / kFps));
      const int r = push(handle, frames[k].data(), static_cast<int>(frames[k].size()), 0);
      if (r != 0 && videoResult == 0) videoResult = r;
    }
    videoFeederCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  });
  std::thread audio([&] {
    // a block is handed over once it has been captured
    for (int j = 0; j < kPcmBlocks; ++j) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(125000LL * (j + 1)));
      const int r = push(handle, pcm.data() + static_cast<size_t>(j) * kPcmBlock, kPcmBlock, 1);
      if (r != 0 && audioResult == 0) audioResult = r;
    }
    audioFeederCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  });
  video.join();
  audio.join();
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
  const double others = cpu - videoFeederCpu - audioFeederCpu;

  EXPECT_EQ(videoResult.load(), 0);
  EXPECT_EQ(audioResult.load(), 0);
  EXPECT_GE(wall, kSeconds - 0.1);
  // a worker spinning while it waits burns close to one core over the whole recording
  EXPECT_LT(others, 0.35 * wall) << "threads other than the feeders used " << others
                                 << " s of CPU over " << wall << " s (process total " << cpu
                                 << " s)";

  EXPECT_EQ(muxertest::decodeErrors(file), "");
  const double vd = probeDuration(file, "v:0");
  const double ad = probeDuration(file, "a:0");
  EXPECT_NEAR(vd, kSeconds, 0.5);
  EXPECT_NEAR(ad, kSeconds, 0.5);
  EXPECT_NEAR(vd, ad, 0.15);
}

// Pictures before the first key picture are refused; when the engine then drops pictures
// (a slow machine) the key picture comes late. The file's timeline starts at the key
// picture: the pictures after it are not stretched over the wait.
TEST(RealTimeRecording, TimelineStartsAtTheFirstKeyPicture) {
  TempDir dir;
  const std::string h264 = dir.file("src.264");
  int status = -1;
  run("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 90 -pix_fmt yuv420p "
      "-f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --bframes 0 --keyint 30 --fps 30 -o " +
          h264 + " - 2>&1",
      &status);
  ASSERT_EQ(status, 0) << "source stream could not be made";
  const std::vector<std::vector<uint8_t>> frames =
      muxertest::splitOnAud(muxertest::readFile(h264), false);
  ASSERT_EQ(frames.size(), 90u);
  ASSERT_FALSE(muxertest::holdsKeyPicture(frames[25], false));
  ASSERT_TRUE(muxertest::holdsKeyPicture(frames[30], false));

  const std::string file = dir.file("late-key.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 320, 240, ZUNMUXER_INPUT_H264, kFps, 30, 0,
                                  0, 0, 0),
            1);
  const Clock::time_point start = Clock::now();
  // Five pictures of the previous group, then nothing for a second, then 2 s from the key.
  for (int k = 25; k < 30; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (k - 25) / kFps));
    EXPECT_EQ(push(handle, frames[k].data(), static_cast<int>(frames[k].size()), 0),
              ZUNMUXER_ERR_NO_HEADER);
  }
  const Clock::time_point keyAt = start + std::chrono::seconds(1);
  for (int k = 30; k < 90; ++k) {
    std::this_thread::sleep_until(keyAt + std::chrono::microseconds(1000000LL * (k - 30) / kFps));
    EXPECT_EQ(push(handle, frames[k].data(), static_cast<int>(frames[k].size()), 0), 0);
  }
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  EXPECT_NEAR(probeDuration(file, "v:0"), 2.0, 0.15);
}

}  // namespace
