// Recordings written through the exported functions, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "muxer_test_util.h"
#include "platform/sys/trace_capture.h"
#include "skip_status.h"
#include "test_clock.h"
#include "zunmuxer.h"

using muxertest::lines;
using muxertest::run;
using muxertest::TempDir;
using muxertest::TestClock;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 30;
constexpr int kFrames = 300;  // 10 s
constexpr int kPcmBlock = 1920;  // 10 ms of 48 kHz stereo 16-bit

// The command is left open: it ends in a space and names no output, so each caller adds its own
// format and destination. Every source thus shows the same 300 pictures of 320x240 4:2:0.
std::string testsrcY4m() {
  return "ffmpeg -v error -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
         std::to_string(kHeight) + ":rate=" + std::to_string(kFps) + " -frames:v " +
         std::to_string(kFrames) + " -pix_fmt yuv420p ";
}

// Source streams made once for all tests.
class Sources : public ::testing::Environment {
 public:
  // A failed tool fails nothing here. The three exit codes are folded into ok, which the tests
  // built on these streams assert first. The streams carry access unit delimiters, because
  // splitOnAud cuts there, and no B-frames, because RecordingCheck demands equal pts and dts.
  void SetUp() override {
    h264 = dir.file("src.264");
    h265 = dir.file("src.265");
    yuv = dir.file("src.yuv");
    int s1 = 0, s2 = 0, s3 = 0;
    run(testsrcY4m() + "-f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --bframes 0 "
        "--keyint 30 --fps 30 -o " + h264 + " - 2>&1", &s1);
    run(testsrcY4m() + "-f yuv4mpegpipe - | x265 --input - --y4m --preset ultrafast --aud "
        "--bframes 0 --keyint 30 --log-level error -o " + h265 + " 2>&1", &s2);
    run(testsrcY4m() + "-f rawvideo " + yuv + " 2>&1", &s3);
    ok = s1 == 0 && s2 == 0 && s3 == 0;
  }
  TempDir dir;
  std::string h264, h265, yuv;
  bool ok = false;
};
// Set by main before the tests run. googletest owns the object once it is registered, so nothing
// here deletes it.
Sources* g_sources = nullptr;

// Turns key=value lines into a map, cutting at the first equals sign: codec_name=h264 becomes the
// entry codec_name with value h264. A key ffprobe did not print reads as an empty string through
// operator[], so a missing stream fails the comparisons instead of crashing.
std::map<std::string, std::string> probeStream(const std::string& file, const char* which) {
  std::map<std::string, std::string> out;
  const std::string text = run("ffprobe -v error -select_streams " + std::string(which) +
                               " -show_entries stream=codec_name,codec_tag_string,profile,"
                               "has_b_frames,sample_rate,channels,duration -of default=nw=1 '" +
                               file + "'");
  for (const std::string& l : lines(text)) {
    const size_t eq = l.find('=');
    if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return out;
}

// Times are in ticks of the stream's own time base, so the tests compare them only with each
// other, never with seconds.
struct Packet {
  long long pts, dts;
  bool key;
};

// Parses lines such as "0,0,K__". A line with a time that is not a number is dropped without a
// message, so callers must check the packet count before trusting positions.
std::vector<Packet> probePackets(const std::string& file) {
  std::vector<Packet> out;
  for (const std::string& l : lines(run("ffprobe -v error -select_streams v:0 -show_entries "
                                        "packet=pts,dts,flags -of csv=p=0 '" + file + "'"))) {
    Packet p{};
    // The width of 15 in the scan format leaves the last byte for the terminator; change both
    // together.
    char flags[16] = {};
    if (sscanf(l.c_str(), "%lld,%lld,%15s", &p.pts, &p.dts, flags) == 3) {
      p.key = flags[0] == 'K';
      out.push_back(p);
    }
  }
  return out;
}

// Asks for decoded frames, not packets, so the answer comes from the pictures themselves and can
// be held against the sync-sample table of the file.
std::vector<bool> probeKeyFrames(const std::string& file) {
  std::vector<bool> out;
  for (const std::string& l : lines(run("ffprobe -v error -select_streams v:0 -show_entries "
                                        "frame=key_frame -of csv=p=0 '" + file + "'")))
    out.push_back(l[0] == '1');
  return out;
}

// Hashes every decoded picture. Passthrough keeps ffmpeg from repeating or dropping pictures to
// even out the rate, and only the last field of each line is kept, so two files with different
// timestamps but equal pictures give equal lists.
std::vector<std::string> frameHashes(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& l : lines(run("ffmpeg -v error -i '" + file + "' -map 0:v "
                                        "-fps_mode passthrough -f framemd5 - 2>/dev/null"))) {
    if (l[0] == '#') continue;
    const size_t comma = l.rfind(',');
    out.push_back(l.substr(comma + 1));
  }
  return out;
}

// The source as the muxer gets it: raw pictures, or access units of the camera stream.
std::vector<std::vector<uint8_t>> sourceFrames(int inputType) {
  std::vector<std::vector<uint8_t>> frames;
  // Input type 2 is raw I420, 4 is H.265, and any other value is read here as the H.264 camera
  // stream.
  if (inputType == 2) {
    const std::vector<uint8_t> yuv = muxertest::readFile(g_sources->yuv);
    // A full luma plane plus two chroma planes of a quarter each: 320 * 240 * 3 / 2 = 115200
    // bytes. The loop below takes whole pictures only and ignores a shorter tail.
    const size_t fs = kWidth * kHeight * 3 / 2;
    for (size_t at = 0; at + fs <= yuv.size(); at += fs)
      frames.emplace_back(yuv.begin() + static_cast<long>(at), yuv.begin() + static_cast<long>(at + fs));
  } else {
    const bool hevc = inputType == 4;
    frames = muxertest::splitOnAud(muxertest::readFile(hevc ? g_sources->h265 : g_sources->h264), hevc);
  }
  return frames;
}

// The tick at which frame k of a source at the nominal rate arrives.
uint32_t frameTick(uint32_t start, size_t k) {
  // Rounded to the nearest millisecond and computed from k each time, so errors do not add up: k =
  // 1, 2, 3 give start + 33, 67, 100.
  return start + static_cast<uint32_t>((k * 1000 + kFps / 2) / kFps);
}

// Feeds video frames at the nominal rate of a test clock and, paced by them, PCM; retries
// while a queue is full.
void feed(const char* handle, const std::vector<std::vector<uint8_t>>& frames,
          const std::vector<uint8_t>& pcm) {
  TestClock clock;
  const uint32_t start = clock.now();
  // 192000 bytes per second over 30 pictures is 6400 bytes, a multiple of the 4-byte stereo
  // sample, so no sample is split between two pictures.
  const size_t pcmPerFrame = 48000 * 4 / kFps;
  size_t audioPos = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    // Set before the picture is handed over and not moved again until the next one, so retries on
    // a full queue and the audio that follows belong to the same tick.
    clock.set(frameTick(start, k));
    int r;
    while ((r = zunmuxer_muxer(handle, frames[k].data(), static_cast<int>(frames[k].size()), 0)) ==
           ZUNMUXER_ERR_QUEUE_FULL)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A failed ASSERT returns from feed only. The calling test carries on and still releases the
    // muxer.
    ASSERT_EQ(r, 0) << "frame " << k;
    // Audio stops where the PCM ends, so an empty buffer gives a video-only feed. Ten seconds of
    // PCM, 1920000 bytes, last exactly 300 pictures.
    const size_t audioEnd = std::min(pcm.size(), (k + 1) * pcmPerFrame);
    while (audioPos < audioEnd) {
      // The 6400 bytes of one picture go out as three blocks of 1920 and one of 640.
      const size_t n = std::min<size_t>(kPcmBlock, audioEnd - audioPos);
      while ((r = zunmuxer_muxer(handle, pcm.data() + audioPos, static_cast<int>(n), 1)) ==
             ZUNMUXER_ERR_QUEUE_FULL)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_EQ(r, 0) << "pcm at " << audioPos;
      audioPos += n;
    }
  }
}

struct Recording {
  const char* name;
  int inputType;
  const char* codec;
  const char* tag;
};

// googletest finds this by argument-dependent lookup and shows the name in messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const Recording& r, std::ostream* os) { *os << r.name; }

class RecordingCheck : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingCheck, TenSecondsWithAudio) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source streams could not be made";
  const Recording& rec = GetParam();
  const bool hevc = rec.inputType == 4;
  std::vector<std::vector<uint8_t>> frames;
  // Stays empty for raw input. The checks below use that to skip comparisons that only make sense
  // when the camera stream is copied into the file unchanged.
  std::string source;
  if (rec.inputType == 2) {
    const std::vector<uint8_t> yuv = muxertest::readFile(g_sources->yuv);
    const size_t fs = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(yuv.size(), fs * kFrames);
    for (int k = 0; k < kFrames; ++k)
      frames.emplace_back(yuv.begin() + static_cast<long>(k * fs),
                          yuv.begin() + static_cast<long>((k + 1) * fs));
  } else {
    source = hevc ? g_sources->h265 : g_sources->h264;
    frames = muxertest::splitOnAud(muxertest::readFile(source), hevc);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  }
  const std::vector<uint8_t> pcm = muxertest::sinePcm(10);

  TempDir out;
  const std::string file = out.file("rec.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, rec.inputType, kFps, 30,
                                  1, 2, 48000, 16),
            1);
  feed(handle, frames, pcm);
  // Must come before any probing: the release finishes the file, and the sample tables read below
  // are part of what it completes.
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);

  EXPECT_EQ(muxertest::decodeErrors(file), "");

  auto v = probeStream(file, "v:0");
  EXPECT_EQ(v["codec_name"], rec.codec);
  EXPECT_EQ(v["codec_tag_string"], rec.tag);
  EXPECT_EQ(v["has_b_frames"], "0");
  // Raw pictures are encoded by the library, so the profile is a fixed expectation. A camera
  // stream keeps the profile it came with.
  if (rec.inputType == 2) {
    EXPECT_EQ(v["profile"], "Constrained Baseline");
  } else {
    auto src = probeStream(source, "v:0");
    EXPECT_EQ(v["profile"], src["profile"]);
  }
  auto a = probeStream(file, "a:0");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["profile"], "LC");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  // An absent duration is an empty string, which atof turns into 0, so it fails the range check
  // below.
  const double vd = atof(v["duration"].c_str()), ad = atof(a["duration"].c_str());
  EXPECT_NEAR(vd, 10.0, 0.15);
  EXPECT_NEAR(vd, ad, 0.15);

  const std::vector<Packet> packets = probePackets(file);
  ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < packets.size(); ++i) {
    // Without B-frames pictures are decoded in the order they are shown, so both times must agree
    // and grow strictly from sample to sample.
    EXPECT_EQ(packets[i].dts, packets[i].pts) << i;
    if (i > 0) {
      EXPECT_GT(packets[i].pts, packets[i - 1].pts) << i;
    }
  }
  // the sync-sample table lists exactly the pictures the decoder finds to be IDR/IRAP
  const std::vector<uint32_t> sync = muxertest::syncSamples(muxertest::readFile(file));
  // Sample numbers in the table count from 1, hence the n - 1 below. The two range assertions end
  // the test before a bad number could index outside the vector.
  std::vector<bool> fileKeys(packets.size(), false);
  for (uint32_t n : sync) {
    ASSERT_GE(n, 1u);
    ASSERT_LE(n, packets.size());
    fileKeys[n - 1] = true;
  }
  const std::vector<bool> decodedKeys = probeKeyFrames(file);
  ASSERT_EQ(decodedKeys.size(), packets.size());
  int keys = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(fileKeys[i], decodedKeys[i]) << "sample " << i + 1;
    keys += fileKeys[i];
    // Sample i can be matched with input unit i because both counts were asserted to be 300.
    if (!source.empty()) {
      EXPECT_EQ(fileKeys[i], muxertest::holdsKeyPicture(frames[i], hevc)) << i;
    }
  }
  EXPECT_TRUE(fileKeys[0]);
  // A key picture at least every 30 pictures means 10 or more in 300.
  EXPECT_GE(keys, kFrames / 30);

  if (!source.empty()) {
    // Equal hashes for all 300 pictures show that the camera stream was neither re-encoded nor
    // reordered, and that no picture was lost or repeated.
    const auto want = frameHashes(source);
    ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(frameHashes(file), want);
  }
}

// The name is also the test's suffix, so it may hold only letters, digits and underscores and must
// be unique in this list.
INSTANTIATE_TEST_SUITE_P(Recordings, RecordingCheck,
                         ::testing::Values(Recording{"camera_h264", 3, "h264", "avc1"},
                                           Recording{"camera_h265", 4, "hevc", "hev1"},
                                           Recording{"i420", 2, "h264", "avc1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MjpegRecording, FramesAreWrittenAsTheyCome) {
  TempDir dir;
  int status = -1;
  // ffmpeg numbers the pictures from f01.jpg to f20.jpg, which is why the loop below counts from 1
  // and takes k - 1 for the tick.
  run("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 20 -q:v 5 " +
          dir.file("f%02d.jpg") + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  const std::string file = dir.file("mjpeg.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), 320, 240, 1, kFps, 30, 1, 2, 48000, 16), 1);
  const std::vector<uint8_t> pcm = muxertest::sinePcm(1);
  TestClock clock;
  const uint32_t start = clock.now();
  for (int k = 1; k <= 20; ++k) {
    clock.set(frameTick(start, static_cast<size_t>(k - 1)));
    char name[16];
    snprintf(name, sizeof name, "f%02d.jpg", k);
    const std::vector<uint8_t> jpeg = muxertest::readFile(dir.file(name));
    ASSERT_FALSE(jpeg.empty());
    // There is no retry here, so a full queue counts as a failure too.
    EXPECT_EQ(zunmuxer_muxer(handle, jpeg.data(), static_cast<int>(jpeg.size()), 0), 0) << k;
  }
  // Two thirds of a second of PCM, 128000 of 192000 bytes, matches the length of 20 pictures at 30
  // per second. It goes in as one buffer after the last picture.
  EXPECT_EQ(zunmuxer_muxer(handle, pcm.data(), static_cast<int>(pcm.size() * 2 / 3), 1), 0);
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);

  EXPECT_EQ(muxertest::decodeErrors(file), "");
  auto v = probeStream(file, "v:0");
  EXPECT_EQ(v["codec_name"], "mjpeg");
  auto a = probeStream(file, "a:0");
  EXPECT_EQ(a["codec_name"], "aac");
  const std::vector<Packet> packets = probePackets(file);
  ASSERT_EQ(packets.size(), 20u);
  for (size_t i = 1; i < packets.size(); ++i) EXPECT_GT(packets[i].pts, packets[i - 1].pts);
}


// With a GOP of 0 the H.264 encoder keeps its own key-picture interval (250 pictures), not
// libavcodec's 12 and not all-intra.
TEST(GopZero, KeepsTheEncodersOwnKeyPictureInterval) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source streams could not be made";
  const std::vector<std::vector<uint8_t>> frames = sourceFrames(2);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  TempDir out;
  const std::string file = out.file("gop0.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, 2, kFps, 0, 0, 0, 0, 0), 1);
  // Creation turned audio off, and the empty PCM buffer keeps feed from sending any.
  feed(handle, frames, {});
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  std::vector<size_t> keys;
  const std::vector<Packet> packets = probePackets(file);
  ASSERT_EQ(packets.size(), frames.size());
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i].key) keys.push_back(i);
  // 300 pictures are enough to reach the second key picture at index 250 but not a third at 500.
  // An interval of 12 would list 0, 12, 24 and so on, and all-intra would list every index.
  EXPECT_EQ(keys, (std::vector<size_t>{0, 250}));
}

// A camera repeats its parameter sets only now and then. When the unit that carried them
// lost its picture upstream, the next key picture still starts the file, with the sets
// remembered from that unit.
class RememberedParameterSets : public ::testing::TestWithParam<int> {};

TEST_P(RememberedParameterSets, StartTheFileAtTheNextKeyPicture) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source streams could not be made";
  const int inputType = GetParam();
  const bool hevc = inputType == 4;
  std::vector<std::vector<uint8_t>> frames = sourceFrames(inputType);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  // Parameter sets in the first unit only, and that unit without its picture.
  auto isParameterSet = [hevc](int t) { return hevc ? t >= 32 && t <= 34 : t == 7 || t == 8; };
  // Coded picture data is NAL types 1 to 5 in H.264 and everything below 32 in H.265. Removing it
  // from unit 0 leaves the parameter sets and other non-picture units.
  auto isSlice = [hevc](int t) { return hevc ? t < 32 : t >= 1 && t <= 5; };
  frames[0] = muxertest::withoutNalUnits(frames[0], hevc, isSlice);
  for (size_t k = 1; k < frames.size(); ++k) frames[k] = muxertest::withoutNalUnits(frames[k], hevc, isParameterSet);
  // Checks the setup before the muxer sees it: unit 0 still carries its sets but no picture, and
  // unit 30 is the next key picture, now without sets of its own.
  ASSERT_EQ(muxertest::nalTypes(frames[0], hevc).size(), hevc ? 4u : 4u);
  ASSERT_FALSE(muxertest::holdsKeyPicture(frames[0], hevc));
  ASSERT_TRUE(muxertest::holdsKeyPicture(frames[30], hevc));

  TempDir out;
  const std::string file = out.file("late.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  ASSERT_EQ(zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, inputType, kFps, 30, 0, 0, 0, 0),
            1);
  TestClock clock;
  const uint32_t start = clock.now();
  for (size_t k = 0; k < frames.size(); ++k) {
    clock.set(frameTick(start, k));
    const int r = zunmuxer_muxer(handle, frames[k].data(), static_cast<int>(frames[k].size()), 0);
    // Units 0 to 29 are refused: the first has no picture, the others are not key pictures. Unit
    // 30 is accepted only if the sets from the refused unit 0 were kept.
    EXPECT_EQ(r, k < 30 ? ZUNMUXER_ERR_NO_HEADER : 0) << "unit " << k;
  }
  ASSERT_EQ(zunmuxer_release_muxer(handle), 1);
  EXPECT_EQ(muxertest::decodeErrors(file), "");
  const std::vector<std::string> want = frameHashes(hevc ? g_sources->h265 : g_sources->h264);
  ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));
  // The file must hold exactly source pictures 30 to 299. They decode to the same hashes because
  // nothing from the key picture on refers to an earlier picture.
  EXPECT_EQ(frameHashes(file), std::vector<std::string>(want.begin() + 30, want.end()));
}

INSTANTIATE_TEST_SUITE_P(Camera, RememberedParameterSets, ::testing::Values(3, 4),
                         [](const auto& info) { return std::string(info.param == 3 ? "h264" : "h265"); });

// Sums the CPU time of all threads, so the library's workers are included. Only the difference
// between two readings is useful.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A file-size limit makes the file system refuse the recording's writes part-way (as a full
// disk does). The first refused write is reported with -1008, every later buffer is refused
// at once, nothing spins, and the release says the file is incomplete but keeps it.
struct Refusal {
  const char* name;
  int inputType, withAudio;
  // Whether a write is refused while feeding. With a camera stream and audio fed faster than
  // real time, the file's interleaving holds the video until the encoded audio catches up,
  // so the refusal may come only with the trailer.
  bool whileFeeding;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedWrites : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedWrites, AreReportedStickyAndTheReleaseAnswersZero) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source streams could not be made";
  const Refusal& c = GetParam();
  // FFmpeg writes a file in blocks of 256 KiB: the camera source (about 100 KB) is fed four
  // times over to pass the first of them.
  std::vector<std::vector<uint8_t>> frames = sourceFrames(c.inputType);
  if (c.inputType != 2) {
    // The copy is needed because a vector must not insert a range of its own elements: growing it
    // would invalidate the iterators. Three more passes make 1200 units, or 40 s, which is why 40
    // s of PCM are made below.
    const std::vector<std::vector<uint8_t>> once = frames;
    for (int pass = 1; pass < 4; ++pass) frames.insert(frames.end(), once.begin(), once.end());
  }
  const std::vector<uint8_t> pcm = muxertest::sinePcm(40);
  const size_t pcmPerFrame = 48000 * 4 / kFps;
  TempDir out;
  const std::string file = out.file("full.mp4");
  // Far below one 256 KiB block, so the first block written already crosses the limit: at most
  // 16384 bytes land and the rest is refused.
  constexpr rlim_t kLimit = 16 * 1024;

  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error the muxer can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again.
  low.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);

  char handle[ZUNMUXER_HANDLE_SIZE];
  // The result is kept and asserted only after the limit and the signal are restored. An ASSERT
  // here would return early and leave both changed for the tests that follow.
  const int created = zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, c.inputType, kFps, 30,
                                            c.withAudio, 2, 48000, 16);
  bool refused = false;
  int callsAfter = 0, otherAfter = 0;
  double slowestAfter = 0, idleCpu = 0;
  int released = -1;
  if (created == 1) {
    // Counts a call as coming after the refusal only if refused was already set when it returned.
    // The flag is updated last, so the first refusal itself is not counted. The measured time
    // includes waits on a full queue.
    auto call = [&](const uint8_t* data, size_t len, int isAudio) {
      const auto start = std::chrono::steady_clock::now();
      int r;
      while ((r = zunmuxer_muxer(handle, data, static_cast<int>(len), isAudio)) == ZUNMUXER_ERR_QUEUE_FULL)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (refused) {
        ++callsAfter;
        otherAfter += r != ZUNMUXER_ERR_WRITE;
        slowestAfter = std::max(slowestAfter, took);
      }
      refused = refused || r == ZUNMUXER_ERR_WRITE;
    };
    TestClock clock;
    const uint32_t start = clock.now();
    for (size_t k = 0; k < frames.size(); ++k) {
      clock.set(frameTick(start, k));
      call(frames[k].data(), frames[k].size(), 0);
      // Unlike feed, this does not stop at the end of the PCM, so the buffer must cover every
      // picture: 1200 * 6400 bytes is exactly 40 s.
      for (size_t at = k * pcmPerFrame; c.withAudio && at < (k + 1) * pcmPerFrame; at += kPcmBlock)
        call(pcm.data() + at, std::min<size_t>(kPcmBlock, (k + 1) * pcmPerFrame - at), 1);
    }
    // A worker that failed must wait, not spin.
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // One thread spinning through the 500 ms sleep would add about 0.5 s, well over the 0.2 s
    // allowed below.
    idleCpu = processCpuSeconds() - cpuBefore;
    // Released while the limit still holds, so the writes that finish the file are refused as
    // well. That is where the camera case with audio may meet its first refusal.
    released = zunmuxer_release_muxer(handle);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);

  ASSERT_EQ(created, 1);
  if (c.whileFeeding) {
    EXPECT_TRUE(refused) << "no write was refused";
    // Shows that the error was seen early enough for the sticky answer to be tested on many calls;
    // the raw case makes 1500 calls in all, 300 video and 1200 audio.
    EXPECT_GT(callsAfter, 100);
  }
  EXPECT_EQ(otherAfter, 0) << "calls after the first refusal that did not answer -1008";
  EXPECT_LT(slowestAfter, 0.2);
  EXPECT_LT(idleCpu, 0.2);
  EXPECT_EQ(released, 0);
  EXPECT_GT(muxertest::fileSize(file), 0) << "the part that reached the disk is kept";
  EXPECT_LE(muxertest::fileSize(file), static_cast<long>(kLimit));
}

INSTANTIATE_TEST_SUITE_P(Recordings, RefusedWrites,
                         ::testing::Values(Refusal{"i420_with_audio", 2, 1, true},
                                           Refusal{"camera_h264", 3, 0, true},
                                           Refusal{"camera_h264_with_audio", 3, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether line is printed by format, which holds at most one %d or %s.
bool matchesFormat(const std::string& line, const std::string& format) {
  // The text around the conversion must match exactly and at least one character must remain for
  // the value. For "ret %d", the line "ret -11" leaves "-11", which passes; "ret -" leaves a lone
  // sign, which does not. The conversion is taken as two characters, so forms such as %02d would
  // not work.
  const size_t conv = format.find('%');
  if (conv == std::string::npos) return line == format;
  const std::string prefix = format.substr(0, conv), suffix = format.substr(conv + 2);
  if (line.size() < prefix.size() + suffix.size() + 1 || line.compare(0, prefix.size(), prefix) != 0 ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  // A string value may not contain a space, which keeps a longer message from passing as a name.
  if (format[conv + 1] == 's') return value.find(' ') == std::string::npos;
  const size_t digits = value[0] == '-' ? 1 : 0;
  return value.size() > digits && value.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The lines the library prints during a recording that goes well.
bool isOwnLine(const std::string& line) {
  // Compared byte for byte, so double spaces, trailing spaces and odd spellings must stay as the
  // library prints them. A new line printed by the library has to be added here.
  static const char* const formats[] = {
      "H26x编码器 :%s", "AAC编码器 :%s ", "EncoderFFmpeg pthread_create !", "create new video stream index %d.",
      "create new audio stream index %d.", "copy par from context.", "================================<<<",
      "================================>>>", "MuxerFFmpeg write data need write header first",
      "MuxerFFmpeg write data need write deader first", "EncoderFFmpeg call stop",
      "EncoderFFmpeg::flush_encoder() video %d", "EncoderFFmpeg::flush_encoder() audio %d",
      "flush_encoder  avcodec_receive_packet ret %d", "EncoderFFmpeg::stop() muxer  ", "EncoderFFmpeg::stop() end",
      "EncoderFFmpeg writeData video queue is large, please wait and try again",
      "EncoderFFmpeg writeData audio queue is large, please wait and try again"};
  for (const char* f : formats)
    if (matchesFormat(line, f)) return true;
  return false;
}

// A ten-second recording prints the library's own lines and nothing else: FFmpeg's and the
// encoders' messages and the output description stay off the standard streams.
class PrintedLines : public ::testing::TestWithParam<int> {};

TEST_P(PrintedLines, AreOnlyTheLibrarysOwn) {
  ASSERT_TRUE(g_sources && g_sources->ok) << "source streams could not be made";
  const int inputType = GetParam();
  const std::vector<std::vector<uint8_t>> frames = sourceFrames(inputType);
  const std::vector<uint8_t> pcm = muxertest::sinePcm(10);
  TempDir out;
  const std::string file = out.file("p.mp4");
  char handle[ZUNMUXER_HANDLE_SIZE];
  // Starts before the muxer is created, so that the output description is still caught if it is
  // written early.
  TraceCapture trace;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Nothing is asserted in this function until both captures have been read back. Returning early
  // would leave the standard streams redirected for later tests.
  const int created =
      zunmuxer_create_muxer(handle, file.c_str(), kWidth, kHeight, inputType, kFps, 30, 1, 2, 48000, 16);
  if (created == 1) feed(handle, frames, pcm);
  const int released = created == 1 ? zunmuxer_release_muxer(handle) : -1;
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(created, 1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(errors, "");

  // The variable hides the function of the same name, so the call needs its namespace.
  const std::vector<std::string> lines = muxertest::lines(printed);
  for (const std::string& l : lines) EXPECT_TRUE(isOwnLine(l)) << "printed: " << l;
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "EncoderFFmpeg::stop() end");
  if (inputType != 2) {
    // The output description goes to the trace, between brackets that stay printed.
    const auto open = std::find(lines.begin(), lines.end(), std::string(32, '=') + "<<<");
    ASSERT_NE(open, lines.end());
    ASSERT_NE(open + 1, lines.end());
    // The closing bracket must follow the opening one directly: a line between them would mean the
    // description also reached standard output.
    EXPECT_EQ(*(open + 1), std::string(32, '=') + ">>>");
    bool described = false;
    // Searching backwards from position 0 can only match at the start, so this tests whether the
    // trace line begins with the text.
    for (const std::string& t : trace.Lines()) described = described || t.rfind("Output #0, mp4", 0) == 0;
    EXPECT_TRUE(described);
  }
}

INSTANTIATE_TEST_SUITE_P(InputTypes, PrintedLines, ::testing::Values(2, 3, 4),
                         [](const auto& info) {
                           return std::string(info.param == 2 ? "i420" : info.param == 3 ? "camera_h264" : "camera_h265");
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Created before the tests run and then handed to googletest, which calls SetUp once ahead of
  // the first test and deletes the object itself.
  g_sources = new Sources;
  ::testing::AddGlobalTestEnvironment(g_sources);
  return testexit::withSkips(RUN_ALL_TESTS());
}
