/*
 * Controls a type-4 camera through extension-unit requests, one selector per control, with a table
 * supplying the selector numbers for each class. Setters encode their arguments into a small
 * payload and send it through LockedWrite; operations that need a reply or several requests take
 * mutex_ themselves and call Read and Write. Both classes share this code, and the derived one
 * adds controls whose selectors are 0 in the base table. IsWork reads the identification block and
 * looks for the table's firmware word, which is how a class recognises its camera.
 */
#include "xu_ctrl_rv1126.h"

#include <cstring>

#include "xu_factory.h"
#include "xu_rv1126_payload.h"

using namespace xu_rv1126;

namespace {

// Entries are positional and must follow the field order of Rv1126Selectors. The two 0x00 entries
// are profile and autoFocus, which only CXuCtrlRV1126_new sends.
const Rv1126Selectors kRv1126Selectors = {0x1D, 0x1A, 0x15, 0x00, 0x10, 0x12, 0x0F, 0x11,
                                          0x0D, 0x1C, 0x1E, 0x1F, 0x20, 0x0C, 0x00, "tamo_rv1126"};
const Rv1126Selectors kRv1126NewSelectors = {0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
                                             0x71, 0x73, 0x74, 0x75, 0x76, 0x77, 0x79, "dorvan_rv1126"};

using Lock = std::lock_guard<std::mutex>;

}  // namespace

IXuCtrl* CreateXuCtrlRV1126(int vid, int pid, oskora::platform::video::ICaptureDevice*) {
  return new CXuCtrlRV1126(vid, pid);
}

IXuCtrl* CreateXuCtrlRV1126_new(int vid, int pid, oskora::platform::video::ICaptureDevice*) {
  return new CXuCtrlRV1126_new(vid, pid);
}

CXuCtrlRV1126::CXuCtrlRV1126(int v, int p) : CXuCtrlRV1126(v, p, new CXuUsbUnitTransfer(v, p)) {}

CXuCtrlRV1126::CXuCtrlRV1126(int v, int p, IXuUnitTransfer* t) : CXuCtrlRV1126(v, p, t, kRv1126Selectors) {}

// sel is kept as a reference, so the table passed in must outlive the object; the two tables above
// have static storage and do.
CXuCtrlRV1126::CXuCtrlRV1126(int v, int p, IXuUnitTransfer* t, const Rv1126Selectors& s)
    : IXuCtrl(v, p), sel(s), transport(t) {
  cameraType.store(4);
}

// During destruction this call resolves to this class's Release, so an override in a derived class
// would not run from here.
CXuCtrlRV1126::~CXuCtrlRV1126() { Release(); }

void CXuCtrlRV1126::Release() {
  Lock lock(mutex_);
  // Deleting nullptr does nothing, which lets the destructor call Release a second time. The null
  // pointer then makes Write and Read answer false.
  delete transport;
  transport = nullptr;
}

// The caller must hold mutex_, since Release deletes transport under it.
bool CXuCtrlRV1126::Write(uint8_t selector, void* buf, int len) {
  return transport != nullptr && transport->SetCur(XU_UNIT_ID, selector, buf, len) != 0;
}

bool CXuCtrlRV1126::Read(uint8_t selector, void* buf, int len) {
  return transport != nullptr && transport->GetCur(XU_UNIT_ID, selector, buf, len) != 0;
}

// For operations made of a single request. mutex_ is not recursive, so calling this with the lock
// already held would deadlock; code that holds it uses Write.
bool CXuCtrlRV1126::LockedWrite(uint8_t selector, void* buf, int len) {
  Lock lock(mutex_);
  return Write(selector, buf, len);
}

bool CXuCtrlRV1126::StartStream(int stream) { return SetStreamOn(1, stream); }
bool CXuCtrlRV1126::StopStream(int stream) { return SetStreamOn(0, stream); }

bool CXuCtrlRV1126::SetStreamFormat(int mediaType, int width, int height, int fps, int stream) {
  // Each step locks on its own, and the first failure skips the rest but leaves earlier settings
  // sent: after a failed codec write the new resolution has already gone out.
  return SetResolution(width, height, stream) && SetCodec(mediaType, stream) && SetStreamFps(fps, stream);
}

bool CXuCtrlRV1126::SetResolution(int width, int height, int stream) {
  uint8_t d[kResolutionSize];
  EncodeResolution(d, width, height, stream);
  return LockedWrite(sel.resolution, d, sizeof d);
}

bool CXuCtrlRV1126::SetCodec(int mediaType, int stream) {
  uint8_t d[kCodecSize];
  EncodeCodec(d, mediaType, stream);
  return LockedWrite(sel.codec, d, sizeof d);
}

bool CXuCtrlRV1126::SetStreamFps(int fps, int stream) {
  uint8_t d[kStreamByteSize];
  EncodeStreamByte(d, fps, stream);
  return LockedWrite(sel.fps, d, sizeof d);
}

bool CXuCtrlRV1126::SetStreamOn(int on, int stream) {
  uint8_t d[kStreamByteSize];
  EncodeStreamByte(d, on, stream);
  return LockedWrite(sel.streamOn, d, sizeof d);
}

bool CXuCtrlRV1126::IsSupportAddInfo() { return true; }
int CXuCtrlRV1126::GetAddInfoSize() { return kAddInfoSize; }

bool CXuCtrlRV1126::SetAddInfo(bool enable) {
  Lock lock(mutex_);
  uint8_t v = 0;
  if (!Read(sel.addInfo, &v, 1)) return false;
  v = enable ? 1 : 0;
  if (!Write(sel.addInfo, &v, 1)) return false;
  // True means that both reads and the write went through; the value read back is not compared
  // with the one sent.
  return Read(sel.addInfo, &v, 1);
}

bool CXuCtrlRV1126::IsSupportBps() { return true; }

bool CXuCtrlRV1126::SetBps(int bps, int stream) {
  uint8_t d[kBpsSize];
  EncodeBps(d, bps, stream);
  return LockedWrite(sel.bps, d, sizeof d);
}

bool CXuCtrlRV1126::IsSupportGop() { return true; }

bool CXuCtrlRV1126::SetGop(int gop, int stream) {
  uint8_t d[kGopSize];
  EncodeGop(d, gop, stream);
  return LockedWrite(sel.gop, d, sizeof d);
}

bool CXuCtrlRV1126::IsSupportFps() { return true; }
bool CXuCtrlRV1126::SetFps(int fps, int stream) { return SetStreamFps(fps, stream); }
bool CXuCtrlRV1126::IsSupportResetGop() { return true; }
// The reset request is a GOP of 0 sent through the normal GOP control.
bool CXuCtrlRV1126::ResetGop(int stream) { return SetGop(0, stream); }
bool CXuCtrlRV1126::IsSupportFlip(int) { return true; }
bool CXuCtrlRV1126::IsSupportMirror(int) { return true; }

bool CXuCtrlRV1126::SetFlip(bool flip, int) {
  Lock lock(mutex_);
  uint8_t b = 0;
  // Flip and mirror share the orientation byte, so the current byte is read first and then
  // modified. The lock spans both requests; otherwise a concurrent SetMirror could be undone by a
  // stale byte.
  if (!Read(sel.orientation, &b, 1)) return false;
  b = WithFlip(b, flip);
  return Write(sel.orientation, &b, 1);
}

bool CXuCtrlRV1126::GetFlip(bool* flip, int) {
  if (flip == nullptr) return false;
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(sel.orientation, &b, 1)) return false;
  *flip = FlipOf(b);
  return true;
}

bool CXuCtrlRV1126::SetMirror(bool mirror, int) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(sel.orientation, &b, 1)) return false;
  b = WithMirror(b, mirror);
  return Write(sel.orientation, &b, 1);
}

bool CXuCtrlRV1126::GetMirror(bool* mirror, int) {
  if (mirror == nullptr) return false;
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(sel.orientation, &b, 1)) return false;
  *mirror = MirrorOf(b);
  return true;
}

bool CXuCtrlRV1126::IsSupportGetDataBlock() { return true; }

bool CXuCtrlRV1126::GetDataBlock(char* buf, int len) {
  // The buffer must hold a whole block. A longer one is accepted, but only its first kBlockSize
  // bytes are written, and a failed read leaves it untouched.
  if (buf == nullptr || len < kBlockSize) return false;
  Lock lock(mutex_);
  uint8_t d[kBlockSize] = {};
  if (!Read(sel.dataBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlRV1126::IsSupportSetDataBlock() { return true; }

bool CXuCtrlRV1126::SetDataBlock(const char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize];
  std::memcpy(d, buf, sizeof d);
  return LockedWrite(sel.dataBlock, d, sizeof d);
}

bool CXuCtrlRV1126::IsSupportFwVersion() { return true; }

bool CXuCtrlRV1126::GetFWVersion(char* buf, int len) {
  if (buf == nullptr || len < kFwVersionSize) return false;
  uint8_t r[kFwVersionSize] = {};
  {
    // The lock covers only the transfer, because the formatting below works on local arrays.
    Lock lock(mutex_);
    if (!Read(sel.fwVersion, r, sizeof r)) return false;
  }
  char text[kFwVersionSize];
  FormatFwVersion(r, text);
  std::memcpy(buf, text, std::strlen(text) + 1);
  return true;
}

bool CXuCtrlRV1126::GetVersion(char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  Lock lock(mutex_);
  uint8_t d[kBlockSize] = {};
  if (!Read(sel.version, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlRV1126::SetTracking(uint8_t selector, bool on) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(selector, &b, 1)) return false;
  b = on ? 3 : 2;
  return Write(selector, &b, 1);
}

bool CXuCtrlRV1126::GetTracking(uint8_t selector, bool* on) {
  if (on == nullptr) return false;
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(selector, &b, 1)) return false;
  *on = b != 0;
  return true;
}

bool CXuCtrlRV1126::IsSupportFaceTracking() { return true; }
bool CXuCtrlRV1126::SetFaceTracking(bool on) { return SetTracking(sel.faceTracking, on); }
bool CXuCtrlRV1126::GetFaceTracking(bool* on) { return GetTracking(sel.faceTracking, on); }
bool CXuCtrlRV1126::IsSupportSoundTracking() { return true; }
bool CXuCtrlRV1126::SetSoundTracking(bool on) { return SetTracking(sel.soundTracking, on); }
bool CXuCtrlRV1126::GetSoundTracking(bool* on) { return GetTracking(sel.soundTracking, on); }
int CXuCtrlRV1126::GetStreamCount() { return kStreamCount; }

bool CXuCtrlRV1126::IsWork() {
  uint8_t id[kBlockSize] = {};
  // GetVersion takes mutex_ itself, so IsWork must not hold it here.
  if (!GetVersion(reinterpret_cast<char*>(id), sizeof id)) return false;
  return IdentificationContains(id, sel.firmwareWord);
}

// ---- CXuCtrlRV1126_new ------------------------------------------------------------------

CXuCtrlRV1126_new::CXuCtrlRV1126_new(int v, int p) : CXuCtrlRV1126_new(v, p, new CXuUsbUnitTransfer(v, p)) {}

CXuCtrlRV1126_new::CXuCtrlRV1126_new(int v, int p, IXuUnitTransfer* t)
    : CXuCtrlRV1126(v, p, t, kRv1126NewSelectors) {}

bool CXuCtrlRV1126_new::SetEncodeProfile(int stream, int a, int b) {
  Lock lock(mutex_);
  uint8_t d[kProfileSize];
  EncodeProfile(d, stream, a, b);
  if (!Write(sel.profile, d, sizeof d)) return false;
  // The profile is read back after the write, and a failure of either request gives false.
  return Read(sel.profile, d, sizeof d);
}

bool CXuCtrlRV1126_new::IsSupportReserved44() { return true; }
bool CXuCtrlRV1126_new::IsSupportAutoFocus() { return true; }

bool CXuCtrlRV1126_new::GetAutoFocus(int* value) {
  if (value == nullptr) return false;
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(sel.autoFocus, &b, 1)) return false;
  *value = b;
  return true;
}

bool CXuCtrlRV1126_new::SetAutoFocus(int value) {
  // Only the low 8 bits are sent: 256 would go out as 0.
  uint8_t b = static_cast<uint8_t>(value);
  return LockedWrite(sel.autoFocus, &b, 1);
}
