// Virtual cameras answering the device-I/O seam in-process.
#include "oskora/platform/virtual_camera.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "frames.h"
#include "oskora/platform/sys.h"
#include "oskora/platform/video_devio.h"

namespace oskora::platform::video::virt {
namespace sys = oskora::platform::sys;
namespace {

using devio::NodeInfo;
using Clock = std::chrono::steady_clock;

// Simulates V4L2 cameras inside the process: VirtualIo turns node names into handles and passes
// ioctls, maps and waits to a VirtualCamera, which holds formats, buffers, controls and the frame
// schedule. A consumer sets format and rate, requests and queues buffers and starts the stream;
// then WaitFrame fills one queued buffer at a time, VIDIOC_DQBUF hands it out and VIDIOC_QBUF
// gives it back. Plug and Unplug change the process-wide registry and tell the observers. Handles
// keep an unplugged camera alive, but their calls fail. Firmware calls run under fwMu_ and stream
// state is kept under mu_, one after the other and never nested.
constexpr uint32_t kMjpg = V4L2_PIX_FMT_MJPEG;
constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kH264 = V4L2_PIX_FMT_H264;
constexpr uint32_t kHevc = V4L2_PIX_FMT_HEVC;
constexpr uint32_t kNv12 = V4L2_PIX_FMT_NV12;
constexpr uint32_t kNv21 = V4L2_PIX_FMT_NV21;
// VIDIOC_REQBUFS cuts larger counts to this and writes the granted number back: a request for 32
// buffers gets 8.
constexpr int kMaxBuffers = 8;
constexpr size_t kMinEncodedBuffer = 2 * 1024 * 1024;
// Log drops its oldest entry once this many are held, so a long run keeps the latest calls in
// bounded memory.
constexpr size_t kCallLogLimit = 4096;
constexpr int kMaxExtraSide = 4096;

// MJPG is deliberately not counted here, though it is compressed too: the trailer, the extra
// streams and the live encoder rate apply to H264 and HEVC alone.
bool IsEncoded(uint32_t f) { return f == kH264 || f == kHevc; }

// ---- firmware registry ----------------------------------------------------------------

struct FirmwareRegistry {
  std::mutex mu;
  std::map<std::string, FirmwareFactory> factories;
};
FirmwareRegistry& Firmwares() {
  // first use decides construction, whatever the init order; never destroyed
  static FirmwareRegistry* r = new FirmwareRegistry;
  return *r;
}

// Returns a copy of the factory, so the caller runs it after this lock is released. An
// unregistered personality gives an empty function, which callers test as false.
FirmwareFactory FindFactory(const std::string& personality) {
  auto& r = Firmwares();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.factories.find(personality);
  return it == r.factories.end() ? FirmwareFactory() : it->second;
}

// ---- personalities --------------------------------------------------------------------

// A size whose frame intervals are a stepwise range (100 ns units) instead of the
// format's discrete rates.
struct IntervalRange {
  // Has to be one of the format's listed sizes to take effect, because VIDIOC_S_FMT and the
  // interval enumeration work from that list.
  std::pair<int, int> size;
  int64_t min, max, step;
};
// List order carries meaning: the first size and the first rate are the defaults, and enumeration
// indexes go straight into these vectors. Neither sizes nor fps may be empty, since front() is
// called on both.
struct FormatDesc {
  uint32_t fourcc;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> fps;  // fastest first
  std::vector<IntervalRange> ranges = {};
  // The pointer leads into this description's own vector. It stays good in a camera because descs_
  // is not changed after construction.
  const IntervalRange* RangeFor(int w, int h) const {
    for (const auto& r : ranges)
      if (r.size == std::make_pair(w, h)) return &r;
    return nullptr;
  }
  // The interval a size starts at: its fastest.
  void DefaultInterval(int w, int h, uint32_t* num, uint32_t* den) const {
    if (const IntervalRange* r = RangeFor(w, h)) {
      devio::FractionFromInterval(r->min, num, den);
    } else {
      *num = 1;
      *den = static_cast<uint32_t>(fps.front());
    }
  }
};
// A still node makes no frames on its own; a picture comes only after TriggerStill.
struct NodeDesc {
  bool still = false;
  std::vector<FormatDesc> formats;
};

struct Personality {
  const char* name;
  bool family;
  uint16_t vid, pid;  // used when no firmware model is registered
  const char* product;
};
// Names are matched exactly by PlugLocked. The family flag decides whether a firmware model is
// created, which nodes and controls exist and whether the controls alter the picture.
const Personality kPersonalities[] = {
    {"rv1126-2007", true, 0xF0CA, 0x2007, "Virtual AI Camera 2007"},
    {"rv1126-ktn", true, 0xF0CA, 0x2006, "Virtual AI Camera KTN"},
    {"hi3519", true, 0xF0CA, 0x3519, "Virtual AI Camera HI"},
    {"uvc", false, 0xF0CB, 0x0001, "Virtual UVC Webcam"},
};

// The position in the returned vector is the node number used in device names, so the family's
// still node is 1. The first format of a node is its state after plugging and the fallback for an
// unknown FOURCC.
std::vector<NodeDesc> NodesFor(bool family) {
  const std::vector<int> rates = {30, 15};
  if (family) {
    // The family's encoders also run at the 25 fps of PAL-region rooms.
    const std::vector<int> familyRates = {30, 25, 15};
    const std::vector<std::pair<int, int>> big = {{1920, 1080}, {1280, 720}, {640, 360}};
    NodeDesc capture;
    capture.formats = {{kMjpg, big, familyRates}, {kYuyv, {{1280, 720}, {640, 360}}, familyRates},
                       {kH264, big, familyRates}, {kHevc, big, familyRates}};
    NodeDesc still;
    still.still = true;
    still.formats = {{kMjpg, {{1920, 1080}, {1280, 720}}, {15}}, {kYuyv, {{1280, 720}}, {15}}};
    return {capture, still};
  }
  NodeDesc capture;
  // 320x240 YUYV: any interval from 1/30 s to 1/5 s in 10 ms steps, so only some whole
  // rates are there.
  capture.formats = {{kMjpg, {{1280, 720}, {640, 480}}, rates},
                     {kYuyv, {{640, 480}, {320, 240}}, rates, {{{320, 240}, 333333, 2000000, 100000}}},
                     {kNv12, {{640, 480}}, {30}},
                     {kNv21, {{640, 480}}, {30}}};
  return {capture};
}

// Used for both the reported sizeimage and the allocation in VIDIOC_REQBUFS, so the two agree
// before page rounding.
size_t BufferSize(uint32_t fourcc, int w, int h) {
  const size_t raw = RawFrameSize(fourcc, w, h);
  if (raw) return raw;
  // Encoded streams on pin 0 may carry larger extra-stream frames than their own size.
  const size_t floor = IsEncoded(fourcc) ? kMinEncodedBuffer : 256 * 1024;
  // The larger of the floor and two bytes per pixel: H264 at 640x360 works out at 460800 and gets
  // 2097152 bytes, while at 1920x1080 it gets 4147200.
  return std::max(floor, static_cast<size_t>(w) * h * 2);
}

// ---- USB descriptors ------------------------------------------------------------------

std::vector<uint8_t> BuildDescriptors(const std::vector<XuUnit>& units) {
  // Starts with a zero total length in bytes 2 and 3, which can be filled in only once all
  // descriptors have been appended.
  std::vector<uint8_t> d = {9, 2, 0, 0, 2, 1, 0, 0x80, 250};          // configuration
  const std::vector<uint8_t> iad = {8, 0x0B, 0, 2, 0x0E, 0x03, 0, 0};  // interface association
  d.insert(d.end(), iad.begin(), iad.end());
  const std::vector<uint8_t> vc = {9, 4, 0, 0, 1, 0x0E, 0x01, 0, 0};   // VideoControl interface
  d.insert(d.end(), vc.begin(), vc.end());
  const std::vector<uint8_t> header = {13, 0x24, 0x01, 0x00, 0x01, 0, 0, 0x80, 0x8D, 0x5B, 0x00, 1, 1};
  d.insert(d.end(), header.begin(), header.end());
  const std::vector<uint8_t> camera = {18, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x2A, 0x0A, 0x02};
  d.insert(d.end(), camera.begin(), camera.end());
  const std::vector<uint8_t> pu = {11, 0x24, 0x05, 2, 1, 0, 0, 2, 0x7F, 0x17, 0};
  d.insert(d.end(), pu.begin(), pu.end());
  // One extension unit descriptor of 27 bytes for each firmware unit: 4 bytes of head, 16 of GUID
  // and 7 of tail. The length byte is a constant, so a change to either part must change it as
  // well.
  for (const auto& u : units) {
    std::vector<uint8_t> xu = {27, 0x24, 0x06, u.unitId};
    uint8_t g[16];
    GuidToBytes(u.guid, g);
    xu.insert(xu.end(), g, g + 16);
    uint16_t mask = 0;
    // Bit selector - 1 marks a control as present: selectors 1, 2 and 6 give 0x23. The mask has 16
    // bits, so selectors outside 1 to 16 set none.
    for (const auto& c : u.controls)
      if (c.selector >= 1 && c.selector <= 16) mask |= static_cast<uint16_t>(1u << (c.selector - 1));
    const std::vector<uint8_t> rest = {static_cast<uint8_t>(u.controls.size()), 1, 2, 2,
                                       static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8), 0};
    xu.insert(xu.end(), rest.begin(), rest.end());
    d.insert(d.end(), xu.begin(), xu.end());
  }
  const std::vector<uint8_t> out = {9, 0x24, 0x03, 9, 0x01, 0x01, 0, 2, 0};
  d.insert(d.end(), out.begin(), out.end());
  const std::vector<uint8_t> vs = {9, 4, 1, 0, 1, 0x0E, 0x02, 0, 0};  // VideoStreaming interface
  d.insert(d.end(), vs.begin(), vs.end());
  // Total length, low byte first. The fixed descriptors take 86 bytes; with eight units of 27
  // bytes the total is 302, written as 0x2E 0x01.
  d[2] = static_cast<uint8_t>(d.size());
  d[3] = static_cast<uint8_t>(d.size() >> 8);
  return d;
}

// ---- controls -------------------------------------------------------------------------

struct CtrlState {
  uint32_t id;
  uint32_t type;
  int32_t min, max, step, def;
  // Current value, starting at the default. VIDIOC_S_CTRL keeps it within min and max and on a
  // step.
  int32_t value;
  const char* name;
};

// Each row gives minimum, maximum, step, default and starting value in that order. Other ids are
// answered with -EINVAL by the control ioctls.
std::vector<CtrlState> ControlsFor(bool family) {
  std::vector<CtrlState> c = {
      {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, "Brightness"},
      {V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 50, 50, "Contrast"},
      {V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 64, 64, "Saturation"},
      {V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, -180, 180, 1, 0, 0, "Hue"},
      {V4L2_CID_HUE_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0, 0, "Hue, Auto"},
      {V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 50, 50, "Sharpness"},
      {V4L2_CID_GAMMA, V4L2_CTRL_TYPE_INTEGER, 72, 500, 1, 100, 100, "Gamma"},
      {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600, 4600,
       "White Balance Temperature"},
      {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 1, "White Balance, Auto"},
      {V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, 0, 2, 1, 1, 1, "Backlight Compensation"},
      {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 0, 0, "Gain"},
      {V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3, 3, "Auto Exposure"},
      {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 156, 156, "Exposure Time, Absolute"},
      {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, 0, family ? 3 : 2, 1, 1, 1, "Power Line Frequency"},
  };
  // Pan, tilt, zoom and focus exist only on the family. Without the zoom control LookLocked would
  // fall back to 100, the whole picture.
  if (family) {
    const std::vector<CtrlState> ptz = {
        {V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, -36000, 36000, 3600, 0, 0, "Pan, Absolute"},
        {V4L2_CID_TILT_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, -36000, 36000, 3600, 0, 0, "Tilt, Absolute"},
        {V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 100, 500, 1, 100, 100, "Zoom, Absolute"},
        {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 1023, 1, 0, 0, "Focus, Absolute"},
        {V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 1, "Focus, Auto"},
    };
    c.insert(c.end(), ptz.begin(), ptz.end());
  }
  return c;
}

// Rejects holes inside a menu's range. The exposure menu runs from 0 to 3, but only manual and
// aperture priority are accepted; the other controls have no holes.
bool MenuEntryValid(uint32_t id, int32_t v) {
  if (id == V4L2_CID_EXPOSURE_AUTO) return v == V4L2_EXPOSURE_MANUAL || v == V4L2_EXPOSURE_APERTURE_PRIORITY;
  return true;
}

// Names for the call log. A request missing here is still logged, as "unknown".
const char* IoctlName(unsigned long request) {
  switch (request) {
    case VIDIOC_QUERYCAP: return "VIDIOC_QUERYCAP";
    case VIDIOC_ENUM_FMT: return "VIDIOC_ENUM_FMT";
    case VIDIOC_ENUM_FRAMESIZES: return "VIDIOC_ENUM_FRAMESIZES";
    case VIDIOC_ENUM_FRAMEINTERVALS: return "VIDIOC_ENUM_FRAMEINTERVALS";
    case VIDIOC_G_FMT: return "VIDIOC_G_FMT";
    case VIDIOC_S_FMT: return "VIDIOC_S_FMT";
    case VIDIOC_G_PARM: return "VIDIOC_G_PARM";
    case VIDIOC_S_PARM: return "VIDIOC_S_PARM";
    case VIDIOC_REQBUFS: return "VIDIOC_REQBUFS";
    case VIDIOC_QUERYBUF: return "VIDIOC_QUERYBUF";
    case VIDIOC_QBUF: return "VIDIOC_QBUF";
    case VIDIOC_DQBUF: return "VIDIOC_DQBUF";
    case VIDIOC_STREAMON: return "VIDIOC_STREAMON";
    case VIDIOC_STREAMOFF: return "VIDIOC_STREAMOFF";
    case VIDIOC_QUERYCTRL: return "VIDIOC_QUERYCTRL";
    case VIDIOC_G_CTRL: return "VIDIOC_G_CTRL";
    case VIDIOC_S_CTRL: return "VIDIOC_S_CTRL";
    case UVCIOC_CTRL_QUERY: return "UVCIOC_CTRL_QUERY";
    default: return "unknown";
  }
}

// ---- the camera -----------------------------------------------------------------------

struct VBuf {
  // Map hands out a pointer into this vector, so it must not be resized while a consumer may use
  // the mapping. VIDIOC_REQBUFS and Release end its life.
  std::vector<uint8_t> mem;
  uint32_t bytesused = 0;
  uint32_t flags = 0;
  uint32_t sequence = 0;
  timeval timestamp{};
  // At most one of queued and done is set, matching the NodeState list that holds the buffer's
  // index. With neither set the buffer belongs to the consumer.
  bool queued = false;
  bool done = false;
};

// One stream of frames scheduled on a node: the node's own (0) or an extra one (1, 2).
struct Source {
  // An inactive source is skipped when WaitFrame looks for the next frame.
  bool active = false;
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  int64_t intervalNs = 0;
  Clock::time_point due{};
  // Frames made so far, including those lost. It picks the picture from the loop and is the number
  // stamped into the frame or trailer.
  uint64_t index = 0;
};

// State of one node, guarded by the camera's mu_. Format and interval outlive a stream; buffers,
// queues and owner last until FreeBuffers.
struct NodeState {
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  uint32_t num = 1, den = 30;
  int owner = -1;  // the handle that holds the buffers
  bool streaming = false;
  std::vector<VBuf> bufs;
  // Buffer indexes, oldest first: VIDIOC_QBUF appends to queued, WaitFrame moves one to done and
  // VIDIOC_DQBUF takes it from there.
  std::deque<int> queued, done;
  Source sources[3];
  uint32_t sequence = 0;
  // Triggers not yet answered. Several may pile up, and each is used up by one WaitFrame.
  int pendingStill = 0;
  uint64_t rateWritesAtStart = 0;  // the firmware's encoder-rate writes before STREAMON
};

// One plugged camera. Identity, units, descriptors and node descriptions are fixed in the
// constructor and read without a lock; what changes later is under mu_, and the firmware model is
// called under fwMu_.
class VirtualCamera {
 public:
  VirtualCamera(const Personality& p, int serial, FirmwareFactory factory)
      : personality_(p.name), serial_(serial) {
    family_ = p.family;
    vid_ = p.vid;
    pid_ = p.pid;
    product_ = p.product;
    if (family_) {
      // A factory passed in wins over the registered one. With neither, the camera keeps the ids
      // and product name from the table and has no extension units.
      if (!factory) factory = FindFactory(personality_);
      if (factory) firmware_ = factory();
    }
    if (firmware_) {
      vid_ = firmware_->Vid();
      pid_ = firmware_->Pid();
      product_ = devio::SanitizeName(firmware_->ProductName(), 127);
      units_ = firmware_->Units();
      // Automatic ids start above the unit and terminal ids that BuildDescriptors writes itself. A
      // unit that brings its own id keeps it.
      uint8_t next = 10;
      for (auto& u : units_)
        if (u.unitId == 0) u.unitId = next++;
    }
    // Must follow the numbering above, because the unit ids are written into the descriptors that
    // consumers use to address extension unit queries.
    descriptors_ = BuildDescriptors(units_);
    descs_ = NodesFor(family_);
    states_.resize(descs_.size());
    // Every node starts with its first format, that format's first size and its fastest interval,
    // so VIDIOC_G_FMT and VIDIOC_G_PARM have an answer before anything is set.
    for (size_t i = 0; i < descs_.size(); ++i) {
      const FormatDesc& f = descs_[i].formats.front();
      states_[i].fourcc = f.fourcc;
      states_[i].width = f.sizes.front().first;
      states_[i].height = f.sizes.front().second;
      f.DefaultInterval(states_[i].width, states_[i].height, &states_[i].num, &states_[i].den);
    }
    controls_ = ControlsFor(family_);
  }

  const std::string& Personality() const { return personality_; }
  int Serial() const { return serial_; }
  IFirmware* Firmware() const { return firmware_.get(); }
  // The key by which the public functions find a camera. Serials are not reused, so replugging the
  // same personality gives another name.
  std::string DisplayName() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "@device:vcam:usb#vid_%04x&pid_%04x&mi_00#0-%d@%d", vid_, pid_, serial_, serial_);
    return buf;
  }

  // Appends to the list without clearing it, since ListNodes gathers the nodes of several cameras.
  // The nodes of one camera share groupKey and descriptors.
  void Nodes(std::vector<NodeInfo>* out) const {
    for (size_t i = 0; i < descs_.size(); ++i) {
      NodeInfo n;
      n.name = "vcam" + std::to_string(serial_) + "." + std::to_string(i);
      n.number = static_cast<int>(i);
      // VirtualIo::Open parses exactly this form: "vcam:3:1" is node 1 of the camera with serial
      // 3.
      n.devNode = "vcam:" + std::to_string(serial_) + ":" + std::to_string(i);
      n.groupKey = "vcam:" + std::to_string(serial_);
      n.vid = vid_;
      n.pid = pid_;
      n.interfaceNumber = 0;
      n.busnum = 0;
      n.devpath = std::to_string(serial_);
      n.devnum = serial_;
      n.product = product_;
      n.descriptors = descriptors_;
      n.still = descs_[i].still;
      out->push_back(std::move(n));
    }
  }
  size_t NodeCount() const { return descs_.size(); }

  // Final for this object: nothing sets plugged_ again, and plugging the personality anew makes a
  // new camera.
  void SetUnplugged() {
    std::lock_guard<std::mutex> lock(mu_);
    plugged_ = false;
  }
  bool Plugged() {
    std::lock_guard<std::mutex> lock(mu_);
    return plugged_;
  }

  // Closing a handle that does not own the buffers changes nothing, so a second open of the node
  // cannot end the first one's stream.
  void Release(int handle, size_t node) {
    std::lock_guard<std::mutex> lock(mu_);
    NodeState& s = states_[node];
    if (s.owner == handle) FreeBuffers(s);
  }

  int Ioctl(int handle, size_t node, unsigned long request, void* arg);
  // Translates the offset given by VIDIOC_QUERYBUF back to a buffer. Only the owner may map, and a
  // length beyond the buffer or an offset between buffers gives nullptr.
  void* Map(int handle, size_t node, size_t length, int64_t offset) {
    std::lock_guard<std::mutex> lock(mu_);
    NodeState& s = states_[node];
    if (!plugged_ || s.owner != handle || offset < 0) return nullptr;
    // All buffers of a set have the same size, so offset divided by size is the index: with
    // 4149248 bytes each, offset 8298496 is buffer 2.
    const size_t stride = s.bufs.empty() ? 0 : s.bufs.front().mem.size();
    if (stride == 0 || static_cast<size_t>(offset) % stride != 0) return nullptr;
    const size_t index = static_cast<size_t>(offset) / stride;
    if (index >= s.bufs.size() || length > s.bufs[index].mem.size()) return nullptr;
    return s.bufs[index].mem.data();
  }
  int WaitFrame(int handle, size_t node, int wakeFd, int timeoutMs);
  int TriggerStill(int handle, size_t node) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugged_) return -ENODEV;
    NodeState& s = states_[node];
    (void)handle;
    if (!descs_[node].still) return -ENOTTY;
    // The still node must be streaming first, because the picture is delivered into one of its
    // queued buffers.
    if (!s.streaming) return -EAGAIN;
    ++s.pendingStill;
    Log("STILL_TRIGGER");
    return 0;
  }

  bool InjectFault(Fault f, int count, int every) {
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces what was left of an earlier fault of the same kind instead of adding to it. A count
    // of zero or less disarms it.
    faults_[static_cast<int>(f)] = std::max(0, count);
    // At least 1, because WaitFrame takes a remainder by this value.
    if (f == Fault::LostFrames) lostEvery_ = std::max(1, every);
    return true;
  }
  bool SlowDown(int frames, int fps) {
    // Refused before anything changes, because WaitFrame divides by the rate. A frame count of
    // zero or less ends a slowdown that is under way.
    if (fps < 1) return false;
    std::lock_guard<std::mutex> lock(mu_);
    slowLeft_ = std::max(0, frames);
    slowFps_ = fps;
    return true;
  }
  void ClearFaults() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& f : faults_) f = 0;
    slowLeft_ = 0;
  }
  // A copy taken under the lock, so the caller can read it while other threads go on logging.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::vector<std::string>(log_.begin(), log_.end());
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
  }
  // Counts the frames put into buffers, with faulty ones included and lost ones left out. It is
  // atomic, so no lock is needed.
  uint64_t Frames() const { return frames_.load(); }

 private:
  // The caller must hold mu_.
  void Log(std::string what) {
    if (log_.size() >= kCallLogLimit) log_.pop_front();
    log_.push_back(std::move(what));
  }
  // Tells whether a fault is armed and uses up one occurrence, so call it only where the fault
  // would really apply. The caller must hold mu_.
  bool TakeFault(Fault f) {
    int& n = faults_[static_cast<int>(f)];
    if (n <= 0) return false;
    --n;
    return true;
  }
  // Puts the node back to unowned and idle but keeps format and interval. Pointers handed out by
  // Map end here.
  void FreeBuffers(NodeState& s) {
    s.streaming = false;
    s.bufs.clear();
    s.queued.clear();
    s.done.clear();
    s.owner = -1;
    s.pendingStill = 0;
  }
  const FormatDesc* FindFormat(size_t node, uint32_t fourcc) const {
    for (const auto& f : descs_[node].formats)
      if (f.fourcc == fourcc) return &f;
    return nullptr;
  }
  int DoXu(uvc_xu_control_query* q);
  int DoSFmt(size_t node, v4l2_format* f);
  int DoSParm(size_t node, v4l2_streamparm* p);
  // What the standard controls and the firmware's switches do to the picture. Under mu_.
  Look LookLocked(const FirmwarePicture& picture) {
    // A control the camera lacks leaves the default of Look in place.
    auto value = [&](uint32_t id, int fallback) {
      const CtrlState* c = FindCtrl(id);
      return c ? static_cast<int>(c->value) : fallback;
    };
    Look l;
    l.brightness = value(V4L2_CID_BRIGHTNESS, l.brightness);
    l.contrast = value(V4L2_CID_CONTRAST, l.contrast);
    l.saturation = value(V4L2_CID_SATURATION, l.saturation);
    l.hue = value(V4L2_CID_HUE, l.hue);
    l.gamma = value(V4L2_CID_GAMMA, l.gamma);
    l.zoom = value(V4L2_CID_ZOOM_ABSOLUTE, l.zoom);
    l.mirror = picture.mirror;
    l.flip = picture.flip;
    l.privacy = picture.privacy;
    return l;
  }
  CtrlState* FindCtrl(uint32_t id) {
    for (auto& c : controls_)
      if (c.id == id) return &c;
    return nullptr;
  }

  std::string personality_;
  int serial_;
  bool family_ = false;
  uint16_t vid_ = 0, pid_ = 0;
  std::string product_;
  std::unique_ptr<IFirmware> firmware_;
  // Not nesting the two locks rules out a deadlock by order. Code that needs both copies the
  // firmware's answer first and takes mu_ afterwards.
  std::mutex fwMu_;  // every call into the firmware model; never held with mu_
  std::vector<XuUnit> units_;
  std::vector<uint8_t> descriptors_;
  std::vector<NodeDesc> descs_;

  std::mutex mu_;  // everything below
  bool plugged_ = true;
  std::vector<NodeState> states_;
  std::vector<CtrlState> controls_;
  // Occurrences left, indexed by the value of Fault; zero means not armed.
  int faults_[7] = {};
  int lostEvery_ = 1;  // a LostFrames fault loses one frame in this many
  int slowLeft_ = 0;   // main-stream frames still to come at most at slowFps_ (SlowDown)
  int slowFps_ = 1;
  std::deque<std::string> log_;
  std::atomic<uint64_t> frames_{0};
  // Set with the last frame before a simulated unplug and acted on by the next WaitFrame, which
  // can call Unplug without holding mu_.
  bool unplugPending_ = false;
};

int VirtualCamera::DoSFmt(size_t node, v4l2_format* f) {
  NodeState& s = states_[node];
  if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
  // Even the owner is refused while buffers exist, since their size was worked out from the
  // current format. VIDIOC_REQBUFS with count 0 frees them.
  if (s.owner >= 0) return -EBUSY;
  // Placed after the type and busy checks, so a call that fails anyway does not use up the fault.
  if (TakeFault(Fault::SetFormat)) return -EINVAL;
  const FormatDesc* fs = FindFormat(node, f->fmt.pix.pixelformat);
  // An unknown FOURCC is replaced, not refused; the caller has to read back what it was given.
  if (!fs) fs = &descs_[node].formats.front();
  // The nearest size, as drivers choose.
  auto best = fs->sizes.front();
  long bestScore = -1;
  for (const auto& sz : fs->sizes) {
    // Sum of the differences in width and height. Asked for 800x600 with 1280x720 and 640x480 on
    // offer, the scores are 600 and 280, so 640x480 wins. On a tie the size listed first stays.
    const long score = std::labs(static_cast<long>(sz.first) - static_cast<long>(f->fmt.pix.width)) +
                       std::labs(static_cast<long>(sz.second) - static_cast<long>(f->fmt.pix.height));
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = sz;
    }
  }
  // Swaps in the first size that is not the one chosen, and the call still succeeds. A format with
  // a single size is left as it is.
  if (TakeFault(Fault::AdjustFormat)) {
    for (const auto& sz : fs->sizes)
      if (sz != best) {
        best = sz;
        break;
      }
  }
  s.fourcc = fs->fourcc;
  s.width = best.first;
  s.height = best.second;
  // A new format resets the rate to the fastest, so VIDIOC_S_PARM has to come after VIDIOC_S_FMT.
  fs->DefaultInterval(s.width, s.height, &s.num, &s.den);
  f->fmt.pix.pixelformat = s.fourcc;
  f->fmt.pix.width = static_cast<uint32_t>(s.width);
  f->fmt.pix.height = static_cast<uint32_t>(s.height);
  f->fmt.pix.field = V4L2_FIELD_NONE;
  // YUYV packs two bytes per pixel; NV12 and NV21 have one luma byte per pixel in a line.
  // Compressed formats have no line length and report 0.
  f->fmt.pix.bytesperline = s.fourcc == kYuyv ? static_cast<uint32_t>(s.width) * 2
                            : RawFrameSize(s.fourcc, 2, 2) ? static_cast<uint32_t>(s.width) : 0;
  f->fmt.pix.sizeimage = static_cast<uint32_t>(BufferSize(s.fourcc, s.width, s.height));
  return 0;
}

int VirtualCamera::DoSParm(size_t node, v4l2_streamparm* p) {
  NodeState& s = states_[node];
  if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
  // Tested on streaming and not on owner: the rate may still change once buffers are allocated, as
  // it does not affect their size.
  if (s.streaming) return -EBUSY;
  const FormatDesc* fs = FindFormat(node, s.fourcc);
  if (!fs) return -EINVAL;
  const int64_t wanted = devio::IntervalFromFraction(p->parm.capture.timeperframe.numerator,
                                                     p->parm.capture.timeperframe.denominator);
  uint32_t num = 1, den = 1;
  int64_t interval = 0;
  if (const IntervalRange* r = fs->RangeFor(s.width, s.height)) {
    // As uvcvideo: min + n * step, nearest, within [min, max]. A zero time asks the fastest.
    const int64_t from = std::clamp(wanted, r->min, r->max);
    // Worked in 100 ns units, with half a step added to round to the nearest. Asking 1/10 s in the
    // 320x240 range gives 333333 + 7 * 100000 = 1033333. At the upper end the rounding reaches
    // 2033333, which the outer min cuts to 2000000.
    interval = std::min(r->min + (from - r->min + r->step / 2) / r->step * r->step, r->max);
    devio::FractionFromInterval(interval, &num, &den);
  } else {
    // The nearest of the discrete intervals.
    int chosen = fs->fps.front();
    int64_t bestDiff = -1;
    for (int fps : fs->fps) {
      // Intervals are compared, not rates. With equal distances the rate listed first, the faster,
      // stays.
      const int64_t diff = std::llabs(devio::IntervalFromFraction(1, static_cast<uint32_t>(fps)) - wanted);
      if (bestDiff < 0 || diff < bestDiff) {
        bestDiff = diff;
        chosen = fps;
      }
    }
    den = static_cast<uint32_t>(chosen);
    interval = devio::IntervalFromFraction(num, den);
  }
  // Commits an interval 100 ns longer than the one chosen, such as 333334/10000000 for 333333, and
  // reports it back, so a caller that expects the exact value sees a difference.
  if (TakeFault(Fault::IntervalSkew)) {
    s.num = static_cast<uint32_t>(interval + 1);
    s.den = 10000000;
  } else {
    s.num = num;
    s.den = den;
  }
  p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  p->parm.capture.timeperframe.numerator = s.num;
  p->parm.capture.timeperframe.denominator = s.den;
  return 0;
}

// Checks a query against the unit's description without calling the firmware. Zero or a negative
// errno is the final answer; 1 means that Ioctl has to pass the query on after releasing mu_.
int VirtualCamera::DoXu(uvc_xu_control_query* q) {
  // The kernel's rules: a known unit and selector, the exact size, a request that GET_INFO allows.
  const XuUnit* unit = nullptr;
  for (const auto& u : units_)
    if (u.unitId == q->unit) unit = &u;
  if (!unit) return -ENOENT;
  const XuControlInfo* ctrl = nullptr;
  for (const auto& c : unit->controls)
    if (c.selector == q->selector) ctrl = &c;
  if (!ctrl) return -ENOENT;
  if (q->size > 0 && !q->data) return -EFAULT;
  switch (q->query) {
    case UVC_GET_LEN:
      // The length is a 16-bit value, low byte first, so the caller must offer exactly two bytes:
      // a control of 60 bytes answers 0x3C 0x00.
      if (q->size != 2) return -ENOBUFS;
      q->data[0] = static_cast<uint8_t>(ctrl->length);
      q->data[1] = static_cast<uint8_t>(ctrl->length >> 8);
      return 0;
    case UVC_GET_INFO:
      if (q->size != 1) return -ENOBUFS;
      q->data[0] = ctrl->info;
      return 0;
    case UVC_GET_CUR:
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_RES:
    case UVC_GET_DEF:
      if (q->size != ctrl->length) return -ENOBUFS;
      if (!(ctrl->info & UVC_CONTROL_CAP_GET)) return -EBADRQC;
      // Minimum, maximum, resolution and default are answered as zeros here; only the current
      // value comes from the firmware.
      if (q->query != UVC_GET_CUR) {
        std::memset(q->data, 0, q->size);
        return 0;
      }
      return 1;  // the firmware answers
    case UVC_SET_CUR:
      if (q->size != ctrl->length) return -ENOBUFS;
      if (!(ctrl->info & UVC_CONTROL_CAP_SET)) return -EBADRQC;
      return 1;
    default:
      return -EINVAL;
  }
}

int VirtualCamera::Ioctl(int handle, size_t node, unsigned long request, void* arg) {
  EncoderRate rate;
  // Read before mu_ is taken, as the two locks are not held together. VIDIOC_STREAMON stores the
  // write count, so WaitFrame can tell rates set during the stream from older ones.
  if (request == VIDIOC_STREAMON && node == 0 && firmware_) {
    std::lock_guard<std::mutex> fw(fwMu_);
    rate = firmware_->MainEncoderRate();
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (request == VIDIOC_S_PARM && arg) {
    // with the time per frame asked for
    const auto* p = static_cast<const v4l2_streamparm*>(arg);
    Log(std::string(IoctlName(request)) + " " + std::to_string(p->parm.capture.timeperframe.numerator) + "/" +
        std::to_string(p->parm.capture.timeperframe.denominator));
  } else if (request != VIDIOC_QBUF && request != VIDIOC_DQBUF) {
    // Queueing and dequeueing happen for every frame and would push the other calls out of the
    // bounded log. Calls on an unplugged camera are logged too, as the check comes after this.
    Log(IoctlName(request));
  }
  if (!plugged_) return -ENODEV;
  if (!arg) return -EFAULT;
  NodeState& s = states_[node];
  const NodeDesc& desc = descs_[node];
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "uvcvideo");
      std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", product_.c_str());
      std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "virtual-%d", serial_);
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* fd = static_cast<v4l2_fmtdesc*>(arg);
      if (fd->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || fd->index >= desc.formats.size()) return -EINVAL;
      // The structure is both input and output, so the index is saved before the structure is
      // cleared.
      const uint32_t index = fd->index;
      *fd = {};
      fd->index = index;
      fd->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      fd->pixelformat = desc.formats[index].fourcc;
      if (!IsRawFourcc(fd->pixelformat)) fd->flags = V4L2_FMT_FLAG_COMPRESSED;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* fs = static_cast<v4l2_frmsizeenum*>(arg);
      const FormatDesc* f = FindFormat(node, fs->pixel_format);
      if (!f || fs->index >= f->sizes.size()) return -EINVAL;
      fs->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      fs->discrete.width = static_cast<uint32_t>(f->sizes[fs->index].first);
      fs->discrete.height = static_cast<uint32_t>(f->sizes[fs->index].second);
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* fi = static_cast<v4l2_frmivalenum*>(arg);
      const FormatDesc* f = FindFormat(node, fi->pixel_format);
      if (!f) return -EINVAL;
      const auto sz = std::make_pair(static_cast<int>(fi->width), static_cast<int>(fi->height));
      // Only a listed size has intervals; a size that VIDIOC_S_FMT would round to its nearest
      // match is refused here.
      if (std::find(f->sizes.begin(), f->sizes.end(), sz) == f->sizes.end()) return -EINVAL;
      if (const IntervalRange* r = f->RangeFor(sz.first, sz.second)) {
        // One stepwise entry, in fractions of a second as uvcvideo gives them.
        if (fi->index != 0) return -EINVAL;
        fi->type = V4L2_FRMIVAL_TYPE_STEPWISE;
        devio::FractionFromInterval(r->min, &fi->stepwise.min.numerator, &fi->stepwise.min.denominator);
        devio::FractionFromInterval(r->max, &fi->stepwise.max.numerator, &fi->stepwise.max.denominator);
        devio::FractionFromInterval(r->step, &fi->stepwise.step.numerator, &fi->stepwise.step.denominator);
        return 0;
      }
      if (fi->index >= f->fps.size()) return -EINVAL;
      fi->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      fi->discrete.numerator = 1;
      fi->discrete.denominator = static_cast<uint32_t>(f->fps[fi->index]);
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      f->fmt.pix = {};
      f->fmt.pix.pixelformat = s.fourcc;
      f->fmt.pix.width = static_cast<uint32_t>(s.width);
      f->fmt.pix.height = static_cast<uint32_t>(s.height);
      f->fmt.pix.field = V4L2_FIELD_NONE;
      f->fmt.pix.sizeimage = static_cast<uint32_t>(BufferSize(s.fourcc, s.width, s.height));
      return 0;
    }
    case VIDIOC_S_FMT:
      return DoSFmt(node, static_cast<v4l2_format*>(arg));
    case VIDIOC_G_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      p->parm.capture = {};
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe.numerator = s.num;
      p->parm.capture.timeperframe.denominator = s.den;
      return 0;
    }
    case VIDIOC_S_PARM:
      return DoSParm(node, static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_REQBUFS: {
      auto* rb = static_cast<v4l2_requestbuffers*>(arg);
      if (rb->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || rb->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      // The first handle to allocate becomes the owner. Others get -EBUSY until it frees its
      // buffers or is closed.
      if (s.owner >= 0 && s.owner != handle) return -EBUSY;
      if (s.streaming) return -EBUSY;
      // Runs for every count, so a new request drops the old set and its mappings first. Count 0
      // stops after this, which leaves the node open to VIDIOC_S_FMT again.
      FreeBuffers(s);
      if (rb->count == 0) return 0;
      rb->count = std::min<uint32_t>(rb->count, kMaxBuffers);
      // Rounded up to whole 4096-byte pages, so that the offsets of later buffers are page aligned
      // as well: 4147200 becomes 4149248.
      const size_t size = (BufferSize(s.fourcc, s.width, s.height) + 4095) & ~size_t{4095};
      s.bufs.resize(rb->count);
      for (auto& b : s.bufs) b.mem.assign(size, 0);
      s.owner = handle;
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (s.owner != handle || b->index >= s.bufs.size()) return -EINVAL;
      const VBuf& vb = s.bufs[b->index];
      b->length = static_cast<uint32_t>(vb.mem.size());
      // An index in disguise: Map divides by the same buffer size to find the buffer again.
      b->m.offset = static_cast<uint32_t>(b->index * vb.mem.size());
      b->flags = (vb.queued ? V4L2_BUF_FLAG_QUEUED : 0) | (vb.done ? V4L2_BUF_FLAG_DONE : 0);
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (s.owner != handle || b->index >= s.bufs.size() || b->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      VBuf& vb = s.bufs[b->index];
      // A buffer already queued or still waiting to be dequeued cannot be queued again, or its
      // index would stand in the lists twice.
      if (vb.queued || vb.done) return -EINVAL;
      vb.queued = true;
      s.queued.push_back(static_cast<int>(b->index));
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (s.owner != handle || !s.streaming) return -EINVAL;
      // Does not block; WaitFrame does the waiting, and a return of 1 from it means there is
      // something to dequeue.
      if (s.done.empty()) return -EAGAIN;
      const int index = s.done.front();
      s.done.pop_front();
      VBuf& vb = s.bufs[static_cast<size_t>(index)];
      vb.done = false;
      b->index = static_cast<uint32_t>(index);
      b->bytesused = vb.bytesused;
      b->flags = vb.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      b->field = V4L2_FIELD_NONE;
      b->timestamp = vb.timestamp;
      b->sequence = vb.sequence;
      b->length = static_cast<uint32_t>(vb.mem.size());
      return 0;
    }
    case VIDIOC_STREAMON: {
      if (s.owner != handle || s.bufs.empty()) return -EINVAL;
      // Starting a running stream succeeds without resetting its schedule or sequence.
      if (s.streaming) return 0;
      s.streaming = true;
      s.sequence = 0;
      s.pendingStill = 0;
      s.rateWritesAtStart = rate.writes;
      // Extra streams begin inactive; WaitFrame starts them when the firmware asks for them.
      for (auto& src : s.sources) src = Source{};
      Source& main = s.sources[0];
      main.active = !desc.still;
      main.fourcc = s.fourcc;
      main.width = s.width;
      main.height = s.height;
      // From units of 100 ns to nanoseconds: 333333 becomes 33333300.
      main.intervalNs = devio::IntervalFromFraction(s.num, s.den) * 100;
      // The first frame is due at once, with no interval to wait out.
      main.due = Clock::now();
      return 0;
    }
    case VIDIOC_STREAMOFF: {
      if (s.owner != handle) return -EINVAL;
      s.streaming = false;
      s.queued.clear();
      s.done.clear();
      // Buffers and ownership stay, but all buffers return to the consumer, which has to queue
      // them again before the next start.
      for (auto& b : s.bufs) b.queued = b.done = false;
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      const CtrlState* c = FindCtrl(q->id);
      if (!c) return -EINVAL;
      *q = {};
      q->id = c->id;
      q->type = c->type;
      std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", c->name);
      q->minimum = c->min;
      q->maximum = c->max;
      q->step = c->step;
      q->default_value = c->def;
      return 0;
    }
    case VIDIOC_G_CTRL: {
      auto* v = static_cast<v4l2_control*>(arg);
      const CtrlState* c = FindCtrl(v->id);
      if (!c) return -EINVAL;
      v->value = c->value;
      return 0;
    }
    case VIDIOC_S_CTRL: {
      auto* v = static_cast<v4l2_control*>(arg);
      CtrlState* c = FindCtrl(v->id);
      if (!c) return -EINVAL;
      if (c->type == V4L2_CTRL_TYPE_MENU) {
        // A menu value outside the range or in a hole is refused, unlike an integer, which is
        // moved to the nearest limit.
        if (v->value < c->min || v->value > c->max || !MenuEntryValid(c->id, v->value)) return -EINVAL;
        c->value = v->value;
        return 0;
      }
      int32_t value = std::clamp(v->value, c->min, c->max);
      // Rounds down to a step counted from the minimum. Pan 5000 with minimum -36000 and step 3600
      // gives 11 whole steps, which is 3600. The clamp before it keeps the difference from being
      // negative.
      if (c->step > 1) value = c->min + (value - c->min) / c->step * c->step;
      c->value = value;
      // The caller learns the value really set, which can differ from the one asked for.
      v->value = value;
      return 0;
    }
    case UVCIOC_CTRL_QUERY: {
      auto* q = static_cast<uvc_xu_control_query*>(arg);
      // Fires before the query is looked at, so even one for an unknown unit uses up the fault.
      if (TakeFault(Fault::XuQuery)) return -EIO;
      const int r = DoXu(q);
      if (r <= 0) return r;
      // The checks are done and the firmware comes next, so mu_ has to go before fwMu_ is taken.
      lock.unlock();
      int rc = -ENOENT;
      EncoderRate before, after;
      {
        std::lock_guard<std::mutex> fw(fwMu_);
        if (!firmware_) return -ENOENT;
        for (const auto& u : units_) {
          if (u.unitId != q->unit) continue;
          if (q->query == UVC_GET_CUR) return firmware_->GetCur(u.guid, q->selector, q->data, q->size);
          // Comparing the write count before and after shows whether this command set the main
          // encoder's rate, even when the same rate was written again.
          before = firmware_->MainEncoderRate();
          rc = firmware_->SetCur(u.guid, q->selector, q->data, q->size);
          after = firmware_->MainEncoderRate();
          break;
        }
      }
      // What the main encoder is told shows in the trace of a run driven from outside.
      if (after.writes != before.writes) sys::DebugTracePrintf("virtual camera: main encoder told %d fps\n", after.fps);
      return rc;
    }
    default:
      return -ENOTTY;
  }
}

// Builds the block that follows an encoded frame and tells the receiver which stream it belongs
// to. The highest byte written is 27, so kTrailerSize must be at least 28; bytes not set below
// stay zero.
void WriteTrailerBytes(uint8_t* out, int streamIndex, int width, int height, int frameFlag, int32_t infoValue) {
  std::memset(out, 0, kTrailerSize);
  out[0] = 0x55;
  out[1] = 0x66;
  out[2] = 0xAA;
  out[3] = 0xBB;
  out[4] = static_cast<uint8_t>(streamIndex);
  auto put32 = [&](int at, uint32_t v) {
    // Low byte first, whatever the machine's byte order: width 1920, which is 0x780, becomes 80 07
    // 00 00.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(8, static_cast<uint32_t>(width));
  put32(12, static_cast<uint32_t>(height));
  out[20] = static_cast<uint8_t>(frameFlag);
  put32(24, static_cast<uint32_t>(infoValue));
}

// Makes at most one frame per call: it reads the firmware, picks the source due first, waits
// outside the locks and then fills a queued buffer. Returns 1 when a frame can be dequeued, 0 when
// the time ran out, wakeFd fired or the frame was lost, and a negative errno otherwise.
int VirtualCamera::WaitFrame(int handle, size_t node, int wakeFd, int timeoutMs) {
  // What the firmware says now: the trailer switch and the extra streams.
  bool trailer = false;
  ExtraStream extras[3];
  FirmwarePicture picture;
  EncoderRate rate;
  if (firmware_) {
    std::lock_guard<std::mutex> fw(fwMu_);
    picture = firmware_->Picture();
    // Extra streams, trailer and encoder rate belong to the first node alone; elsewhere the
    // defaults leave them off.
    if (node == 0) {
      trailer = firmware_->TrailerEnabled();
      extras[1] = firmware_->Extra(1);
      extras[2] = firmware_->Extra(2);
      rate = firmware_->MainEncoderRate();
    }
  }
  bool unplugNow = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Read and cleared under the lock, so only one waiting thread carries out the unplug.
    unplugNow = plugged_ && unplugPending_;
    unplugPending_ = false;
  }
  if (unplugNow) {
    // Called with no lock held, because Unplug takes mu_ through SetUnplugged and then runs
    // observers that may call back into the camera.
    Unplug(DisplayName());
    return -ENODEV;
  }
  int chosen = -1;
  Look look;
  Clock::time_point due;
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugged_) return -ENODEV;
    NodeState& s = states_[node];
    if (s.owner != handle || !s.streaming) return -EINVAL;
    // A finished frame still waits to be dequeued, so no further one is made until the consumer
    // has taken it.
    if (!s.done.empty()) return 1;
    const auto now = Clock::now();
    if (s.sources[0].active) {
      // The encoder's rate set since the stream started paces an encoded main stream, at
      // most as fast as the committed rate.
      const int64_t committedNs = devio::IntervalFromFraction(s.num, s.den) * 100;
      // With 30 fps committed, a firmware rate of 15 gives 66666666 ns, longer than 33333300, and
      // is used; a rate of 60 would be shorter and is ignored. A rate written before the start
      // does not count.
      const bool live = IsEncoded(s.fourcc) && rate.writes != s.rateWritesAtStart && rate.fps >= 1 &&
                        1000000000LL / rate.fps > committedNs;
      s.sources[0].intervalNs = live ? 1000000000LL / rate.fps : committedNs;
    }
    const bool extrasOn = trailer && IsEncoded(s.fourcc);
    for (int i = 1; i <= 2; ++i) {
      const ExtraStream& e = extras[i];
      Source& src = s.sources[i];
      // An extra stream runs only while the main stream is encoded and the trailer is on, as the
      // trailer is what tells the streams apart. The OR of the sides is odd when either is, so
      // 1280x721 is turned down.
      const bool valid = extrasOn && e.enabled && (e.mediaType == 3 || e.mediaType == 4) && e.fps > 0 &&
                         e.fps <= 120 && e.width >= 16 && e.height >= 16 && e.width <= kMaxExtraSide &&
                         e.height <= kMaxExtraSide && !((e.width | e.height) & 1);
      const uint32_t f = e.mediaType == 4 ? kHevc : kH264;
      if (!valid) {
        src.active = false;
        continue;
      }
      // A change of codec or size restarts the source with index 0 and a frame due at once. A
      // change of rate alone keeps its index and the time already set for its next frame.
      if (!src.active || src.fourcc != f || src.width != e.width || src.height != e.height) {
        src = Source{};
        src.active = true;
        src.fourcc = f;
        src.width = e.width;
        src.height = e.height;
        src.due = now;
      }
      src.intervalNs = 1000000000LL / e.fps;
    }
    // A still node ignores the schedule: each trigger makes one picture due immediately.
    if (descs_[node].still) {
      if (s.pendingStill > 0) {
        chosen = 0;
        due = now;
      }
    } else {
      for (int i = 0; i < 3; ++i) {
        if (!s.sources[i].active) continue;
        // The earliest due time wins. The strict comparison favours the lower index on a tie, so
        // the main stream goes first.
        if (chosen < 0 || s.sources[i].due < due) {
          chosen = i;
          due = s.sources[i].due;
        }
      }
    }
    // Cameras outside the family keep the default look, so their controls change values but not
    // the picture.
    if (family_) look = LookLocked(picture);
    if (chosen >= 0) {
      const Source& src = s.sources[chosen];
      fourcc = chosen == 0 ? s.fourcc : src.fourcc;
      width = chosen == 0 ? s.width : src.width;
      height = chosen == 0 ? s.height : src.height;
    }
  }
  // Encoding happens at most once per format and size, outside the camera's lock, and
  // gives way to the wake-up fd: a stop does not wait for a whole loop to be encoded (the
  // poll below then returns at once).
  std::shared_ptr<const FrameLoop> loop;
  if (chosen >= 0) {
    loop = GetFrameLoop(fourcc, width, height, look, [wakeFd] {
      pollfd p = {wakeFd, POLLIN, 0};
      return wakeFd >= 0 && poll(&p, 1, 0) > 0;
    });
  }

  auto now = Clock::now();
  int waitMs = timeoutMs;
  if (chosen >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    // Never beyond the caller's timeout: if the frame is due later, this call returns 0 and a
    // later one makes the frame.
    waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, timeoutMs));
    // The conversion to milliseconds drops fractions, so 0.4 ms left would become no wait at all,
    // and a caller that loops would spin until the frame is due.
    if (due > now && waitMs == 0) waitMs = 1;
  }
  if (wakeFd >= 0) {
    pollfd p = {wakeFd, POLLIN, 0};
    // Also done with a wait of 0, so a pending wake-up goes before a frame that is already due.
    // The frame is not lost, since its schedule has not moved yet.
    const int r = poll(&p, 1, waitMs);
    if (r > 0) return 0;
  } else if (waitMs > 0) {
    // Without a wake-up fd the sleep runs its full length. 1500 ms splits into 1 s and 500000000
    // ns.
    struct timespec ts = {waitMs / 1000, (waitMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
  }
  if (chosen < 0 || Clock::now() < due) return 0;

  int result = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugged_) return -ENODEV;
    NodeState& s = states_[node];
    // Checked again because mu_ was free during encoding and waiting, when another thread may have
    // stopped the stream, closed the handle or unplugged the camera.
    if (s.owner != handle || !s.streaming) return -EINVAL;
    Source& src = s.sources[chosen];
    now = Clock::now();
    // Schedule the next frame. The first frame and a frame of a source that fell behind
    // start the schedule afresh: the next one is due an interval after them, as a sensor's.
    if (!descs_[node].still) {
      // A camera that slows by itself makes every stream's frames at most at that rate.
      const auto interval = std::chrono::nanoseconds(
          slowLeft_ > 0 ? std::max<int64_t>(src.intervalNs, 1000000000LL / slowFps_) : src.intervalNs);
      // Adds to the due time and not to now, so small delays do not add up: a 33 ms frame due at
      // 100 and made at 105 is followed by one at 133.
      src.due += interval;
      // Made at 170 instead, the next frame would be due at 133 and the one after at 166, both
      // past, so the schedule restarts at 203. This avoids a burst of late frames.
      if (src.index == 0 || src.due + interval < now) src.due = now + interval;
    } else {
      --s.pendingStill;
    }
    // Advances for lost frames too, so the counter in the next delivered picture shows the gap.
    const uint64_t index = src.index++;
    // Only main-stream frames use up the slowdown, though it holds back extra streams as well.
    if (chosen == 0 && !descs_[node].still && slowLeft_ > 0) --slowLeft_;
    // A frame made while no buffer waits (or one a lost-frames fault takes) is counted, as a
    // driver counts it, and never handed out.
    int& lostLeft = faults_[static_cast<int>(Fault::LostFrames)];
    // The count covers all frames of the period, not just the lost ones: with 6 left and one in 3,
    // frames are lost at 6 and 3, and the other four pass.
    const bool lost = !descs_[node].still && lostLeft > 0 && lostLeft-- % lostEvery_ == 0;
    if (lost || s.queued.empty()) {
      // A lost frame still takes a sequence number, so the consumer can see it as a jump between
      // dequeued buffers.
      ++s.sequence;
    } else {
      const int bi = s.queued.front();
      s.queued.pop_front();
      VBuf& vb = s.bufs[static_cast<size_t>(bi)];
      vb.queued = false;
      vb.flags = 0;
      vb.bytesused = 0;
      const bool raw = IsRawFourcc(fourcc);
      // No picture could be had for this format, so the buffer is delivered empty and marked as an
      // error, and the stream goes on.
      if (!loop || loop->frames.empty()) {
        vb.flags = V4L2_BUF_FLAG_ERROR;
      } else {
        // The loop repeats without end: with 15 encoded frames, index 30 shows frame 0 again,
        // which is the key frame.
        const size_t li = static_cast<size_t>(index % loop->frames.size());
        const auto& frame = loop->frames[li];
        const bool withTrailer = trailer && IsEncoded(fourcc);
        const size_t total = frame.size() + (withTrailer ? kTrailerSize : 0);
        // An extra stream can be larger than the main one whose format set the buffer size, so the
        // fit is checked with the trailer included before anything is copied.
        if (total > vb.mem.size()) {
          vb.flags = V4L2_BUF_FLAG_ERROR;
        } else {
          std::memcpy(vb.mem.data(), frame.data(), frame.size());
          // Stamped on the copy in the buffer, since the loop is shared between cameras and must
          // stay unchanged.
          if (raw) StampCounter(fourcc, width, height, vb.mem.data(), static_cast<uint32_t>(index));
          if (withTrailer)
            WriteTrailerBytes(vb.mem.data() + frame.size(), chosen, width, height, loop->key[li] ? 1 : 0,
                              static_cast<int32_t>(index));
          vb.bytesused = static_cast<uint32_t>(total);
          if (loop->key[li]) vb.flags |= V4L2_BUF_FLAG_KEYFRAME;
        }
      }
      if (faults_[static_cast<int>(Fault::BadFrames)] > 0) {
        // Alternately a buffer flagged in error and one with no data.
        if (faults_[static_cast<int>(Fault::BadFrames)]-- % 2) vb.flags |= V4L2_BUF_FLAG_ERROR;
        else vb.bytesused = 0;
      }
      // Stamped with the instant the frame was made, which the next one is scheduled from
      // (the monotonic clock), not with the later moment the copy ends.
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
      vb.timestamp.tv_sec = static_cast<time_t>(us / 1000000);
      vb.timestamp.tv_usec = static_cast<suseconds_t>(us % 1000000);
      vb.sequence = s.sequence++;
      vb.done = true;
      s.done.push_back(bi);
      frames_.fetch_add(1);
      result = 1;
      // Counts delivered frames down: armed with 3, the third one is still handed out and sets the
      // pending unplug.
      if (faults_[static_cast<int>(Fault::UnplugMidStream)] > 0 &&
          --faults_[static_cast<int>(Fault::UnplugMidStream)] == 0)
        unplugPending_ = true;  // the frame is handed out; the next wait finds the camera gone
    }
  }
  return result;
}

// ---- registry of plugged cameras ------------------------------------------------------

struct Registry {
  // Guards cameras and nextSerial. It is released before observers run, so that they can list or
  // find cameras.
  std::mutex mu;
  std::vector<std::shared_ptr<VirtualCamera>> cameras;
  int nextSerial = 1;
  // Recursive, so an observer may plug, unplug or change the observers from inside its own call.
  std::recursive_mutex observerMu;  // held while observers are called
  std::map<int, PlugObserver> observers;
  int nextObserver = 1;
};

Registry& Reg() {
  static Registry* r = new Registry;  // never destroyed: devices may outlive static destruction
  return *r;
}

void Notify(bool plugged, const std::string& name) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> lock(r.observerMu);
  // Iterates over a copy, because a callback may change the map. The lookup before each call skips
  // an observer that an earlier one has just removed.
  const auto observers = r.observers;
  for (const auto& [id, fn] : observers) {
    if (r.observers.count(id)) fn(plugged, name);
  }
}

// The caller holds the registry's mu, and the camera's constructor runs the firmware factory under
// it. A factory must therefore not call functions that take this lock, such as PluggedCameras.
std::string PlugLocked(Registry& r, const std::string& personality, FirmwareFactory factory = {}) {
  for (const auto& p : kPersonalities) {
    if (personality != p.name) continue;
    auto cam = std::make_shared<VirtualCamera>(p, r.nextSerial++, std::move(factory));
    r.cameras.push_back(cam);
    return cam->DisplayName();
  }
  // An unknown personality gives an empty name and plugs nothing.
  return {};
}

void EnsureEnvironment() {
  static std::once_flag once;
  // Runs once, before the first use of the registry. It calls PlugLocked directly because Plug
  // would enter this same call_once again; observers are not told of these cameras.
  std::call_once(once, [] {
    const char* env = std::getenv("OSKORA_VIRTUAL_CAMERAS");
    if (!env) return;
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    std::string list = env;
    size_t pos = 0;
    // Splits at commas and trims blanks, skipping empty entries. For "uvc, hi3519" the position
    // goes 0, 4, 12; the last lies past the length of 11 and ends the loop.
    while (pos <= list.size()) {
      size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      std::string name = list.substr(pos, comma - pos);
      const size_t b = name.find_first_not_of(" \t");
      const size_t e = name.find_last_not_of(" \t");
      if (b != std::string::npos) PlugLocked(r, name.substr(b, e - b + 1));
      pos = comma + 1;
    }
  });
}

std::shared_ptr<VirtualCamera> FindByName(const std::string& displayName) {
  EnsureEnvironment();
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const auto& c : r.cameras)
    if (c->DisplayName() == displayName) return c;
  return nullptr;
}

// ---- the seam -------------------------------------------------------------------------

class VirtualIo final : public devio::IDeviceIo {
 public:
  const char* Scheme() const override { return "vcam"; }

  bool ListNodes(std::vector<NodeInfo>* out) override {
    EnsureEnvironment();
    out->clear();
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    for (const auto& c : r.cameras) c->Nodes(out);
    return true;
  }

  int Open(const std::string& devNode) override {
    int serial = 0, node = 0;
    char tail = 0;
    // The extra character catches trailing text: "vcam:3:0" converts two fields, while "vcam:3:0x"
    // converts three and is refused.
    if (std::sscanf(devNode.c_str(), "vcam:%d:%d%c", &serial, &node, &tail) != 2) return -ENOENT;
    EnsureEnvironment();
    std::shared_ptr<VirtualCamera> cam;
    {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.mu);
      for (const auto& c : r.cameras)
        if (c->Serial() == serial) cam = c;
    }
    if (!cam) return -ENODEV;
    if (node < 0 || static_cast<size_t>(node) >= cam->NodeCount()) return -ENOENT;
    std::lock_guard<std::mutex> lock(mu_);
    // Handle numbers only grow. A camera compares them to find the owner of its buffers, so a
    // number used twice could pass for an earlier handle.
    const int h = nextHandle_++;
    handles_[h] = {cam, static_cast<size_t>(node)};
    return h;
  }

  void Close(int handle) override {
    Entry e;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = handles_.find(handle);
      if (it == handles_.end()) return;
      e = it->second;
      handles_.erase(it);
    }
    // Runs after the table lock is dropped. The copied entry keeps the camera alive even when this
    // was the last handle to an unplugged one.
    e.camera->Release(handle, e.node);
  }

  int Ioctl(int handle, unsigned long request, void* arg) override {
    Entry e;
    if (!Find(handle, &e)) return -EBADF;
    return e.camera->Ioctl(handle, e.node, request, arg);
  }
  void* Map(int handle, size_t length, int64_t offset) override {
    Entry e;
    if (!Find(handle, &e)) return nullptr;
    return e.camera->Map(handle, e.node, length, offset);
  }
  void Unmap(void*, size_t) override {}  // the buffers live until REQBUFS 0 or close
  int WaitFrame(int handle, int wakeFd, int timeoutMs) override {
    Entry e;
    if (!Find(handle, &e)) return -EBADF;
    return e.camera->WaitFrame(handle, e.node, wakeFd, timeoutMs);
  }
  int TriggerStill(int handle) override {
    Entry e;
    if (!Find(handle, &e)) return -EBADF;
    return e.camera->TriggerStill(handle, e.node);
  }

 private:
  // The shared pointer keeps an unplugged camera usable for its open handles, whose calls then
  // fail instead of touching freed memory.
  struct Entry {
    std::shared_ptr<VirtualCamera> camera;
    size_t node = 0;
  };
  // Copies the entry, so the table stays unlocked while the camera works. A long WaitFrame on one
  // handle does not hold up calls on others.
  bool Find(int handle, Entry* e) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    *e = it->second;
    return true;
  }
  std::mutex mu_;  // the handle table
  std::map<int, Entry> handles_;
  int nextHandle_ = 1;
};

}  // namespace

// A later registration for the same personality replaces the earlier one. Cameras already plugged
// keep the model they were made with.
void RegisterFirmware(const std::string& personality, FirmwareFactory factory) {
  auto& r = Firmwares();
  std::lock_guard<std::mutex> lock(r.mu);
  r.factories[personality] = std::move(factory);
}

bool HasFirmware(const std::string& personality) { return static_cast<bool>(FindFactory(personality)); }

std::string Plug(const std::string& personality) { return PlugWithFirmware(personality, {}); }

namespace {

// "bad-frames <n> <count>": the n-th plugged camera's next count frames come flagged in error
// or empty, as a camera that hangs for a while. "lost-frames <n> <count> [<every>]": they (one in
// every of them) are made and never handed out, as by a driver that had no buffer for them.
template <Fault kFault>
void ArmFrameFault(const std::string& args) {
  char* end = nullptr;
  // Each number starts where the one before it ended. "0 6 3" reads camera 0, 6 frames and one in
  // 3; the third number is read for lost frames only and is 1 when left out.
  const long n = std::strtol(args.c_str(), &end, 10);
  char* countEnd = nullptr;
  const long count = std::strtol(end, &countEnd, 10);
  char* everyEnd = countEnd;
  const long every = kFault == Fault::LostFrames && *countEnd ? std::strtol(countEnd, &everyEnd, 10) : 1;
  const std::vector<std::string> plugged = PluggedCameras();
  // A missing count leaves both end pointers equal, and any text left over leaves a character at
  // everyEnd; both refuse the command.
  if (args.empty() || end == countEnd || *everyEnd || n < 0 || n >= static_cast<long>(plugged.size()) ||
      count < 1 || count > 100000 || every < 1 || every > 100000) {
    sys::DebugTracePrintf("virtual control: no %s for \"%.32s\"\n",
                          kFault == Fault::BadFrames ? "bad frames" : "lost frames", args.c_str());
    return;
  }
  InjectFault(plugged[static_cast<size_t>(n)], kFault, static_cast<int>(count), static_cast<int>(every));
}

// "slow-frames <n> <count> <fps>": the n-th plugged camera's next count main-stream frames come
// at most at fps, as from a camera that lengthens its exposures in low light; then its own rate.
void ArmSlowDown(const std::string& args) {
  long v[3] = {};
  const char* p = args.c_str();
  char* end = nullptr;
  bool ok = true;
  for (long& x : v) {
    x = std::strtol(p, &end, 10);
    // strtol does not move when it finds no number, so a missing field is told apart from a real
    // 0.
    ok = ok && end != p;
    p = end;
  }
  const std::vector<std::string> plugged = PluggedCameras();
  if (!ok || *p || v[0] < 0 || v[0] >= static_cast<long>(plugged.size()) || v[1] < 1 || v[1] > 100000 || v[2] < 1 ||
      v[2] > 120 || !SlowDown(plugged[static_cast<size_t>(v[0])], static_cast<int>(v[1]), static_cast<int>(v[2])))
    sys::DebugTracePrintf("virtual control: no slow frames for \"%.32s\"\n", args.c_str());
}

// "plug <personality>", "unplug <n>" (the n-th plugged virtual camera, from 0), "bad-frames <n>
// <count>", "lost-frames <n> <count> [<every>]" and "slow-frames <n> <count> <fps>" from the
// outside control (OSKORA_VIRTUAL_CONTROL).
const bool g_outsideCommands = [] {
  // Registered while static objects are initialised, so the commands exist without a call from
  // elsewhere. The bool is there only to run this code.
  sys::RegisterVirtualCommand("plug", [](const std::string& personality) {
    if (Plug(personality).empty()) sys::DebugTracePrintf("virtual control: no personality \"%.32s\"\n", personality.c_str());
  });
  sys::RegisterVirtualCommand("unplug", [](const std::string& args) {
    char* end = nullptr;
    const long n = std::strtol(args.c_str(), &end, 10);
    const std::vector<std::string> plugged = PluggedCameras();
    if (args.empty() || *end || n < 0 || n >= static_cast<long>(plugged.size())) {
      sys::DebugTracePrintf("virtual control: no camera \"%.32s\" to unplug\n", args.c_str());
      return;
    }
    Unplug(plugged[static_cast<size_t>(n)]);
  });
  sys::RegisterVirtualCommand("bad-frames", ArmFrameFault<Fault::BadFrames>);
  sys::RegisterVirtualCommand("lost-frames", ArmFrameFault<Fault::LostFrames>);
  sys::RegisterVirtualCommand("slow-frames", ArmSlowDown);
  return true;
}();

}  // namespace

std::string PlugWithFirmware(const std::string& personality, FirmwareFactory factory) {
  EnsureEnvironment();
  std::string name;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    name = PlugLocked(r, personality, std::move(factory));
  }
  // Notified after the lock is released and only on success. The camera is already listed when an
  // observer hears of it.
  if (!name.empty()) Notify(true, name);
  return name;
}

bool Unplug(const std::string& displayName) {
  EnsureEnvironment();
  std::shared_ptr<VirtualCamera> cam;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    for (auto it = r.cameras.begin(); it != r.cameras.end(); ++it) {
      if ((*it)->DisplayName() == displayName) {
        cam = *it;
        // Only the thread that takes the camera out of the list goes on, so two unplugs at once
        // give one notification and one false.
        r.cameras.erase(it);
        break;
      }
    }
  }
  if (!cam) return false;
  // Comes before the notification, so that when observers hear of it the camera is out of the list
  // and its handles already fail.
  cam->SetUnplugged();
  Notify(false, displayName);
  return true;
}

void UnplugAll() {
  // Works on a copy of the names, as each call changes the list. A camera plugged meanwhile by an
  // observer stays.
  for (const auto& name : PluggedCameras()) Unplug(name);
}

// In plugging order, which is what the n in the outside commands counts from 0. Unplugging one
// moves the later ones down.
std::vector<std::string> PluggedCameras() {
  EnsureEnvironment();
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<std::string> out;
  for (const auto& c : r.cameras) out.push_back(c->DisplayName());
  return out;
}

// The camera plugged first wins when several share the personality; an empty string means that
// none is plugged.
std::string FindCamera(const std::string& personality) {
  EnsureEnvironment();
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const auto& c : r.cameras)
    if (c->Personality() == personality) return c->DisplayName();
  return {};
}

// The camera still owns the model, so the pointer is good only as long as that camera lives. It is
// nullptr for an unknown name or a camera without firmware.
IFirmware* FirmwareOf(const std::string& displayName) {
  auto cam = FindByName(displayName);
  return cam ? cam->Firmware() : nullptr;
}

bool InjectFault(const std::string& displayName, Fault fault, int count, int every) {
  auto cam = FindByName(displayName);
  return cam && cam->InjectFault(fault, count, every);
}

bool SlowDown(const std::string& displayName, int frames, int fps) {
  auto cam = FindByName(displayName);
  return cam && cam->SlowDown(frames, fps);
}

void ClearFaults(const std::string& displayName) {
  if (auto cam = FindByName(displayName)) cam->ClearFaults();
}

std::vector<std::string> CallLog(const std::string& displayName) {
  auto cam = FindByName(displayName);
  return cam ? cam->Log() : std::vector<std::string>{};
}

void ClearCallLog(const std::string& displayName) {
  if (auto cam = FindByName(displayName)) cam->ClearLog();
}

uint64_t FramesProduced(const std::string& displayName) {
  auto cam = FindByName(displayName);
  return cam ? cam->Frames() : 0;
}

int AddPlugObserver(PlugObserver observer) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> lock(r.observerMu);
  const int id = r.nextObserver++;
  r.observers[id] = std::move(observer);
  return id;
}

// Waits for a notification running on another thread, so once this returns there the callback is
// no longer called. Called from within an observer, it takes effect at once.
void RemovePlugObserver(int id) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> lock(r.observerMu);
  r.observers.erase(id);
}

void WriteTrailer(uint8_t out[kTrailerSize], int streamIndex, int width, int height, int frameFlag,
                  int32_t infoValue) {
  WriteTrailerBytes(out, streamIndex, width, height, frameFlag, infoValue);
}

bool ReadFrameCounter(uint32_t v4l2Fourcc, int width, int height, const uint8_t* frame, size_t length,
                      uint32_t* counter) {
  return frame && counter && ReadCounter(v4l2Fourcc, width, height, frame, length, counter);
}

}  // namespace oskora::platform::video::virt

namespace oskora::platform::video::devio {
std::shared_ptr<IDeviceIo> VirtualDeviceIo() {
  // Kept on the heap and never destroyed, so devices that close late in the program's exit still
  // find it. Every caller shares this one handle table.
  static const auto* io = new std::shared_ptr<IDeviceIo>(std::make_shared<virt::VirtualIo>());
  return *io;
}
}  // namespace oskora::platform::video::devio
