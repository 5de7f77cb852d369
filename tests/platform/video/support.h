// Helpers shared by the video layer tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "oskora/platform/video.h"
#include "oskora/platform/virtual_camera.h"

namespace videotest {

using namespace oskora::platform;
using namespace oskora::platform::video;

// Collects frames and lets a test wait for a count without sleeping.
class CollectingSink : public IFrameSink {
 public:
  // Copies the bytes, so a stored frame does not depend on the caller's buffer. Frame and time are
  // added under one lock, so index i of Frames() and of Times() belong to the same call.
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.emplace_back(data, data + length);
    times_.push_back(time100ns);
    cv_.notify_all();
  }
  void OnFrameLost(uint32_t frames) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The key is the index the next frame will get. With 3 frames stored, reports of 2 and then 1
    // lost both land on key 3 and sum to 3; a new key starts at 0.
    lostBefore_[frames_.size()] += frames;
  }
  // The frames told lost (summed) before the frame at each position that came after a loss
  // (frames_.size() for one not yet come).
  std::map<size_t, uint32_t> LostBefore() {
    std::lock_guard<std::mutex> lock(mu_);
    return lostBefore_;
  }
  // Counts from construction, not from the call, so it returns true at once if n frames are
  // already there. False means the limit ran out first.
  bool WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }
  // Returns a copy made under the lock, so a test can inspect it while frames still arrive.
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<int64_t> times_;
  std::map<size_t, uint32_t> lostBefore_;
};

inline MediaFormat Format(uint32_t fourcc, int w, int h, int fps) {
  MediaFormat f;
  f.subtype = FourccGuid(fourcc);
  f.formatType = kFormatVideoInfo;
  f.width = w;
  f.height = h;
  // The interval is in units of 100 ns: 30 fps gives 333333, the fraction dropped. A rate of zero
  // or below gives 0 instead of a division by zero.
  f.frameInterval = fps > 0 ? 10000000 / fps : 0;
  return f;
}

inline Guid TestUnitGuid() {
  Guid g;
  ParseGuid("{6AD1492C-B832-8544-3EA8-643A152362F2}", &g);
  return g;
}

// A small firmware model: selector 1 (4 bytes, get/set), 2 (60 bytes, get/set),
// 3 (2 bytes, get only); the trailer switch and the extra streams are set by the test.
class TestFirmware : public virt::IFirmware {
 public:
  // Kept apart from the firmware object so that a test can set and read it while the virtual
  // camera owns the firmware. Hold mu for any access to the other fields.
  struct Shared {
    std::mutex mu;
    std::map<uint8_t, std::vector<uint8_t>> values;
    bool trailer = false;
    virt::ExtraStream extra[3];
    int getCalls = 0, setCalls = 0;
  };
  explicit TestFirmware(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  uint16_t Vid() const override { return 0x1234; }
  uint16_t Pid() const override { return 0x5678; }
  // The space after \x07 ends the hex escape; a C directly behind it would be read as another hex
  // digit.
  std::string ProductName() const override { return "Test\x07 Camera"; }
  std::vector<virt::XuUnit> Units() const override {
    virt::XuUnit u;
    u.guid = TestUnitGuid();
    u.unitId = 6;
    // Selector, length in bytes, access bits: 0x01 allows get, 0x02 allows set.
    u.controls = {{1, 4, 0x03}, {2, 60, 0x03}, {3, 2, 0x01}};
    return {u};
  }
  int GetCur(const Guid&, uint8_t selector, uint8_t* data, uint16_t size) override {
    std::lock_guard<std::mutex> lock(s_->mu);
    ++s_->getCalls;
    auto& v = s_->values[selector];
    // A selector not set before starts empty and reads as zeros. A stored value of another length
    // is cut or zero-padded to the requested size, and stays that way.
    v.resize(size);
    std::memcpy(data, v.data(), size);
    return 0;
  }
  int SetCur(const Guid&, uint8_t selector, const uint8_t* data, uint16_t size) override {
    std::lock_guard<std::mutex> lock(s_->mu);
    ++s_->setCalls;
    s_->values[selector].assign(data, data + size);
    return 0;
  }
  bool TrailerEnabled() const override {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->trailer;
  }
  virt::ExtraStream Extra(int stream) const override {
    std::lock_guard<std::mutex> lock(s_->mu);
    // Slot 0 of the array is not reachable here; other stream numbers get a default ExtraStream,
    // which also keeps the index in range.
    return stream == 1 || stream == 2 ? s_->extra[stream] : virt::ExtraStream{};
  }

 private:
  std::shared_ptr<Shared> s_;
};

// Plugs a family camera answered by a TestFirmware; unplugs it at the end of the scope.
class TestCamera {
 public:
  explicit TestCamera(const char* personality = "rv1126-ktn")
      : shared_(std::make_shared<TestFirmware::Shared>()) {
    auto s = shared_;
    // The factory captures the shared pointer, not this, so each firmware object it makes works on
    // the same state that State() returns, and keeps that state alive.
    name_ = virt::PlugWithFirmware(personality, [s] { return std::make_unique<TestFirmware>(s); });
  }
  ~TestCamera() { virt::Unplug(name_); }
  const std::string& Name() const { return name_; }
  TestFirmware::Shared& State() { return *shared_; }

 private:
  std::shared_ptr<TestFirmware::Shared> shared_;
  std::string name_;
};

struct Trailer {
  bool valid = false;
  int stream = -1, width = 0, height = 0, flag = 0;
};
// The trailer is the last kTrailerSize bytes of the frame. A shorter frame, or one without the
// four marker bytes, returns the defaults with valid false.
inline Trailer ParseTrailer(const std::vector<uint8_t>& f) {
  Trailer t;
  if (f.size() < virt::kTrailerSize) return t;
  const uint8_t* p = f.data() + f.size() - virt::kTrailerSize;
  if (p[0] != 0x55 || p[1] != 0x66 || p[2] != 0xAA || p[3] != 0xBB) return t;
  // Little-endian 32-bit read: bytes 80 02 00 00 (hex) give 640.
  auto le = [&](int at) { return static_cast<int>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24); };
  t.valid = true;
  t.stream = p[4];
  t.width = le(8);
  t.height = le(12);
  t.flag = p[20];
  return t;
}

}  // namespace videotest
