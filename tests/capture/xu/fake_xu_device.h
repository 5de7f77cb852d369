// A capture device that answers extension-unit queries from an IFirmware with the
// kernel's rules (unit by GUID, selector known, size equal to GET_LEN, GET_INFO allows
// the request), counting the requests it sees.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "oskora/platform/video.h"
#include "oskora/platform/virtual_camera.h"

namespace xutest {

namespace pv = oskora::platform::video;

// Stands in for a camera when extension-unit code is tested: XuQuery passes each request to Query,
// which counts it, checks it against the firmware's unit table and only then lets a read or write
// reach the firmware. Failures come back as negative errno values. SameGuid picks the unit by
// comparing all GUID fields. Pins and ordinary camera controls are stubbed out as absent.
inline bool SameGuid(const oskora::platform::Guid& a, const oskora::platform::Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, 8) == 0;
}

class FakeXuDevice : public pv::ICaptureDevice {
 public:
  // The firmware is borrowed: it is never deleted here and must outlive this object. Null is
  // accepted and makes every query return -ENOENT.
  explicit FakeXuDevice(pv::virt::IFirmware* firmware) : firmware_(firmware) {}

  const pv::DeviceInfo& Info() const override { return info_; }
  int PinCount() const override { return 0; }
  pv::IPin* Pin(int) override { return nullptr; }
  pv::IPin* StillPin() override { return nullptr; }
  bool TriggerStill() override { return false; }
  bool GetControlRange(pv::Control, pv::ControlRange*) override { return false; }
  bool GetControl(pv::Control, long*, long*) override { return false; }
  bool SetControl(pv::Control, long, long) override { return false; }
  bool GetPowerLineFrequency(int*) override { return false; }
  bool SetPowerLineFrequency(int) override { return false; }

  int XuQuery(const oskora::platform::Guid& unit, uint8_t selector, pv::XuRequest request, void* data,
              uint16_t size) override {
    const int rc = Query(unit, selector, request, data, size);
    // Widens the window between the transfers of one exchange for concurrency tests.
    if (yieldAfterQuery) std::this_thread::yield();
    return rc;
  }

  int Requests(pv::XuRequest r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(r);
    return it == requests_.end() ? 0 : it->second;
  }

  std::atomic<bool> yieldAfterQuery{false};

 private:
  int Query(const oskora::platform::Guid& unit, uint8_t selector, pv::XuRequest request, void* data,
            uint16_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counting comes before any check, so refused requests are included. The lock ends with this
      // block, so firmware calls run outside it and may overlap when several threads query.
      ++requests_[request];
    }
    if (firmware_ == nullptr) return -ENOENT;
    const pv::virt::XuControlInfo* control = nullptr;
    // control will point into this local vector, so the vector has to live until the request has
    // been answered.
    std::vector<pv::virt::XuUnit> units = firmware_->Units();
    for (const auto& u : units) {
      if (!SameGuid(u.guid, unit)) continue;
      for (const auto& c : u.controls) {
        if (c.selector == selector) control = &c;
      }
      if (control == nullptr) return -ENOENT;
      auto* bytes = static_cast<uint8_t*>(data);
      switch (request) {
        case pv::XuRequest::GetLen:
          if (size != 2) return -ENOBUFS;
          // The length goes out low byte first: 300 becomes 0x2C, 0x01.
          bytes[0] = static_cast<uint8_t>(control->length);
          bytes[1] = static_cast<uint8_t>(control->length >> 8);
          return 0;
        case pv::XuRequest::GetInfo:
          if (size != 1) return -ENOBUFS;
          bytes[0] = control->info;
          return 0;
        case pv::XuRequest::GetCur:
          // Size is checked before permission, so a wrong size gives -ENOBUFS even on a control
          // that can't be read.
          if (size != control->length) return -ENOBUFS;
          // Bit 0 of info permits reads and bit 1 permits writes; a value of 0x03 allows both.
          if (!(control->info & 0x01)) return -EBADRQC;
          return firmware_->GetCur(unit, selector, bytes, size);
        case pv::XuRequest::SetCur:
          if (size != control->length) return -ENOBUFS;
          if (!(control->info & 0x02)) return -EBADRQC;
          return firmware_->SetCur(unit, selector, bytes, size);
        default:
          return -EBADRQC;
      }
    }
    return -ENOENT;
  }

  pv::virt::IFirmware* firmware_;
  pv::DeviceInfo info_{"Fake", "fake"};
  mutable std::mutex mutex_;
  std::map<pv::XuRequest, int> requests_;
};

}  // namespace xutest
