// Frames per second and CPU time per frame through the capture engine with an empty
// frame callback.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame_sink.h"
#include "zuncamera.h"

namespace {

// Both benchmarks read this total after the callback has run. It is atomic so that frames may be
// counted on another thread than the one that reads it. It is never reset, since one process runs
// one benchmark.
std::atomic<long long> g_frames{0};
void Empty(int, int, int, int, int, int, int, unsigned char*, int) { ++g_frames; }

// The process clock adds up the CPU time of all threads, so work on the sink's or the camera's
// threads is included and the figure can exceed wall time.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Needs bytes >= 28, which main checks: the trailer is copied to the last 28 bytes, and a smaller
// buffer would put that copy before its start.
int BenchSink(long long frames, size_t bytes) {
  zunds::CSampleGrabberCBThread sink;
  sink.SetCallback(0, 0, Empty);
  sink.SetXuInfo(4, 28);
  sink.SetFormat(oskora::platform::FourccGuid(0x34363248), 1920, 1080);  // H.264, tagged
  std::vector<uint8_t> frame(bytes, 0x42);
  const uint8_t trailer[28] = {0x55, 0x66, 0xAA, 0xBB, 1, 0, 0, 0, 0x80, 0x02, 0, 0, 0x68, 0x01};
  std::memcpy(frame.data() + bytes - 28, trailer, 28);
  sink.BeginThread();
  double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  // One buffer serves for all pushes, so building frames costs nothing here. The yield comes after
  // every eighth push (i = 7, 15, 23, ...).
  for (long long i = 0; i < frames; ++i) {
    sink.PushFrame(frame.data(), frame.size());
    // paced like a streaming thread that hands over one frame at a time
    if ((i & 7) == 7) std::this_thread::yield();
  }
  // Closing comes before the clocks are read, so its cost is part of the result.
  sink.CloseThread();
  double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  long long delivered = g_frames.load();
  std::printf("sink: %lld frames of %zu bytes pushed, %lld delivered (rest dropped by the bound)\n",
              frames, bytes, delivered);
  // Both figures divide by frames pushed, not delivered: 2 s of CPU for 200000 pushes prints 10.00
  // us.
  std::printf("sink: %.0f frames/s pushed, %.2f us CPU per pushed frame\n", frames / wall,
              cpu * 1e6 / frames);
  return 0;
}

int BenchCamera(double seconds) {
  if (zuncamera_init() != 1 || zuncamera_open(0) != 1) {
    std::fprintf(stderr, "no camera 0 (set OSKORA_VIRTUAL_CAMERAS)\n");
    return 1;
  }
  zuncamera_set_preview_params(0, 0, 1, ZUN_MT_MJPEG, 1920, 1080, 30);
  zuncamera_set_preview_callback(0, Empty);
  // The clocks start before the preview does, so start and stop time lower the rate: 135 frames in
  // a 5 s sleep plus 0.5 s of starting give 24.5 frames/s.
  double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  if (zuncamera_start_preview(0) != 1) return 1;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  zuncamera_stop_preview(0);
  double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  long long n = g_frames.load();
  std::printf("camera: %lld frames in %.2f s: %.1f frames/s, %.1f us CPU per frame (camera included)\n",
              n, wall, n / wall, n ? cpu * 1e6 / n : 0.0);
  zuncamera_close(0);
  zuncamera_uninit();
  return 0;
}

// Writes the camera's first 1080p30 MJPEG frames one after the other (an MJPEG stream
// that ffmpeg/ffplay read with -f mjpeg), so a player can show the same frames.
std::FILE* g_dump = nullptr;
std::atomic<long long> g_dumpLeft{0};
// Empty frames do not use up the count, and frames that arrive after it reaches zero are ignored
// while the preview is still running.
void Dump(int, int, int, int, int, int, int, unsigned char* data, int length) {
  if (g_dumpLeft.load() > 0 && length > 0) {
    std::fwrite(data, 1, static_cast<size_t>(length), g_dump);
    --g_dumpLeft;
  }
}

int DumpCamera(const char* path, long long frames) {
  g_dump = std::fopen(path, "wb");
  if (!g_dump) return 1;
  g_dumpLeft = frames;
  if (zuncamera_init() != 1 || zuncamera_open(0) != 1) {
    std::fprintf(stderr, "no camera 0 (set OSKORA_VIRTUAL_CAMERAS)\n");
    return 1;
  }
  zuncamera_set_preview_params(0, 0, 1, ZUN_MT_MJPEG, 1920, 1080, 30);
  zuncamera_set_preview_callback(0, Dump);
  if (zuncamera_start_preview(0) != 1) return 1;
  // Polls 600 times at 50 ms, so it gives up after about 30 s.
  for (int i = 0; i < 600 && g_dumpLeft.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  zuncamera_stop_preview(0);
  zuncamera_close(0);
  zuncamera_uninit();
  const bool ok = g_dumpLeft.load() == 0;
  // fclose runs first, so the file is closed even when frames are missing. The result is 0 only if
  // the close succeeded and every requested frame was counted.
  return std::fclose(g_dump) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "sink") == 0) {
    long long frames = argc >= 3 ? std::atoll(argv[2]) : 200000;
    size_t bytes = argc >= 4 ? static_cast<size_t>(std::atoll(argv[3])) : 65536;
    // atoll gives 0 for text that is no number, so such arguments end here too.
    if (frames < 1 || bytes < 28) return 2;
    return BenchSink(frames, bytes);
  }
  if (argc >= 2 && std::strcmp(argv[1], "camera") == 0)
    return BenchCamera(argc >= 3 ? std::atof(argv[2]) : 5.0);
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0)
    return DumpCamera(argv[2], argc >= 4 ? std::atoll(argv[3]) : 30);
  std::fprintf(stderr, "usage: zunds_bench sink [frames] [bytes] | camera [seconds] | dump file [frames]\n");
  return 2;
}
