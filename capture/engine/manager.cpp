/*
 * Keeps the list of cameras and takes each one through opening, starting, stopping and closing.
 * Operations find a camera's record under mutex_, take a claim on it, and then drop the mutex for
 * steps that may wait, so the claim keeps other operations off that camera meanwhile. A stop,
 * close or uninitialisation asked for inside the frame callback can't wait for the thread it runs
 * on, so it is marked on the records, the sinks are muted, and a request thread does the work
 * later. Rate queries read an atomically published copy of the list and take no engine lock.
 */
#include "manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "frame_sink.h"
#include "media.h"
#include "oskora/common/buffer_process_thread.h"
#include "oskora/platform/sys.h"
#include "xu.h"

namespace zunds {

namespace sys = oskora::platform::sys;

namespace {
void Trace(const char* text) { sys::DebugTrace(text); }
const char* TrueFalse(bool b) { return b ? "true" : "false"; }
// A reported count of 0 becomes 1 and a large one stops at kMaxStreams, so loops over the result
// stay inside the per-stream tables.
int ClampStreams(int n) { return std::clamp(n, 1, kMaxStreams); }

// Releases the engine lock for a step that may wait for a streaming thread, a pin worker
// or the device.
class Unlocked {
 public:
  // The lock must be held here, as unique_lock::unlock throws otherwise. Once it is dropped, the
  // camera list may change; only the claimed camera is kept from other operations.
  explicit Unlocked(std::unique_lock<std::mutex>& lock) : lock_(lock) { lock_.unlock(); }
  ~Unlocked() { lock_.lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
};

// One queued wake-up of the request thread; the work itself is marked on the records.
struct EngineRequest {
  // The item carries nothing: RunRequests looks through the records, so one wake-up can serve
  // several requests and a surplus one finds no work.
  int unused = 0;
  void FreeData() {}
};
}  // namespace

// Carries out what was asked for from inside the frame callback.
class RequestThread : public CZunBufferProcessThread<EngineRequest> {
 public:
  explicit RequestThread(CMCameraManager& m) : m_(m) {}
  // The thread must end before this object's own part is gone, because it calls the virtual
  // ProcessBuff and uses m_.
  ~RequestThread() override { CloseThread(); }
  void ProcessBuff(EngineRequest) override { m_.RunRequests(); }
  void ReleaseBuff(EngineRequest) override {}

 private:
  CMCameraManager& m_;
};

// The calling operation's hold on a camera, given back (under the engine lock) when it
// goes out of scope.
class CMCameraManager::Claim {
 public:
  // Does not set the claimed flag itself: it takes over a claim already made by Wait, by Try or by
  // hand, and only sees to giving it back.
  Claim(CMCameraManager& m, Lock& lock, CMCamera* cam) : m_(m), lock_(lock), cam_(cam) {}
  ~Claim() {
    if (cam_ == nullptr) return;
    // The flag is changed under the mutex even when the operation left its scope unlocked.
    if (!lock_.owns_lock()) lock_.lock();
    cam_->claimed = false;
    // Waiters for different cameras share this one condition variable, so waking a single one
    // could pick a thread whose camera is still held.
    m_.unclaimed_.notify_all();
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  // Waits while another operation holds the camera, then holds it.
  static void Wait(CMCameraManager& m, Lock& lock, CMCamera& cam) {
    // The mutex is released while waiting, so ids and places in the list may have changed on
    // return.
    m.unclaimed_.wait(lock, [&] { return !cam.claimed; });
    cam.claimed = true;
  }
  // Holds the camera when it is free and nothing is asked of it; false otherwise.
  static bool Try(CMCamera& cam) {
    // A pending request also refuses the claim, so that an open or start can't slip in ahead of a
    // stop or close already asked for.
    if (cam.claimed || cam.request != kNoRequest) return false;
    cam.claimed = true;
    return true;
  }

 private:
  CMCameraManager& m_;
  Lock& lock_;
  CMCamera* cam_;
};

// Reads the pin's current format, changes subtype, size and interval, sets it and reads it back to
// see what the device really took. The rate check uses whole-number division: for 30 fps an
// interval of 333333 gives 10000000 / 333333 = 30 and passes, while 333334 gives 29 and is
// refused.
bool SetPinFormat(video::IPin* pin, int width, int height, int fps, const Guid& subtype,
                  const MediaTypeList& listed) {
  if (pin == nullptr || fps <= 0) return false;
  video::MediaFormat cur;
  if (!pin->GetFormat(&cur)) return false;
  // A pin with another kind of format block is left as it is and counts as success.
  if (cur.formatType != oskora::platform::kFormatVideoInfo) return true;
  cur.subtype = subtype;
  cur.width = width;
  cur.height = height;
  // the device's own interval for a listed rate: 1e7 / fps may be one it does not have
  const long long interval = ListedInterval(listed, subtype, width, height, fps);
  // Intervals are in units of 100 ns, hence ten million to the second. The division is the
  // fallback for a rate the list doesn't hold.
  cur.frameInterval = interval > 0 ? interval : 10000000LL / fps;
  if (!pin->SetFormat(cur)) return false;
  video::MediaFormat back;
  if (!pin->GetFormat(&back)) return false;
  // an adjusted subtype or size is a failure, and so is a rate that reads back different
  if (back.subtype != subtype || back.width != width || back.height != height) return false;
  // The test for zero or less must come first, since the interval is the divisor.
  if (back.frameInterval <= 0 || 10000000LL / back.frameInterval != fps) return false;
  return true;
}

namespace {
// Best effort, unlike SetPinFormat: there is no result, the frame interval is left alone and
// nothing is read back, so a refusal here does not fail the preview's start.
void SetCaptureFormat(video::IPin* pin, int width, int height, const Guid& subtype) {
  video::MediaFormat cur;
  if (pin == nullptr || !pin->GetFormat(&cur)) return;
  if (cur.formatType != oskora::platform::kFormatVideoInfo) return;
  cur.subtype = subtype;
  cur.width = width;
  cur.height = height;
  pin->SetFormat(cur);
}
}  // namespace

// The published list starts as an empty one rather than null, so a query made before Init can use
// it without a check.
CMCameraManager::CMCameraManager()
    : published_(std::make_shared<const CameraList>()),
      lister_(video::ListDevices),
      xuFactory_(XuCtrlFactory),
      requests_(std::make_unique<RequestThread>(*this)) {}

CMCameraManager::~CMCameraManager() { Uninit(); }

void CMCameraManager::SetDeviceLister(DeviceLister lister) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function puts the platform's own lister back, so lister_ can always be called.
  lister_ = lister ? std::move(lister) : DeviceLister(video::ListDevices);
}

void CMCameraManager::SetXuFactory(XuFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  xuFactory_ = factory ? std::move(factory) : XuFactory(XuCtrlFactory);
}

bool CMCameraManager::ListDevices(std::vector<video::DeviceInfo>* out) {
  DeviceLister lister;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lister is copied and then called without the mutex, so a slow enumeration holds up no
    // other operation.
    lister = lister_;
  }
  out->clear();
  return lister(out);
}

std::shared_ptr<const CameraList> CMCameraManager::Published() const {
  return std::atomic_load(&published_);
}

void CMCameraManager::Publish() {
  // Called with mutex_ held after cameras_ changes. The new list shares the records instead of
  // copying them, so a reader still holding an older list keeps its records alive.
  std::atomic_store(&published_, std::shared_ptr<const CameraList>(
                                     std::make_shared<const CameraList>(cameras_)));
}

// ---- lifecycle -------------------------------------------------------------------------

// Stops and closes one claimed camera and ends its worker; nothing of it runs afterwards.
void CMCameraManager::TearDown(CMCamera& cam, Lock& lock) {
  // The result of StopStreams is ignored on purpose of order: without a graph it returns false,
  // and the worker still has to end and the device still has to be released.
  if (cam.opened || (!cam.pins.empty() && cam.pins[0]->grabberAdded)) StopStreams(cam, lock);
  EndWorker(cam, lock);
  CloseClaimed(cam, lock);
  // Cleared last, so that a request marked during the unlocked steps above does not stay on a
  // camera that is already closed.
  cam.request = kNoRequest;
}

void CMCameraManager::TearDownAll() {
  Lock lock(mutex_);
  // Walks a copy, because the mutex is released during the waits and teardown and cameras_ may
  // change under the loop. The copied references also keep the records alive.
  const CameraList cams = cameras_;
  for (const auto& cam : cams) {
    Claim::Wait(*this, lock, *cam);
    Claim claim(*this, lock, cam.get());
    TearDown(*cam, lock);
  }
}

void CMCameraManager::StopRequestThread() {
  {
    std::lock_guard<std::mutex> post(postMutex_);
    // Closing the door under postMutex_ means a concurrent Post has either pushed its item before
    // the thread is closed, or sees false and leaves requestsPending_ set for the RunRequests
    // below. The mutex is released before CloseThread, so a callback that posts meanwhile is not
    // blocked on it.
    acceptPosts_ = false;
  }
  requests_->CloseThread();
  // what was asked for meanwhile is done here
  RunRequests();
}

bool CMCameraManager::Init() {
  // Refused inside the callback, because the teardown waits for the very worker that is running
  // it.
  if (InsidePreviewCallback()) return false;
  StopRequestThread();
  TearDownAll();

  std::vector<video::DeviceInfo> devices;
  const bool listed = ListDevices(&devices);
  std::shared_ptr<video::IGraph> graph;
  {
    Lock lock(mutex_);
    // An existing graph is kept; a new one is made only for the first Init or after an
    // uninitialisation took the old one.
    graph = graph_;
  }
  if (!graph) graph = video::CreateGraph();
  CameraList old;
  {
    Lock lock(mutex_);
    cameras_.reserve(30);
    old.swap(cameras_);
    // Stays false when the listing failed: the list is then empty and GetCameraCount reports
    // failure, while the result of Init speaks only for the graph.
    enumerated_ = false;
    if (listed) {
      for (const auto& d : devices) {
        auto cam = std::make_shared<CMCamera>();
        cam->name = d.friendlyName;
        cam->displayName = d.displayName;
        cam->vidText = CutIdInitial(d.displayName, "vid");
        cam->pidText = CutIdInitial(d.displayName, "pid");
        // An id equals the record's place in the list. IsListed relies on this, and
        // OnDeviceChanged renumbers to keep it so.
        cam->id = static_cast<int>(cameras_.size());
        cameras_.push_back(std::move(cam));
      }
      enumerated_ = true;
    }
    Publish();
    graph_ = graph;
    uninitRequested_ = false;
  }
  {
    std::lock_guard<std::mutex> post(postMutex_);
    // Posts are let in again only once the new list and graph are in place.
    acceptPosts_ = true;
  }
  old.clear();  // the old records go without the lock: their workers have ended
  return graph != nullptr;
}

void CMCameraManager::Uninit() {
  if (InsidePreviewCallback()) {
    // Returns at once with the work only marked; the teardown follows on the request thread where
    // one can run.
    RequestUninit();
    return;
  }
  StopRequestThread();
  // The records stay listed but closed. OpenCamera fails from here until Init supplies a graph
  // again.
  TearDownAll();
  std::shared_ptr<video::IGraph> graph;
  {
    Lock lock(mutex_);
    graph.swap(graph_);
  }
  graph.reset();  // its last chains stop here, without the lock
}

bool CMCameraManager::OnDeviceChanged(bool* changed) {
  *changed = false;
  // Declared outside the locked block, so removed records outlive their place in the list until
  // they are torn down.
  CameraList removed;
  {
    // Held over both the listing and the merge, so that of two notices at once the one with the
    // older listing can't overwrite the newer result.
    std::lock_guard<std::mutex> notice(noticeMutex_);
    std::vector<video::DeviceInfo> devices;
    if (!ListDevices(&devices)) return false;
    Lock lock(mutex_);
    // Goes from the back, so an erase shifts only entries already looked at.
    for (size_t i = cameras_.size(); i-- > 0;) {
      const CameraRef& cam = cameras_[i];
      const bool present =
          std::any_of(devices.begin(), devices.end(),
                      [&](const video::DeviceInfo& d) { return d.displayName == cam->displayName; });
      if (present) continue;
      removed.push_back(cam);
      cameras_.erase(cameras_.begin() + static_cast<long>(i));
      *changed = true;
    }
    for (const auto& d : devices) {
      const bool known = std::any_of(cameras_.begin(), cameras_.end(), [&](const CameraRef& c) {
        return c->displayName == d.displayName;
      });
      if (known) continue;
      auto cam = std::make_shared<CMCamera>();
      cam->name = d.friendlyName;
      cam->displayName = d.displayName;
      cam->vidText = CutIdRescan(d.displayName, "vid_");
      cam->pidText = CutIdRescan(d.displayName, "pid_");
      cameras_.push_back(std::move(cam));
      *changed = true;
    }
    // Removal shifts the later ids: of cameras 0, 1 and 2, losing 1 makes the last one camera 1.
    // Callers that need a lasting handle use the record instead.
    for (size_t i = 0; i < cameras_.size(); ++i) cameras_[i]->id = static_cast<int>(i);
    Publish();
  }
  // A removed camera is stopped and closed, its worker ended, before the record goes.
  for (const auto& cam : removed) {
    Lock lock(mutex_);
    Claim::Wait(*this, lock, *cam);
    Claim claim(*this, lock, cam.get());
    TearDown(*cam, lock);
  }
  removed.clear();
  return true;
}

// ---- requests from inside the frame callback ---------------------------------------------

void CMCameraManager::Mute(CMCamera& cam) {
  // RequestStop does not wait for the worker, which is what makes this usable from the worker's
  // own callback.
  if (CSampleGrabberCBThread* sink = cam.Pin0Sink()) sink->RequestStop();
  cam.stillCallback->Mute();
}

void CMCameraManager::Post() {
  // Set before the wake-up is pushed; the other way round the thread could run first, find the
  // flag clear and leave the request undone.
  requestsPending_ = true;
  {
    std::lock_guard<std::mutex> post(postMutex_);
    if (!acceptPosts_) return;  // the uninitialisation under way does the work
    // The thread is started on first need. Holding postMutex_ here keeps two callers from starting
    // it twice and keeps StopRequestThread from closing it between the check and the push.
    if (requests_->m_bRunning.load() || requests_->BeginThread()) {
      requests_->PushBuff(EngineRequest());
      return;
    }
  }
  // No thread to hand the work to: it is done here.
  RunRequestsHere();
}

// A stop or close asked for from inside the frame callback, done on the calling thread
// because the request thread could not start. A camera another operation holds is not
// waited for (that operation may be waiting for this very callback): its request is
// left for the next operation on it.
void CMCameraManager::RunRequestsHere() {
  Lock lock(mutex_);
  const CameraList cams = cameras_;
  for (const auto& cam : cams) {
    if (cam->request == kNoRequest || cam->claimed) continue;
    // Claimed by hand, because Claim::Try refuses a camera that has a request pending.
    // requestsPending_ is left set, so cameras skipped above are still found by a later
    // RunRequests.
    cam->claimed = true;
    Claim claim(*this, lock, cam.get());
    DoRequest(*cam, lock);
  }
}

// Requests the request thread was not there to do are done before an open or start.
void CMCameraManager::RunLeftRequests() {
  // Does nothing while the request thread runs, as that thread will do the work, or inside the
  // callback, where waiting is ruled out. Call it without mutex_, which RunRequests takes itself.
  if (!requestsPending_.load() || InsidePreviewCallback() || requests_->m_bRunning.load()) return;
  RunRequests();
}

void CMCameraManager::DoRequest(CMCamera& cam, Lock& lock) {
  const int request = cam.request;
  // Cleared before the work starts, so that a close asked for during the unlocked steps is kept
  // and not wiped at the end.
  cam.request = kNoRequest;
  if (request == kCloseRequest) {
    CloseClaimed(cam, lock);
  } else if (request == kStopRequest) {
    StopClaimed(cam, lock);
  }
}

bool CMCameraManager::Request(int camera, int request) {
  {
    Lock lock(mutex_);
    CMCamera* cam = Camera(camera);
    if (cam == nullptr) return false;
    // The larger value wins, so repeated requests merge into one and a lesser one never replaces a
    // greater one.
    cam->request = std::max(cam->request, request);
    Mute(*cam);
  }
  Post();
  // True means the request was taken, not that the camera has stopped yet.
  return true;
}

void CMCameraManager::RequestUninit() {
  {
    Lock lock(mutex_);
    uninitRequested_ = true;
    for (auto& cam : cameras_) Mute(*cam);
  }
  Post();
}

void CMCameraManager::RunRequests() {
  // The exchange lets one caller take the pending work. Clearing the flag before the walk means a
  // request marked afterwards sets it again and gets a run of its own.
  if (!requestsPending_.exchange(false)) return;
  Lock lock(mutex_);
  const CameraList cams = cameras_;
  for (const auto& cam : cams) {
    if (cam->request == kNoRequest) continue;
    Claim::Wait(*this, lock, *cam);
    // The request may have been served by whoever held the camera before; DoRequest reads it again
    // and then does nothing.
    Claim claim(*this, lock, cam.get());
    DoRequest(*cam, lock);
  }
  if (uninitRequested_) {
    uninitRequested_ = false;
    // TearDownAll locks mutex_ itself, and the mutex is not recursive.
    lock.unlock();
    TearDownAll();
    std::shared_ptr<video::IGraph> graph;
    {
      Lock relock(mutex_);
      // Only swapped out under the lock; the last reference goes at the end of the outer block,
      // after the lock is released.
      graph.swap(graph_);
    }
  }
}

// ---- queries ---------------------------------------------------------------------------

bool CMCameraManager::IsValidCamera(int camera) const {
  // Reads cameras_, so mutex_ must be held, as for the other lookups by id below.
  return camera >= 0 && static_cast<size_t>(camera) < cameras_.size();
}

bool CMCameraManager::IsValidStream(int camera, int stream) const {
  return IsValidCamera(camera) && stream >= 0 && stream < cameras_[camera]->streamCount;
}

bool CMCameraManager::GetCameraCount(std::vector<std::string>* names) const {
  // Cleared before the check, so a failed call leaves an empty list and no stale names.
  names->clear();
  if (!enumerated_) return false;
  for (const auto& c : cameras_) names->push_back(c->name);
  return true;
}

CMCamera* CMCameraManager::Camera(int camera) const {
  return IsValidCamera(camera) ? cameras_[camera].get() : nullptr;
}

CameraRef CMCameraManager::Record(int camera) const {
  // Unlike Camera, this shares ownership, so the record survives its removal from the list.
  return IsValidCamera(camera) ? cameras_[camera] : nullptr;
}

bool CMCameraManager::IsListed(const CMCamera* cam) const {
  // A removed record keeps its old id, but that place now holds another record or none, so
  // comparing pointers tells the two cases apart.
  return cam != nullptr && Camera(cam->id) == cam;
}

IXuCtrl* CMCameraManager::GetXuCtrl(int camera) const {
  CMCamera* c = Camera(camera);
  return c ? c->xuCtrl : nullptr;
}

bool CMCameraManager::IsValidPin(int camera, int pin) {
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  // This check can change the camera: building the formats also recounts its streams and resets
  // their parameters.
  if (!cam->pinsBuilt) BuildPinFormats(*cam);
  return pin >= 0 && static_cast<size_t>(pin) < cam->pins.size() && cam->pins[pin]->formatsValid &&
         !cam->pins[pin]->mediaTypes.empty();
}

// ---- opening ---------------------------------------------------------------------------

void CMCameraManager::CreateXuCtrl(CMCamera& cam,
                                   const std::shared_ptr<video::ICaptureDevice>& dev) {
  cam.opened = true;
  // The old control goes before captureFilter is replaced, since it was made from the earlier
  // device's raw pointer.
  if (cam.xuCtrl != nullptr) {
    DestroyXuCtrl(cam.xuCtrl);
    cam.xuCtrl = nullptr;
  }
  cam.captureFilter = dev;
  int vid = ParseHexId(cam.vidText);
  int pid = ParseHexId(cam.pidText);
  cam.xuCtrl = xuFactory_(vid, pid, dev.get());
  // A control that reports it doesn't work is dropped, so the rest of the code need only test for
  // null.
  if (cam.xuCtrl != nullptr && !cam.xuCtrl->IsWork()) {
    DestroyXuCtrl(cam.xuCtrl);
    cam.xuCtrl = nullptr;
  }
}

bool CMCameraManager::BuildPinFormats(CMCamera& cam) {
  if (!enumerated_ || !cam.captureFilter) return false;
  video::ICaptureDevice& dev = *cam.captureFilter;
  int n = std::clamp(dev.PinCount(), 0, kMaxPins);
  std::vector<MediaTypeList> perPin;
  for (int i = 0; i < n; ++i) {
    video::IPin* pin = dev.Pin(i);
    std::vector<video::MediaFormat> caps;
    if (pin == nullptr || !pin->GetCapabilities(&caps)) continue;
    perPin.push_back(GroupCapabilities(caps));
  }
  // Unreadable pins were skipped above, so matching by index holds only when the counts agree.
  // With two pins and one unreadable, 1 differs from 2 and the call fails before any pin is
  // changed.
  if (perPin.size() != cam.pins.size()) return false;
  for (size_t i = 0; i < perPin.size(); ++i) cam.pins[i]->SetMediaTypes(std::move(perPin[i]));
  cam.streamCount = cam.xuCtrl ? ClampStreams(cam.xuCtrl->GetStreamCount()) : 1;
  // Stream parameters set before this point are lost and have to be given again.
  for (auto& p : cam.streamParams) p = StreamParams();
  return true;
}

bool CMCameraManager::OpenCamera(int camera) {
  RunLeftRequests();
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  if (cam->opened) return true;
  // Does not wait for a camera that another operation holds; the caller gets false and may try
  // again.
  if (InsidePreviewCallback() || !Claim::Try(*cam)) return false;
  Claim claim(*this, lock, cam);
  if (!graph_) return false;

  std::shared_ptr<video::ICaptureDevice> dev = video::BindDevice(cam->displayName);
  if (!dev) return false;
  int n = std::clamp(dev->PinCount(), 0, kMaxPins);
  std::vector<video::IPin*> outPins;
  for (int i = 0; i < n; ++i) outPins.push_back(dev->Pin(i));
  if (!cam->pinsBuilt) cam->BuildPins(n);
  cam->SetPinObjects(outPins);

  // The control has to exist before BuildPinFormats, which asks it for the number of streams.
  CreateXuCtrl(*cam, dev);
  if (!BuildPinFormats(*cam)) return false;

  cam->mediaTypes = cam->pins.empty() ? MediaTypeList() : cam->pins[0]->mediaTypes;
  if (cam->xuCtrl != nullptr) {
    for (auto& l : cam->streamMediaTypes) l.clear();
    // In mode 1 each pin is a stream with its own formats. In modes 2 and 3 the streams share pin
    // 0 and only H.264 and H.265 entries count: with two streams and a pin offering H.264 and one
    // uncompressed type, both streams list H.264 alone. In other modes only stream 0 gets a list.
    int mode = cam->xuCtrl->GetStreamMode();
    if (mode == 1) {
      for (size_t i = 0; i < cam->pins.size() && i < kMaxStreams; ++i)
        cam->streamMediaTypes[i] = cam->pins[i]->mediaTypes;
    } else if (mode == 2 || mode == 3) {
      int count = ClampStreams(cam->xuCtrl->GetStreamCount());
      for (const auto& mt : cam->mediaTypes) {
        int t = MediaTypeOfSubtype(mt.subtype);
        if (t != ZUN_MT_H264 && t != ZUN_MT_H265) continue;
        for (int i = 0; i < count; ++i) cam->streamMediaTypes[i].push_back(mt);
      }
    } else {
      cam->streamMediaTypes[0] = cam->mediaTypes;
    }
  }

  if (video::IPin* still = dev->StillPin()) {
    std::vector<video::MediaFormat> caps;
    // Failing to read the still formats does not fail the open; the pin still counts as present.
    bool read = still->GetCapabilities(&caps);
    cam->hasStillPin = true;
    if (read) cam->stillMediaTypes = GroupCapabilities(caps);
    Trace("Support Stll Pin\n");
  } else {
    Trace("Don't support Stll Pin\n");
  }
  return true;
}

// ---- graph -----------------------------------------------------------------------------

void CMCameraManager::Pause(Lock& lock) {
  // the camera stays claimed, so no other operation changes it meanwhile
  Unlocked unlocked(lock);
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
}

// Prepares the sink but connects nothing; StartStream does that next. The format must be set first
// because the sink treats it as fixed while its chain runs. Setting grabberAdded marks the preview
// as running, which makes StartClaimed refuse a second start.
bool CMCameraManager::AddGrabberChain(CMCamera& cam, int pin, int w, int h, const Guid& subtype) {
  if (!IsValidPin(cam.id, pin)) return false;
  if (!cam.opened) return true;
  CMPinOut& p = *cam.pins[pin];
  int type = cam.xuCtrl ? cam.xuCtrl->GetCameraType() : 0;
  int addInfo = cam.xuCtrl ? cam.xuCtrl->GetAddInfoSize() : 0;
  p.frameSink->SetXuInfo(type, addInfo);
  p.frameSink->SetFormat(subtype, w, h);
  p.grabberAdded = true;
  return true;
}

bool CMCameraManager::RemoveGrabberChain(CMCamera& cam, int pin, Lock& lock) {
  if (pin < 0 || static_cast<size_t>(pin) >= cam.pins.size()) return false;
  CMPinOut& p = *cam.pins[pin];
  if (p.grabberAdded) {
    // A local reference keeps the graph alive while the lock is released, since an
    // uninitialisation may take graph_ meanwhile.
    std::shared_ptr<video::IGraph> graph = graph_;
    video::IPin* pinObject = p.pin;
    if (graph && pinObject != nullptr) {
      Unlocked unlocked(lock);
      graph->Disconnect(pinObject);
    }
    p.grabberAdded = false;
  }
  return true;
}

void CMCameraManager::RemoveStillChain(CMCamera& cam, Lock& lock) {
  if (!cam.stillChain) return;
  std::shared_ptr<video::IGraph> graph = graph_;
  // Holding the device keeps its still pin valid through the unlocked disconnect.
  std::shared_ptr<video::ICaptureDevice> device = cam.captureFilter;
  if (graph && device) {
    if (video::IPin* still = device->StillPin()) {
      Unlocked unlocked(lock);
      graph->Disconnect(still);
    }
  }
  cam.stillChain = false;
}

void CMCameraManager::EndWorker(CMCamera& cam, Lock& lock) {
  CSampleGrabberCBThread* sink = cam.Pin0Sink();
  if (sink == nullptr) return;
  // The wait must not hold the mutex: the worker may be inside a callback that calls StopPreview,
  // whose Request needs that mutex, and the two would wait for each other.
  Unlocked unlocked(lock);
  sink->CloseThread();
}

// The order is control settings, pin format, sink, then connection. Results from the control are
// only traced, so a camera refusing them still starts; a failure in the later steps fails the
// start.
bool CMCameraManager::StartStream(CMCamera& cam, int pin, const Guid& subtype, int w, int h,
                                  int fps) {
  if (!IsValidPin(cam.id, pin)) return false;
  if (cam.xuCtrl != nullptr) {
    if (cam.xuCtrl->IsSupportAddInfo()) {
      bool r = cam.xuCtrl->SetAddInfo(true);
      char buf[64];
      std::snprintf(buf, sizeof buf, "AddInfo:%s \n", TrueFalse(r));
      Trace(buf);
    }
    bool r0 = cam.xuCtrl->SetEncodeProfile(0, 0, 2);
    bool r1 = cam.xuCtrl->SetEncodeProfile(1, 0, 2);
    bool r2 = cam.xuCtrl->SetEncodeProfile(2, 0, 2);
    char buf[128];
    std::snprintf(buf, sizeof buf, "SetEncodeProfile Stream0:%s  Stream1:%s Stream2:%s \n",
                  TrueFalse(r0), TrueFalse(r1), TrueFalse(r2));
    Trace(buf);
  }
  CMPinOut& p = *cam.pins[pin];
  if (!SetPinFormat(p.pin, w, h, fps, subtype, p.mediaTypes)) return false;
  if (!AddGrabberChain(cam, pin, w, h, subtype)) return false;
  if (!graph_ || !cam.captureFilter || p.pin == nullptr ||
      !graph_->Connect(cam.captureFilter, p.pin, p.frameSink.get())) {
    // Without this the failed start would look like a running preview and the next one would be
    // refused.
    p.grabberAdded = false;
    return false;
  }
  return true;
}

bool CMCameraManager::SetPreviewCallback(int camera, int pin, PreviewCallback cb) {
  Lock lock(mutex_);
  if (!IsValidPin(camera, pin)) return false;
  CMCamera& cam = *cameras_[camera];
  cam.pins[pin]->frameSink->SetCallback(camera, pin, cb);
  // A camera has one still sink for all its pins, so after calls for two pins it keeps the
  // callback and pin number of the later call.
  cam.stillCallback->SetCallback(camera, pin, cb);
  return true;
}

bool CMCameraManager::StartPreview(int camera) {
  RunLeftRequests();
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr || InsidePreviewCallback() || !Claim::Try(*cam)) return false;
  Claim claim(*this, lock, cam);
  return StartClaimed(*cam, lock);
}

bool CMCameraManager::StartPreview(const CameraRef& cam) {
  RunLeftRequests();
  Lock lock(mutex_);
  // The record is checked instead of an id, so renumbering can't start the wrong camera, and a
  // null or removed record is refused.
  if (!IsListed(cam.get()) || InsidePreviewCallback() || !Claim::Try(*cam)) return false;
  Claim claim(*this, lock, cam.get());
  return StartClaimed(*cam, lock);
}

bool CMCameraManager::StartClaimed(CMCamera& cam, Lock& lock) {
  // a preview already running keeps its chains; a second start is refused
  if (!cam.pins.empty() && cam.pins[0]->grabberAdded) return false;
  std::shared_ptr<video::IGraph> graph = graph_;
  if (!graph) return false;
  bool started = false;
  bool workerStarted = false;
  const int n = cam.streamCount;

  auto startPin0 = [&](const StreamParams& p) {
    if (!StartStream(cam, 0, SubtypeOfMediaType(p.mediaType), p.width, p.height, p.fps))
      return false;
    started = true;
    CSampleGrabberCBThread* sink = cam.Pin0Sink();
    // The worker is up before RunDevice is called below. workerStarted records that this start
    // launched it, so a failure ends that worker and not one that was already running.
    if (sink != nullptr && !sink->IsRunning()) {
      // frames nobody would deliver make no preview
      if (!sink->BeginThread()) return false;
      workerStarted = true;
    }
    return true;
  };
  auto fail = [&]() {
    // nothing of a failed start stays in the graph; switched-on extra streams stay on
    RemoveGrabberChain(cam, 0, lock);
    RemoveStillChain(cam, lock);
    if (workerStarted) EndWorker(cam, lock);
    return false;
  };

  if (n == 1) {
    const StreamParams p = cam.streamParams[0];
    if (p.enable && !startPin0(p)) return fail();
  } else if (cam.xuCtrl != nullptr &&
             (cam.xuCtrl->GetStreamMode() == 2 || cam.xuCtrl->GetStreamMode() == 3)) {
    const bool reverse = cam.xuCtrl->GetStreamMode() == 3;
    for (int k = 0; k < n; ++k) {
      // Mode 3 goes from the last stream to the first: with three streams the order is 2, 1, 0,
      // against 0, 1, 2 in mode 2.
      const int i = reverse ? n - 1 - k : k;
      // Taken by value, because Pause releases the lock between streams.
      const StreamParams p = cam.streamParams[i];
      if (!p.enable) continue;
      if (i == 0) {
        if (!startPin0(p)) return fail();
      } else if (cam.xuCtrl != nullptr) {
        cam.xuCtrl->SetStreamFormat(p.mediaType, p.width, p.height, p.fps, i);
        cam.xuCtrl->StartStream(i);
        Pause(lock);
      }
    }
  }
  // Only stream 0 on pin 0 sets started, so enabling extra streams alone does not make a preview.
  if (!started) return fail();

  if (cam.hasStillPin && cam.captureFilter) {
    video::IPin* still = cam.captureFilter->StillPin();
    const StreamParams q = cam.stillParams;
    const Guid st = SubtypeOfMediaType(q.mediaType);
    if (still != nullptr) {
      SetCaptureFormat(still, q.width, q.height, st);
      cam.stillCallback->SetFormat(st, q.width, q.height);
      // The still chain is optional: if it can't be connected, stillChain stays false and the
      // preview goes on without it.
      if (graph->Connect(cam.captureFilter, still, cam.stillCallback.get())) cam.stillChain = true;
    }
  }
  bool ran;
  {
    // this camera's chains only: another camera's stop or start may run meanwhile
    std::shared_ptr<video::ICaptureDevice> device = cam.captureFilter;
    Unlocked unlocked(lock);
    ran = device && graph->RunDevice(device.get());
  }
  if (!ran) return fail();
  return true;
}

bool CMCameraManager::StopStreams(CMCamera& cam, Lock& lock) {
  std::shared_ptr<video::IGraph> graph = graph_;
  // Fails before anything is changed, so the enable flags and chains are as they were.
  if (!graph) return false;
  if (std::shared_ptr<video::ICaptureDevice> device = cam.captureFilter) {
    // this camera's chains only; returns once their streaming threads have ended, so no
    // frame of it is pushed or delivered after
    Unlocked unlocked(lock);
    graph->StopDevice(device.get());
  }
  const int n = cam.streamCount;
  if (n == 1) {
    if (!RemoveGrabberChain(cam, 0, lock)) return false;
  } else {
    for (int i = n - 1; i >= 0; --i) {
      if (!cam.streamParams[i].enable) continue;
      if (i == 0) {
        if (!RemoveGrabberChain(cam, 0, lock)) return false;
      } else if (cam.xuCtrl != nullptr) {
        bool r = cam.xuCtrl->StopStream(i);
        char buf[96];
        std::snprintf(buf, sizeof buf, "Close dev:%d stream:%d result:%s \n", cam.id, i,
                      TrueFalse(r));
        Trace(buf);
        Pause(lock);
      }
      // In this branch a stopped stream must be enabled again before the next start; the
      // single-stream branch leaves its flag as it was.
      cam.streamParams[i].enable = false;
    }
  }
  if (cam.hasStillPin) RemoveStillChain(cam, lock);
  return true;
}

bool CMCameraManager::StopClaimed(CMCamera& cam, Lock& lock) {
  if (!StopStreams(cam, lock)) return false;
  EndWorker(cam, lock);
  // A stop asked for while this one ran is already satisfied; a close request is left in place.
  if (cam.request == kStopRequest) cam.request = kNoRequest;
  return true;
}

bool CMCameraManager::WithClaimedId(int camera,
                                   const std::function<bool(CMCamera&, Lock&)>& op) {
  // Requests marked earlier are carried out first, so this operation sees their result. It takes
  // mutex_ and so must come before the lock below.
  RunRequests();
  Lock lock(mutex_);
  for (;;) {
    CMCamera* cam = Camera(camera);
    if (cam == nullptr) return false;
    Claim::Wait(*this, lock, *cam);
    Claim claim(*this, lock, cam);
    // the id may name another camera once the wait is over
    if (Camera(camera) == cam) return op(*cam, lock);
  }
}

bool CMCameraManager::StopPreview(int camera) {
  if (InsidePreviewCallback()) return Request(camera, kStopRequest);
  return WithClaimedId(camera, [this](CMCamera& cam, Lock& lock) { return StopClaimed(cam, lock); });
}

bool CMCameraManager::StopPreview(const CameraRef& cam) {
  if (InsidePreviewCallback()) return false;
  Lock lock(mutex_);
  // cam must not be null. If it was removed during the wait, the check below returns false, since
  // the removal tears it down itself.
  Claim::Wait(*this, lock, *cam);
  Claim claim(*this, lock, cam.get());
  return IsListed(cam.get()) && StopClaimed(*cam, lock);
}

bool CMCameraManager::CloseClaimed(CMCamera& cam, Lock& lock) {
  if (!cam.opened) return true;
  // the camera's chains stop and its worker ends before anything is released
  std::shared_ptr<video::IGraph> graph = graph_;
  std::shared_ptr<video::ICaptureDevice> device = cam.captureFilter;
  if (graph && device) {
    Unlocked unlocked(lock);
    graph->DisconnectAll(device.get());
  }
  // DisconnectAll went past the two Remove functions, so the marks they would clear are cleared
  // here; otherwise a later start would be refused.
  for (auto& p : cam.pins) p->grabberAdded = false;
  cam.stillChain = false;
  EndWorker(cam, lock);
  cam.ReleaseCaptureFilter();
  cam.ReleasePins();
  return true;
}

bool CMCameraManager::CloseCamera(int camera) {
  if (InsidePreviewCallback()) return Request(camera, kCloseRequest);
  return WithClaimedId(camera, [this](CMCamera& cam, Lock& lock) {
    cam.request = kNoRequest;  // a closed camera has nothing left to stop
    return CloseClaimed(cam, lock);
  });
}

bool CMCameraManager::CaptureStillImage(int camera) {
  // Takes no claim and waits for no worker. The result only says whether the trigger was accepted;
  // the picture itself arrives through the still sink.
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr || !cam->hasStillPin || !cam->captureFilter) return false;
  if (cam->captureFilter->StillPin() == nullptr) {
    Trace("Don't support Stll Pin\n");
    return true;
  }
  // a refused trigger is a failure, not a success
  const bool ok = cam->captureFilter->TriggerStill();
  Trace("captrue Stll Pin\n");
  return ok;
}

bool CMCameraManager::GetFpsBps(int camera, int stream, double* fps, double* bps, double* intervalFps) {
  // The snapshot keeps the records alive without mutex_, so rates can be read while another
  // operation holds the lock. On failure the outputs are left untouched; intervalFps may be null,
  // the other two may not.
  std::shared_ptr<const CameraList> list = Published();
  if (camera < 0 || static_cast<size_t>(camera) >= list->size()) return false;
  const CMCamera& cam = *(*list)[camera];
  if (stream < 0 || stream >= cam.streamCount) return false;
  CSampleGrabberCBThread* sink = cam.Pin0Sink();
  if (sink == nullptr) return false;
  *fps = sink->GetFPS(stream);
  *bps = sink->GetBPS(stream);
  if (intervalFps) *intervalFps = sink->GetIntervalFPS(stream);
  return true;
}

}  // namespace zunds
