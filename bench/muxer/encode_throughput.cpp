// Frames per second of 1080p I420 -> H.264 through zunmuxer against the ffmpeg command line
// with the same libx264 settings.
//   zunmuxer_bench_encode [frames=300]
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "oskora/platform/sys.h"
#include "zunmuxer.h"

namespace {

// kDistinct source frames are held in memory and repeated, so reading and making frames stay out
// of the timing.
constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kGop = 30, kDistinct = 30;
// I420 takes one and a half bytes per pixel: 1920 * 1080 * 3 / 2 = 3110400 bytes, about 93 MB for
// the 30 frames.
constexpr size_t kFrameSize = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Frames are handed over as fast as they encode but stamped as arriving at the nominal rate,
// so that every one of them is encoded.
std::atomic<uint32_t> g_tick{1000};
uint32_t tick() { return g_tick.load(); }

// Returns the command's exit status, or -1 if it did not exit normally.
int shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(kDistinct, atoi(argv[1])) : 300;
  // mkdtemp replaces the X characters in place, so the string must be writable, and its final text
  // is the directory's name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zunmuxer-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  const std::string yuv = dir + "/src.yuv";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  if (shell("ffmpeg -v error -f lavfi -i testsrc=size=" + size + ":rate=30 -frames:v " +
            std::to_string(kDistinct) + " -pix_fmt yuv420p -f rawvideo -y " + yuv) != 0) {
    fprintf(stderr, "could not make the source frames\n");
    return 1;
  }
  std::vector<unsigned char> data(kFrameSize * kDistinct);
  FILE* f = fopen(yuv.c_str(), "rb");
  if (!f || fread(data.data(), 1, data.size(), f) != data.size()) {
    fprintf(stderr, "could not read the source frames\n");
    return 1;
  }
  fclose(f);

  // quiet the library's own lines while timing
  fflush(stdout);
  // This copy of descriptor 1 lets dup2 bring the real output back after timing; the results at
  // the end are printed through it.
  const int savedOut = dup(1);
  FILE* devnull = freopen("/dev/null", "w", stdout);
  (void)devnull;
  char handle[ZUNMUXER_HANDLE_SIZE];
  const std::string ours = dir + "/ours.mp4";
  // Installed before the muxer is created and removed only after its release, so the made-up clock
  // holds for its whole life.
  oskora::platform::sys::SetTickSourceForTesting(&tick);
  const auto t0 = std::chrono::steady_clock::now();
  if (!zunmuxer_create_muxer(handle, ours.c_str(), kWidth, kHeight, 2, kFps, kGop, 0, 0, 0, 0))
    return 1;
  for (int k = 0; k < frames; ++k) {
    // Adding half of kFps rounds to the nearest millisecond: frames 1, 2 and 3 get ticks 1033,
    // 1067 and 1100. Computing from k each time keeps rounding errors from adding up.
    g_tick = 1000 + static_cast<uint32_t>((k * 1000 + kFps / 2) / kFps);
    const unsigned char* frame = data.data() + kFrameSize * static_cast<size_t>(k % kDistinct);
    // A full queue means the same frame is offered again after 1 ms, so none is skipped for that
    // reason. Any other result moves on to the next frame.
    while (zunmuxer_muxer(handle, frame, static_cast<int>(kFrameSize), 0) ==
           ZUNMUXER_ERR_QUEUE_FULL)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The release is inside the timed span, so work left until then counts, just as ffmpeg's time
  // covers its whole run.
  zunmuxer_release_muxer(handle);
  const double oursSeconds = seconds(t0);
  oskora::platform::sys::SetTickSourceForTesting(nullptr);
  // Must come before dup2, or lines still in the buffer would appear on the real output.
  fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);

  // About 9.33 Mbit/s: 1920 * 1080 * 30 * 0.15.
  const long long bitRate = static_cast<long long>(static_cast<long long>(kWidth) * kHeight * kFps * 0.15);
  // -stream_loop -1 repeats the 30 source frames as k % kDistinct does above, and -frames:v ends
  // the run at the same count.
  const std::string cmd =
      "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + size + " -r " +
      std::to_string(kFps) + " -stream_loop -1 -i " + yuv + " -frames:v " +
      std::to_string(frames) + " -c:v libx264 -profile:v baseline -tune zerolatency "
      "-preset veryfast -bf 0 -g " + std::to_string(kGop) + " -b:v " + std::to_string(bitRate) +
      " -qmin 10 -qmax 51 -qcomp 0.6 -f mp4 -y " + dir + "/ffmpeg.mp4";
  const auto t1 = std::chrono::steady_clock::now();
  const int rc = shell(cmd);
  const double ffmpegSeconds = seconds(t1);
  // Removed before rc is checked, so a failed ffmpeg run leaves no files behind either.
  shell("rm -rf '" + dir + "'");
  if (rc != 0) {
    fprintf(stderr, "ffmpeg failed\n");
    return 1;
  }
  const double oursFps = frames / oursSeconds, ffmpegFps = frames / ffmpegSeconds;
  printf("frames: %d (1080p I420 -> H.264)\n", frames);
  printf("zunmuxer: %.1f fps\n", oursFps);
  printf("ffmpeg:   %.1f fps\n", ffmpegFps);
  // Above 1 means zunmuxer was faster: 300 frames in 2 s against 3 s are 150 and 100 fps, ratio
  // 1.50.
  printf("ratio:    %.2f\n", oursFps / ffmpegFps);
  return 0;
}
