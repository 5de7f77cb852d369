// The video timeline follows the time frames arrived at, on the grid of the rate the recording
// was created with, a picture to a slot; the sound stays in step. Frames and PCM are fed at the times of a test clock, and the
// files are judged with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "muxer_test_util.h"
#include "skip_status.h"
#include "test_clock.h"
#include "zunmuxer.h"

using muxertest::lines;
using muxertest::run;
using muxertest::TempDir;
using muxertest::TestClock;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kSourceFrames = 240;
constexpr int kPcmBlockMs = 10;
constexpr int kPcmBlock = 48000 / 100 * 2 * 2;  // 10 ms of 48 kHz stereo 16-bit

// Source material made once: raw pictures, camera H.264 and H.265, MJPEG.
class Sources : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string src = "ffmpeg -v error -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + ":rate=30 -frames:v " +
                            std::to_string(kSourceFrames) + " ";
    int s[4] = {-1, -1, -1, -1};
    run(src + "-pix_fmt yuv420p -f rawvideo " + dir.file("src.yuv") + " 2>&1", &s[0]);
    run(src + "-pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --bframes 0 "
              "--keyint 30 -o " + dir.file("src.264") + " - 2>&1",
        &s[1]);
    run(src + "-pix_fmt yuv420p -f yuv4mpegpipe - | x265 --input - --y4m --preset ultrafast --aud --repeat-headers "
              "--bframes 0 --keyint 30 --log-level error -o " + dir.file("src.265") + " 2>&1",
        &s[2]);
    run(src + "-c:v mjpeg -q:v 5 -f mjpeg " + dir.file("src.mjpeg") + " 2>&1", &s[3]);
    ok = s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0;
    if (!ok) return;
    const std::vector<uint8_t> yuv = muxertest::readFile(dir.file("src.yuv"));
    const size_t fs = kWidth * kHeight * 3 / 2;
    for (size_t at = 0; at + fs <= yuv.size(); at += fs)
      raw.emplace_back(yuv.begin() + static_cast<long>(at), yuv.begin() + static_cast<long>(at + fs));
    h264 = muxertest::splitOnAud(muxertest::readFile(dir.file("src.264")), false);
    h265 = muxertest::splitOnAud(muxertest::readFile(dir.file("src.265")), true);
    const std::vector<uint8_t> m = muxertest::readFile(dir.file("src.mjpeg"));
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < m.size(); ++i)
      if (m[i] == 0xFF && m[i + 1] == 0xD8 && m[i + 2] == 0xFF) starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k)
      mjpeg.emplace_back(m.begin() + static_cast<long>(starts[k]),
                         m.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : m.size()));
    ok = raw.size() == kSourceFrames && h264.size() == kSourceFrames && h265.size() == kSourceFrames &&
         mjpeg.size() == kSourceFrames;
  }
  const std::vector<std::vector<uint8_t>>& frames(int inputType) const {
    switch (inputType) {
      case ZUNMUXER_INPUT_MJPEG: return mjpeg;
      case ZUNMUXER_INPUT_I420: return raw;
      case ZUNMUXER_INPUT_H264: return h264;
      default: return h265;
    }
  }
  TempDir dir;
  std::vector<std::vector<uint8_t>> raw, h264, h265, mjpeg;
  bool ok = false;
};
Sources* g_sources = nullptr;

// A stretch of the source: frames at fps for seconds; fps 0 is a stall (no frames). With
// burst above 1 the frames come that many at once, when the last of them was due (they waited
// behind each other).
struct Segment {
  double fps, seconds;
  int burst = 1;
};

struct Case {
  const char* name;
  int inputType;
  int fileFps;
  std::vector<Segment> segments;
  int jitterMs;       // each arrival moves by up to this much, either way
  double soundLead;   // seconds of sound before the first frame
  int firstUnit;      // the first source frame fed (camera streams: before a key picture)
  uint32_t clockStart;
  double heldUntil = 0;  // frames and sound before then are handed over then, each frame with its arrival
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool isCamera(int inputType) {
  return inputType == ZUNMUXER_INPUT_H264 || inputType == ZUNMUXER_INPUT_H265;
}

// Arrival times of the frames in seconds from the start of the sound.
std::vector<double> arrivals(const Case& c) {
  std::vector<double> out;
  double t = c.soundLead;
  for (const Segment& s : c.segments) {
    const int n = s.fps > 0 ? static_cast<int>(std::lround(s.fps * s.seconds)) : 0;
    for (int i = 0; i < n; ++i) {
      const int due = std::min(n - 1, (i / s.burst + 1) * s.burst - 1);
      out.push_back(t + due / s.fps);
    }
    t += s.seconds;
  }
  // deterministic jitter
  unsigned seed = 12345;
  for (double& a : out) {
    seed = seed * 1103515245u + 12345u;
    const int j = c.jitterMs ? static_cast<int>((seed >> 16) % (2 * c.jitterMs + 1)) - c.jitterMs : 0;
    a = std::max(0.0, a + j / 1000.0);
  }
  return out;
}

// A frame held since arrival goes with it.
int push(const char* handle, const std::vector<uint8_t>& data, int isAudio, const uint32_t* arrival = nullptr) {
  int r;
  while ((r = arrival ? zunmuxer_muxer_video_at(handle, data.data(), static_cast<int>(data.size()), *arrival)
                      : zunmuxer_muxer(handle, data.data(), static_cast<int>(data.size()), isAudio)) ==
         ZUNMUXER_ERR_QUEUE_FULL)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return r;
}

double probeDouble(const std::string& file, const char* stream, const char* entry) {
  const std::vector<std::string> out =
      lines(run("ffprobe -v error -select_streams " + std::string(stream) + " -show_entries stream=" +
                entry + " -of default=nw=1:nk=1 '" + file + "'"));
  return out.empty() ? -1.0 : std::atof(out[0].c_str());
}

std::string probeText(const std::string& file, const char* entry) {
  const std::vector<std::string> out = lines(run("ffprobe -v error -select_streams v:0 -show_entries stream=" +
                                                 std::string(entry) + " -of default=nw=1:nk=1 '" + file + "'"));
  return out.empty() ? "" : out[0];
}

double rate(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return -1;
  const double den = std::atof(text.c_str() + slash + 1);
  return den > 0 ? std::atof(text.c_str()) / den : -1;
}

std::vector<double> packetTimes(const std::string& file) {
  std::vector<double> out;
  for (const std::string& l :
       lines(run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file + "'")))
    out.push_back(std::atof(l.c_str()));
  return out;
}

class Pacing : public ::testing::TestWithParam<Case> {};

TEST_P(Pacing, VideoCoversTheTimeFedAndSoundKeepsInStep) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source material could not be made";
  const Case& c = GetParam();
  const std::vector<std::vector<uint8_t>>& source = g_sources->frames(c.inputType);
  const std::vector<double> at = arrivals(c);
  ASSERT_LE(c.firstUnit + at.size(), source.size());
  const double period = 1.0 / c.fileFps;
  // The sound goes on while the last frame shows, and through a stall at the end.
  double segmentsEnd = c.soundLead;
  for (const Segment& s : c.segments) segmentsEnd += s.seconds;
  const double end = std::max(at.back() + period, segmentsEnd);
  const std::vector<uint8_t> pcm = muxertest::sinePcm(static_cast<int>(std::ceil(end)) + 1);

  TempDir out;
  const std::string file = out.file("paced.mp4");
  TestClock clock(c.clockStart);
  auto ms = [&](double seconds) { return c.clockStart + static_cast<uint32_t>(std::lround(seconds * 1000)); };
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, c.inputType, c.fileFps, 30, 1, 2,
                                  48000, 16),
            1);

  // Frames and PCM blocks in the order of their times; a PCM block is handed over once captured.
  double firstTaken = -1;
  size_t frame = 0;
  size_t block = 0;
  const size_t blocks = static_cast<size_t>(end * 1000 / kPcmBlockMs);
  while (frame < at.size() || block < blocks) {
    const double blockAt = (block + 1) * kPcmBlockMs / 1000.0;
    if (frame < at.size() && (block >= blocks || at[frame] <= blockAt)) {
      const uint32_t arrival = ms(at[frame]);
      const bool held = at[frame] < c.heldUntil;
      clock.set(held ? ms(c.heldUntil) : arrival);
      const int r = push(handle, source[c.firstUnit + frame], 0, held ? &arrival : nullptr);
      if (r == 0 && firstTaken < 0) firstTaken = at[frame];
      ASSERT_TRUE(r == 0 || (isCamera(c.inputType) && firstTaken < 0 && r == ZUNMUXER_ERR_NO_HEADER))
          << "frame " << frame << " result " << r;
      ++frame;
    } else {
      clock.set(ms(std::max(blockAt, c.heldUntil)));
      const std::vector<uint8_t> pcmBlock(pcm.begin() + static_cast<long>(block * kPcmBlock),
                                          pcm.begin() + static_cast<long>((block + 1) * kPcmBlock));
      ASSERT_EQ(push(handle, pcmBlock, 1), 0) << "PCM block " << block;
      ++block;
    }
  }
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  ASSERT_GE(firstTaken, 0);

  // A camera stream fed faster than the file's rate has more pictures than the rate has
  // times, none left out: it decodes whole at the file's own time base.
  bool faster = false;
  for (const Segment& s : c.segments) faster = faster || s.fps > c.fileFps;
  const bool crowded = faster && isCamera(c.inputType);
  EXPECT_EQ(muxertest::decodeErrors(file, crowded ? "-enc_time_base -1" : ""), "");
  const double fed = end - firstTaken;
  const double video = probeDouble(file, "v:0", "duration");
  const double sound = probeDouble(file, "a:0", "duration");
  const double cameraLead = crowded ? 0.25 + period : 0.0;
  EXPECT_NEAR(video, fed, std::max(fed * period, cameraLead)) << "video of " << fed << " s fed";
  EXPECT_NEAR(sound, video, 0.3);

  // Each frame shows from about its arrival; a raw or MJPEG frame only on the file's grid.
  const std::vector<double> times = packetTimes(file);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times[0], 0.0, 1e-6);
  EXPECT_NEAR(video, std::max(times.back() + period, sound), 0.03)
      << "the last frame lasts one period, or as long as the sound goes on";
  size_t taken = 0;
  while (at[taken] < firstTaken) ++taken;
  const std::vector<double> fedTimes(at.begin() + static_cast<long>(taken), at.end());
  // the first frame that strays, and how many do
  std::string stray;
  int strays = 0;
  auto note = [&](bool ok, size_t i, const std::string& what) {
    if (ok) return;
    if (strays++ == 0) stray = "frame " + std::to_string(i) + " at " + std::to_string(times[i]) + ": " + what;
  };
  // A frame of a burst may go a little ahead of its arrival: two periods, within 150 ms or one
  // period, whichever is longer. A camera's, which is never left out, goes back into the gap
  // that the burst's wait left, as far as the burst reaches; fed faster than the file's rate,
  // it leads its arrival by a quarter second and a period at most, off the grid.
  int burst = 1;
  for (const Segment& s : c.segments) burst = std::max(burst, s.burst);
  const double lead = std::max(period, std::min(2 * period, 0.15));
  const double cameraReach = std::max(period / 2, (burst - 1) * period);
  if (isCamera(c.inputType)) {
    ASSERT_EQ(times.size(), fedTimes.size()) << "every camera frame from the key picture on is kept";
    for (size_t i = 0; i < times.size(); ++i) {
      const double arrived = fedTimes[i] - firstTaken;
      const double slots = times[i] * c.fileFps;
      note(crowded || std::fabs(slots - std::round(slots)) < 1e-3, i, "off the grid");
      note(i == 0 || times[i] > times[i - 1], i, "not after the one before");
      note(times[i] >= arrived - cameraReach - 0.0015 && times[i] < arrived + std::max(lead, cameraLead) + 0.0015, i,
           "arrived at " + std::to_string(arrived));
    }
  } else {
    double expected = 0;
    for (const Segment& s : c.segments) expected += std::min(s.fps, static_cast<double>(c.fileFps)) * s.seconds;
    EXPECT_LE(times.size(), fedTimes.size());
    EXPECT_GE(static_cast<double>(times.size()), 0.9 * expected);
    size_t near = 0;
    for (size_t i = 0; i < times.size(); ++i) {
      const double slots = times[i] * c.fileFps;
      note(std::fabs(slots - std::round(slots)) < 1e-3, i, "off the grid");
      while (near + 1 < fedTimes.size() &&
             std::fabs(fedTimes[near + 1] - firstTaken - times[i]) <= std::fabs(fedTimes[near] - firstTaken - times[i]))
        ++near;
      note(std::fabs(fedTimes[near] - firstTaken - times[i]) < lead + 0.0015, i, "no frame arrived then");
    }
  }
  EXPECT_EQ(strays, 0) << stray;
  if (c.segments.size() == 1 && c.segments[0].fps == c.fileFps) {
    EXPECT_EQ(probeText(file, "r_frame_rate"), std::to_string(c.fileFps) + "/1");
    EXPECT_NEAR(rate(probeText(file, "avg_frame_rate")), c.fileFps, 0.03 * c.fileFps);
  }
}

constexpr uint32_t kNearWrap = 0xFFFFFFFFu - 2500;

INSTANTIATE_TEST_SUITE_P(
    Sources, Pacing,
    ::testing::Values(
        Case{"raw_faster", ZUNMUXER_INPUT_I420, 22, {{30, 6}}, 0, 0.4, 0, 100000},
        Case{"raw_slower", ZUNMUXER_INPUT_I420, 30, {{15, 6}}, 0, 0.2, 0, 100000},
        Case{"raw_stall", ZUNMUXER_INPUT_I420, 30, {{30, 2}, {0, 1.5}, {30, 2.5}}, 0, 0.1, 0, kNearWrap},
        Case{"raw_rate_change", ZUNMUXER_INPUT_I420, 30, {{30, 2}, {12, 2}, {25, 2}}, 0, 0.1, 0, 100000},
        Case{"raw_nominal", ZUNMUXER_INPUT_I420, 25, {{25, 6}}, 8, 0.5, 0, 100000},
        Case{"h264_faster", ZUNMUXER_INPUT_H264, 22, {{30, 6}}, 0, 0.2, 15, 100000},
        Case{"h264_slower", ZUNMUXER_INPUT_H264, 30, {{15, 6}}, 0, 0.2, 15, 100000},
        Case{"h264_stall", ZUNMUXER_INPUT_H264, 30, {{30, 2}, {0, 1.5}, {30, 2.5}}, 0, 0.1, 15, kNearWrap},
        Case{"h264_rate_change", ZUNMUXER_INPUT_H264, 30, {{30, 2}, {12, 2}, {25, 2}}, 0, 0.1, 15, 100000},
        Case{"h264_nominal", ZUNMUXER_INPUT_H264, 30, {{30, 6}}, 6, 0.5, 0, 100000},
        Case{"h264_bursts", ZUNMUXER_INPUT_H264, 30, {{30, 2}, {30, 2, 6}, {30, 1}, {0, 1}, {30, 1, 5}}, 0, 0.2,
             15, 100000},
        Case{"h264_stalled_at_the_end", ZUNMUXER_INPUT_H264, 25, {{25, 2}, {0, 2.5}}, 0, 0.1, 15, 100000},
        Case{"raw_stalled_at_the_end", ZUNMUXER_INPUT_I420, 30, {{30, 2}, {0, 2.5}}, 0, 0.1, 0, 100000},
        Case{"h265_faster", ZUNMUXER_INPUT_H265, 22, {{30, 6}}, 0, 0.2, 15, 100000},
        Case{"h264_a_little_faster", ZUNMUXER_INPUT_H264, 30, {{33, 6}}, 6, 0.2, 15, 100000},
        Case{"h264_over_twice_as_fast", ZUNMUXER_INPUT_H264, 25, {{60, 3}}, 0, 0.2, 15, 100000},
        Case{"mjpeg_faster", ZUNMUXER_INPUT_MJPEG, 22, {{30, 6}}, 0, 0.2, 0, 100000},
        Case{"h264_held", ZUNMUXER_INPUT_H264, 25, {{25, 6}}, 4, 0.2, 15, 100000, 1.6},
        Case{"h265_held_from_the_key_picture", ZUNMUXER_INPUT_H265, 15, {{15, 6}}, 0, 0.1, 0, kNearWrap, 2.1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_sources = new Sources;
  ::testing::AddGlobalTestEnvironment(g_sources);
  return testexit::withSkips(RUN_ALL_TESTS());
}
