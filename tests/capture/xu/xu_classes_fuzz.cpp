// The KTN, unit-6 and SigmaStar classes reading whatever a device answers: probes and
// reading operations, with replies and failures taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xu_ctrl_rv1126.h"
#include "xu_ctrl_rv1126_ktn.h"
#include "xu_ctrl_sigmastar.h"

namespace {

// Replays the fuzz input as device replies. One object serves the three classes in turn, so each
// goes on at the byte where the previous one stopped. The input is borrowed, not copied.
class Replies {
 public:
  Replies(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // false: the request fails; otherwise buf holds len reply bytes.
  bool Serve(void* buf, int len, bool isRead) {
    // One byte per request is spent on the outcome before any reply byte. With input FF 00 07 the
    // first request fails, and a one-byte read after it takes 00 as success and returns 07.
    const uint8_t first = Next();
    if (first == 0xFF) return false;
    if (isRead) {
      auto* b = static_cast<uint8_t*>(buf);
      for (int i = 0; i < len; ++i) b[i] = Next();
    }
    return true;
  }

 private:
  // The input repeats from its start when used up, so long reads still get bytes. Empty input
  // gives 0 before the modulo could divide by zero, and each request then succeeds with zeros.
  uint8_t Next() { return size_ == 0 ? 0 : data_[pos_++ % size_]; }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class FuzzReadWrite : public IXuReadWrite {
 public:
  explicit FuzzReadWrite(Replies* r) : r_(r) {}
  void Release() override {}
  bool Read(uint8_t, void* buf, uint16_t len) override { return r_->Serve(buf, len, true); }
  // A null buffer is fine here because Serve touches buf only for reads.
  bool Write(uint8_t, const void*, uint16_t len) override { return r_->Serve(nullptr, len, false); }

 private:
  Replies* r_;
};

class FuzzUnit : public IXuUnitTransfer {
 public:
  explicit FuzzUnit(Replies* r) : r_(r) {}
  int SetCur(int, int, void* buf, int len) override { return r_->Serve(buf, len, false) ? 1 : 0; }
  int GetCur(int, int, void* buf, int len) override { return r_->Serve(buf, len, true) ? 1 : 0; }

 private:
  Replies* r_;
};

// Aborts in any build type, unlike assert, and libFuzzer reports the abort as a crash.
void Check(bool cond) {
  if (!cond) std::abort();
}

// A version text: terminated within its 22-byte field, nothing written past it.
void CheckFwText(IXuCtrl& c) {
  char text[64];
  std::memset(text, 'x', sizeof text);
  if (c.GetFWVersion(text, 22)) Check(std::memchr(text, 0, 22) != nullptr);
  // Index 22 is the first byte after the field, so a changed 'x' there means an overrun, whether
  // or not the call succeeded.
  Check(text[22] == 'x');
  std::memset(text, 'x', sizeof text);
  c.GetVersion(text, 5);
  Check(text[5] == 'x');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Replies replies(data, size);
  {
    CXuCtrlRV1126_KTN ktn(1, 2, new FuzzReadWrite(&replies));
    ktn.IsWork();
    CheckFwText(ktn);
    int mode = -1;
    // The preset -1 also catches a call that reports success without storing a mode.
    if (ktn.GetAutoFocusMode(&mode)) Check(mode >= 0 && mode <= 255);
  }
  {
    CXuCtrlRV1126_new unit6(1, 2, new FuzzUnit(&replies));
    unit6.IsWork();
    CheckFwText(unit6);
    int af = -1;
    if (unit6.GetAutoFocus(&af)) Check(af >= 0 && af <= 255);
  }
  {
    CXuCtrlSigmaStar sigma(1, 2, new FuzzUnit(&replies));
    sigma.IsWork();
    Check(sigma.VersionOrder() >= -1 && sigma.VersionOrder() <= 1);
    Check(sigma.Version() >= -99 && sigma.Version() <= 999);
    char text[40];
    std::memset(text, 'x', sizeof text);
    sigma.GetFWVersion(text, 20);
    Check(text[20] == 'x');
  }
  return 0;
}
