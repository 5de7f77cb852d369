// Releases racing feeds, and creations from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "muxer_test_util.h"
#include "zunmuxer.h"

using muxertest::run;
using muxertest::TempDir;

namespace {

// Feeds one recording from a video thread and an audio thread while the main thread releases it,
// then creates recordings from several threads at once. The Race suite encodes one clip for its
// rounds, and each round must end with both feeders joined, no unexpected result in bad, and a
// file ffmpeg decodes without complaint. A full queue or a missing header is a normal answer under
// this load, so both count as acceptable next to 0. The creation test gathers handles per thread
// and merges them after the joins.
bool acceptable(int r) {
  return r == 0 || r == ZUNMUXER_ERR_QUEUE_FULL || r == ZUNMUXER_ERR_NO_HEADER;
}

class Race : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    int status = -1;
    // The delimiters from --aud are what splitOnAud cuts at, and without B-frames the access units
    // come out in display order. A key picture comes at least every 10 pictures, so a recording
    // can start soon after feeding begins.
    run("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=30 -frames:v 30 -pix_fmt yuv420p "
        "-f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --bframes 0 --keyint 10 -o " +
            dir->file("s.264") + " - 2>&1",
        &status);
    aus = new std::vector<std::vector<uint8_t>>(
        muxertest::splitOnAud(muxertest::readFile(dir->file("s.264")), false));
  }
  static void TearDownTestSuite() {
    delete aus;
    delete dir;
  }
  static TempDir* dir;
  static std::vector<std::vector<uint8_t>>* aus;
};
TempDir* Race::dir = nullptr;
std::vector<std::vector<uint8_t>>* Race::aus = nullptr;

TEST_P(Race, ReleaseWhileVideoAndAudioAreFed) {
  // One access unit per picture shows that the encode and the split worked; an empty list would
  // also make k % aus->size() a division by zero.
  ASSERT_EQ(aus->size(), 30u);
  const int inputType = GetParam();
  const std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
  const std::vector<uint8_t> pcm = muxertest::sinePcm(1);
  for (int round = 0; round < 8; ++round) {
    const std::string file = dir->file("race" + std::to_string(inputType) + "_" +
                                       std::to_string(round) + ".mp4");
    char handle[ZUNMUXER_HANDLE_SIZE];
    ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 64, 48, inputType, 30, 10, 1, 2, 48000,
                                    16),
              1);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread video([&] {
      for (size_t k = 0; !done; ++k) {
        const auto& f = inputType == 2 ? frame : (*aus)[k % aus->size()];
        const int r = zunmuxer_muxer(handle, f.data(), static_cast<int>(f.size()), 0);
        if (!acceptable(r)) bad = r;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    std::thread audio([&] {
      // One second of stereo 16-bit sound is 192000 bytes, so pos wraps at 191000 and its last
      // value is 190000, which leaves a full 1000-byte block inside the buffer.
      for (size_t pos = 0; !done; pos = (pos + 1000) % (pcm.size() - 1000)) {
        const int r = zunmuxer_muxer(handle, pcm.data() + pos, 1000, 1);
        if (!acceptable(r)) bad = r;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    // The wait grows from 20 to 90 ms over the rounds, so the release meets the feeders at
    // different stages.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * round));
    EXPECT_EQ(zunmuxer_release_muxer(handle), 1);
    // feeding goes on against the released handle for a moment
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    // Both threads use handle, done and bad by reference, so they must end before the round's
    // locals do.
    video.join();
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(zunmuxer_release_muxer(handle), 0);
    // Fed far faster than the file's rate: camera pictures, none left out, decode at the
    // file's own time base.
    EXPECT_EQ(muxertest::decodeErrors(file, inputType == 2 ? "" : "-enc_time_base -1"), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(InputTypes, Race, ::testing::Values(2, 3));

TEST(ConcurrentCreate, EveryRecordingGetsItsOwnHandle) {
  TempDir dir;
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::vector<std::string>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char handle[ZUNMUXER_HANDLE_SIZE];
        const std::string file = dir.file(std::to_string(t) + "_" + std::to_string(i) + ".mp4");
        // Each thread appends only to its own inner vector, and the outer one is never resized, so
        // no lock is needed.
        if (zunmuxer_create_muxer(handle, file.c_str(), 64, 48, 1, 30, 10, 0, 0, 0, 0) == 1)
          handles[t].push_back(handle);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& v : handles) {
    EXPECT_EQ(v.size(), static_cast<size_t>(kEach));
    // The set merges equal handles, so 20 entries from 4 threads with 5 each prove that no two
    // were the same.
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  // nothing was recorded: no file stays
  for (const auto& h : all) EXPECT_EQ(zunmuxer_release_muxer(h.c_str()), 0);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(muxertest::fileSize(dir.file(std::to_string(t) + "_" + std::to_string(i) + ".mp4")), -1);
}

}  // namespace
