/*
 * Drives a camera through requests addressed by unit and selector, which go through Write and
 * Read; these lock the mutex and turn a nonzero transport answer into true. IsWork has to run
 * before the version-dependent support checks can answer true, because it reads the identification
 * and firmware texts and stores versionOrder and m_version from them. XuCtrlFactory returns this
 * type without calling IsWork, so that step is left to the caller. Flip and mirror travel in one
 * byte, so both are remembered in static state.
 */
#include "xu_ctrl_sigmastar.h"

#include <cstdlib>
#include <cstring>

#include "xu_factory.h"

namespace {

constexpr int kUnit6 = 6;
constexpr int kUnit8 = 8;
constexpr int kSelFaceTracking = 0x1F;
constexpr int kSelFps = 0x66;
constexpr int kSelDataBlock = 0x69;
constexpr int kSelIdentification = 0x6A;
constexpr int kSelFwVersion = 0x8A;
constexpr int kSelOrientation = 0x01;
constexpr int kBlockSize = 32;
constexpr int kFwVersionSize = 20;
constexpr int kIdentMax = 32;

using Lock = std::lock_guard<std::mutex>;

// strcmp of the text (at most kIdentMax bytes, ending at its first zero) with word,
// bytes compared unsigned: -1, 0 or 1.
int CompareIdentification(const char* text, const char* word) {
  // The text may fill all 32 bytes without a terminator, so its length is bounded here and
  // positions past the end count as zero below.
  const size_t n = strnlen(text, kIdentMax);
  for (size_t i = 0;; ++i) {
    const unsigned a = i < n ? static_cast<unsigned char>(text[i]) : 0;
    const unsigned b = static_cast<unsigned char>(word[i]);
    // For "pesvin_sigm938" against "pesvin_sigm" the first difference is at index 11, '9' against
    // the terminator, which gives 1.
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

// The codes are an enumeration, not a bit mask: 1 is neither, 2 flip, 4 mirror, and 3 both.
uint8_t OrientationCode(bool flip, bool mirror) {
  if (flip && mirror) return 3;
  if (flip) return 2;
  if (mirror) return 4;
  return 1;
}

}  // namespace

// Both start as false and are not read from the camera, so the getters report what was last set in
// this process.
std::atomic<bool> CXuCtrlSigmaStar::flipState{false};
std::atomic<bool> CXuCtrlSigmaStar::mirrorState{false};

IXuCtrl* CreateXuCtrlSigmaStar(int vid, int pid, oskora::platform::video::ICaptureDevice*) {
  return new CXuCtrlSigmaStar(vid, pid);
}

CXuCtrlSigmaStar::CXuCtrlSigmaStar(int v, int p) : CXuCtrlSigmaStar(v, p, new CXuUsbUnitTransfer(v, p)) {}

CXuCtrlSigmaStar::CXuCtrlSigmaStar(int v, int p, IXuUnitTransfer* t) : IXuCtrl(v, p), transport(t) {
  cameraType.store(8);
}

CXuCtrlSigmaStar::~CXuCtrlSigmaStar() { Release(); }

void CXuCtrlSigmaStar::Release() {
  Lock lock(mutex_);
  // Deleting null does nothing, so the destructor can repeat this after an explicit Release; later
  // requests find a null transport and return false.
  delete transport;
  transport = nullptr;
}

bool CXuCtrlSigmaStar::Write(int unit, int selector, void* buf, int len) {
  Lock lock(mutex_);
  return transport != nullptr && transport->SetCur(unit, selector, buf, len) != 0;
}

bool CXuCtrlSigmaStar::Read(int unit, int selector, void* buf, int len) {
  Lock lock(mutex_);
  return transport != nullptr && transport->GetCur(unit, selector, buf, len) != 0;
}

bool CXuCtrlSigmaStar::IsSupportAddInfo() { return true; }
int CXuCtrlSigmaStar::GetAddInfoSize() { return 28; }
bool CXuCtrlSigmaStar::IsSupportBps() { return true; }
bool CXuCtrlSigmaStar::IsSupportGop() { return true; }

bool CXuCtrlSigmaStar::SetFps(int fps, int stream) {
  // Each value is cut to its low byte: stream 1 at 30 fps becomes {1, 30}.
  uint8_t d[2] = {static_cast<uint8_t>(stream), static_cast<uint8_t>(fps)};
  return Write(kUnit6, kSelFps, d, sizeof d);
}

bool CXuCtrlSigmaStar::IsSupportResetGop() { return true; }
// m_version is 0 until IsWork has stored a parsed version, so the answer is false before that.
bool CXuCtrlSigmaStar::IsSupportFlip(int) { return m_version.load() >= 218; }
bool CXuCtrlSigmaStar::IsSupportMirror(int) { return m_version.load() >= 218; }

bool CXuCtrlSigmaStar::WriteOrientation() {
  uint8_t code = OrientationCode(flipState.load(), mirrorState.load());
  return Write(kUnit8, kSelOrientation, &code, 1);
}

bool CXuCtrlSigmaStar::SetFlip(bool flip, int) {
  // Stored before the write, because WriteOrientation builds its code from both static values;
  // with mirror already on, turning flip on sends 3.
  flipState.store(flip);
  return WriteOrientation();
}

bool CXuCtrlSigmaStar::GetFlip(bool* flip, int) {
  if (flip == nullptr) return false;
  *flip = flipState.load();
  return true;
}

bool CXuCtrlSigmaStar::SetMirror(bool mirror, int) {
  mirrorState.store(mirror);
  return WriteOrientation();
}

bool CXuCtrlSigmaStar::GetMirror(bool* mirror, int) {
  if (mirror == nullptr) return false;
  *mirror = mirrorState.load();
  return true;
}

bool CXuCtrlSigmaStar::IsSupportGetDataBlock() { return true; }

bool CXuCtrlSigmaStar::GetDataBlock(char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize] = {};
  // Reading into a local block leaves the caller's buffer untouched when the request fails.
  if (!Read(kUnit6, kSelDataBlock, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlSigmaStar::IsSupportSetDataBlock() { return true; }

bool CXuCtrlSigmaStar::SetDataBlock(const char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize];
  // Write takes a non-const buffer, so the caller's const data is copied first; bytes beyond the
  // first 32 are not sent.
  std::memcpy(d, buf, sizeof d);
  return Write(kUnit6, kSelDataBlock, d, sizeof d);
}

bool CXuCtrlSigmaStar::IsSupportFwVersion() { return true; }
bool CXuCtrlSigmaStar::GetFWVersion(char* buf, int len) { return SigmaGetFWVersion(buf, len); }

bool CXuCtrlSigmaStar::SigmaGetFWVersion(char* buf, int len) {
  if (buf == nullptr || len < kFwVersionSize) return false;
  uint8_t d[kFwVersionSize] = {};
  if (!Read(kUnit6, kSelFwVersion, d, sizeof d)) return false;
  // Copies 20 raw bytes and adds no terminator, so a caller that needs a string must provide one.
  std::memcpy(buf, d, sizeof d);
  return true;
}

bool CXuCtrlSigmaStar::SigmaGetVersion(char* buf, int len) {
  if (buf == nullptr || len < kBlockSize) return false;
  uint8_t d[kBlockSize] = {};
  if (!Read(kUnit6, kSelIdentification, d, sizeof d)) return false;
  std::memcpy(buf, d, sizeof d);
  return true;
}

// Needs an identification that sorts at or after "pesvin_sigm938" as well as version 217 or later.
bool CXuCtrlSigmaStar::IsSupportFaceTracking() { return versionOrder.load() != -1 && m_version.load() >= 217; }

bool CXuCtrlSigmaStar::SetFaceTracking(bool on) {
  uint8_t b = on ? 3 : 2;
  return Write(kUnit6, kSelFaceTracking, &b, 1);
}

bool CXuCtrlSigmaStar::GetFaceTracking(bool* on) {
  if (on == nullptr) return false;
  uint8_t b = 0;
  if (!Read(kUnit6, kSelFaceTracking, &b, 1)) return false;
  // Setting sends 3 or 2, while reading also takes 1 as on and 0 as off; any other byte leaves *on
  // as the caller set it.
  if (b == 3 || b == 1) {
    *on = true;
  } else if (b == 2 || b == 0) {
    *on = false;
  }
  return true;
}

bool CXuCtrlSigmaStar::IsSupportReserved40() { return true; }

bool CXuCtrlSigmaStar::IsWork() {
  char id[kBlockSize] = {};
  // The result can be ignored because id starts zeroed: after a failed read the text is empty,
  // sorts before the word, and the probe returns false.
  SigmaGetVersion(id, sizeof id);
  const int order = CompareIdentification(id, "pesvin_sigm");
  versionOrder.store(CompareIdentification(id, "pesvin_sigm938"));
  char fw[32] = {};
  SigmaGetFWVersion(fw, sizeof fw);
  // Takes characters 0, 2 and 3, skipping the separator: "2.18" gives "218" and so 218. A failed
  // read leaves zeros, which parse as 0.
  const char digits[4] = {fw[0], fw[2], fw[3], 0};
  m_version.store(static_cast<int>(std::strtol(digits, nullptr, 10)));
  return order >= 0;
}
