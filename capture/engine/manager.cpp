#include "manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "frame_sink.h"
#include "media.h"
#include "oskora/platform/sys.h"
#include "xu.h"

namespace zunds {

namespace sys = oskora::platform::sys;

namespace {
void Trace(const char* text) { sys::DebugTrace(text); }
const char* TrueFalse(bool b) { return b ? "true" : "false"; }
int ClampStreams(int n) { return std::clamp(n, 1, kMaxStreams); }
}  // namespace

CMCameraManager::CMCameraManager()
    : published_(std::make_shared<const CameraList>()),
      lister_(video::ListDevices),
      xuFactory_(XuCtrlFactory) {}

CMCameraManager::~CMCameraManager() {
  std::vector<CSampleGrabberCBThread*> workers;
  {
    std::lock_guard<std::mutex> op(opMutex_);
    StopAndCloseAll(&workers);
    for (auto* w : workers) w->CloseThread();
    std::lock_guard<std::mutex> lock(mutex_);
    graph_.reset();
  }
}

void CMCameraManager::SetDeviceLister(DeviceLister lister) {
  std::lock_guard<std::mutex> lock(mutex_);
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
    lister = lister_;
  }
  out->clear();
  return lister(out);
}

std::shared_ptr<const CameraList> CMCameraManager::Published() const {
  return std::atomic_load(&published_);
}

void CMCameraManager::Publish() {
  std::atomic_store(&published_, std::shared_ptr<const CameraList>(
                                     std::make_shared<const CameraList>(cameras_)));
}

// Stops and closes every open camera (both locks taken inside); the pin workers to end
// are handed back so the caller ends them without the engine lock.
void CMCameraManager::StopAndCloseAll(std::vector<CSampleGrabberCBThread*>* workers) {
  Lock lock(mutex_);
  for (auto& cam : cameras_) {
    if (cam->opened) {
      StopStreams(*cam, lock);
      CloseCameraLocked(*cam);
    }
    if (auto* sink = cam->Pin0Sink()) workers->push_back(sink);
  }
}

bool CMCameraManager::Init() {
  std::lock_guard<std::mutex> op(opMutex_);
  std::vector<CSampleGrabberCBThread*> workers;
  StopAndCloseAll(&workers);
  for (auto* w : workers) w->CloseThread();

  std::vector<video::DeviceInfo> devices;
  bool listed = ListDevices(&devices);
  CameraList old;
  {
    Lock lock(mutex_);
    cameras_.reserve(30);
    old.swap(cameras_);
    enumerated_ = false;
    if (listed) {
      for (const auto& d : devices) {
        auto cam = std::make_shared<CMCamera>();
        cam->name = d.friendlyName;
        cam->displayName = d.displayName;
        cam->vidText = CutIdInitial(d.displayName, "vid");
        cam->pidText = CutIdInitial(d.displayName, "pid");
        cam->id = static_cast<int>(cameras_.size());
        cameras_.push_back(std::move(cam));
      }
      enumerated_ = true;
    }
    Publish();
    if (!graph_) graph_ = video::CreateGraph();
    if (!graph_) return false;
  }
  old.clear();
  return true;
}

void CMCameraManager::Uninit() {
  std::lock_guard<std::mutex> op(opMutex_);
  std::vector<CSampleGrabberCBThread*> workers;
  StopAndCloseAll(&workers);
  for (auto* w : workers) w->CloseThread();
  std::lock_guard<std::mutex> lock(mutex_);
  graph_.reset();
}

bool CMCameraManager::OnDeviceChanged(bool* changed) {
  *changed = false;
  std::vector<video::DeviceInfo> devices;
  std::lock_guard<std::mutex> op(opMutex_);
  if (!ListDevices(&devices)) return false;
  CameraList removed;
  {
    Lock lock(mutex_);
    for (size_t i = cameras_.size(); i-- > 0;) {
      auto& cam = cameras_[i];
      bool present = std::any_of(devices.begin(), devices.end(), [&](const video::DeviceInfo& d) {
        return d.displayName == cam->displayName;
      });
      if (present) continue;
      if (cam->opened) {
        StopStreams(*cam, lock);
        CloseCameraLocked(*cam);
      }
      removed.push_back(cam);
      cameras_.erase(cameras_.begin() + static_cast<long>(i));
      *changed = true;
    }
    for (const auto& d : devices) {
      bool known = std::any_of(cameras_.begin(), cameras_.end(),
                               [&](const std::shared_ptr<CMCamera>& c) {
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
    for (size_t i = 0; i < cameras_.size(); ++i) cameras_[i]->id = static_cast<int>(i);
    Publish();
  }
  // A removed camera's worker ends without the engine lock, then the record goes.
  for (auto& cam : removed)
    if (auto* sink = cam->Pin0Sink()) sink->CloseThread();
  removed.clear();
  return true;
}

bool CMCameraManager::IsValidCamera(int camera) const {
  return camera >= 0 && static_cast<size_t>(camera) < cameras_.size();
}

bool CMCameraManager::IsValidStream(int camera, int stream) const {
  return IsValidCamera(camera) && stream >= 0 && stream < cameras_[camera]->streamCount;
}

bool CMCameraManager::GetCameraCount(std::vector<std::string>* names) const {
  names->clear();
  if (!enumerated_) return false;
  for (const auto& c : cameras_) names->push_back(c->name);
  return true;
}

CMCamera* CMCameraManager::Camera(int camera) const {
  return IsValidCamera(camera) ? cameras_[camera].get() : nullptr;
}

IXuCtrl* CMCameraManager::GetXuCtrl(int camera) const {
  CMCamera* c = Camera(camera);
  return c ? c->xuCtrl : nullptr;
}

bool CMCameraManager::IsValidPin(int camera, int pin) {
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  if (!cam->pinsBuilt) BuildPinFormats(*cam);
  return pin >= 0 && static_cast<size_t>(pin) < cam->pins.size() && cam->pins[pin]->formatsValid &&
         !cam->pins[pin]->mediaTypes.empty();
}

// ---- opening ---------------------------------------------------------------------------

void CMCameraManager::CreateXuCtrl(CMCamera& cam,
                                   const std::shared_ptr<video::ICaptureDevice>& dev) {
  cam.opened = true;
  if (cam.xuCtrl != nullptr) {
    DestroyXuCtrl(cam.xuCtrl);
    cam.xuCtrl = nullptr;
  }
  cam.captureFilter = dev;
  int vid = ParseHexId(cam.vidText);
  int pid = ParseHexId(cam.pidText);
  cam.xuCtrl = xuFactory_(vid, pid, dev.get());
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
  if (perPin.size() != cam.pins.size()) return false;
  for (size_t i = 0; i < perPin.size(); ++i) cam.pins[i]->SetMediaTypes(std::move(perPin[i]));
  cam.streamCount = cam.xuCtrl ? ClampStreams(cam.xuCtrl->GetStreamCount()) : 1;
  for (auto& p : cam.streamParams) p = StreamParams();
  return true;
}

bool CMCameraManager::OpenCamera(int camera) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  if (cam->opened) return true;
  if (!graph_) return false;

  std::shared_ptr<video::ICaptureDevice> dev = video::BindDevice(cam->displayName);
  if (!dev) return false;
  int n = std::clamp(dev->PinCount(), 0, kMaxPins);
  std::vector<video::IPin*> outPins;
  for (int i = 0; i < n; ++i) outPins.push_back(dev->Pin(i));
  if (!cam->pinsBuilt) cam->BuildPins(n);
  cam->SetPinObjects(outPins);

  CreateXuCtrl(*cam, dev);
  if (!BuildPinFormats(*cam)) return false;

  cam->mediaTypes = cam->pins.empty() ? MediaTypeList() : cam->pins[0]->mediaTypes;
  if (cam->xuCtrl != nullptr) {
    for (auto& l : cam->streamMediaTypes) l.clear();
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
    bool read = still->GetCapabilities(&caps);
    cam->hasStillPin = true;
    if (read) cam->stillMediaTypes = GroupCapabilities(caps);
    Trace("Support Stll Pin\n");
  }
  return true;
}

// ---- graph -----------------------------------------------------------------------------

namespace {
bool SetPinFormat(video::IPin* pin, int width, int height, int fps, const Guid& subtype) {
  if (pin == nullptr || fps <= 0) return false;
  video::MediaFormat cur;
  if (!pin->GetFormat(&cur)) return false;
  if (cur.formatType != oskora::platform::kFormatVideoInfo) return true;
  cur.subtype = subtype;
  cur.width = width;
  cur.height = height;
  cur.frameInterval = 10000000LL / fps;
  if (!pin->SetFormat(cur)) return false;
  video::MediaFormat back;
  if (!pin->GetFormat(&back)) return false;
  // an adjusted subtype or size is a failure, and so is a rate that reads back different
  if (back.subtype != subtype || back.width != width || back.height != height) return false;
  if (back.frameInterval <= 0 || 10000000LL / back.frameInterval != fps) return false;
  return true;
}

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

void CMCameraManager::Pause(Lock& lock) {
  // the chain-operation lock stays held, so no record changes under us
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
  lock.lock();
}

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

bool CMCameraManager::RemoveGrabberChain(CMCamera& cam, int pin) {
  if (pin < 0 || static_cast<size_t>(pin) >= cam.pins.size()) return false;
  CMPinOut& p = *cam.pins[pin];
  if (p.grabberAdded) {
    if (graph_ && p.pin != nullptr) graph_->Disconnect(p.pin);
    p.grabberAdded = false;
  }
  return true;
}

void CMCameraManager::RemoveStillChain(CMCamera& cam) {
  if (!cam.stillChain) return;
  if (graph_ && cam.captureFilter) {
    if (video::IPin* still = cam.captureFilter->StillPin()) graph_->Disconnect(still);
  }
  cam.stillChain = false;
}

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
  if (!SetPinFormat(p.pin, w, h, fps, subtype)) return false;
  if (!AddGrabberChain(cam, pin, w, h, subtype)) return false;
  if (!graph_ || !cam.captureFilter || p.pin == nullptr ||
      !graph_->Connect(cam.captureFilter, p.pin, p.frameSink.get())) {
    p.grabberAdded = false;
    return false;
  }
  return true;
}

bool CMCameraManager::SetPreviewCallback(int camera, int pin, PreviewCallback cb) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  if (!IsValidPin(camera, pin)) return false;
  CMCamera& cam = *cameras_[camera];
  cam.pins[pin]->frameSink->SetCallback(camera, pin, cb);
  cam.stillCallback->SetCallback(camera, pin, cb);
  return true;
}

bool CMCameraManager::StartPreview(int camera) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  CMCamera* camp = Camera(camera);
  if (camp == nullptr) return false;
  CMCamera& cam = *camp;
  // a preview already running keeps its chains; a second start is refused
  if (!cam.pins.empty() && cam.pins[0]->grabberAdded) return false;
  bool started = false;
  bool workerStarted = false;
  int n = cam.streamCount;

  auto startPin0 = [&](const StreamParams& p) {
    if (!StartStream(cam, 0, SubtypeOfMediaType(p.mediaType), p.width, p.height, p.fps))
      return false;
    started = true;
    if (auto* sink = cam.Pin0Sink()) workerStarted = sink->BeginThread() || workerStarted;
    return true;
  };
  auto fail = [&]() {
    // nothing of a failed start stays in the graph; switched-on extra streams stay on
    RemoveGrabberChain(cam, 0);
    RemoveStillChain(cam);
    CSampleGrabberCBThread* sink = workerStarted ? cam.Pin0Sink() : nullptr;
    lock.unlock();
    if (sink) sink->CloseThread();
    return false;
  };

  if (n == 1) {
    StreamParams p = cam.streamParams[0];
    if (p.enable && !startPin0(p)) return fail();
  } else if (cam.xuCtrl != nullptr &&
             (cam.xuCtrl->GetStreamMode() == 2 || cam.xuCtrl->GetStreamMode() == 3)) {
    bool reverse = cam.xuCtrl->GetStreamMode() == 3;
    for (int k = 0; k < n; ++k) {
      int i = reverse ? n - 1 - k : k;
      StreamParams p = cam.streamParams[i];
      if (!p.enable) continue;
      if (i == 0) {
        if (!startPin0(p)) return fail();
      } else {
        cam.xuCtrl->SetStreamFormat(p.mediaType, p.width, p.height, p.fps, i);
        cam.xuCtrl->StartStream(i);
        Pause(lock);
      }
    }
  }
  if (!started) return fail();

  if (cam.hasStillPin && cam.captureFilter) {
    video::IPin* still = cam.captureFilter->StillPin();
    const StreamParams q = cam.stillParams;
    Guid st = SubtypeOfMediaType(q.mediaType);
    if (still != nullptr) {
      SetCaptureFormat(still, q.width, q.height, st);
      cam.stillCallback->SetFormat(st, q.width, q.height);
      if (graph_->Connect(cam.captureFilter, still, cam.stillCallback.get()))
        cam.stillChain = true;
    }
  }
  if (!graph_->Run()) return fail();
  return true;
}

bool CMCameraManager::StopStreams(CMCamera& cam, Lock& lock) {
  if (!graph_) return false;
  graph_->Stop();
  int n = cam.streamCount;
  if (n == 1) {
    if (!RemoveGrabberChain(cam, 0)) return false;
  } else {
    for (int i = n - 1; i >= 0; --i) {
      if (!cam.streamParams[i].enable) continue;
      if (i == 0) {
        if (!RemoveGrabberChain(cam, 0)) return false;
      } else {
        if (cam.xuCtrl != nullptr) {
          bool r = cam.xuCtrl->StopStream(i);
          char buf[96];
          std::snprintf(buf, sizeof buf, "Close dev:%d stream:%d result:%s \n", cam.id, i,
                        TrueFalse(r));
          Trace(buf);
          Pause(lock);
        }
      }
      cam.streamParams[i].enable = false;
    }
  }
  if (cam.hasStillPin) RemoveStillChain(cam);
  return true;
}

bool CMCameraManager::StopPreview(int camera) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  if (!StopStreams(*cam, lock)) return false;
  CSampleGrabberCBThread* sink = cam->Pin0Sink();
  lock.unlock();
  if (sink) sink->CloseThread();
  return true;
}

bool CMCameraManager::CloseCameraLocked(CMCamera& cam) {
  if (!cam.opened) return true;
  // the camera's chains stop and their threads end before anything is released
  if (graph_ && cam.captureFilter) graph_->DisconnectAll(cam.captureFilter.get());
  for (auto& p : cam.pins) p->grabberAdded = false;
  cam.stillChain = false;
  cam.ReleaseCaptureFilter();
  cam.ReleasePins();
  return true;
}

bool CMCameraManager::CloseCamera(int camera) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr) return false;
  return CloseCameraLocked(*cam);
}

bool CMCameraManager::CaptureStillImage(int camera) {
  std::lock_guard<std::mutex> op(opMutex_);
  Lock lock(mutex_);
  CMCamera* cam = Camera(camera);
  if (cam == nullptr || !cam->hasStillPin || !cam->captureFilter) return false;
  // a refused trigger is a failure, not a success
  bool ok = cam->captureFilter->TriggerStill();
  if (ok) Trace("captrue Stll Pin\n");
  return ok;
}

bool CMCameraManager::GetFpsBps(int camera, int stream, double* fps, double* bps) {
  std::shared_ptr<const CameraList> list = Published();
  if (camera < 0 || static_cast<size_t>(camera) >= list->size()) return false;
  const CMCamera& cam = *(*list)[camera];
  if (stream < 0 || stream >= cam.streamCount) return false;
  CSampleGrabberCBThread* sink = cam.Pin0Sink();
  if (sink == nullptr) return false;
  *fps = sink->GetFPS(stream);
  *bps = sink->GetBPS(stream);
  return true;
}

}  // namespace zunds
