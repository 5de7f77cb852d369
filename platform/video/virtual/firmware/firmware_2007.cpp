// Device side of the 2007-generation extension unit, written from the protocol tables.
#include "oskora/platform/firmware_2007.h"

#include <cerrno>
#include <cstring>

#include "oskora/platform/xu_access_code.h"
#include "firmware_common.h"

namespace oskora::platform::video::virt {
namespace {

using namespace firmware_common;

// The two selectors form a tunnel: an 8-byte header written to 0x18 names the item in byte 2, then
// a read or write of 0x19 carries that item's value. SetCur and GetCur keep the order of these
// steps in phase_.
constexpr uint8_t kSelHeader = 0x18;
constexpr uint8_t kSelData = 0x19;
// Given as the reply for an unknown item or a data read without a header. The transfer itself
// still succeeds, so a host has to compare the bytes to notice.
constexpr uint8_t kNoData[8] = {0x55, 0x66, 0xAA, 0xBB, 0x55, 0x66, 0xAA, 0xBB};

// "{8-4-4-4-12}" → Guid; a zero Guid on a malformed text.
Guid GuidOf(const std::string& t) {
  Guid g;
  return ParseGuid(t.c_str(), &g) ? g : Guid();
}

// Lowest protocol level at which the firmware knows an item.
int ItemLevel(uint8_t item) {
  switch (item) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x08:
    case 0x18: case 0x19: case 0x1A: case 0x1C: case 0x1D:
      return 1;
    case 0x09:
      return 3;
    case 0x0B: case 0x0C: case 0x0F: case 0x10: case 0x13: case 0x14: case 0x15:
    case 0x21: case 0x23: case 0x24:
      return 4;
    case 0x0D: case 0x0E:
      return 5;
    case 0x1E: case 0x1F: case 0x20: case 0x22: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x2A: case 0x2B: case 0x2C: case 0x2E:
      return 6;
    case 0x2F: case 0x30:
      return 7;
    default:
      // Higher than the levels 6 and 7 of the two configurations below, so ItemKnown refuses an
      // item that is not listed here.
      return 99;
  }
}

// Items whose value write repeats header bytes 1..7 in the data block.
bool IsValueWriteItem(uint8_t item) { return item != 0x1F && item != 0x21 && item != 0x23 && item != 0x30; }

// A write to these items selects an entry through index_, and the data read that follows needs no
// new header.
bool IsIndexItem(uint8_t item) { return item == 0x24 || item == 0x2C; }

// Control lengths of the unit.
struct ControlDef {
  uint8_t selector;
  uint16_t length;
  // Handed on by Units() only; in this model GetCur and SetCur decide by their switches what can
  // be read or written.
  uint8_t info;
};
// Units() announces these rows and LengthOf checks transfers against them, so a changed length
// also has to fit the fixed copy sizes in GetCur and SetCur.
constexpr ControlDef kControls[] = {
    {0x0A, 32, 0x01}, {0x0B, 22, 0x01}, {0x0C, 2, 0x03}, {0x0D, 3, 0x03}, {0x0E, 5, 0x03},
    {0x0F, 2, 0x03},  {0x10, 8, 0x03},  {0x11, 2, 0x03}, {0x12, 3, 0x03}, {0x14, 32, 0x03},
    {0x15, 1, 0x03},  {0x17, 32, 0x01}, {0x18, 8, 0x03}, {0x19, 8, 0x03},
};

// Returns 0 for a selector that is not in the table. This is unambiguous because no row has length
// 0.
uint16_t LengthOf(uint8_t selector) {
  for (const ControlDef& c : kControls) {
    if (c.selector == selector) return c.length;
  }
  return 0;
}

// Pads short text with zeros and cuts long text at 32 bytes; a text of 32 bytes or more leaves no
// terminating zero.
void CopyText(std::array<uint8_t, 32>* out, const std::string& s) {
  out->fill(0);
  std::memcpy(out->data(), s.data(), s.size() < 32 ? s.size() : 32);
}

constexpr size_t kLogCap = 1 << 16;

}  // namespace

Firmware2007Config Firmware2007::Rv1126Config() {
  Firmware2007Config c;
  const IdPair id = FirstOf(TYPE4A);
  c.vid = static_cast<uint16_t>(id.vid);
  c.pid = static_cast<uint16_t>(id.pid);
  c.productName = ModelOf(id.vid, id.pid);
  c.unitGuid = "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}";
  c.identification = "dorvan_rv1126_2.0.0.c";
  c.fwVersion = {0x00, 0x02, 0x00, 0x0c, 0x07, 0xea, 0x03, 0x14};
  c.level = 6;
  c.trailer = true;
  // Bytes not given in a mask's initializer are zero, so the reply to item 0x0D is 07 followed by
  // seven zero bytes.
  c.canvasMask = {0x07};
  c.handGestureMask = {0x03};
  c.mosaicMask = {0x05};
  c.sub1AiMask = {0x03};
  c.audioModeMask = {0x03};
  c.item22Mask = {0x01};
  c.featureDisableFlags = {};
  // Item 0x09 reports this count while item 0x24 reads sensorTypes, so the two have to be changed
  // together.
  c.sensorCount = 2;
  c.sensorTypes = {1, 2};
  c.baffleNames = {3, 4};
  c.pipSupported = true;
  c.hideSupported = true;
  c.doaSupported = true;
  return c;
}

// Starts from the other configuration, so everything not overwritten here, such as the masks,
// baffle names and fwVersion, follows a change made there.
Firmware2007Config Firmware2007::Hi3519Config() {
  Firmware2007Config c = Rv1126Config();
  const IdPair id = FirstOf(TYPE4B);
  c.vid = static_cast<uint16_t>(id.vid);
  c.pid = static_cast<uint16_t>(id.pid);
  c.productName = ModelOf(id.vid, id.pid);
  c.unitGuid = "{6AD1492C-B832-8544-3EA8-643A152362F2}";
  c.identification = "dorvan_hi3519_2.0.0.d";
  // Level 7 adds items 0x2F and 0x30, which ItemKnown refuses at level 6.
  c.level = 7;
  c.trailer = false;
  c.sensorCount = 1;
  c.sensorTypes = {1};
  c.factoryTestMask = {0x01};
  return c;
}

// unit_ is computed from config_ because the parameter has already been moved from. This needs
// config_ to be declared before unit_ in the class, since members are initialized in declaration
// order.
Firmware2007::Firmware2007(Firmware2007Config config)
    : config_(std::move(config)), unit_(GuidOf(config_.unitGuid)) {}

Firmware2007::~Firmware2007() = default;

// Locked because SetConfig can replace the configuration while another thread asks.
uint16_t Firmware2007::Vid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.vid;
}

uint16_t Firmware2007::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.pid;
}

std::string Firmware2007::ProductName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.productName;
}

std::vector<XuUnit> Firmware2007::Units() const {
  std::lock_guard<std::mutex> lock(mutex_);
  XuUnit u;
  u.guid = unit_;
  u.unitId = config_.unitId;
  for (const ControlDef& c : kControls) u.controls.push_back({c.selector, c.length, c.info});
  return {u};
}

// Both sides must agree: the configuration has to offer the trailer and the host has to have
// switched it on through selector 0x15.
bool Firmware2007::TrailerEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.trailer && state_.addInfo;
}

ExtraStream Firmware2007::Extra(int stream) const {
  // Stream 0 is the main stream and is not an extra one. Refusing other numbers here also keeps
  // the array index below in range.
  if (stream != 1 && stream != 2) return ExtraStream();
  std::lock_guard<std::mutex> lock(mutex_);
  return ExtraOf(state_.streams[stream]);
}

// The write count comes with the rate so that a caller can notice a write that sets the same rate
// again.
EncoderRate Firmware2007::MainEncoderRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {state_.streams[0].fps, mainFpsWrites_};
}

Firmware2007Config Firmware2007::Config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

// Recomputes unit_ as well, otherwise transfers would still be matched against the old GUID.
// Device state, tunnel phase, log and counters carry over.
void Firmware2007::SetConfig(const Firmware2007Config& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
  unit_ = GuidOf(config_.unitGuid);
}

FirmwarePicture Firmware2007::Picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  FirmwarePicture p;
  p.mirror = state_.mirror != 0;
  p.flip = state_.flip != 0;
  p.privacy = state_.hideMode != 0;
  return p;
}

Firmware2007State Firmware2007::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::vector<XuTransfer> Firmware2007::TransferLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void Firmware2007::ClearTransferLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

int Firmware2007::PairingViolations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

int Firmware2007::FormMismatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formMismatches_;
}

// Replaces the remaining count instead of adding to it, so 0 cancels pending failures. Reads and
// writes of the selector draw on the same count, and only transfers that pass the unit and size
// checks use it up.
void Firmware2007::FailNext(uint8_t selector, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failNext_[selector] = count;
}

// An entry in noDataItems wins over the level, so a configuration can hide a single item. The
// caller must hold mutex_, as for the other helpers below.
bool Firmware2007::ItemKnown(uint8_t item) const {
  for (uint8_t n : config_.noDataItems) {
    if (n == item) return false;
  }
  return ItemLevel(item) <= config_.level;
}

void Firmware2007::Log(uint8_t selector, bool set, const uint8_t* data, uint16_t size, int result,
                       bool redacted) {
  // At 65536 entries the older 32768 are dropped in one go, so the cost of moving the rest is not
  // paid on each transfer.
  if (log_.size() >= kLogCap) log_.erase(log_.begin(), log_.begin() + kLogCap / 2);
  XuTransfer t;
  t.selector = selector;
  t.set = set;
  t.result = result;
  t.redacted = redacted;
  if (redacted) {
    // Zeros of the same length keep the fact and size of the transfer in the log without its
    // content.
    t.data.assign(size, 0);
  } else {
    t.data.assign(data, data + size);
  }
  log_.push_back(std::move(t));
}

// The reply of a read of a tunnel item.
void Firmware2007::ItemReply(uint8_t item, uint8_t* r) {
  // Most cases set one or two bytes and rely on the rest being zero.
  std::memset(r, 0, 8);
  if (!ItemKnown(item)) {
    std::memcpy(r, kNoData, 8);
    return;
  }
  const Firmware2007Config& c = config_;
  Firmware2007State& s = state_;
  auto mask = [r](const std::array<uint8_t, 8>& m) { std::memcpy(r, m.data(), 8); };
  switch (item) {
    // Mirror is bit 0 and flip bit 1, as TunnelSet takes them apart: flip alone reads 2, both
    // together read 3.
    case 0x01: r[0] = static_cast<uint8_t>((s.mirror & 1) | (s.flip & 1) << 1); break;
    case 0x02: r[0] = static_cast<uint8_t>(s.autoFocus); break;
    case 0x03: r[0] = static_cast<uint8_t>(s.faceTracking); break;
    case 0x04: r[0] = static_cast<uint8_t>(s.soundTracking); break;
    case 0x09:
      r[0] = static_cast<uint8_t>(c.sensorCount);
      r[1] = static_cast<uint8_t>(s.sensor);
      break;
    case 0x0B: r[0] = c.pipSupported ? 1 : 0; break;
    case 0x0C: r[0] = static_cast<uint8_t>(s.pip); break;
    case 0x0D: mask(c.canvasMask); break;
    case 0x0E: r[0] = static_cast<uint8_t>(s.canvas); break;
    case 0x0F: mask(c.handGestureMask); break;
    case 0x10: r[0] = static_cast<uint8_t>(s.handGesture); break;
    case 0x13: r[0] = static_cast<uint8_t>(s.doaTest); break;
    case 0x14: r[0] = c.hideSupported ? 1 : 0; break;
    case 0x15: r[0] = static_cast<uint8_t>(s.hideMode); break;
    case 0x1D: r[0] = static_cast<uint8_t>(s.item1D); break;
    case 0x1E: mask(c.audioModeMask); break;
    case 0x1F:
      r[0] = static_cast<uint8_t>((s.audioFlagA & 1) | (s.audioFlagB & 1) << 1);
      r[1] = static_cast<uint8_t>(s.audioValue);
      break;
    case 0x20: mask(c.item20Mask); break;
    case 0x21: r[0] = s.accessCodeAccepted ? 1 : 0; break;
    case 0x22: mask(c.item22Mask); break;
    case 0x24:
      r[0] = index_;
      // Sensors are numbered from 1, as the program asks for them.
      r[1] = index_ >= 1 && index_ <= c.sensorTypes.size() ? c.sensorTypes[index_ - 1] : 0;
      break;
    case 0x26: mask(c.mosaicMask); break;
    case 0x27: r[0] = static_cast<uint8_t>(s.mosaic); break;
    case 0x29: mask(c.sub1AiMask); break;
    case 0x2A: r[0] = static_cast<uint8_t>(s.sub1Ai); break;
    case 0x2B: r[0] = static_cast<uint8_t>(c.baffleNames.size()); break;
    case 0x2C:
      // Baffle names count from 0, unlike the sensors above. With the names {3, 4}, index 1
      // answers 1 and 4, and index 2 answers the no-data pattern.
      if (index_ >= c.baffleNames.size()) {
        std::memcpy(r, kNoData, 8);
      } else {
        r[0] = index_;
        r[1] = c.baffleNames[index_];
      }
      break;
    case 0x2E: mask(c.featureDisableFlags); break;
    case 0x2F: mask(c.factoryTestMask); break;
    case 0x30: std::memcpy(r, s.factoryTest.data(), 8); break;
    default: {
      // Lets a configuration answer items that have no case above, provided ItemKnown has already
      // let them through.
      auto it = c.rawItems.find(item);
      if (it != c.rawItems.end()) {
        std::memcpy(r, it->second.data(), 8);
      } else {
        std::memcpy(r, kNoData, 8);
      }
      break;
    }
  }
}

// Answers according to the last tunnel step. Steps out of order raise a counter but still return
// 0, so a host sees no error and a test can read the counters afterwards.
int Firmware2007::TunnelGet(uint8_t* reply) {
  const uint8_t item = header_[2];
  const bool flagged = header_[5] == 0x10;
  switch (phase_) {
    case Phase::HeaderPending:
      // With 0x10 in byte 5, bytes 3 and 4 tell the direction: 0 and 1 for a read, 1 and 0 for a
      // write, which TunnelSet checks.
      if (flagged && (header_[3] != 0 || header_[4] != 1)) ++formMismatches_;
      ItemReply(item, reply);
      break;
    case Phase::AfterIndexWrite:
      ItemReply(item, reply);
      break;
    case Phase::AfterReadBack:
      // Item 0x13 is the one item whose value may be read straight after the header read-back; for
      // others the read is counted but still answered.
      if (item != 0x13) ++violations_;
      ItemReply(item, reply);
      break;
    case Phase::Idle:
      ++violations_;
      std::memcpy(reply, kNoData, 8);
      break;
  }
  // One header serves one read, so a second read without a new header meets Idle and gets the
  // no-data pattern.
  phase_ = Phase::Idle;
  return 0;
}

int Firmware2007::TunnelSet(const uint8_t* d, bool* redacted) {
  // A value is taken only directly after its header. Anything else, even a write after a header
  // read-back, is counted, dropped and leaves the tunnel idle.
  if (phase_ != Phase::HeaderPending) {
    ++violations_;
    phase_ = Phase::Idle;
    return 0;
  }
  const uint8_t item = header_[2];
  const bool flagged = header_[5] == 0x10;
  if (flagged && (header_[3] != 1 || header_[4] != 0)) ++formMismatches_;
  // Set before the ItemKnown test, so these values stay out of the log even when the configured
  // level does not know the item.
  if (item == 0x21 || item == 0x23) *redacted = true;
  if (IsValueWriteItem(item) && (d[1] != header_[1] || d[2] != item)) ++violations_;
  // Moves on before the unknown-item return, so the order of steps is tracked the same way for
  // known and unknown items.
  phase_ = IsIndexItem(item) ? Phase::AfterIndexWrite : Phase::Idle;
  // An unknown item is accepted and ignored; the header read-back, with its item byte 0, is where
  // a host can tell.
  if (!ItemKnown(item)) return 0;
  Firmware2007State& s = state_;
  const uint8_t v = d[0];
  switch (item) {
    case 0x01:
      s.mirror = v & 1;
      s.flip = (v >> 1) & 1;
      break;
    case 0x02: s.autoFocus = v; break;
    case 0x03: s.faceTracking = v; break;
    case 0x04: s.soundTracking = v; break;
    case 0x08: s.item08 = v; break;
    case 0x09:
      // Sensors are numbered from 1; 0 is taken as well.
      if (v <= config_.sensorCount) s.sensor = v;
      break;
    case 0x0C: s.pip = v; break;
    case 0x0E: s.canvas = v; break;
    case 0x10: s.handGesture = v; break;
    case 0x13: s.doaTest = v; break;
    case 0x15: s.hideMode = v; break;
    case 0x1D: s.item1D = v; break;
    case 0x1F:
      s.audioFlagA = v & 1;
      s.audioFlagB = (v >> 1) & 1;
      s.audioValue = d[1];
      break;
    case 0x21:
    case 0x23: {
      uint8_t expected[8];
      const bool have = oskora::platform::xu::LoadXuAccessCode(expected);
      // The comparison is skipped when no code could be loaded, because expected then holds
      // nothing to compare; such a write counts as no match.
      const bool match = have && oskora::platform::xu::AccessCodeEquals(expected, d);
      oskora::platform::xu::WipeBytes(expected, sizeof expected);
      if (item == 0x21) {
        ++s.accessCodeWrites;
        // Each write decides anew, so a wrong code takes back an earlier acceptance.
        s.accessCodeAccepted = match;
      } else {
        ++s.accessCode2Writes;
      }
      break;
    }
    case 0x24:
    // Both index items share index_, so a read of one of them uses the index last written through
    // either.
    case 0x2C: index_ = v; break;
    case 0x27: s.mosaic = v; break;
    case 0x28: ++s.item28Triggers; break;
    case 0x2A: s.sub1Ai = v; break;
    case 0x30: std::memcpy(s.factoryTest.data(), d, 8); break;
    default: break;
  }
  return 0;
}

// Checks unit and selector first, then buffer and exact length, then injected failures. The first
// two refusals return without a log entry; an injected failure is logged.
int Firmware2007::GetCur(const Guid& unit, uint8_t selector, uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unit != unit_ || LengthOf(selector) == 0) return -ENOENT;
  if (data == nullptr || size != LengthOf(selector)) return -ENOBUFS;
  auto fail = failNext_.find(selector);
  if (fail != failNext_.end() && fail->second > 0) {
    --fail->second;
    // Logged with size 0 because the caller's buffer has not been filled yet.
    Log(selector, false, data, 0, -EPIPE, false);
    return -EPIPE;
  }
  std::memset(data, 0, size);
  int rc = 0;
  switch (selector) {
    case 0x0A: {
      std::array<uint8_t, 32> text;
      CopyText(&text, config_.identification);
      std::memcpy(data, text.data(), 32);
      break;
    }
    case 0x0B: std::memcpy(data, config_.fwVersion.data(), 22); break;
    case 0x0D:
      // A read carries no stream number, so it answers for the stream of the last profile write.
      // SetCur stores that number only after its range check, which keeps the index valid.
      data[0] = profileStream_;
      data[1] = state_.streams[profileStream_].profile[0];
      data[2] = state_.streams[profileStream_].profile[1];
      break;
    case 0x14: std::memcpy(data, state_.dataBlock.data(), 32); break;
    case 0x15: data[0] = state_.addInfo ? 1 : 0; break;
    case 0x17: std::memcpy(data, config_.infoBlock.data(), 32); break;
    case kSelHeader:
      // Read-back: the header echoed when the item is known, else with item 0.
      if (phase_ == Phase::HeaderPending) {
        std::memcpy(data, header_, 8);
        if (!ItemKnown(header_[2])) data[2] = 0;
        phase_ = Phase::AfterReadBack;
      } else {
        // An out-of-turn read-back returns the zeroed buffer with success and leaves the phase as
        // it was.
        ++violations_;
      }
      break;
    case kSelData: rc = TunnelGet(data); break;
    default: rc = -EPIPE; break;
  }
  Log(selector, false, data, size, rc, false);
  return rc;
}

int Firmware2007::SetCur(const Guid& unit, uint8_t selector, const uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unit != unit_ || LengthOf(selector) == 0) return -ENOENT;
  if (data == nullptr || size != LengthOf(selector)) return -ENOBUFS;
  bool redacted = false;
  auto fail = failNext_.find(selector);
  if (fail != failNext_.end() && fail->second > 0) {
    --fail->second;
    // An injected failure comes before the item is looked at, so every data write is redacted
    // here.
    Log(selector, true, data, size, -EPIPE, selector == kSelData);
    return -EPIPE;
  }
  int rc = 0;
  // Reading byte 0 is fine for each selector since no length in the table is below 1; only the
  // per-stream cases treat it as a stream number.
  const int stream = data[0];
  auto streamOk = [stream] { return stream >= 0 && stream <= 2; };
  switch (selector) {
    case 0x0C:
      if (!streamOk()) { rc = -EPIPE; break; }
      state_.streams[stream].codec = data[1];
      break;
    case 0x0D:
      if (!streamOk()) { rc = -EPIPE; break; }
      state_.streams[stream].profile[0] = data[1];
      state_.streams[stream].profile[1] = data[2];
      profileStream_ = static_cast<uint8_t>(stream);
      break;
    case 0x0E:
      if (!streamOk()) { rc = -EPIPE; break; }
      // Low byte first: 0x80 followed by 0x07 gives 0x0780, a width of 1920.
      state_.streams[stream].width = data[1] | data[2] << 8;
      state_.streams[stream].height = data[3] | data[4] << 8;
      break;
    case 0x0F:
      if (!streamOk()) { rc = -EPIPE; break; }
      state_.streams[stream].on = data[1] != 0;
      break;
    case 0x10:
      if (!streamOk()) { rc = -EPIPE; break; }
      // Little-endian rate in bytes 4 to 7; bytes 1 to 3 are ignored. The casts come before the
      // shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
      state_.streams[stream].bps = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                                   static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
      break;
    case 0x11:
      if (!streamOk()) { rc = -EPIPE; break; }
      state_.streams[stream].fps = data[1];
      if (stream == 0) ++mainFpsWrites_;
      break;
    case 0x12:
      if (!streamOk()) { rc = -EPIPE; break; }
      state_.streams[stream].gop = data[1] | data[2] << 8;
      break;
    case 0x14: std::memcpy(state_.dataBlock.data(), data, 32); break;
    case 0x15: state_.addInfo = data[0] != 0; break;
    case kSelHeader:
      // A new header before the previous one was used, or before the indexed entry was read, is
      // counted, yet the new header still takes over if its prefix is right.
      if (phase_ == Phase::HeaderPending || phase_ == Phase::AfterIndexWrite) ++violations_;
      if (data[0] != 0xF0 || data[1] != 0x02) {
        // Goes idle so that a data transfer after a refused header cannot act on the older one
        // still in header_.
        phase_ = Phase::Idle;
        rc = -EPIPE;
        break;
      }
      std::memcpy(header_, data, 8);
      phase_ = Phase::HeaderPending;
      break;
    case kSelData: rc = TunnelSet(data, &redacted); break;
    default: rc = -EPIPE; break;
  }
  Log(selector, true, data, size, rc, redacted);
  return rc;
}

}  // namespace oskora::platform::video::virt
