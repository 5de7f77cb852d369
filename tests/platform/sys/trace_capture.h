// Installs a debug-trace sink for the lifetime of the object and keeps what it gets.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "oskora/platform/sys.h"

class TraceCapture {
 public:
  TraceCapture() { oskora::platform::sys::SetDebugTraceSink(&TraceCapture::Sink, this); }
  ~TraceCapture() { oskora::platform::sys::SetDebugTraceSink(nullptr, nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines other than the one given (to skip the worker's busy "Process() \n" lines).
  std::vector<std::string> LinesExcept(const std::string& skip) const {
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (l != skip) out.push_back(l);
    return out;
  }

 protected:
  virtual void OnLine(const std::string&) {}

 private:
  static void Sink(void* ctx, const char* text) {
    auto* self = static_cast<TraceCapture*>(ctx);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->lines_.emplace_back(text);
    }
    self->OnLine(text);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
