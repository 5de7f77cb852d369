#include "controls.h"

#include <algorithm>
#include <array>
#include <climits>

#include "media.h"
#include "property_frame.h"

namespace zunds {

namespace {

int ToInt(long v) { return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX)); }

video::ICaptureDevice* Device(CMCamera& cam) {
  return cam.opened ? cam.captureFilter.get() : nullptr;
}

// The record at that id while the engine lock is held; kept alive by the caller.
std::shared_ptr<CMCamera> RecordOf(CMCameraManager& m, int camera) {
  CMCamera* cam = m.Camera(camera);
  if (cam == nullptr) return nullptr;
  std::shared_ptr<const CameraList> list = m.Published();
  if (static_cast<size_t>(camera) >= list->size() || (*list)[camera].get() != cam) return nullptr;
  return (*list)[camera];
}

bool PreviewRuns(const CMCamera& cam) { return !cam.pins.empty() && cam.pins[0]->grabberAdded; }

bool SetPinFormat(video::IPin* pin, const StreamParams& p) {
  if (pin == nullptr || p.fps <= 0 || p.width <= 0 || p.height <= 0) return false;
  const Guid subtype = SubtypeOfMediaType(p.mediaType);
  video::MediaFormat cur;
  if (!pin->GetFormat(&cur)) return false;
  cur.subtype = subtype;
  cur.width = p.width;
  cur.height = p.height;
  cur.frameInterval = 10000000LL / p.fps;
  if (!pin->SetFormat(cur)) return false;
  video::MediaFormat back;
  if (!pin->GetFormat(&back)) return false;
  return back.subtype == subtype && back.width == p.width && back.height == p.height;
}

}  // namespace

bool ControlOfProperty(int property, video::Control* control) {
  if (property < 0 || property >= kPuCtPropertyCount) return false;
  *control = static_cast<video::Control>(property);
  return true;
}

bool PuCtGetRange(CMCamera& cam, int property, int* supported, int* min, int* max, int* step,
                  int* defaultValue, int* autoCapable) {
  video::Control c;
  video::ICaptureDevice* dev = Device(cam);
  if (dev == nullptr || !ControlOfProperty(property, &c)) return false;
  video::ControlRange r;
  if (!dev->GetControlRange(c, &r)) return false;
  *supported = 1;
  *min = ToInt(r.min);
  *max = ToInt(r.max);
  *step = ToInt(r.step);
  *defaultValue = ToInt(r.def);
  // only a control that offers both modes counts as able to switch to automatic
  *autoCapable = r.caps == (video::kControlFlagsAuto | video::kControlFlagsManual) ? 1 : 0;
  return true;
}

bool PuCtGet(CMCamera& cam, int property, int* value, int* isAuto) {
  video::Control c;
  video::ICaptureDevice* dev = Device(cam);
  if (dev == nullptr || !ControlOfProperty(property, &c)) return false;
  long v = 0, flags = 0;
  if (!dev->GetControl(c, &v, &flags)) return false;
  *value = ToInt(v);
  *isAuto = flags == video::kControlFlagsAuto ? 1 : 0;
  return true;
}

bool PuCtSet(CMCamera& cam, int property, int value, int flags) {
  video::Control c;
  video::ICaptureDevice* dev = Device(cam);
  if (dev == nullptr || !ControlOfProperty(property, &c)) return false;
  return dev->SetControl(c, value, flags);
}

bool SetFrequency(CMCamera& cam, int value) {
  video::ICaptureDevice* dev = Device(cam);
  return dev != nullptr && dev->SetPowerLineFrequency(value);
}

bool GetFrequency(CMCamera& cam, int* value) {
  video::ICaptureDevice* dev = Device(cam);
  int v = 0;
  if (dev == nullptr || !dev->GetPowerLineFrequency(&v)) return false;
  *value = v;
  return true;
}

int FindMediaTypeIndex(CMCameraManager& m, int camera, int pin, const Guid& subtype) {
  if (!m.IsValidPin(camera, pin)) return -1;
  const MediaTypeList& list = m.Camera(camera)->pins[pin]->mediaTypes;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].subtype == subtype) return static_cast<int>(i);
  return -1;
}

int FindResolutionIndex(CMCameraManager& m, int camera, int pin, int mediaTypeIndex, int width,
                        int height) {
  if (!m.IsValidPin(camera, pin)) return -1;
  const MediaTypeList& list = m.Camera(camera)->pins[pin]->mediaTypes;
  if (mediaTypeIndex < 0 || static_cast<size_t>(mediaTypeIndex) >= list.size()) return -1;
  const auto& res = list[mediaTypeIndex].resolutions;
  for (size_t i = 0; i < res.size(); ++i)
    if (res[i].width == width && res[i].height == height) return static_cast<int>(i);
  return -1;
}

bool ShowDeviceSettingsPages(CMCameraManager& m, int camera, int pin, void* parent) {
  std::shared_ptr<CMCamera> keep;
  std::array<bool, kMaxStreams> enabled{};
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    if (!m.IsValidPin(camera, pin)) return false;
    keep = RecordOf(m, camera);
    if (keep == nullptr) return false;
    running = PreviewRuns(*keep);
    for (int i = 0; i < kMaxStreams; ++i) enabled[i] = keep->streamParams[i].enable;
  }
  if (running && !m.StopPreview(camera)) return false;

  // The stop clears the flags of the streams it stopped; the restart needs them back.
  // The id must still name the same camera for anything to go on.
  auto sameCamera = [&]() { return m.Camera(camera) == keep.get(); };
  auto restart = [&]() {
    if (!running) return true;
    {
      std::lock_guard<std::mutex> lock(m.Mutex());
      if (!sameCamera()) return false;
      for (int i = 0; i < kMaxStreams; ++i) keep->streamParams[i].enable = enabled[i];
    }
    return m.StartPreview(camera);
  };

  std::shared_ptr<video::ICaptureDevice> device;
  video::IPin* pinObject = nullptr;
  bool formatSet = false;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    if (sameCamera() && m.IsValidPin(camera, pin)) {
      for (int i = 0; i < kMaxStreams; ++i) keep->streamParams[i].enable = enabled[i];
      device = keep->captureFilter;
      pinObject = keep->pins[pin]->pin;
      formatSet = device != nullptr && SetPinFormat(pinObject, keep->streamParams[0]);
    }
  }
  if (!formatSet) {
    restart();
    return false;
  }

  // No engine lock while the modal pages run; the device stays alive through `device`.
  const bool shown = ShowPinPropertyPages(device.get(), pinObject, parent);

  if (shown) {
    std::lock_guard<std::mutex> lock(m.Mutex());
    video::MediaFormat fmt;
    if (sameCamera() && keep->captureFilter == device && pinObject->GetFormat(&fmt)) {
      int type = FindMediaTypeIndex(m, camera, pin, fmt.subtype);
      int res = type < 0 ? -1 : FindResolutionIndex(m, camera, pin, type, fmt.width, fmt.height);
      if (res >= 0) {
        StreamParams& p = keep->streamParams[0];
        p.mediaType = MediaTypeOfSubtype(fmt.subtype);
        p.width = fmt.width;
        p.height = fmt.height;
      }
    }
  }
  const bool restarted = restart();
  return shown && restarted;
}

bool ShowImageSettingsPages(CMCameraManager& m, int camera, void* parent) {
  std::shared_ptr<video::ICaptureDevice> device;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    CMCamera* cam = m.Camera(camera);
    if (cam == nullptr || !cam->opened) return false;
    device = cam->captureFilter;
  }
  return ShowFilterPropertyPages(device.get(), parent);
}

}  // namespace zunds
