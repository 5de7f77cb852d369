#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "encoder_ffmpeg.h"

namespace zunmuxer {

// The live recordings by handle text. Recordings are shared so that a release racing a
// feed leaves the feeding thread a valid object.
class RecordingTable {
 public:
  // Inserts under the decimal text of tick, or of the next number that is free; returns the text.
  std::string insert(uint32_t tick, std::shared_ptr<EncoderFFmpeg> encoder);
  std::shared_ptr<EncoderFFmpeg> find(const std::string& handle) const;
  std::shared_ptr<EncoderFFmpeg> take(const std::string& handle);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<EncoderFFmpeg>> table_;
};

std::string handleText(uint32_t tick);

}  // namespace zunmuxer
