/*
 * Controls a camera through direct selectors, without a tunnel. A public method typically encodes
 * its arguments into a local byte array and sends it through a locked helper, or takes the mutex
 * itself when several transfers must stay together. Everything ends in Write and Read, which test
 * for a null transport, so calls after Release fail instead of dereferencing it. The mutex is not
 * recursive: code that holds it must call Write and Read, not the Locked helpers or other public
 * methods that lock.
 */
#include "xu_ctrl_rv1126_ktn.h"

#include <cstring>

#include "xu_factory.h"
#include "xu_guids.h"
#include "xu_rv1126_payload.h"

using namespace xu_rv1126;

namespace {

constexpr uint8_t kSelFaceTracking = 0x16;
constexpr uint8_t kSelSoundTracking = 0x17;
// One byte holds both flip and mirror, so changing either one means reading the byte first and
// writing it back modified.
constexpr uint8_t kSelOrientation = 0x18;
constexpr uint8_t kSelAutoFocus = 0x1A;

// IsWork looks for this text in the identification block. The version digits are part of the
// search text, not just the board name.
constexpr const char* kFirmwareWord = "dorvan_rv1126_2.0.0.6";

using Lock = std::lock_guard<std::mutex>;

}  // namespace

// The caller owns the returned object. Getting one back does not mean the camera matches; IsWork
// answers that.
IXuCtrl* CreateXuCtrlRV1126_KTN(int vid, int pid, oskora::platform::video::ICaptureDevice* device) {
  return new CXuCtrlRV1126_KTN(vid, pid, device);
}

CXuCtrlRV1126_KTN::CXuCtrlRV1126_KTN(int v, int p, oskora::platform::video::ICaptureDevice* device)
    : CXuCtrlRV1126_KTN(v, p, new CXuReadWriteKTN(v, p, device, XU_GUID_KTN)) {}

// Takes ownership of t, which must come from new because Release deletes it. A null t is
// tolerated: transfers then simply return false.
CXuCtrlRV1126_KTN::CXuCtrlRV1126_KTN(int v, int p, IXuReadWrite* t) : IXuCtrl(v, p), transport(t) {
  cameraType.store(4);
}

// Harmless after an explicit Release, since the pointer is null by then and the second call does
// nothing.
CXuCtrlRV1126_KTN::~CXuCtrlRV1126_KTN() { Release(); }

// Taking the lock lets a transfer in progress finish before the transport goes away. Clearing the
// pointer makes later transfers fail and prevents a second delete.
void CXuCtrlRV1126_KTN::Release() {
  Lock lock(mutex_);
  if (transport != nullptr) {
    transport->Release();
    delete transport;
    transport = nullptr;
  }
}

// The caller must hold mutex_; otherwise Release could delete the transport between the null test
// and the call.
bool CXuCtrlRV1126_KTN::Write(uint8_t selector, const void* buf, uint16_t len) {
  return transport != nullptr && transport->Write(selector, buf, len);
}

bool CXuCtrlRV1126_KTN::Read(uint8_t selector, void* buf, uint16_t len) {
  return transport != nullptr && transport->Read(selector, buf, len);
}

// For a single transfer only. Calling this with mutex_ already held would lock a std::mutex twice
// on one thread, which is undefined and usually hangs.
bool CXuCtrlRV1126_KTN::LockedWrite(uint8_t selector, const void* buf, uint16_t len) {
  Lock lock(mutex_);
  return Write(selector, buf, len);
}

// The result goes through a local, so *value is untouched when the read fails. value itself is not
// tested, so callers must pass a valid pointer.
bool CXuCtrlRV1126_KTN::LockedReadByte(uint8_t selector, uint8_t* value) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(selector, &b, 1)) return false;
  *value = b;
  return true;
}

// ---- streams ----------------------------------------------------------------------------

bool CXuCtrlRV1126_KTN::SetResolution(int width, int height, int stream) {
  uint8_t d[kResolutionSize];
  // Encoding works on a local array and needs no lock; the mutex is held just for the transfer.
  EncodeResolution(d, width, height, stream);
  return LockedWrite(kSelResolution, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::SetCodec(int mediaType, int stream) {
  uint8_t d[kCodecSize];
  EncodeCodec(d, mediaType, stream);
  return LockedWrite(kSelCodec, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::SetStreamFps(int fps, int stream) {
  uint8_t d[kStreamByteSize];
  EncodeStreamByte(d, fps, stream);
  return LockedWrite(kSelFps, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::SetStreamOn(int on, int stream) {
  uint8_t d[kStreamByteSize];
  // The same two-field payload serves the frame rate and the on/off switch; only the selector
  // tells them apart.
  EncodeStreamByte(d, on, stream);
  return LockedWrite(kSelStreamOn, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::StartStream(int stream) { return SetStreamOn(1, stream); }
bool CXuCtrlRV1126_KTN::StopStream(int stream) { return SetStreamOn(0, stream); }

bool CXuCtrlRV1126_KTN::SetStreamFormat(int mediaType, int width, int height, int fps, int stream) {
  // Three separately locked writes that stop at the first failure, with no rollback: if the codec
  // write fails, the new resolution has been sent and the frame rate has not. Another thread's
  // command can also fall between them.
  return SetResolution(width, height, stream) && SetCodec(mediaType, stream) && SetStreamFps(fps, stream);
}

bool CXuCtrlRV1126_KTN::IsSupportAddInfo() { return true; }
int CXuCtrlRV1126_KTN::GetAddInfoSize() { return kAddInfoSize; }

// The lock spans read, write and read-back. True means the three transfers succeeded; the byte
// read back is not compared with the one written.
bool CXuCtrlRV1126_KTN::SetAddInfo(bool enable) {
  Lock lock(mutex_);
  uint8_t v = 0;
  if (!Read(kSelAddInfo, &v, 1)) return false;
  v = enable ? 1 : 0;
  if (!Write(kSelAddInfo, &v, 1)) return false;
  return Read(kSelAddInfo, &v, 1);
}

bool CXuCtrlRV1126_KTN::IsSupportBps() { return true; }

bool CXuCtrlRV1126_KTN::SetBps(int bps, int stream) {
  uint8_t d[kBpsSize];
  EncodeBps(d, bps, stream);
  return LockedWrite(kSelBps, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::IsSupportGop() { return true; }

bool CXuCtrlRV1126_KTN::SetGop(int gop, int stream) {
  uint8_t d[kGopSize];
  EncodeGop(d, gop, stream);
  return LockedWrite(kSelGop, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::IsSupportFps() { return true; }
bool CXuCtrlRV1126_KTN::SetFps(int fps, int stream) { return SetStreamFps(fps, stream); }
bool CXuCtrlRV1126_KTN::IsSupportResetGop() { return true; }
// A reset is sent as an ordinary GOP write with the value 0.
bool CXuCtrlRV1126_KTN::ResetGop(int stream) { return SetGop(0, stream); }

bool CXuCtrlRV1126_KTN::SetEncodeProfile(int stream, int a, int b) {
  Lock lock(mutex_);
  uint8_t d[kProfileSize];
  EncodeProfile(d, stream, a, b);
  if (!Write(kSelEncodeProfile, d, sizeof d)) return false;
  // The read-back overwrites the encoded payload, which is no longer needed; only its success
  // counts.
  return Read(kSelEncodeProfile, d, sizeof d);
}

int CXuCtrlRV1126_KTN::GetStreamCount() { return kStreamCount; }

// ---- orientation --------------------------------------------------------------------------

bool CXuCtrlRV1126_KTN::IsSupportFlip(int) { return true; }
bool CXuCtrlRV1126_KTN::IsSupportMirror(int) { return true; }

// The lock covers both read and write, so a concurrent SetMirror cannot slip in between and have
// its change overwritten. Plain Read is used because LockedReadByte would lock again. The stream
// argument is ignored: one orientation byte serves every stream.
bool CXuCtrlRV1126_KTN::SetFlip(bool flip, int) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(kSelOrientation, &b, 1)) return false;
  b = WithFlip(b, flip);
  return Write(kSelOrientation, &b, 1);
}

bool CXuCtrlRV1126_KTN::GetFlip(bool* flip, int) {
  if (flip == nullptr) return false;
  uint8_t b = 0;
  if (!LockedReadByte(kSelOrientation, &b)) return false;
  *flip = FlipOf(b);
  return true;
}

// Same read-modify-write as SetFlip on the same byte, with the same need for one lock around both
// transfers.
bool CXuCtrlRV1126_KTN::SetMirror(bool mirror, int) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(kSelOrientation, &b, 1)) return false;
  b = WithMirror(b, mirror);
  return Write(kSelOrientation, &b, 1);
}

bool CXuCtrlRV1126_KTN::GetMirror(bool* mirror, int) {
  if (mirror == nullptr) return false;
  uint8_t b = 0;
  if (!LockedReadByte(kSelOrientation, &b)) return false;
  *mirror = MirrorOf(b);
  return true;
}

// ---- blocks and versions --------------------------------------------------------------

bool CXuCtrlRV1126_KTN::IsSupportGetDataBlock() { return true; }

bool CXuCtrlRV1126_KTN::GetDataBlock(char* buf, int len) {
  // A short buffer is refused before any transfer. With a longer one, just the first kBlockSize
  // bytes are filled and no terminator is added.
  if (buf == nullptr || len < kBlockSize) return false;
  Lock lock(mutex_);
  uint8_t d[kBlockSize] = {};
  if (!Read(kSelDataBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlRV1126_KTN::IsSupportSetDataBlock() { return true; }

bool CXuCtrlRV1126_KTN::SetDataBlock(const char* buf, int len) {
  // A shorter buffer is refused rather than padded; from a longer one only the first kBlockSize
  // bytes are sent.
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize];
  std::memcpy(d, buf, sizeof d);
  return LockedWrite(kSelDataBlock, d, sizeof d);
}

bool CXuCtrlRV1126_KTN::IsSupportFwVersion() { return true; }

bool CXuCtrlRV1126_KTN::GetFWVersion(char* buf, int len) {
  if (buf == nullptr || len < kFwVersionSize) return false;
  uint8_t r[kFwVersionSize] = {};
  {
    // The inner scope releases the mutex right after the transfer; formatting then works on the
    // local copy.
    Lock lock(mutex_);
    if (!Read(kSelFwVersion, r, sizeof r)) return false;
  }
  FormatFwVersion(r, buf);
  return true;
}

bool CXuCtrlRV1126_KTN::GetVersion(char* buf, int len) {
  if (buf == nullptr || len < 0) return false;
  uint8_t d[kBlockSize] = {};
  {
    Lock lock(mutex_);
    if (!Read(kSelIdentification, d, sizeof d)) return false;
  }
  // A smaller buffer gets a truncated copy instead of an error, and a larger one gets kBlockSize
  // bytes. With len 0 the read still takes place but nothing is copied. No terminator is added.
  std::memcpy(buf, d, static_cast<size_t>(len < kBlockSize ? len : kBlockSize));
  return true;
}

// ---- tracking and focus ---------------------------------------------------------------

bool CXuCtrlRV1126_KTN::SetTracking(uint8_t selector, bool on) {
  Lock lock(mutex_);
  uint8_t b = 0;
  if (!Read(selector, &b, 1)) return false;
  // On is sent as 3 and off as 2. The byte read before is discarded, but a failed read stops the
  // write.
  b = on ? 3 : 2;
  return Write(selector, &b, 1);
}

bool CXuCtrlRV1126_KTN::GetTracking(uint8_t selector, bool* on) {
  if (on == nullptr) return false;
  uint8_t b = 0;
  if (!LockedReadByte(selector, &b)) return false;
  *on = b != 0;
  return true;
}

bool CXuCtrlRV1126_KTN::IsSupportFaceTracking() { return true; }
bool CXuCtrlRV1126_KTN::SetFaceTracking(bool on) { return SetTracking(kSelFaceTracking, on); }
bool CXuCtrlRV1126_KTN::GetFaceTracking(bool* on) { return GetTracking(kSelFaceTracking, on); }
bool CXuCtrlRV1126_KTN::IsSupportSoundTracking() { return true; }
bool CXuCtrlRV1126_KTN::SetSoundTracking(bool on) { return SetTracking(kSelSoundTracking, on); }
bool CXuCtrlRV1126_KTN::GetSoundTracking(bool* on) { return GetTracking(kSelSoundTracking, on); }

bool CXuCtrlRV1126_KTN::IsSupportAutoFocus() { return true; }

// The firmware reports no auto-focus value: -1, and success, without asking.
bool CXuCtrlRV1126_KTN::GetAutoFocus(int* value) {
  if (value == nullptr) return false;
  *value = -1;
  return true;
}

// The unit takes the value less one.
bool CXuCtrlRV1126_KTN::SetAutoFocus(int value) {
  // SetAutoFocus(1) sends 0 and SetAutoFocus(3) sends 2. Unsigned arithmetic keeps the subtraction
  // defined for every int; an input of 0 wraps and its low byte goes out as 255.
  const uint8_t b = static_cast<uint8_t>(static_cast<unsigned>(value) - 1u);
  return LockedWrite(kSelAutoFocus, &b, 1);
}

// Reads the selector that SetAutoFocus writes, but returns the raw byte without adding the one
// back.
bool CXuCtrlRV1126_KTN::GetAutoFocusMode(int* mode) {
  if (mode == nullptr) return false;
  uint8_t b = 0;
  if (!LockedReadByte(kSelAutoFocus, &b)) return false;
  *mode = b;
  return true;
}

// The answer rests on the identification block: a failed read gives false, otherwise the firmware
// word must be found. The mutex is not taken here because GetFWVersion and GetVersion each lock it
// themselves.
bool CXuCtrlRV1126_KTN::IsWork() {
  char fw[32] = {};
  GetFWVersion(fw, sizeof fw);
  uint8_t id[kBlockSize] = {};
  // The array is exactly kBlockSize long, so GetVersion copies the whole block and the search sees
  // it untruncated.
  if (!GetVersion(reinterpret_cast<char*>(id), sizeof id)) return false;
  return IdentificationContains(id, kFirmwareWord);
}
