// The exported zunmuxer_ functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "muxer_test_util.h"
#include "test_clock.h"
#include "zunmuxer.h"

using muxertest::TempDir;

namespace {

TEST(MuxerApi, VersionInitAndUninit) {
  // Larger than the text needs and filled with 'x', so a write past the end shows: "1.4.108" is 7
  // characters and its terminator takes v[7], which leaves v[8] as the first untouched byte.
  char v[16];
  memset(v, 'x', sizeof v);
  EXPECT_EQ(zunmuxer_get_version(v), 1);
  EXPECT_STREQ(v, "1.4.108");
  EXPECT_EQ(v[8], 'x');  // exactly 8 bytes written
  EXPECT_EQ(zunmuxer_init(), 1);
  zunmuxer_uninit();
}

// An unknown or null handle gives 0 from the calls that take one. For zunmuxer_muxer that is also
// the result of an accepted buffer, so a caller can't tell the two apart; for
// zunmuxer_release_muxer success is 1.
TEST(MuxerApi, UnknownHandlesAreIgnored) {
  const unsigned char data[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
  EXPECT_EQ(zunmuxer_muxer("12345", data, sizeof data, 0), 0);
  EXPECT_EQ(zunmuxer_muxer("12345", data, sizeof data, 1), 0);
  EXPECT_EQ(zunmuxer_release_muxer("12345"), 0);
  EXPECT_EQ(zunmuxer_muxer(nullptr, data, sizeof data, 0), 0);
  EXPECT_EQ(zunmuxer_release_muxer(nullptr), 0);
  EXPECT_EQ(zunmuxer_muxer_video_at("12345", data, sizeof data, 7), 0);
  EXPECT_EQ(zunmuxer_muxer_video_at(nullptr, data, sizeof data, 7), 0);
}

TEST(MuxerApi, HandleTextReleaseTwiceAndEmptyBuffers) {
  TempDir dir;
  char handle[ZUNMUXER_HANDLE_SIZE];
  memset(handle, 'x', sizeof handle);
  ASSERT_EQ(zunmuxer_create_muxer(handle, dir.file("a.mp4").c_str(), 320, 240, 2, 30, 30, 0, 0,
                                  0, 0),
            1);
  const size_t n = strlen(handle);
  ASSERT_GT(n, 0u);
  // The longest 32-bit decimal, "-2147483648", has 11 characters.
  ASSERT_LT(n, 12u);
  EXPECT_EQ(std::string(handle).find_first_not_of("-0123456789"), std::string::npos);
  // The rest of the buffer must be zeroed up to ZUNMUXER_HANDLE_SIZE, not just terminated; the 'x'
  // fill above would show a gap.
  for (size_t i = n; i < sizeof handle; ++i) ASSERT_EQ(handle[i], 0) << i;

  const unsigned char data[4] = {0, 0, 0, 1};
  EXPECT_EQ(zunmuxer_muxer(handle, data, 0, 0), ZUNMUXER_ERR_LEN);
  EXPECT_EQ(zunmuxer_muxer(handle, nullptr, 10, 0), ZUNMUXER_ERR_LEN);
  // The length is judged before the sound: this recording has no audio, yet a negative length
  // gives ZUNMUXER_ERR_LEN and not ZUNMUXER_ERR_NO_AUDIO.
  EXPECT_EQ(zunmuxer_muxer(handle, data, -3, 1), ZUNMUXER_ERR_LEN);
  // a recording without audio refuses PCM
  EXPECT_EQ(zunmuxer_muxer(handle, data, sizeof data, 1), ZUNMUXER_ERR_NO_AUDIO);
  // An I420 picture is a full luma plane and two chroma planes of a quarter each: 320 * 240 * 3 /
  // 2 = 115200 bytes. This one picture is what lets the release below return 1.
  const std::vector<unsigned char> frame(320 * 240 * 3 / 2, 100);
  ASSERT_EQ(zunmuxer_muxer(handle, frame.data(), static_cast<int>(frame.size()), 0), 0);
  EXPECT_EQ(zunmuxer_release_muxer(handle), 1);
  // The first release ended the handle's life, so from here it behaves like an unknown one.
  EXPECT_EQ(zunmuxer_release_muxer(handle), 0);
  EXPECT_EQ(zunmuxer_muxer(handle, data, sizeof data, 0), 0);
}

// Released before its first picture, with or without sound, a recording holds no video: it is
// not completed and leaves no file.
TEST(MuxerApi, ARecordingWithoutAPictureIsNotCompletedAndLeavesNoFile) {
  TempDir dir;
  const std::vector<uint8_t> pcm = muxertest::sinePcm(1);
  const struct {
    const char* name;
    int inputType, withAudio;
  } cases[] = {{"raw", 2, 0}, {"raw with sound", 2, 1}, {"camera H.264 with sound", 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(std::string(c.name) + ".mp4");
    char handle[ZUNMUXER_HANDLE_SIZE];
    ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 64, 48, c.inputType, 30, 30, c.withAudio,
                                    c.withAudio ? 2 : 0, c.withAudio ? 48000 : 0, 16),
              1);
    if (c.withAudio) {
      // Whole blocks from the first quarter of the PCM; a shorter rest is dropped. The results are
      // not checked, as the test rests on what release reports.
      for (size_t pos = 0; pos + 4096 <= pcm.size() / 4; pos += 4096)
        zunmuxer_muxer(handle, pcm.data() + pos, 4096, 1);
    }
    EXPECT_EQ(zunmuxer_release_muxer(handle), 0);
    // fileSize gives -1 for a file that is not there, whereas an empty file would be 0.
    EXPECT_EQ(muxertest::fileSize(file), -1);
  }
}

TEST(MuxerApi, HandlesCreatedBackToBackDiffer) {
  TempDir dir;
  // The recordings all stay open until the loop after this one, so the handles must differ among
  // live recordings, not just from one creation to the next.
  std::set<std::string> seen;
  std::vector<std::string> handles;
  for (int i = 0; i < 6; ++i) {
    char handle[ZUNMUXER_HANDLE_SIZE];
    ASSERT_EQ(zunmuxer_create_muxer(handle, dir.file(std::to_string(i) + ".mp4").c_str(), 64, 64,
                                    1, 30, 30, 0, 0, 0, 0),
              1);
    EXPECT_TRUE(seen.insert(handle).second) << handle;
    handles.push_back(handle);
  }
  // nothing was recorded: no file stays
  for (const auto& h : handles) EXPECT_EQ(zunmuxer_release_muxer(h.c_str()), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(muxertest::fileSize(dir.file(std::to_string(i) + ".mp4")), -1);
}

TEST(MuxerApi, FailedCreationLeavesTheHandleBufferAlone) {
  TempDir dir;
  // Each row spoils one thing and keeps the other arguments usable, so a failure points at its
  // name. In the last row 63x47 can't be halved evenly for the I420 chroma planes.
  struct Case {
    const char* name;
    std::string path;
    int width, height, inputType, fps, withAudio, channels, sampleRate;
  } cases[] = {
      {"fps 0", dir.file("a.mp4"), 64, 64, 3, 0, 0, 0, 0},
      {"three channels", dir.file("b.mp4"), 64, 64, 3, 30, 1, 3, 48000},
      {"audio without channels", dir.file("c.mp4"), 64, 64, 2, 30, 1, 0, 48000},
      {"unknown container", dir.file("d.nosuchformat"), 64, 64, 3, 30, 0, 0, 0},
      {"missing folder", dir.file("no/such/e.mp4"), 64, 64, 3, 30, 0, 0, 0},
      {"odd I420 size", dir.file("f.mp4"), 63, 47, 2, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    char handle[ZUNMUXER_HANDLE_SIZE];
    // A successful creation writes digits at the front and zeros to the end, so checking the first
    // and last byte for 'q' catches a write of either part.
    memset(handle, 'q', sizeof handle);
    EXPECT_EQ(zunmuxer_create_muxer(handle, c.path.c_str(), c.width, c.height, c.inputType, c.fps,
                                    30, c.withAudio, c.channels, c.sampleRate, 16),
              0)
        << c.name;
    EXPECT_EQ(handle[0], 'q') << c.name;
    EXPECT_EQ(handle[ZUNMUXER_HANDLE_SIZE - 1], 'q') << c.name;
  }
}

TEST(MuxerApi, RawFramesOfTheWrongSizeAreRefused) {
  TempDir dir;
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, dir.file("r.mp4").c_str(), 64, 48, 2, 30, 30, 0, 0, 0,
                                  0),
            1);
  // One byte more than a 64x48 I420 picture, which is 4608 bytes. The calls below pass lengths of
  // 4607, 4609 and 4608 from this one buffer, and just the exact size is taken.
  std::vector<unsigned char> frame(64 * 48 * 3 / 2 + 1, 16);
  EXPECT_EQ(zunmuxer_muxer(handle, frame.data(), static_cast<int>(frame.size()) - 2, 0),
            ZUNMUXER_ERR_LEN);
  EXPECT_EQ(zunmuxer_muxer(handle, frame.data(), static_cast<int>(frame.size()), 0),
            ZUNMUXER_ERR_LEN);
  EXPECT_EQ(zunmuxer_muxer(handle, frame.data(), static_cast<int>(frame.size()) - 1, 0), 0);
  // The refused buffers do not spoil the recording: the one good picture is enough to complete it.
  EXPECT_EQ(zunmuxer_release_muxer(handle), 1);
}

// The input type is shared between recordings, not kept with each handle. The order matters here:
// the raw recording is created and tried first, then the camera creation changes how its buffers
// are read.
TEST(MuxerApi, TheLastCreationTypesEveryVideoBuffer) {
  TempDir dir;
  char raw[ZUNMUXER_HANDLE_SIZE], camera[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(raw, dir.file("r.mp4").c_str(), 64, 48, 2, 30, 30, 0, 0, 0, 0),
            1);
  // 16 bytes, far from the 4608 of a raw picture, and without a start code, so as H.264 it holds
  // no key picture either.
  const unsigned char notAFrame[16] = {0, 0, 2};
  EXPECT_EQ(zunmuxer_muxer(raw, notAFrame, sizeof notAFrame, 0), ZUNMUXER_ERR_LEN);
  ASSERT_EQ(zunmuxer_create_muxer(camera, dir.file("c.mp4").c_str(), 64, 48, 3, 30, 30, 0, 0, 0,
                                  0),
            1);
  // now typed as an H.264 access unit for the raw recording too: no size check
  EXPECT_NE(zunmuxer_muxer(raw, notAFrame, sizeof notAFrame, 0), ZUNMUXER_ERR_LEN);
  // and the camera recording waits for a key picture; without one it holds no video
  EXPECT_EQ(zunmuxer_muxer(camera, notAFrame, sizeof notAFrame, 0), ZUNMUXER_ERR_NO_HEADER);
  EXPECT_EQ(zunmuxer_release_muxer(camera), 0);
  EXPECT_EQ(muxertest::fileSize(dir.file("c.mp4")), -1);
  EXPECT_EQ(zunmuxer_release_muxer(raw), 1);
}

// A picture handed over with the tick it arrived at is timed by that tick; one said to arrive
// later than it is handed over, by the hand-over. Judged by ffprobe.
TEST(MuxerApi, APictureHandedWithItsArrivalIsTimedByIt) {
  TempDir dir;
  // Ticks are in milliseconds. The file runs at 10 pictures a second, a slot every 100 ms, and the
  // times used below are all whole slots from the start, so no rounding to the grid blurs the
  // result.
  muxertest::TestClock clock(100000);
  char handle[ZUNMUXER_HANDLE_SIZE];
  const std::string file = dir.file("at.mp4");
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 64, 48, ZUNMUXER_INPUT_I420, 10, 30, 0, 0, 0, 0), 1);
  const std::vector<unsigned char> frame(64 * 48 * 3 / 2, 100);
  const int n = static_cast<int>(frame.size());
  const unsigned char empty[1] = {0};
  // Refused for its length, so it must neither start the timeline nor add a picture; the count of
  // 3 below confirms it.
  EXPECT_EQ(zunmuxer_muxer_video_at(handle, empty, 0, 100000), ZUNMUXER_ERR_LEN);
  ASSERT_EQ(zunmuxer_muxer(handle, frame.data(), n, 0), 0);
  clock.set(101000);
  // Handed over at 101000 but arrived at 100300, so it shows at 0.3 s and not at 1.0 s.
  ASSERT_EQ(zunmuxer_muxer_video_at(handle, frame.data(), n, 100300), 0);
  clock.set(101100);
  // The arrival claimed, 110000, lies ahead of the clock at 101100, so the hand-over counts: 1.1 s
  // and not 10 s.
  ASSERT_EQ(zunmuxer_muxer_video_at(handle, frame.data(), n, 110000), 0);
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  std::vector<double> times;
  for (const std::string& l : muxertest::lines(
           muxertest::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file + "'")))
    times.push_back(std::atof(l.c_str()));
  // ffprobe lists packets in the order they are stored, which can differ from the order they are
  // shown in when the encoder reorders pictures.
  std::sort(times.begin(), times.end());
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0], 0.0, 1e-3);
  EXPECT_NEAR(times[1], 0.3, 1e-3);
  EXPECT_NEAR(times[2], 1.1, 1e-3);
}

}  // namespace
