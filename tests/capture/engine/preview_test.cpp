// Opening, the graph and preview start/stop on virtual cameras. A scripted extension
// unit records the stream commands so their order and pauses can be checked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_sink.h"
#include "manager.h"
#include "media.h"
#include "oskora/platform/sys.h"
#include "oskora/platform/virtual_camera.h"
#include "xu.h"

namespace virt = oskora::platform::video::virt;
namespace sys = oskora::platform::sys;
using namespace zunds;
using Clock = std::chrono::steady_clock;

namespace {

// One unit command as it was received. The time is from the steady clock, so the difference
// between two entries measures the pause between two commands.
struct Entry {
  std::string what;
  int stream;
  Clock::time_point at;
};

// Stands in for the camera's extension unit with fixed answers: three streams, working, in the
// mode given. The stream commands all go through Log and succeed, so a start that fails in these
// tests fails for another reason. The mutex and log belong to the fixture and must outlive the
// unit.
class ScriptedXu : public IXuCtrl {
 public:
  ScriptedXu(int mode, std::mutex* mu, std::vector<Entry>* log)
      : IXuCtrl(0, 0), mode_(mode), mu_(mu), log_(log) {}
  int GetStreamMode() override { return mode_; }
  int GetStreamCount() override { return 3; }
  int GetCameraType() override { return 4; }
  int GetAddInfoSize() override { return 28; }
  bool IsSupportAddInfo() override { return true; }
  // Logged under stream 0 with the flag dropped. The ordering test uses this entry to mark when
  // pin 0's chain is built.
  bool SetAddInfo(bool) override { return Log("addinfo", 0); }
  bool SetEncodeProfile(int s, int, int) override { return Log("profile", s); }
  bool SetStreamFormat(int, int, int, int, int s) override { return Log("format", s); }
  bool StartStream(int s) override { return Log("start", s); }
  bool StopStream(int s) override { return Log("stop", s); }
  bool IsWork() override { return true; }

 private:
  // The time is taken under the lock, so times never go backwards along the log, and a test may
  // copy the log while commands still arrive.
  bool Log(const char* what, int s) {
    std::lock_guard<std::mutex> lock(*mu_);
    log_->push_back({what, s, Clock::now()});
    return true;
  }
  int mode_;
  std::mutex* mu_;
  std::vector<Entry>* log_;
};

// The callback is a plain function without a context pointer, so its counters are globals. They
// are atomic because tests poll them while frames are being delivered.
std::atomic<int> g_frames{0};
std::atomic<int> g_stills{0};
std::atomic<long long> g_firstFrameNs{0};
void OnFrame(int, int isStill, int, int, int, int, int, unsigned char*, int) {
  if (isStill) {
    ++g_stills;
    return;
  }
  long long expected = 0;
  // Only the initial 0 is replaced, so later frames leave the first one's time in place. It is
  // stored before g_frames grows, so a test that has seen a frame counted also finds the time set.
  g_firstFrameNs.compare_exchange_strong(
      expected, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                    .count());
  ++g_frames;
}

// Generous: a camera encodes its frame loop before the first frame, slowly under sanitizers.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 30) {
  // The deadline is looked at only after the predicate has failed, so a condition that comes true
  // during the last sleep still counts as met.
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Signed and cut to whole milliseconds: 99.9 ms gives 99 and misses a limit of 100, and a pair in
// the wrong order gives a negative number, so the pause checks also catch swapped events.
long long Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug order gives the camera numbers the tests use: the family camera is 0 and the webcam
    // is 1.
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    webcam_ = virt::Plug("uvc");
    g_frames = 0;
    g_stills = 0;
    g_firstFrameNs = 0;
  }
  void TearDown() override {
    for (const auto& n : {family_, webcam_}) virt::ClearFaults(n);
  }

  // A manager whose family camera gets the scripted unit of the given mode.
  void Make(int mode) {
    // Assigning destroys any manager from an earlier call, so no lock on the old manager's mutex
    // may be held here.
    m_ = std::make_unique<CMCameraManager>();
    // The factory is in place before Init. It returns null for the webcam, which therefore has no
    // unit whatever the mode; the family camera's unit is handed over as a raw pointer and is not
    // deleted here.
    m_->SetXuFactory([this, mode](int, int, video::ICaptureDevice* dev) -> IXuCtrl* {
      if (dev->Info().displayName != family_) return nullptr;
      return new ScriptedXu(mode, &mu_, &log_);
    });
    ASSERT_TRUE(m_->Init());
  }
  void SetParams(int cam, int stream, StreamParams p) {
    // The camera records are guarded by the manager's mutex. It is not recursive, so a test must
    // not call this while holding that lock.
    std::lock_guard<std::mutex> lock(m_->Mutex());
    m_->Camera(cam)->streamParams[stream] = p;
  }
  std::vector<Entry> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }
  // Keeps the log's order. Passing the same name twice selects a single command.
  std::vector<Entry> Only(const std::vector<Entry>& log, const std::string& a, const std::string& b) {
    std::vector<Entry> out;
    for (const auto& e : log)
      if (e.what == a || e.what == b) out.push_back(e);
    return out;
  }

  std::string family_, webcam_;
  std::mutex mu_;
  std::vector<Entry> log_;
  std::unique_ptr<CMCameraManager> m_;  // last: its teardown still logs
};

// The values are media type, width, height, frames per second and enable.
const StreamParams kH264Full{ZUN_MT_H264, 1920, 1080, 30, true};
const StreamParams kH264Small{ZUN_MT_H264, 640, 360, 15, true};

}  // namespace

TEST_F(Preview, OpenBuildsListsPerStreamMode) {
  const std::vector<int> encoded{ZUN_MT_H264, ZUN_MT_H265};
  const struct {
    // The expected lists for streams 0, 1 and 2. In mode 1 the third stream has no pin behind it
    // and its list is empty; in modes 2 and 3 the three streams offer the encoded types alone.
    int mode;
    std::vector<std::vector<int>> lists;
  } cases[] = {
      // one stream per output pin: the capture pin, then the still pin
      {1, {{ZUN_MT_MJPEG, ZUN_MT_YUY2, ZUN_MT_H264, ZUN_MT_H265}, {ZUN_MT_MJPEG, ZUN_MT_YUY2}, {}}},
      {2, {encoded, encoded, encoded}},
      {3, {encoded, encoded, encoded}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Make(c.mode);
    ASSERT_TRUE(m_->OpenCamera(0));
    EXPECT_TRUE(m_->OpenCamera(0));  // already open: nothing changes
    // Held to the end of the pass and released before the next Make destroys the manager that owns
    // this mutex.
    std::lock_guard<std::mutex> lock(m_->Mutex());
    CMCamera& cam = *m_->Camera(0);
    EXPECT_EQ(cam.pins.size(), 2u);
    EXPECT_EQ(cam.streamCount, 3);
    std::vector<int> types;
    for (const auto& mt : cam.mediaTypes) types.push_back(MediaTypeOfSubtype(mt.subtype));
    // The camera's own list is the same in each mode; only the lists per stream change.
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4}));
    for (int s = 0; s < 3; ++s) {
      std::vector<int> st;
      for (const auto& mt : cam.streamMediaTypes[s]) st.push_back(MediaTypeOfSubtype(mt.subtype));
      EXPECT_EQ(st, c.lists[s]) << "stream " << s;
    }
    EXPECT_TRUE(cam.hasStillPin);
    EXPECT_FALSE(cam.stillMediaTypes.empty());
    ASSERT_FALSE(cam.mediaTypes[0].resolutions.empty());
    EXPECT_EQ(cam.mediaTypes[0].resolutions[0].width, 1920);
    EXPECT_EQ(cam.mediaTypes[0].resolutions[0].frameRates.front(), 30);
  }
}

TEST_F(Preview, WebcamWithoutExtensionUnitHasOneStream) {
  // Mode 3 reaches only the family camera's unit, so the webcam stays at one stream.
  Make(3);
  ASSERT_TRUE(m_->OpenCamera(1));
  std::lock_guard<std::mutex> lock(m_->Mutex());
  CMCamera& cam = *m_->Camera(1);
  EXPECT_EQ(cam.streamCount, 1);
  EXPECT_EQ(cam.xuCtrl, nullptr);
  EXPECT_TRUE(cam.streamMediaTypes[0].empty());  // lists per stream need a unit
  EXPECT_FALSE(cam.hasStillPin);
}

TEST_F(Preview, ExtraStreamsStartInModeOrderWithPausesAndStopInReverse) {
  const struct {
    int mode;
    int first, second;     // the extra streams in the order they are switched on
    bool pin0ChainFirst;   // mode 2 builds pin 0's chain before the extra streams
  } cases[] = {{2, 1, 2, true}, {3, 2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Make(c.mode);
    // SetUp runs once for the whole test, so the second case has to clear the first one's frames
    // and time itself.
    g_frames = 0;
    g_firstFrameNs = 0;
    ASSERT_TRUE(m_->OpenCamera(0));
    ASSERT_TRUE(m_->SetPreviewCallback(0, 0, OnFrame));
    SetParams(0, 0, kH264Full);
    SetParams(0, 1, kH264Small);
    SetParams(0, 2, kH264Small);
    ASSERT_TRUE(m_->StartPreview(0));
    ASSERT_TRUE(WaitFor([] { return g_frames.load() > 0; }));

    const auto log = Log();
    const auto starts = Only(log, "format", "start");
    // Two extra streams with a format and a start each. Stream 0 gets neither command; a fifth
    // entry would mean it did.
    ASSERT_EQ(starts.size(), 4u);
    const std::pair<const char*, int> order[] = {
        {"format", c.first}, {"start", c.first}, {"format", c.second}, {"start", c.second}};
    for (size_t i = 0; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i].what, order[i].first) << i;
      EXPECT_EQ(starts[i].stream, order[i].second) << i;
    }
    // The pause lies between the first extra stream's start and the second one's format, not
    // between a stream's own format and start.
    EXPECT_GE(Ms(starts[1].at, starts[2].at), 100);
    // pin 0's chain (the trailer switch first) comes before the extra streams in mode 2,
    // after the last one and its pause in mode 3
    const auto addinfo = Only(log, "addinfo", "addinfo");
    ASSERT_EQ(addinfo.size(), 1u);
    if (c.pin0ChainFirst) {
      EXPECT_LE(addinfo[0].at, starts[0].at);
    } else {
      EXPECT_GE(Ms(starts[3].at, addinfo[0].at), 100);
      // The stored count is nanoseconds since the steady clock's epoch, so it turns back into a
      // time comparable with the log's. The wait for a frame above ensures it is no longer 0.
      const auto first = Clock::time_point(std::chrono::nanoseconds(g_firstFrameNs.load()));
      EXPECT_GE(Ms(starts[3].at, first), 100);
    }
    {
      std::lock_guard<std::mutex> lock(m_->Mutex());
      EXPECT_TRUE(m_->Camera(0)->pins[0]->grabberAdded);
      EXPECT_TRUE(m_->Camera(0)->stillChain);  // never-set still parameters still chain
    }

    // Marks where the stop's own commands begin, so nothing logged during the start is counted
    // among them.
    const size_t before = Log().size();
    ASSERT_TRUE(m_->StopPreview(0));
    // Read as soon as the stop returns and compared again below: a stop must not return while
    // frames can still be delivered.
    const int framesAtStop = g_frames.load();
    const auto all = Log();
    const auto stops =
        Only(std::vector<Entry>(all.begin() + static_cast<long>(before), all.end()), "stop", "stop");
    ASSERT_EQ(stops.size(), 2u);
    // Streams stop from the highest number down in both modes. In mode 3, where stream 2 also
    // starts first, this is the same order as the starts.
    EXPECT_EQ(stops[0].stream, 2);
    EXPECT_EQ(stops[1].stream, 1);
    EXPECT_GE(Ms(stops[0].at, stops[1].at), 100);
    {
      std::lock_guard<std::mutex> lock(m_->Mutex());
      CMCamera& cam = *m_->Camera(0);
      // Stopping this camera clears enable on its streams, so another start needs the parameters
      // set again.
      for (int s = 0; s < 3; ++s) EXPECT_FALSE(cam.streamParams[s].enable) << s;
      EXPECT_FALSE(cam.pins[0]->grabberAdded);
      EXPECT_FALSE(cam.stillChain);
      EXPECT_FALSE(cam.Pin0Sink()->IsRunning());
    }
    EXPECT_EQ(g_frames.load(), framesAtStop);
    // The manager goes first because its teardown can still log; clearing afterwards gives the
    // next case an empty log.
    m_.reset();
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
  }
}

// Stream 0 is never enabled, so the start fails, but only after the unit was told to start stream
// 1. The failure undoes neither that command nor the stream's enable.
TEST_F(Preview, Mode2WithOnlyStream1EnabledFailsWithoutRunning) {
  Make(2);
  ASSERT_TRUE(m_->OpenCamera(0));
  SetParams(0, 1, kH264Small);
  EXPECT_FALSE(m_->StartPreview(0));
  auto starts = Only(Log(), "start", "start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].stream, 1);  // switched on, and left on
  std::lock_guard<std::mutex> lock(m_->Mutex());
  CMCamera& cam = *m_->Camera(0);
  EXPECT_FALSE(cam.pins[0]->grabberAdded);
  EXPECT_FALSE(cam.stillChain);
  EXPECT_FALSE(cam.Pin0Sink()->IsRunning());
  EXPECT_TRUE(cam.streamParams[1].enable);
}

TEST_F(Preview, SingleStreamStopKeepsEnableAndSecondStartIsRefused) {
  Make(3);
  ASSERT_TRUE(m_->OpenCamera(1));
  ASSERT_TRUE(m_->SetPreviewCallback(1, 0, OnFrame));
  SetParams(1, 0, StreamParams{ZUN_MT_YUY2, 640, 480, 30, true});
  ASSERT_TRUE(m_->StartPreview(1));
  ASSERT_TRUE(WaitFor([] { return g_frames.load() > 1; }));
  EXPECT_FALSE(m_->StartPreview(1));  // the running chain stays
  // Frames beyond this count can only come from the first start, which shows that the refused one
  // did not disturb it.
  int f = g_frames.load();
  ASSERT_TRUE(WaitFor([f] { return g_frames.load() > f; }));
  ASSERT_TRUE(m_->StopPreview(1));
  std::lock_guard<std::mutex> lock(m_->Mutex());
  // Unlike the stop of the three-stream camera, this one leaves enable set.
  EXPECT_TRUE(m_->Camera(1)->streamParams[0].enable);
}

TEST_F(Preview, NotEnabledOrRefusedFormatsFailAndLeaveNothing) {
  Make(3);
  ASSERT_TRUE(m_->OpenCamera(1));
  EXPECT_FALSE(m_->StartPreview(1));  // stream 0 not enabled
  struct Row {
    const char* what;
    StreamParams p;
    virt::Fault fault;
  } rows[] = {
      {"rate read back 29", {ZUN_MT_MJPEG, 1280, 720, 30, true}, virt::Fault::IntervalSkew},
      {"size adjusted", {ZUN_MT_MJPEG, 1280, 720, 30, true}, virt::Fault::AdjustFormat},
      {"format refused", {ZUN_MT_MJPEG, 1280, 720, 30, true}, virt::Fault::SetFormat},
      {"zero rate", {ZUN_MT_MJPEG, 1280, 720, 0, true}, virt::Fault::SetFormat},
  };
  // Twelve failed starts in a row, four rows in three rounds, so anything a failure left behind
  // would meet the starts after it.
  for (int round = 0; round < 3; ++round) {
    for (const auto& r : rows) {
      virt::ClearFaults(webcam_);
      // The zero rate must fail by itself, so that row injects nothing and its fault value is not
      // used.
      if (r.p.fps > 0) {
        ASSERT_TRUE(virt::InjectFault(webcam_, r.fault, 1));
      }
      SetParams(1, 0, r.p);
      EXPECT_FALSE(m_->StartPreview(1)) << r.what;
      std::lock_guard<std::mutex> lock(m_->Mutex());
      CMCamera& cam = *m_->Camera(1);
      EXPECT_FALSE(cam.pins[0]->grabberAdded) << r.what;
      EXPECT_FALSE(cam.Pin0Sink()->IsRunning()) << r.what;
    }
  }
  // and the camera still previews afterwards
  virt::ClearFaults(webcam_);
  // No callback was set during the failed starts, so g_frames is still 0 and a count above it
  // comes from this start.
  ASSERT_TRUE(m_->SetPreviewCallback(1, 0, OnFrame));
  SetParams(1, 0, StreamParams{ZUN_MT_MJPEG, 1280, 720, 30, true});
  ASSERT_TRUE(m_->StartPreview(1));
  EXPECT_TRUE(WaitFor([] { return g_frames.load() > 0; }));
  EXPECT_TRUE(m_->StopPreview(1));
}

namespace {
// The rate callback has no context pointer either, so it finds the manager here. It is set before
// the callback is registered and cleared after the last stop.
CMCameraManager* g_rated = nullptr;
std::mutex g_ratesMutex;
std::vector<double> g_rates;  // the frame rate read at each preview frame
void ReadRate(int camera, int isStill, int, int, int, int, int, unsigned char*, int) {
  double fps = 0, bps = 0;
  // Asks the manager from inside the frame callback, so GetFpsBps must work on the delivering
  // thread. A failed read is left out instead of being stored as 0.
  if (isStill || !g_rated->GetFpsBps(camera, 0, &fps, &bps)) return;
  std::lock_guard<std::mutex> lock(g_ratesMutex);
  g_rates.push_back(fps);
}
}  // namespace

// The rate read at every frame of a 30 fps stream, from the first one after each start on,
// is never above the camera's rate by more than a frame per second.
TEST_F(Preview, RatesFromTheFirstFramesAfterEachStartStayAtTheStreamsRate) {
  Make(2);
  g_rated = m_.get();
  ASSERT_TRUE(m_->OpenCamera(0));
  ASSERT_TRUE(m_->SetPreviewCallback(0, 0, ReadRate));
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    {
      std::lock_guard<std::mutex> lock(g_ratesMutex);
      g_rates.clear();
    }
    // Set before each start because a stop of this camera clears enable.
    SetParams(0, 0, kH264Full);
    ASSERT_TRUE(m_->StartPreview(0));
    // The lock is taken anew for each check and is free during the sleeps, so the callback can go
    // on adding rates.
    ASSERT_TRUE(WaitFor([] {
      std::lock_guard<std::mutex> lock(g_ratesMutex);
      return g_rates.size() >= 20;
    }));
    ASSERT_TRUE(m_->StopPreview(0));
    std::lock_guard<std::mutex> lock(g_ratesMutex);
    for (size_t i = 0; i < g_rates.size(); ++i) EXPECT_LE(g_rates[i], 31.0) << "frame " << i;
    // A reading of 0 would pass the upper limit, so this checks that the rate had become a real
    // one by the last frame.
    EXPECT_GT(g_rates.back(), 0.0);
  }
  g_rated = nullptr;
}

TEST_F(Preview, WorkerThatCannotStartFailsTheStart) {
  Make(3);
  ASSERT_TRUE(m_->OpenCamera(1));
  ASSERT_TRUE(m_->SetPreviewCallback(1, 0, OnFrame));
  SetParams(1, 0, StreamParams{ZUN_MT_MJPEG, 640, 480, 30, true});
  sys::FailNextThreadStartsForTesting(1);  // the pin's worker is the start's first thread
  EXPECT_FALSE(m_->StartPreview(1));
  sys::FailNextThreadStartsForTesting(0);
  {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    EXPECT_FALSE(m_->Camera(1)->pins[0]->grabberAdded);
  }
  // The same parameters work once threads start again, so the failed start left nothing that
  // blocks the next one.
  ASSERT_TRUE(m_->StartPreview(1));
  EXPECT_TRUE(WaitFor([] { return g_frames.load() > 0; }));
  EXPECT_TRUE(m_->StopPreview(1));
}

TEST_F(Preview, CloseWhilePreviewingStopsTheChainsFirst) {
  Make(3);
  ASSERT_TRUE(m_->OpenCamera(1));
  ASSERT_TRUE(m_->SetPreviewCallback(1, 0, OnFrame));
  SetParams(1, 0, StreamParams{ZUN_MT_MJPEG, 640, 480, 30, true});
  ASSERT_TRUE(m_->StartPreview(1));
  ASSERT_TRUE(WaitFor([] { return g_frames.load() > 0; }));
  EXPECT_TRUE(m_->CloseCamera(1));
  // Compared at the end of the test: no frame may arrive after the close returns, nor through a
  // reopening without a start.
  int f = g_frames.load();
  {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    EXPECT_FALSE(m_->Camera(1)->Pin0Sink()->IsRunning()) << "the close ended the worker";
  }
  EXPECT_TRUE(m_->CloseCamera(1));  // not open: true, nothing changes
  {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    CMCamera& cam = *m_->Camera(1);
    EXPECT_FALSE(cam.opened);
    EXPECT_EQ(cam.pins.size(), 1u);  // records stay
    EXPECT_FALSE(cam.pins[0]->hasPin);
  }
  ASSERT_TRUE(m_->OpenCamera(1));  // reopening reads the lists again
  std::lock_guard<std::mutex> lock(m_->Mutex());
  // A plain stop keeps this camera's enable, but after a close and a reopening it is off, so a
  // preview needs its parameters set again.
  EXPECT_FALSE(m_->Camera(1)->streamParams[0].enable);
  EXPECT_EQ(g_frames.load(), f);
}

TEST_F(Preview, StillTriggerDeliversAStillFrame) {
  std::string trace;
  sys::SetDebugTraceSink([](void* ctx, const char* t) { *static_cast<std::string*>(ctx) += t; },
                         &trace);
  Make(3);
  EXPECT_FALSE(m_->CaptureStillImage(1));  // no still pin
  // The webcam is opened first because the check below looks for its trace line directly followed
  // by the family camera's.
  ASSERT_TRUE(m_->OpenCamera(1));
  ASSERT_TRUE(m_->OpenCamera(0));
  ASSERT_TRUE(m_->SetPreviewCallback(0, 0, OnFrame));
  {
    // The still parameters are a separate record that SetParams does not reach. They are set
    // before the start, which builds the still chain.
    std::lock_guard<std::mutex> lock(m_->Mutex());
    m_->Camera(0)->stillParams = StreamParams{ZUN_MT_MJPEG, 1280, 720, 15, true};
  }
  SetParams(0, 0, kH264Full);
  ASSERT_TRUE(m_->StartPreview(0));
  ASSERT_TRUE(m_->CaptureStillImage(0));
  // OnFrame counts stills apart from preview frames, so the running preview alone cannot satisfy
  // this wait.
  EXPECT_TRUE(WaitFor([] { return g_stills.load() > 0; }));
  EXPECT_TRUE(m_->StopPreview(0));
  sys::SetDebugTraceSink(nullptr, nullptr);
  // the webcam's opening, then the family camera's opening and trigger
  EXPECT_NE(trace.find("Don't support Stll Pin\nSupport Stll Pin\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("captrue Stll Pin\n"), std::string::npos) << trace;
}

TEST_F(Preview, CallbackBeforeOpenIsRefused) {
  Make(3);
  // Camera 0 exists but is not open; number 5 lies beyond the two plugged cameras.
  EXPECT_FALSE(m_->SetPreviewCallback(0, 0, OnFrame));
  EXPECT_FALSE(m_->SetPreviewCallback(5, 0, OnFrame));
}

TEST_F(Preview, CameraGoneSinceEnumerationFailsToOpen) {
  Make(3);
  // Make has already enumerated the cameras, so number 1 keeps its record although the device is
  // gone. Opening it has to fail and leave the record closed.
  ASSERT_TRUE(virt::Unplug(webcam_));
  EXPECT_FALSE(m_->OpenCamera(1));
  std::lock_guard<std::mutex> lock(m_->Mutex());
  EXPECT_FALSE(m_->Camera(1)->opened);
}

namespace {
std::atomic<int> g_perCamera[2];
void CountPerCamera(int cameraId, int isStill, int, int, int, int, int, unsigned char*, int) {
  // The id is checked against the array's two places before it is used as an index.
  if (!isStill && cameraId >= 0 && cameraId < 2) ++g_perCamera[cameraId];
}
}  // namespace

// A stop touches only its own camera's chains: the other camera goes on delivering, also
// while the first one starts and stops again and again.
TEST_F(Preview, StoppingOneCameraLeavesTheOtherDelivering) {
  Make(3);
  // The fixture resets only its own counters, not these.
  for (auto& n : g_perCamera) n = 0;
  ASSERT_TRUE(m_->OpenCamera(0));
  ASSERT_TRUE(m_->OpenCamera(1));
  SetParams(0, 0, StreamParams{ZUN_MT_MJPEG, 640, 360, 30, true});
  SetParams(1, 0, StreamParams{ZUN_MT_MJPEG, 640, 480, 30, true});
  ASSERT_TRUE(m_->SetPreviewCallback(0, 0, CountPerCamera));
  ASSERT_TRUE(m_->SetPreviewCallback(1, 0, CountPerCamera));
  ASSERT_TRUE(m_->StartPreview(0));
  ASSERT_TRUE(m_->StartPreview(1));
  ASSERT_TRUE(WaitFor([] { return g_perCamera[0].load() > 2 && g_perCamera[1].load() > 2; }));

  ASSERT_TRUE(m_->StopPreview(0));
  const int first = g_perCamera[0].load();
  int second = g_perCamera[1].load();
  // At 30 frames a second about 60 frames come in this time, so the limit of 15 below asks for a
  // quarter of them.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(g_perCamera[0].load(), first);
  // 30 frames a second; a sanitizer build is slower, but never silent
  EXPECT_GE(g_perCamera[1].load() - second, 15);

  // the first camera's starts and stops interleave with nothing of the second
  std::atomic<bool> cycling{true};
  // Each pass sets the parameters again, as a stop can clear enable, and stops only what it
  // started. After the join camera 0 is therefore idle and only camera 1 is left to stop.
  std::thread cycler([&] {
    while (cycling.load()) {
      SetParams(0, 0, StreamParams{ZUN_MT_MJPEG, 640, 360, 30, true});
      if (m_->StartPreview(0)) m_->StopPreview(0);
    }
  });
  second = g_perCamera[1].load();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int during = g_perCamera[1].load() - second;
  // The thread uses this flag and the manager by reference, so it is joined before the checks. An
  // ASSERT between its start and the join could return early and destroy a joinable thread, which
  // ends the process.
  cycling = false;
  cycler.join();
  EXPECT_GE(during, 15);
  ASSERT_TRUE(m_->StopPreview(1));
}
