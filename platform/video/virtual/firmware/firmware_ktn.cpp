// Device side of the KTN (2.0.0.6) extension unit: one selector per feature, each with
// its own length, no tunnel. Registers the "rv1126-ktn" personality.
#include "oskora/platform/firmware_ktn.h"

#include <cerrno>
#include <cstring>

#include "firmware_common.h"

namespace oskora::platform::video::virt {
namespace {

using namespace firmware_common;

constexpr const char* kUnitGuid = "{9A1E7291-6843-4683-6D92-39BC7906EE49}";
constexpr uint8_t kUnitId = 4;

// SetCur treats the run from kSelCodec to kSelGop as the per-stream selectors, so a selector that
// is not per stream must not be numbered inside it.
enum : uint8_t {
  kSelIdentification = 0x0A,
  kSelFwVersion = 0x0B,
  kSelCodec = 0x0C,
  kSelProfile = 0x0D,
  kSelResolution = 0x0E,
  kSelStreamOn = 0x0F,
  kSelBps = 0x10,
  kSelFps = 0x11,
  kSelGop = 0x12,
  kSelDataBlock = 0x14,
  kSelAddInfo = 0x15,
  kSelFaceTracking = 0x16,
  kSelSoundTracking = 0x17,
  kSelOrientation = 0x18,
  kSelAutoFocus = 0x1A,
};

struct ControlDef {
  uint8_t selector;
  uint16_t length;
  // Enforced by GetCur and SetCur, which refuse a transfer in a direction whose bit is missing.
  uint8_t info;  // 0x01 GET, 0x02 SET
};
// Units() announces these rows and the transfers are checked against them. GetCur and SetCur copy
// fixed sizes such as 32 and 22, which have to match the lengths given here.
constexpr ControlDef kControls[] = {
    {kSelIdentification, 32, 0x01}, {kSelFwVersion, 22, 0x01}, {kSelCodec, 2, 0x02},
    {kSelProfile, 3, 0x03},         {kSelResolution, 5, 0x02}, {kSelStreamOn, 2, 0x02},
    {kSelBps, 8, 0x02},             {kSelFps, 2, 0x02},        {kSelGop, 3, 0x02},
    {kSelDataBlock, 32, 0x03},      {kSelAddInfo, 1, 0x03},    {kSelFaceTracking, 1, 0x03},
    {kSelSoundTracking, 1, 0x03},   {kSelOrientation, 1, 0x03}, {kSelAutoFocus, 1, 0x03},
};

// The pointer leads into the constant table, so it stays valid and needs no lock; null means the
// unit has no such selector.
const ControlDef* ControlOf(uint8_t selector) {
  for (const ControlDef& c : kControls) {
    if (c.selector == selector) return &c;
  }
  return nullptr;
}

// Tracking is written 3 (on) or 2 (off) and read back nonzero when on.
int SetTracking(bool* state, uint8_t v) {
  // Any other value, 0 and 1 included, is refused and leaves the state alone. A value that was
  // read back therefore cannot be written again as it is.
  if (v != 2 && v != 3) return -EPIPE;
  *state = v == 3;
  return 0;
}

constexpr size_t kLogCap = 1 << 16;

// Each call of the lambda returns a new model, so instances share neither configuration nor state.
const FirmwareRegistrar kKtn("rv1126-ktn", [] {
  return std::unique_ptr<IFirmware>(new FirmwareKtn(FirmwareKtn::DefaultConfig()));
});

}  // namespace

FirmwareKtnConfig FirmwareKtn::DefaultConfig() {
  FirmwareKtnConfig c;
  // A camera of the main type-4 list: not in group A or B, so every class of the family
  // addresses the KTN unit on it.
  const IdPair id = FirstOf(TYPE4);
  c.vid = static_cast<uint16_t>(id.vid);
  c.pid = static_cast<uint16_t>(id.pid);
  // Falls back to a general name when the model list has no entry for this pair.
  c.productName = ModelOf(c.vid, c.pid);
  c.identification = "dorvan_rv1126_2.0.0.6";
  c.fwVersion = {0x00, 0x02, 0x00, 0x06, 0x07, 0xE9, 0x0B, 0x02};
  c.trailer = true;
  return c;
}

FirmwareKtn::FirmwareKtn(FirmwareKtnConfig config) : config_(std::move(config)) {
  // The GUID is a constant of the model and not part of its configuration, so it is parsed once
  // here.
  ParseGuid(kUnitGuid, &unit_);
}

FirmwareKtn::~FirmwareKtn() = default;

uint16_t FirmwareKtn::Vid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.vid;
}

uint16_t FirmwareKtn::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.pid;
}

std::string FirmwareKtn::ProductName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.productName;
}

// Takes no lock because it reads only constants and unit_, which nothing in this file changes
// after construction.
std::vector<XuUnit> FirmwareKtn::Units() const {
  XuUnit u;
  u.guid = unit_;
  u.unitId = kUnitId;
  for (const ControlDef& c : kControls) u.controls.push_back({c.selector, c.length, c.info});
  return {u};
}

// Needs the configuration to offer the trailer and the host to have written 1 to kSelAddInfo.
bool FirmwareKtn::TrailerEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.trailer && state_.addInfo;
}

ExtraStream FirmwareKtn::Extra(int stream) const {
  // Stream 0 is the main stream; refusing all but 1 and 2 also keeps the array index in range.
  if (stream != 1 && stream != 2) return ExtraStream();
  std::lock_guard<std::mutex> lock(mutex_);
  return ExtraOf(state_.streams[stream]);
}

EncoderRate FirmwareKtn::MainEncoderRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {state_.streams[0].fps, mainFpsWrites_};
}

FirmwareKtnConfig FirmwareKtn::Config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

FirmwarePicture FirmwareKtn::Picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  FirmwarePicture p;
  // Orientation packs both settings: 1 is mirror, 2 is flip, 3 is both. The privacy field keeps
  // its default, as no selector here sets it.
  p.mirror = (state_.orientation & 1) != 0;
  p.flip = (state_.orientation & 2) != 0;
  return p;
}

FirmwareKtnState FirmwareKtn::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::vector<FirmwareKtn::Transfer> FirmwareKtn::TransferLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void FirmwareKtn::ClearTransferLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// The caller must hold mutex_. When the log is full its older half goes at once, so entries are
// not shifted on each transfer.
void FirmwareKtn::Log(uint8_t selector, bool set, const uint8_t* data, uint16_t size, int result) {
  if (log_.size() >= kLogCap) log_.erase(log_.begin(), log_.begin() + kLogCap / 2);
  Transfer t;
  t.selector = selector;
  t.set = set;
  t.result = result;
  t.data.assign(data, data + size);
  log_.push_back(std::move(t));
}

// Refuses an unknown unit or selector, then a wrong length, then a control without the GET bit,
// each with its own error code and no log entry. Past these checks the buffer is exactly as long
// as the table says, which the copies below depend on.
int FirmwareKtn::GetCur(const Guid& unit, uint8_t selector, uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ControlDef* c = ControlOf(selector);
  if (unit != unit_ || c == nullptr) return -ENOENT;
  if (data == nullptr || size != c->length) return -ENOBUFS;
  if (!(c->info & 0x01)) return -EBADRQC;
  std::memset(data, 0, size);
  const FirmwareKtnState& s = state_;
  int rc = 0;
  switch (selector) {
    case kSelIdentification:
      // At most 32 bytes are copied; a shorter text ends in the zeros set above.
      std::memcpy(data, config_.identification.data(),
                  config_.identification.size() < 32 ? config_.identification.size() : 32);
      break;
    case kSelFwVersion: std::memcpy(data, config_.fwVersion.data(), 22); break;
    case kSelProfile:
      // The request has no room for a stream number, so the stream of the last profile write is
      // reported, 0 to 2 as SetCur has checked.
      data[0] = profileStream_;
      data[1] = s.streams[profileStream_].profile[0];
      data[2] = s.streams[profileStream_].profile[1];
      break;
    case kSelDataBlock: std::memcpy(data, s.dataBlock.data(), 32); break;
    case kSelAddInfo: data[0] = s.addInfo ? 1 : 0; break;
    case kSelFaceTracking: data[0] = s.faceTracking ? 1 : 0; break;
    case kSelSoundTracking: data[0] = s.soundTracking ? 1 : 0; break;
    case kSelOrientation: data[0] = s.orientation; break;
    case kSelAutoFocus: data[0] = s.autoFocus; break;
    default: rc = -EPIPE; break;
  }
  Log(selector, false, data, size, rc);
  return rc;
}

// Checks in the same order as GetCur, but for the SET bit. Refusals by the switch or the stream
// check do reach the log, together with their error.
int FirmwareKtn::SetCur(const Guid& unit, uint8_t selector, const uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ControlDef* c = ControlOf(selector);
  if (unit != unit_ || c == nullptr) return -ENOENT;
  if (data == nullptr || size != c->length) return -ENOBUFS;
  if (!(c->info & 0x02)) return -EBADRQC;
  FirmwareKtnState& s = state_;
  const int stream = data[0];
  const bool perStream = selector >= kSelCodec && selector <= kSelGop;
  int rc = 0;
  // Tested before the stream is used as an index; the other selectors carry a plain value in byte
  // 0 and skip the test.
  if (perStream && stream > 2) {
    rc = -EPIPE;
  } else {
    // Selectors that are not per stream bind to stream 0 just to give the reference a target;
    // their cases do not touch it.
    FirmwareStreamState& st = s.streams[perStream ? stream : 0];
    switch (selector) {
      case kSelCodec:
        // Only these two codecs are taken; ExtraOf later reports 7 as media type 4 and 5 as media
        // type 3.
        if (data[1] != 5 && data[1] != 7) {
          rc = -EPIPE;
        } else {
          st.codec = data[1];
        }
        break;
      case kSelProfile:
        st.profile[0] = data[1];
        st.profile[1] = data[2];
        profileStream_ = static_cast<uint8_t>(stream);
        break;
      case kSelResolution:
        // Low byte first: 0xD0 followed by 0x02 gives 0x02D0, which is 720.
        st.width = data[1] | data[2] << 8;
        st.height = data[3] | data[4] << 8;
        break;
      case kSelStreamOn: st.on = data[1] != 0; break;
      case kSelBps:
        // Cast before shifting, since a top byte of 0x80 or more would not fit a signed int once
        // shifted by 24.
        st.bps = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                 static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
        break;
      case kSelFps:
        st.fps = data[1];
        // Counts every accepted write for the main stream, even one that repeats the current rate.
        if (stream == 0) ++mainFpsWrites_;
        break;
      case kSelGop: st.gop = data[1] | data[2] << 8; break;
      case kSelDataBlock: std::memcpy(s.dataBlock.data(), data, 32); break;
      case kSelAddInfo:
        if (data[0] > 1) {
          rc = -EPIPE;
        } else {
          s.addInfo = data[0] == 1;
        }
        break;
      case kSelFaceTracking: rc = SetTracking(&s.faceTracking, data[0]); break;
      case kSelSoundTracking: rc = SetTracking(&s.soundTracking, data[0]); break;
      case kSelOrientation:
        // Only the two low bits have a meaning in Picture(), so 3 is the largest value taken.
        if (data[0] > 3) {
          rc = -EPIPE;
        } else {
          s.orientation = data[0];
        }
        break;
      case kSelAutoFocus: s.autoFocus = data[0]; break;
      default: rc = -EPIPE; break;
    }
  }
  Log(selector, true, data, size, rc);
  return rc;
}

}  // namespace oskora::platform::video::virt
