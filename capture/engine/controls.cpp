/*
 * Reads and writes a camera's UVC controls through its capture device, finds formats in a pin's
 * media-type list and runs the modal settings pages. The control calls and list lookups work on
 * records guarded by the engine mutex and leave the locking to their caller, while the page
 * functions lock in short sections and hold nothing while a dialog is open. For the device pages a
 * running preview is stopped, stream 0's format is put on the pin, the user's pick is copied back
 * and the preview is started again.
 */
#include "controls.h"

#include <algorithm>
#include <array>
#include <climits>

#include "frame_sink.h"
#include "media.h"
#include "property_frame.h"

namespace zunds {

namespace {

// Clamps before narrowing: where long has 64 bits, 3000000000 becomes 2147483647 instead of
// wrapping to a negative number.
int ToInt(long v) { return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX)); }

// The pointer is borrowed from the camera record, so it may be used only while the caller's lock
// keeps captureFilter in place.
video::ICaptureDevice* Device(CMCamera& cam) {
  return cam.opened ? cam.captureFilter.get() : nullptr;
}

bool PreviewRuns(const CMCamera& cam) { return !cam.pins.empty() && cam.pins[0]->grabberAdded; }

}  // namespace

// Property ids share the numbering of video::Control, so the range check and a cast are the whole
// mapping: 16 passes, 17 is refused and leaves *control untouched.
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

// isAuto becomes 1 only when the flags equal the automatic flag exactly; any further bit makes it
// 0.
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
  // The camera and pin are dereferenced without further tests, so the IsValidPin check has to come
  // first.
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
  // The stop and restart below would act on the very preview whose callback this thread is still
  // running.
  if (InsidePreviewCallback()) return false;
  CameraRef cam;
  std::array<bool, kMaxStreams> enabled{};
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    if (!m.IsValidPin(camera, pin)) return false;
    cam = m.Record(camera);
    running = PreviewRuns(*cam);
    for (int i = 0; i < kMaxStreams; ++i) enabled[i] = cam->streamParams[i].enable;
  }
  // From here on the camera is reached through its record: an unplug may move the ids.
  if (running && !m.StopPreview(cam)) return false;

  // The stop clears the flags of the streams it stopped; the restart needs them back.
  auto restoreFlags = [&]() {
    // Writes to the shared record, so both places that call it hold the engine mutex.
    for (int i = 0; i < kMaxStreams; ++i) cam->streamParams[i].enable = enabled[i];
  };
  // Gives true when no preview was running, so false always means that a needed restart did not
  // happen. The lock is dropped before StartPreview is called.
  auto restart = [&]() {
    if (!running) return true;
    {
      std::lock_guard<std::mutex> lock(m.Mutex());
      if (!m.IsListed(cam.get())) return false;
      restoreFlags();
    }
    return m.StartPreview(cam);
  };

  std::shared_ptr<video::ICaptureDevice> device;
  video::IPin* pinObject = nullptr;
  bool formatSet = false;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    // The mutex was free during the stop, so the camera is checked again, by the record's current
    // id and not by the caller's number, which may now name another camera.
    if (m.IsListed(cam.get()) && m.IsValidPin(cam->id, pin)) {
      restoreFlags();
      device = cam->captureFilter;
      pinObject = cam->pins[pin]->pin;
      const StreamParams& p = cam->streamParams[0];
      formatSet = device != nullptr && SetPinFormat(pinObject, p.width, p.height, p.fps,
                                                    SubtypeOfMediaType(p.mediaType),
                                                    cam->pins[pin]->mediaTypes);
    }
  }
  // The old preview is brought back, but the result is false whether or not that works, since no
  // page was shown.
  if (!formatSet) {
    restart();
    return false;
  }

  // No engine lock while the modal pages run; the device stays alive through `device`.
  const bool shown = ShowPinPropertyPages(device.get(), pinObject, parent);

  if (shown) {
    std::lock_guard<std::mutex> lock(m.Mutex());
    video::MediaFormat fmt;
    // A camera closed and reopened during the dialog has a different device, and the pin belongs
    // to the old one. The pin is therefore asked for its format only after both checks pass.
    if (m.IsListed(cam.get()) && cam->captureFilter == device && pinObject->GetFormat(&fmt)) {
      int type = FindMediaTypeIndex(m, cam->id, pin, fmt.subtype);
      int res = type < 0 ? -1 : FindResolutionIndex(m, cam->id, pin, type, fmt.width, fmt.height);
      // A format missing from the pin's lists leaves stream 0 as it was. Only type and size are
      // taken over; the frame rate stays.
      if (res >= 0) {
        StreamParams& p = cam->streamParams[0];
        p.mediaType = MediaTypeOfSubtype(fmt.subtype);
        p.width = fmt.width;
        p.height = fmt.height;
      }
    }
  }
  // Kept apart from the return expression so that the restart also runs when the pages could not
  // be shown.
  const bool restarted = restart();
  return shown && restarted;
}

bool ShowImageSettingsPages(CMCameraManager& m, int camera, void* parent) {
  std::shared_ptr<video::ICaptureDevice> device;
  {
    std::lock_guard<std::mutex> lock(m.Mutex());
    CMCamera* cam = m.Camera(camera);
    if (cam == nullptr || !cam->opened) return false;
    // This shared reference keeps the device alive after the lock is released, for as long as the
    // pages are open.
    device = cam->captureFilter;
  }
  return ShowFilterPropertyPages(device.get(), parent);
}

}  // namespace zunds
