// Pin-0 frame sink that records the (stream, width, height) of every frame with a
// valid trailer, and the smallest-format helper the pin-0 tests share.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "add_info_trailer.h"
#include "oskora/platform/video.h"

class TrailerSink : public oskora::platform::video::IFrameSink {
 public:
  void OnFrame(const uint8_t* data, size_t length, int64_t) override {
    int stream = -2, width = 0, height = 0;
    const int r = ParseAddInfoTrailer(data, static_cast<int>(length), &stream, &width, &height, nullptr,
                                      nullptr, nullptr);
    std::lock_guard<std::mutex> lock(mu);
    if (r == 0) seen.insert({stream, width, height});
    cv.notify_all();
  }
  // Waits until frames of this many distinct streams arrived.
  bool WaitForStreamCount(int streams) {
    return WaitUntil([&] {
      std::set<int> s;
      for (const auto& t : seen) s.insert(t[0]);
      return static_cast<int>(s.size()) >= streams;
    });
  }
  bool WaitForStream(int stream) {
    return WaitUntil([&] {
      for (const auto& t : seen)
        if (t[0] == stream) return true;
      return false;
    });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::array<int, 3>> seen;

 private:
  template <typename Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), pred);
  }
};

// The smallest capability of the pin with this subtype; false when there is none.
inline bool SmallestFormat(oskora::platform::video::IPin* pin, const oskora::platform::Guid& subtype,
                           oskora::platform::video::MediaFormat* out) {
  std::vector<oskora::platform::video::MediaFormat> caps;
  if (!pin->GetCapabilities(&caps)) return false;
  const oskora::platform::video::MediaFormat* chosen = nullptr;
  for (const auto& c : caps) {
    if (c.subtype == subtype && (!chosen || c.width * c.height < chosen->width * chosen->height)) chosen = &c;
  }
  if (!chosen) return false;
  *out = *chosen;
  return true;
}
