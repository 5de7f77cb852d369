/* A C99 program that uses only zuncamera.h and libzunds.so.
 *   c_api_test list N      lists the cameras and expects N of them, each named, with VID/PID
 *   c_api_test preview [s] previews three H.264 streams of camera 0 and checks their frames
 *                          within s seconds (3; sanitizer builds pass more and check
 *                          only that rates are reported)
 *   c_api_test quiet [s]   previews stream 0 of camera 0 and takes a still picture within
 *                          s seconds, printing nothing unless something fails */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zuncamera.h"

/* Uninitialises the library itself, so a check can return at any point without closing the camera
   first. The 1 it returns becomes the exit code. */
static int Fail(const char* what) {
  fprintf(stderr, "FAILED: %s\n", what);
  zuncamera_uninit();
  return 1;
}

static int List(int expected) {
  /* Starts at -1 so that a call that reports success without writing a count cannot pass for zero
     cameras. */
  int count = -1;
  if (zuncamera_get_camera_count(&count) != 1) return Fail("camera count");
  if (count != expected) return Fail("number of cameras");
  for (int i = 0; i < count; ++i) {
    char name[ZUNCAMERA_TEXT_MAX];
    int vid = 0, pid = 0;
    if (zuncamera_get_camera_name(i, name) != 1 || name[0] == 0) return Fail("camera name");
    if (zuncamera_get_camera_vid_pid(i, &vid, &pid) != 1 || vid == 0 || pid == 0)
      return Fail("VID/PID");
    printf("%d: %s vid=%04x pid=%04x\n", i, name, (unsigned)vid, (unsigned)pid);
  }
  return 0;
}

/* Atomic because OnFrame writes these while Preview polls them from the main thread. */
struct StreamSeen {
  atomic_int frames;
  atomic_int width;
  atomic_int height;
  atomic_int mediaType;
};
static struct StreamSeen g_seen[3];
static atomic_int g_other;

static void OnFrame(int cameraId, int isStill, int stream, int mediaType, int width, int height,
                    int flag, unsigned char* data, int length) {
  (void)cameraId;
  (void)flag;
  (void)data;
  (void)length;
  /* Also keeps the index inside the three entries of g_seen. */
  if (isStill || stream < 0 || stream > 2) {
    atomic_fetch_add(&g_other, 1);
    return;
  }
  atomic_store(&g_seen[stream].width, width);
  atomic_store(&g_seen[stream].height, height);
  atomic_store(&g_seen[stream].mediaType, mediaType);
  /* Raised last, so whoever sees the new count also sees the size and type stored for that frame. */
  atomic_fetch_add(&g_seen[stream].frames, 1);
  if (stream == 0) {
    double fps = 0, bps = 0;
    zuncamera_get_fps_bps(0, 0, &fps, &bps); /* allowed inside the callback */
  }
}

/* Monotonic, so setting the system clock during a run neither shortens nor stretches a wait. */
static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void SleepMs(int ms) {
  /* tv_nsec must stay below one second: 1500 ms become 1 s and 500000000 ns. */
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

static int Preview(double waitSeconds) {
  /* Width, height and frames per second for each stream; the checks at the end compare against the
     same table. */
  static const int sizes[3][3] = {{1920, 1080, 30}, {640, 360, 15}, {1280, 720, 30}};
  int streams = 0;
  if (zuncamera_open(0) != 1) return Fail("open");
  if (zuncamera_get_stream_count(0, &streams) != 1 || streams != 3) return Fail("stream count");
  for (int s = 0; s < 3; ++s)
    if (zuncamera_set_preview_params(0, s, 1, ZUN_MT_H264, sizes[s][0], sizes[s][1],
                                     sizes[s][2]) != 1)
      return Fail("preview params");
  if (zuncamera_set_preview_callback(0, OnFrame) != 1) return Fail("callback");
  if (zuncamera_start_preview(0) != 1) return Fail("start");

  double start = Now();
  int all = 0;
  while (!all && Now() - start < waitSeconds) {
    SleepMs(20);
    /* Assumes success on every pass, and a stream with fewer than three frames takes it back. The
       loop ends when all three have enough or the time is up. */
    all = 1;
    for (int s = 0; s < 3; ++s)
      if (atomic_load(&g_seen[s].frames) < 3) all = 0;
  }
  /* let the rates settle over a second of frames before reading them */
  SleepMs(1500);
  double fps[3] = {0}, bps[3] = {0};
  /* Read while the preview still runs, before the stop below. */
  for (int s = 0; s < 3; ++s) zuncamera_get_fps_bps(0, s, &fps[s], &bps[s]);
  if (zuncamera_stop_preview(0) != 1) return Fail("stop");
  int after = atomic_load(&g_seen[0].frames);
  /* 100 ms is about three frame periods at 30 frames a second, enough for a stream that had not
     really stopped to show itself. */
  SleepMs(100);
  if (atomic_load(&g_seen[0].frames) != after) return Fail("frame after stop");
  zuncamera_close(0);

  /* Judged only here, so a timeout still goes through the stop and close checks first. */
  if (!all) return Fail("frames of all three streams in time");
  for (int s = 0; s < 3; ++s) {
    printf("stream %d: %d frames %dx%d type %d fps %.1f KB/s %.1f\n", s,
           atomic_load(&g_seen[s].frames), atomic_load(&g_seen[s].width),
           atomic_load(&g_seen[s].height), atomic_load(&g_seen[s].mediaType), fps[s], bps[s]);
    if (atomic_load(&g_seen[s].width) != sizes[s][0] ||
        atomic_load(&g_seen[s].height) != sizes[s][1])
      return Fail("trailer size");
    if (atomic_load(&g_seen[s].mediaType) != ZUN_MT_H264) return Fail("media type");
    /* generous: a loaded machine drops frames, never adds them */
    if (fps[s] <= 0 || fps[s] > sizes[s][2] * 1.3) return Fail("frame rate");
    /* The lower limit, 15 for a 30 fps stream, applies only to waits of up to 3 s; longer waits
       are for slow sanitizer builds, which need only report a rate above zero. */
    if (waitSeconds <= 3.0 && fps[s] < sizes[s][2] * 0.5) return Fail("frame rate");
  }
  return 0;
}

static atomic_int g_previewFrames;
static atomic_int g_stillFrames;

static void CountFrame(int cameraId, int isStill, int stream, int mediaType, int width,
                       int height, int flag, unsigned char* data, int length) {
  (void)cameraId;
  (void)stream;
  (void)mediaType;
  (void)width;
  (void)height;
  (void)flag;
  (void)data;
  (void)length;
  atomic_fetch_add(isStill ? &g_stillFrames : &g_previewFrames, 1);
}

/* Takes a still while the preview runs. Both waits count from the same start, so they share
   waitSeconds: if the preview takes 2 of 3 seconds, the still has one left. */
static int Quiet(double waitSeconds) {
  int supported = 0;
  if (zuncamera_open(0) != 1) return Fail("open");
  if (zuncamera_is_support_still_capture(0, &supported) != 1 || !supported)
    return Fail("still pin");
  if (zuncamera_set_preview_params(0, 0, 1, ZUN_MT_H264, 1920, 1080, 30) != 1)
    return Fail("preview params");
  if (zuncamera_set_still_pin_params(0, 1, ZUN_MT_MJPEG, 1280, 720, 30) != 1)
    return Fail("still params");
  if (zuncamera_set_preview_callback(0, CountFrame) != 1) return Fail("callback");
  if (zuncamera_start_preview(0) != 1) return Fail("start");
  double start = Now();
  while (atomic_load(&g_previewFrames) < 3 && Now() - start < waitSeconds) SleepMs(10);
  /* Triggered even if the first wait timed out; the missing preview frames are reported after the
     close. */
  if (zuncamera_capture_still_image(0) != 1) return Fail("still trigger");
  while (atomic_load(&g_stillFrames) < 1 && Now() - start < waitSeconds) SleepMs(10);
  if (zuncamera_stop_preview(0) != 1) return Fail("stop");
  if (zuncamera_close(0) != 1) return Fail("close");
  if (atomic_load(&g_previewFrames) < 3) return Fail("preview frames in time");
  if (atomic_load(&g_stillFrames) < 1) return Fail("still frame in time");
  return 0;
}

int main(int argc, char** argv) {
  /* The exit code is 0 for success, 1 for a failed check and 2 for wrong usage. */
  if (argc < 2) return 2;
  if (zuncamera_init() != 1) return Fail("init");
  /* Stays 2 when the mode is unknown or list comes without its number. */
  int rc = 2;
  if (strcmp(argv[1], "list") == 0 && argc == 3)
    rc = List(atoi(argv[2]));
  else if (strcmp(argv[1], "preview") == 0)
    rc = Preview(argc >= 3 ? atof(argv[2]) : 3.0);
  else if (strcmp(argv[1], "quiet") == 0)
    rc = Quiet(argc >= 3 ? atof(argv[2]) : 3.0);
  zuncamera_uninit();
  return rc;
}
