// V4L2 capture devices: listing, binding, pins, formats, streaming, controls and
// extension-unit queries, all through the device-I/O seam.
#include "v4l2_device.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace oskora::platform::video::devio {

// Groups video nodes that share a USB interface into cameras, and drives a bound camera through
// one pin per opened node. Listing and binding both scan afresh, and the display name is the link
// between them. Controls and extension-unit queries go through the first pin's handle, while each
// pin sets its own format and runs its own thread that dequeues a buffer, hands it to the sink and
// queues it again. A format must be set before streaming starts, as SetFormat refuses during it.
// The asserts on XuRequest let XuQuery cast a request straight to the query byte.
static_assert(static_cast<uint8_t>(XuRequest::SetCur) == UVC_SET_CUR);
static_assert(static_cast<uint8_t>(XuRequest::GetCur) == UVC_GET_CUR);
static_assert(static_cast<uint8_t>(XuRequest::GetMin) == UVC_GET_MIN);
static_assert(static_cast<uint8_t>(XuRequest::GetMax) == UVC_GET_MAX);
static_assert(static_cast<uint8_t>(XuRequest::GetRes) == UVC_GET_RES);
static_assert(static_cast<uint8_t>(XuRequest::GetLen) == UVC_GET_LEN);
static_assert(static_cast<uint8_t>(XuRequest::GetInfo) == UVC_GET_INFO);
static_assert(static_cast<uint8_t>(XuRequest::GetDef) == UVC_GET_DEF);
static_assert(sizeof(uvc_xu_control_query::size) == 2, "XU query size is 16 bits");
static_assert(UVC_CONTROL_CAP_GET == 0x01 && UVC_CONTROL_CAP_SET == 0x02);
// V4l2FourccFromSubtype writes the first two codes as plain numbers, so they must equal the
// kernel's.
static_assert(V4L2_PIX_FMT_YUYV == 0x56595559 && V4L2_PIX_FMT_HEVC == 0x43564548);
static_assert(V4L2_PIX_FMT_MJPEG == 0x47504A4D && V4L2_PIX_FMT_H264 == 0x34363248);
// The power line functions pass the menu number through unchanged, which works only while these
// values hold.
static_assert(V4L2_CID_POWER_LINE_FREQUENCY_DISABLED == 0 && V4L2_CID_POWER_LINE_FREQUENCY_50HZ == 1 &&
              V4L2_CID_POWER_LINE_FREQUENCY_60HZ == 2 && V4L2_CID_POWER_LINE_FREQUENCY_AUTO == 3);

namespace {

// Only a request: the driver may grant more or fewer, and StartStreaming goes by the granted
// count.
constexpr int kBufferCount = 4;
// The three limits end an enumeration even if the driver never reports its end.
constexpr int kMaxFormats = 64;
constexpr int kMaxSizes = 256;
constexpr int kMaxIntervals = 64;
constexpr int64_t kOneSecond = 10000000;  // in 100 ns units
// A range of intervals is expanded for the whole rates up to this one.
constexpr int64_t kMaxRangeRate = 300;
constexpr int kMaxDimension = 16384;
constexpr size_t kMaxNameBytes = 127;

// One camera during listing or binding. The order of the nodes matters: the first one supplies the
// control handle, the descriptors and the interface number.
struct Group {
  DeviceInfo info;
  std::vector<NodeInfo> nodes;  // capture nodes in numeric order, then still nodes
};

// Opens the node just long enough to ask what it can do. One that cannot be opened or queried
// counts as no capture node and drops out of the list. The card name is written only on success.
bool IsCaptureNode(IDeviceIo& io, const NodeInfo& node, std::string* card) {
  const int h = io.Open(node.devNode);
  if (h < 0) return false;
  v4l2_capability cap{};
  const int r = io.Ioctl(h, VIDIOC_QUERYCAP, &cap);
  io.Close(h);
  if (r != 0) return false;
  // The plain capabilities cover the whole physical device, device_caps only this node. Without
  // the choice, a camera's metadata node could pass as a capture node.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  // The card is a fixed-size field, so the length is bounded in case no terminator is present.
  const char* c = reinterpret_cast<const char*>(cap.card);
  *card = std::string(c, strnlen(c, sizeof cap.card));
  return true;
}

// Builds the groups in the order in which their first node was listed. Gives false only when the
// listing itself fails; no cameras at all is true with an empty result.
bool CollectGroups(IDeviceIo& io, std::vector<Group>* groups) {
  groups->clear();
  std::vector<NodeInfo> nodes;
  if (!io.ListNodes(&nodes)) return false;
  // These three vectors run in parallel: one index means the same camera in each. The card is
  // taken from the first node of the group.
  std::vector<std::string> keys;
  std::vector<std::vector<NodeInfo>> members;
  std::vector<std::string> cards;
  for (auto& node : nodes) {
    std::string card;
    if (!IsCaptureNode(io, node, &card)) continue;
    auto it = std::find(keys.begin(), keys.end(), node.groupKey);
    size_t index;
    if (it == keys.end()) {
      keys.push_back(node.groupKey);
      members.emplace_back();
      cards.push_back(card);
      index = keys.size() - 1;
    } else {
      index = static_cast<size_t>(it - keys.begin());
    }
    members[index].push_back(std::move(node));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    auto& m = members[i];
    // Stable, so nodes of one kind keep their listed order and the first capture node stays in
    // front.
    std::stable_sort(m.begin(), m.end(), [](const NodeInfo& a, const NodeInfo& b) {
      return !a.still && b.still;
    });
    if (m.front().still) continue;  // a still node alone is no camera
    const NodeInfo& first = m.front();
    Group g;
    char display[160];
    // With ids 1234 and abcd, interface 0, bus 1, port path 2 and device number 5, the v4l2 scheme
    // gives "@device:v4l2:usb#vid_1234&pid_abcd&mi_00#1-2@5". The device number usually changes
    // when a camera is plugged in again, and a name kept from before then no longer binds.
    std::snprintf(display, sizeof display, "@device:%s:usb#vid_%04x&pid_%04x&mi_%02x#%d-%s@%d", io.Scheme(),
                  first.vid, first.pid, first.interfaceNumber & 0xFF, first.busnum, first.devpath.c_str(),
                  first.devnum);
    g.info.displayName = display;
    // Each fallback is tried on the cleaned text, so a product name of nothing but spaces or
    // control characters also moves on to the card name.
    std::string name = SanitizeName(first.product, kMaxNameBytes);
    if (name.empty()) name = SanitizeName(cards[i], kMaxNameBytes);
    if (name.empty()) name = "USB Video Device";
    g.info.friendlyName = name;
    // Moved last, because first refers to an element of m.
    g.nodes = std::move(m);
    groups->push_back(std::move(g));
  }
  return true;
}

struct ControlMap {
  uint32_t id;        // 0: not offered by V4L2
  uint32_t autoId;    // 0: no auto companion
  bool autoIsMenu;    // exposure: a menu of modes
};

// Gives the V4L2 ids for a control. An id here says only that V4L2 defines it; whether the camera
// has it shows when it is queried.
ControlMap MapControl(Control c) {
  switch (c) {
    case Control::Brightness: return {V4L2_CID_BRIGHTNESS, 0, false};
    case Control::Contrast: return {V4L2_CID_CONTRAST, 0, false};
    case Control::Hue: return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, false};
    case Control::Saturation: return {V4L2_CID_SATURATION, 0, false};
    case Control::Sharpness: return {V4L2_CID_SHARPNESS, 0, false};
    case Control::Gamma: return {V4L2_CID_GAMMA, 0, false};
    case Control::WhiteBalance: return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, false};
    case Control::BacklightCompensation: return {V4L2_CID_BACKLIGHT_COMPENSATION, 0, false};
    case Control::Gain: return {V4L2_CID_GAIN, 0, false};
    case Control::Pan: return {V4L2_CID_PAN_ABSOLUTE, 0, false};
    case Control::Tilt: return {V4L2_CID_TILT_ABSOLUTE, 0, false};
    case Control::Zoom: return {V4L2_CID_ZOOM_ABSOLUTE, 0, false};
    case Control::Exposure: return {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, true};
    case Control::Iris: return {V4L2_CID_IRIS_ABSOLUTE, 0, false};
    case Control::Focus: return {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, false};
    default: return {0, 0, false};  // colour enable and roll have no V4L2 control
  }
}

}  // namespace

// Lists the distinct intervals a driver would give for whole frame rates, fastest first. With min
// 333333, max 1000000 and step 333333, rates 30 down to 21 snap to 333333, 20 down to 13 to
// 666666, and 12 down to 10 to 999999, so three entries remain. A min of 0 or less gives an empty
// list and keeps the divisions below from dividing by zero.
std::vector<int64_t> ExpandIntervalRange(int64_t min, int64_t max, int64_t step) {
  std::vector<int64_t> out;
  if (min <= 0) return out;
  if (max < min) max = min;
  if (step <= 0) step = 1;
  // As uvcvideo snaps a requested interval: min + n * step, nearest, at most max.
  auto snap = [&](int64_t wanted) { return std::min(min + (wanted - min + step / 2) / step * step, max); };
  for (int64_t fps = std::min(kOneSecond / min, kMaxRangeRate); fps >= 1; --fps) {
    const int64_t wanted = std::min(kOneSecond / fps, max);  // never below min: fps <= 1e7 / min
    // Neighbouring rates often snap to the same interval, so a repeat is dropped.
    const int64_t got = snap(wanted);
    if (std::find(out.begin(), out.end(), got) == out.end()) out.push_back(got);
    if (wanted == max) break;  // slower rates all get max
  }
  // With a min of 20000000, two seconds, the first rate is already 0 and the loop never runs.
  if (out.empty()) out.push_back(min);  // a range slower than 1 fps
  return out;
}

// ---- listing and binding ------------------------------------------------------------

bool ListDevicesOn(IDeviceIo& io, std::vector<DeviceInfo>* out) {
  out->clear();
  std::vector<Group> groups;
  if (!CollectGroups(io, &groups)) return false;
  for (auto& g : groups) out->push_back(std::move(g.info));
  return true;
}

// Scans again instead of relying on an earlier listing, so a camera that has gone since then gives
// null. The returned device shares ownership of io.
std::shared_ptr<ICaptureDevice> BindDeviceOn(const std::shared_ptr<IDeviceIo>& io, const std::string& displayName) {
  if (!io) return nullptr;
  std::vector<Group> groups;
  if (!CollectGroups(*io, &groups)) return nullptr;
  for (auto& g : groups) {
    if (g.info.displayName != displayName) continue;
    auto dev = std::make_shared<V4l2Device>(io, g.info, g.nodes);
    // The constructor returns no error, so its outcome is asked for here before the device is
    // handed out.
    if (!dev->Valid()) return nullptr;
    return dev;
  }
  return nullptr;
}

// ---- device -------------------------------------------------------------------------

V4l2Device::V4l2Device(std::shared_ptr<IDeviceIo> io, DeviceInfo info, const std::vector<NodeInfo>& nodes)
    : io_(std::move(io)), info_(std::move(info)) {
  // Each opened handle passes to its pin, whose destructor closes it. Still nodes are optional:
  // one that fails to open is left out and the bind goes on.
  for (const auto& node : nodes) {
    const int h = io_->Open(node.devNode);
    if (h < 0) {
      if (!node.still) {  // a capture node that cannot be opened fails the bind
        // Destroying the pins made so far closes their handles.
        pins_.clear();
        return;
      }
      continue;
    }
    pins_.push_back(std::make_unique<V4l2Pin>(this, node, h));
  }
  if (!nodes.empty()) {
    // Nodes of one group sit on the same USB interface, so the first one's descriptors serve the
    // whole device.
    descriptors_ = nodes.front().descriptors;
    interfaceNumber_ = nodes.front().interfaceNumber;
  }
}

// The pins' destructors still call back into this device for its I/O object, so they must go
// before the members are torn down.
V4l2Device::~V4l2Device() { pins_.clear(); }

IPin* V4l2Device::Pin(int index) {
  if (index < 0 || index >= PinCount()) return nullptr;
  return pins_[static_cast<size_t>(index)].get();
}

IPin* V4l2Device::StillPin() {
  for (auto& p : pins_)
    if (p->Kind() == PinKind::Still) return p.get();
  return nullptr;
}

// Compares addresses without touching the given pin, so null or another device's pin gives false.
bool V4l2Device::OwnsPin(const IPin* pin) const {
  for (auto& p : pins_)
    if (p.get() == pin) return true;
  return false;
}

bool V4l2Device::TriggerStill() {
  for (auto& p : pins_)
    if (p->Kind() == PinKind::Still) return io_->TriggerStill(p->Handle()) == 0;
  return false;
}

// The first pin is the first capture node: capture nodes come first in the group, and one that
// fails to open fails the bind.
int V4l2Device::ControlHandle() const { return pins_.empty() ? -1 : pins_.front()->Handle(); }

// A disabled control counts as absent, and the returned id must be the one asked for. q is filled
// usefully only when this gives true.
bool V4l2Device::QueryCtrl(uint32_t id, v4l2_queryctrl* q) {
  *q = {};
  q->id = id;
  if (io_->Ioctl(ControlHandle(), VIDIOC_QUERYCTRL, q) != 0) return false;
  return q->id == id && !(q->flags & V4L2_CTRL_FLAG_DISABLED);
}

// Gives 0 or a negative errno, and leaves *value alone on failure.
int V4l2Device::GetCtrl(uint32_t id, int32_t* value) {
  v4l2_control c{};
  c.id = id;
  const int r = io_->Ioctl(ControlHandle(), VIDIOC_G_CTRL, &c);
  if (r == 0) *value = c.value;
  return r;
}

int V4l2Device::SetCtrl(uint32_t id, int32_t value) {
  v4l2_control c{};
  c.id = id;
  c.value = value;
  return io_->Ioctl(ControlHandle(), VIDIOC_S_CTRL, &c);
}

// Writes *range only on success. The auto flag appears only if this camera answers for the auto
// companion, not merely because the map names one.
bool V4l2Device::GetControlRange(Control c, ControlRange* range) {
  const ControlMap m = MapControl(c);
  v4l2_queryctrl q;
  if (!m.id || !range || !QueryCtrl(m.id, &q)) return false;
  ControlRange r;
  r.min = q.minimum;
  r.max = q.maximum;
  r.step = q.step;
  r.def = q.default_value;
  r.caps = kControlFlagsManual;
  v4l2_queryctrl qa;
  if (m.autoId && QueryCtrl(m.autoId, &qa)) r.caps |= kControlFlagsAuto;
  *range = r;
  return true;
}

// Reports either manual or auto, never both, along with the current value in both cases. If the
// auto companion cannot be read, the control is reported as manual.
bool V4l2Device::GetControl(Control c, long* value, long* flags) {
  const ControlMap m = MapControl(c);
  if (!m.id || !value || !flags) return false;
  int32_t v = 0;
  if (GetCtrl(m.id, &v) != 0) return false;
  long f = kControlFlagsManual;
  int32_t a = 0;
  if (m.autoId && GetCtrl(m.autoId, &a) == 0) {
    // In the exposure menu, manual and shutter priority leave the exposure time to the user, so
    // they count as manual. Full auto has the value 0 there, so the plain nonzero test of the
    // other controls would read it the wrong way round.
    const bool isAuto = m.autoIsMenu ? a != V4L2_EXPOSURE_MANUAL && a != V4L2_EXPOSURE_SHUTTER_PRIORITY : a != 0;
    if (isAuto) f = kControlFlagsAuto;
  }
  *value = v;
  *flags = f;
  return true;
}

// With the auto flag only the mode changes and value is not written. Otherwise the automatic mode
// is switched off first and the value written after it. If that last write fails, the control
// stays in manual mode.
bool V4l2Device::SetControl(Control c, long value, long flags) {
  const ControlMap m = MapControl(c);
  if (!m.id) return false;
  // Where long has 64 bits, the cast below would turn a larger value into a different one.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  if (flags & kControlFlagsAuto) {
    if (!m.autoId) return false;
    if (m.autoIsMenu) {
      // Cameras offer aperture priority as their automatic mode; some the full auto.
      return SetCtrl(m.autoId, V4L2_EXPOSURE_APERTURE_PRIORITY) == 0 || SetCtrl(m.autoId, V4L2_EXPOSURE_AUTO) == 0;
    }
    return SetCtrl(m.autoId, 1) == 0;
  }
  if (m.autoId) {
    v4l2_queryctrl qa;
    // Cameras commonly refuse or override a manual value while their automatic mode is on, so a
    // failure here ends the call. If the camera lacks the companion, the value is written
    // directly.
    if (QueryCtrl(m.autoId, &qa) && SetCtrl(m.autoId, m.autoIsMenu ? V4L2_EXPOSURE_MANUAL : 0) != 0) return false;
  }
  return SetCtrl(m.id, static_cast<int32_t>(value)) == 0;
}

bool V4l2Device::GetPowerLineFrequency(int* value) {
  int32_t v = 0;
  if (!value || GetCtrl(V4L2_CID_POWER_LINE_FREQUENCY, &v) != 0) return false;
  *value = v;
  return true;
}

bool V4l2Device::SetPowerLineFrequency(int value) {
  return SetCtrl(V4L2_CID_POWER_LINE_FREQUENCY, value) == 0;
}

// Sends one extension-unit query as given. The buffer is read for a set and filled for a get, so
// it must hold size bytes either way.
int V4l2Device::RawXu(uint8_t unitId, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data) {
  uvc_xu_control_query q{};
  q.unit = unitId;
  q.selector = selector;
  q.query = query;
  q.size = size;
  q.data = data;
  return io_->Ioctl(ControlHandle(), UVCIOC_CTRL_QUERY, &q);
}

// Finds the unit id from the GUID, learns the control's length, and sends the query only if size
// equals it: for a control of 8 bytes, a size of 4 gives -ENOBUFS before any transfer of the data.
// A missing buffer gives -EINVAL, a device without pins -ENODEV and an unknown unit -ENOENT.
int V4l2Device::XuQuery(const Guid& unit, uint8_t selector, XuRequest request, void* data, uint16_t size) {
  if (size > 0 && !data) return -EINVAL;
  if (pins_.empty()) return -ENODEV;
  auto* bytes = static_cast<uint8_t*>(data);
  const auto query = static_cast<uint8_t>(request);
  int unitId = -1;
  uint16_t length = 0;
  bool haveLength = false;
  {
    // Guards the two caches and is released before any ioctl, so a slow camera does not block
    // lookups by other threads. Two threads may both ask for the same length; the later one then
    // overwrites the entry.
    std::lock_guard<std::mutex> lock(xuMu_);
    auto it = std::find_if(unitIds_.begin(), unitIds_.end(), [&](const auto& e) { return e.first == unit; });
    if (it == unitIds_.end()) {
      unitId = FindExtensionUnit(descriptors_.data(), descriptors_.size(), unit, interfaceNumber_);
      // A failed search is stored too, as -1, so an unknown GUID does not walk the descriptors
      // again.
      unitIds_.emplace_back(unit, unitId);
    } else {
      unitId = it->second;
    }
    auto lt = xuLengths_.find({unitId, selector});
    if (lt != xuLengths_.end()) {
      length = lt->second;
      haveLength = true;
    }
  }
  if (unitId < 0) return -ENOENT;
  const auto id = static_cast<uint8_t>(unitId);
  switch (request) {
    // Length and info answers have fixed sizes of 2 and 1 bytes, so these requests need no length
    // lookup.
    case XuRequest::GetLen:
      if (size != 2) return -ENOBUFS;
      return RawXu(id, selector, query, size, bytes);
    case XuRequest::GetInfo:
      if (size != 1) return -ENOBUFS;
      return RawXu(id, selector, query, size, bytes);
    case XuRequest::SetCur:
    case XuRequest::GetCur:
    case XuRequest::GetMin:
    case XuRequest::GetMax:
    case XuRequest::GetRes:
    case XuRequest::GetDef:
      break;
    // Reached when a number outside the enum was cast to a request.
    default:
      return -EINVAL;
  }
  if (!haveLength) {
    uint8_t le[2] = {0, 0};
    const int r = RawXu(id, selector, UVC_GET_LEN, 2, le);
    if (r != 0) return r;
    // The length comes low byte first: bytes 0x00 and 0x02 give 512.
    length = static_cast<uint16_t>(le[0] | le[1] << 8);
    std::lock_guard<std::mutex> lock(xuMu_);
    xuLengths_[{unitId, selector}] = length;
  }
  if (size != length) return -ENOBUFS;
  return RawXu(id, selector, query, size, bytes);
}

// ---- pin ----------------------------------------------------------------------------

V4l2Pin::V4l2Pin(V4l2Device* owner, NodeInfo node, int handle)
    : owner_(owner), node_(std::move(node)), handle_(handle) {}

// Streaming ends first, because the thread uses the handle and the buffers are mapped from it.
// Must not run on the streaming thread, where StopStreaming only sets a flag and does not join.
V4l2Pin::~V4l2Pin() {
  StopStreaming();
  owner_->Io().Close(handle_);
}

// Adds one entry for each combination of format, size and interval: 2 formats with 3 sizes of 4
// intervals each give 24. A size for which the driver lists no interval adds nothing.
bool V4l2Pin::GetCapabilities(std::vector<MediaFormat>* caps) {
  if (!caps) return false;
  caps->clear();
  IDeviceIo& io = owner_->Io();
  for (uint32_t fi = 0; fi < kMaxFormats; ++fi) {
    v4l2_fmtdesc fd{};
    fd.index = fi;
    fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int r = io.Ioctl(handle_, VIDIOC_ENUM_FMT, &fd);
    // This is how V4L2 marks the end of an enumeration.
    if (r == -EINVAL) break;
    // An error after the first format keeps what was gathered: a failure at index 2 still gives
    // formats 0 and 1.
    if (r != 0) return fi > 0;
    const Guid subtype = FourccGuid(fd.pixelformat);
    // The sizes: discrete ones as listed, a range by its two ends.
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t si = 0; si < kMaxSizes; ++si) {
      v4l2_frmsizeenum fs{};
      fs.index = si;
      fs.pixel_format = fd.pixelformat;
      if (io.Ioctl(handle_, VIDIOC_ENUM_FRAMESIZES, &fs) != 0) break;
      if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(fs.discrete.width, fs.discrete.height);
      } else {
        // The larger end goes first. A range is the driver's only size entry, so the loop ends
        // here.
        sizes.emplace_back(fs.stepwise.max_width, fs.stepwise.max_height);
        sizes.emplace_back(fs.stepwise.min_width, fs.stepwise.min_height);
        break;
      }
    }
    for (const auto& [w, h] : sizes) {
      // The upper limit also keeps the later casts to int in range.
      if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension) continue;
      std::vector<int64_t> intervals;
      for (uint32_t ii = 0; ii < kMaxIntervals; ++ii) {
        v4l2_frmivalenum fv{};
        fv.index = ii;
        fv.pixel_format = fd.pixelformat;
        fv.width = w;
        fv.height = h;
        if (io.Ioctl(handle_, VIDIOC_ENUM_FRAMEINTERVALS, &fv) != 0) break;
        if (fv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
          intervals.push_back(IntervalFromFraction(fv.discrete.numerator, fv.discrete.denominator));
        } else {
          // A range, the only entry: the intervals the driver picks within it.
          const int64_t step = fv.type == V4L2_FRMIVAL_TYPE_STEPWISE
                                   ? IntervalFromFraction(fv.stepwise.step.numerator, fv.stepwise.step.denominator)
                                   : 1;
          intervals = ExpandIntervalRange(
              IntervalFromFraction(fv.stepwise.min.numerator, fv.stepwise.min.denominator),
              IntervalFromFraction(fv.stepwise.max.numerator, fv.stepwise.max.denominator), step);
          break;
        }
      }
      for (int64_t interval : intervals) {
        // IntervalFromFraction gives 0 for a fraction with a zero in it, and such an entry is left
        // out.
        if (interval <= 0) continue;
        MediaFormat m;
        m.subtype = subtype;
        m.formatType = kFormatVideoInfo;
        m.width = static_cast<int>(w);
        m.height = static_cast<int>(h);
        m.frameInterval = interval;
        caps->push_back(m);
      }
    }
  }
  return true;
}

// Succeeds only if the driver takes the exact code and size. A frameInterval of 0 or less leaves
// the rate as it is.
bool V4l2Pin::SetFormat(const MediaFormat& fmt) {
  const uint32_t fourcc = V4l2FourccFromSubtype(fmt.subtype);
  if (!fourcc || fmt.width <= 0 || fmt.height <= 0 || fmt.width > kMaxDimension || fmt.height > kMaxDimension)
    return false;
  if (streaming_.load()) return false;
  IDeviceIo& io = owner_->Io();
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.pixelformat = fourcc;
  f.fmt.pix.width = static_cast<uint32_t>(fmt.width);
  f.fmt.pix.height = static_cast<uint32_t>(fmt.height);
  f.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver may change the request to something it supports and still report success, so the
  // answer is compared. Asked for 1300x720, it might set 1280x720; this then gives false, and the
  // node keeps the driver's choice.
  if (io.Ioctl(handle_, VIDIOC_S_FMT, &f) != 0) return false;
  if (f.fmt.pix.pixelformat != fourcc || f.fmt.pix.width != static_cast<uint32_t>(fmt.width) ||
      f.fmt.pix.height != static_cast<uint32_t>(fmt.height))
    return false;
  if (fmt.frameInterval > 0) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    FractionFromInterval(fmt.frameInterval, &p.parm.capture.timeperframe.numerator,
                         &p.parm.capture.timeperframe.denominator);
    if (io.Ioctl(handle_, VIDIOC_S_PARM, &p) != 0) return false;
  }
  return true;
}

// Writes *fmt only once the format has been read. If the rate cannot be read, the call still
// succeeds and frameInterval keeps its default.
bool V4l2Pin::GetFormat(MediaFormat* fmt) {
  if (!fmt) return false;
  IDeviceIo& io = owner_->Io();
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (io.Ioctl(handle_, VIDIOC_G_FMT, &f) != 0) return false;
  MediaFormat m;
  m.subtype = FourccGuid(f.fmt.pix.pixelformat);
  m.formatType = kFormatVideoInfo;
  m.width = static_cast<int>(std::min<uint32_t>(f.fmt.pix.width, kMaxDimension));
  m.height = static_cast<int>(std::min<uint32_t>(f.fmt.pix.height, kMaxDimension));
  v4l2_streamparm p{};
  p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (io.Ioctl(handle_, VIDIOC_G_PARM, &p) == 0)
    m.frameInterval = IntervalFromFraction(p.parm.capture.timeperframe.numerator,
                                           p.parm.capture.timeperframe.denominator);
  *fmt = m;
  return true;
}

// Unmaps before asking for zero buffers, as a driver can refuse to free memory that is still
// mapped. Works for a partly filled list too, which the failure paths of StartStreaming rely on.
void V4l2Pin::ReleaseBuffers() {
  IDeviceIo& io = owner_->Io();
  for (auto& b : buffers_) io.Unmap(b.addr, b.length);
  buffers_.clear();
  v4l2_requestbuffers rb{};
  rb.count = 0;
  rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  rb.memory = V4L2_MEMORY_MMAP;
  io.Ioctl(handle_, VIDIOC_REQBUFS, &rb);
}

// Requests, maps and queues the buffers, turns the stream on and then starts the thread; a failed
// step undoes the earlier ones. A call during streaming gives true and keeps the first sink. The
// sink is held as a plain pointer, so it must live until a stop from another thread has returned.
bool V4l2Pin::StartStreaming(IFrameSink* sink) {
  std::lock_guard<std::mutex> lock(streamMu_);
  if (streaming_.load() || !sink) return streaming_.load();
  IDeviceIo& io = owner_->Io();
  v4l2_requestbuffers rb{};
  rb.count = kBufferCount;
  rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  rb.memory = V4L2_MEMORY_MMAP;
  if (io.Ioctl(handle_, VIDIOC_REQBUFS, &rb) != 0 || rb.count == 0) return false;
  const uint32_t count = std::min<uint32_t>(rb.count, 32);
  for (uint32_t i = 0; i < count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (io.Ioctl(handle_, VIDIOC_QUERYBUF, &b) != 0 || b.length == 0) {
      ReleaseBuffers();
      return false;
    }
    void* addr = io.Map(handle_, b.length, b.m.offset);
    if (!addr) {
      ReleaseBuffers();
      return false;
    }
    // Recorded before it is queued, so that ReleaseBuffers also unmaps it if queuing fails.
    buffers_.push_back({addr, b.length});
    if (io.Ioctl(handle_, VIDIOC_QBUF, &b) != 0) {
      ReleaseBuffers();
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (io.Ioctl(handle_, VIDIOC_STREAMON, &type) != 0) {
    ReleaseBuffers();
    return false;
  }
  // Lets StopStreaming end the wait at once. The stream is already on here, so a failure has to
  // turn it off before the buffers go.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    io.Ioctl(handle_, VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
    return false;
  }
  // Cleared before the thread starts, or the flag left by an earlier stop would end the loop at
  // once.
  stop_ = false;
  streaming_ = true;
  thread_ = std::thread([this, sink] {
    // Set before the loop, so a stop called from within the sink is recognised as coming from this
    // thread.
    streamThreadId_ = std::this_thread::get_id();
    StreamLoop(sink);
  });
  return true;
}

// From another thread this returns only after the loop has ended and the buffers are gone. A
// repeated call finds no thread and does nothing. If the loop ended by itself, streaming_ stays
// true until this has run.
void V4l2Pin::StopStreaming() {
  // Tested before the lock: another thread may hold it while joining this one, and waiting for it
  // here would block both.
  if (std::this_thread::get_id() == streamThreadId_.load()) {
    stop_ = true;  // called from a sink: the loop ends after this frame; a later stop joins it
    return;
  }
  std::lock_guard<std::mutex> lock(streamMu_);
  if (!thread_.joinable()) return;
  stop_ = true;
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // the loop also wakes by its poll timeout
  }
  // Once joined, no sink call is running and nothing reads the buffers, so they can be released.
  thread_.join();
  // The system may reuse a thread id, and a later thread with the same one would be mistaken for
  // the streaming thread.
  streamThreadId_ = std::thread::id();
  IDeviceIo& io = owner_->Io();
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  io.Ioctl(handle_, VIDIOC_STREAMOFF, &type);
  ReleaseBuffers();
  close(wakeFd_);
  wakeFd_ = -1;
  streaming_ = false;
}

// Handles one buffer per turn until a stop, a failed wait or a failed queue call. Loss is reported
// before the frame that revealed it, so the sink hears of both in order.
void V4l2Pin::StreamLoop(IFrameSink* sink) {
  IDeviceIo& io = owner_->Io();
  bool haveBase = false;
  int64_t baseUs = 0;
  bool haveSequence = false;
  uint32_t nextSequence = 0;
  while (!stop_.load()) {
    // The timeout bounds how long a stop can go unnoticed if the wake-up fails.
    const int w = io.WaitFrame(handle_, wakeFd_, 500);
    if (w < 0) {
      if (w == -EINTR || w == -EAGAIN) continue;
      break;
    }
    if (w == 0) continue;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    const int r = io.Ioctl(handle_, VIDIOC_DQBUF, &b);
    if (r == -EAGAIN || r == -EINTR) continue;
    if (r != 0 || b.index >= buffers_.size()) break;  // ENODEV: the device is gone
    const Buffer& buf = buffers_[b.index];
    // The driver counts every frame it sees: a jump of k means k frames it had no buffer for.
    // A count that went back tells no number.
    const uint32_t skipped = haveSequence ? b.sequence - nextSequence : 0;
    const bool backwards = skipped > 0x7fffffffu;
    haveSequence = true;
    nextSequence = b.sequence + 1;
    const bool good = !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused > 0;
    // A damaged or empty frame counts as lost too: after a jump of 2 it makes 3. A report of 0
    // means frames were lost but the number is unknown.
    if ((skipped > 0 || !good) && !stop_.load()) sink->OnFrameLost(backwards ? 0 : skipped + (good ? 0 : 1));
    if (good && !stop_.load()) {
      const int64_t us = static_cast<int64_t>(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
      if (!haveBase) {
        haveBase = true;
        // Times count from the first good frame, which gets 0. A frame 33333 microseconds later
        // gets 333330 in 100 ns units.
        baseUs = us;
      }
      // Keeps the sink within the mapped memory even if the driver reports more bytes.
      const size_t length = std::min<size_t>(b.bytesused, buf.length);
      // The data is valid only during this call, as the buffer then goes back to the driver. A
      // sink that needs it longer must copy it.
      sink->OnFrame(static_cast<const uint8_t*>(buf.addr), length, (us - baseUs) * 10);
    }
    // Damaged frames are returned as well, or the driver would run out of buffers.
    if (io.Ioctl(handle_, VIDIOC_QBUF, &b) != 0) break;
  }
}

}  // namespace oskora::platform::video::devio
