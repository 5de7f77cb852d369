// Transports that record every request and answer reads from preset device values, for
// the classes that take their transport at construction. The class owns the transport;
// the test keeps the shared record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "xu_transport.h"
#include "xu_unit_transfer.h"

namespace xutest {

using Bytes = std::vector<uint8_t>;

struct Request {
  int unit = 0;  // 0 for the GUID-addressed transport
  int selector = 0;
  bool set = false;
  Bytes data;  // bytes written, or bytes handed back by a read
  bool operator==(const Request& o) const {
    return unit == o.unit && selector == o.selector && set == o.set && data == o.data;
  }
};

inline void PrintTo(const Request& r, std::ostream* os) {
  *os << (r.set ? "SET" : "GET") << " unit " << r.unit << " sel 0x" << std::hex << r.selector << ":";
  for (uint8_t b : r.data) *os << ' ' << static_cast<int>(b);
  *os << std::dec;
}

struct Record {
  std::mutex mu;
  std::vector<Request> requests;
  std::map<std::pair<int, int>, Bytes> values;  // (unit, selector) → what a read returns
  int failFrom = -1;  // requests from this index on fail; -1: none fails
  bool writesStick = false;  // a write sets the value a later read returns
  int releases = 0;

  void Set(int unit, int selector, Bytes v) {
    std::lock_guard<std::mutex> lock(mu);
    values[{unit, selector}] = std::move(v);
  }
  std::vector<Request> Take() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Request> r;
    r.swap(requests);
    return r;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return requests.size();
  }

  // true when the request succeeds.
  bool Serve(int unit, int selector, bool set, void* buf, int len) {
    std::lock_guard<std::mutex> lock(mu);
    Request r{unit, selector, set, {}};
    const bool ok = failFrom < 0 || static_cast<int>(requests.size()) < failFrom;
    auto* b = static_cast<uint8_t*>(buf);
    if (set) {
      r.data.assign(b, b + len);
      if (ok && writesStick) values[{unit, selector}] = r.data;
    } else if (ok) {
      // The unit answers len bytes: its value, zero-padded.
      std::memset(b, 0, len);
      auto it = values.find({unit, selector});
      if (it != values.end()) std::memcpy(b, it->second.data(), std::min<size_t>(it->second.size(), len));
      r.data.assign(b, b + len);
    }
    requests.push_back(std::move(r));
    return ok;
  }
};

class RecordingUnitTransfer : public IXuUnitTransfer {
 public:
  explicit RecordingUnitTransfer(std::shared_ptr<Record> r) : r_(std::move(r)) {}
  int SetCur(int unit, int selector, void* buf, int len) override {
    return r_->Serve(unit, selector, true, buf, len) ? 1 : 0;
  }
  int GetCur(int unit, int selector, void* buf, int len) override {
    return r_->Serve(unit, selector, false, buf, len) ? 1 : 0;
  }

 private:
  std::shared_ptr<Record> r_;
};

class RecordingReadWrite : public IXuReadWrite {
 public:
  explicit RecordingReadWrite(std::shared_ptr<Record> r) : r_(std::move(r)) {}
  void Release() override {
    std::lock_guard<std::mutex> lock(r_->mu);
    ++r_->releases;
  }
  bool Read(uint8_t selector, void* buf, uint16_t len) override { return r_->Serve(0, selector, false, buf, len); }
  bool Write(uint8_t selector, const void* buf, uint16_t len) override {
    return r_->Serve(0, selector, true, const_cast<void*>(buf), len);
  }

 private:
  std::shared_ptr<Record> r_;
};

}  // namespace xutest
