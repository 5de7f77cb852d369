// The 2007 class reading whatever a device answers: the probe and every reading
// operation, with replies and transfer failures taken from the input.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_xu_device.h"
#include "oskora/platform/firmware_2007.h"
#include "xu_ctrl_rv1126_2007.h"

namespace {

namespace virt = oskora::platform::video::virt;

// Identity and units come from the ordinary 2007 model, while each reply byte and each failure is
// drawn from the input, so the input alone fixes what the device does.
class FuzzFirmware : public virt::IFirmware {
 public:
  FuzzFirmware(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint16_t Vid() const override { return model_.Vid(); }
  uint16_t Pid() const override { return model_.Pid(); }
  std::string ProductName() const override { return "FUZZ"; }
  std::vector<virt::XuUnit> Units() const override { return model_.Units(); }
  int GetCur(const oskora::platform::Guid&, uint8_t, uint8_t* out, uint16_t size) override {
    // The first byte decides the outcome: 0xFF fails with out untouched, any other value is
    // dropped and the next size bytes become the reply.
    if (Next() == 0xFF) return -EPIPE;
    for (uint16_t i = 0; i < size; ++i) out[i] = Next();
    return 0;
  }
  int SetCur(const oskora::platform::Guid&, uint8_t, const uint8_t*, uint16_t) override {
    return Next() == 0xFE ? -EPIPE : 0;
  }
  bool TrailerEnabled() const override { return false; }
  virt::ExtraStream Extra(int) const override { return {}; }

 private:
  // Wraps round, so short input never runs out: with 3 bytes the fourth call returns the first
  // again. The size test keeps the modulo from dividing by zero.
  uint8_t Next() { return size_ == 0 ? 0 : data_[pos_++ % size_]; }
  virt::Firmware2007 model_{virt::Firmware2007::Rv1126Config()};
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// -1 is the caller's prefill and so means untouched; 0 and 1 are decoded flags.
void CheckList(const int* values, int count) {
  if (count != -1 && count != 0 && count != 1 && count != 2 && count != 3 && count != 64) std::abort();
  for (int i = 0; i < 64; ++i) {
    if (values[i] != -1 && values[i] != 0 && values[i] != 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFirmware fw(data, size);
  xutest::FakeXuDevice dev(&fw);
  CXuCtrlRV1126_2007 ctrl(fw.Vid(), fw.Pid(), &dev);
  ctrl.IsWork();
  char text[100];
  std::memset(text, 'x', sizeof text);
  // A success must end its text inside the 22 bytes offered; the x at index 22 shows a write past
  // them.
  if (ctrl.GetFWVersion(text, 22) && std::memchr(text, 0, 22) == nullptr) std::abort();
  if (text[22] != 'x') std::abort();
  int values[64], count = -1, v = 0, a = 0, b = 0;
  // Without this, a list left by one call could satisfy the check of the next.
  auto reset = [&] {
    for (int& x : values) x = -1;
    count = -1;
  };
  reset();
  ctrl.GetCanvasMask(values, &count);
  CheckList(values, count);
  reset();
  ctrl.GetHandGestureMask(values, &count);
  CheckList(values, count);
  reset();
  ctrl.GetAudioModeMask(values, &count);
  CheckList(values, count);
  reset();
  ctrl.GetFeatureDisableFlags(values, &count);
  CheckList(values, count);
  reset();
  ctrl.GetFactoryTest(values, &count);
  CheckList(values, count);
  ctrl.GetAudioMode(&a, &b, &v);
  ctrl.GetAcousticBaffleCount(&v);
  // The index is whatever v holds by now, so it may be far out of range.
  ctrl.GetSensorType(v, &a);
  ctrl.GetDoaTest(&v);
  ctrl.IsSupportCanvas();
  ctrl.IsSupportFaceTracking();
  int len = 0;
  char version[64];
  ctrl.TunnelGetVersionText(version, &len);
  if (len != 0 && (len != 64 || std::memchr(version, 0, 64) == nullptr)) std::abort();
  return 0;
}
