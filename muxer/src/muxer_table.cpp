/*
 * Chooses the stream mode and buffer kind for an input type, and keeps the live recordings in a
 * mutex-guarded map under decimal text handles. Lookups hand out shared pointers, so a recording
 * outlives its removal from the map while a thread still holds it.
 */
#include "muxer_table.h"

#include <cstdio>

#include "types.h"

namespace zunmuxer {

int chooseEncoderType(int inputType, int withAudio) {
  const bool audio = withAudio == 1;
  switch (inputType) {
    case 1: return audio ? kEncMjpegAudio : kEncMjpeg;
    case 2: return audio ? kEncI420Audio : kEncI420;
    case 3:
    case 4: return audio ? kEncCameraVideoAudio : kEncCameraVideo;
    default: return kEncCameraVideo;
  }
}

int videoDataType(int inputType) {
  switch (inputType) {
    case 1: return kDataMjpeg;
    case 2: return kDataI420;
    case 3: return kDataH264;
    case 4: return kDataH265;
    default: return 0;
  }
}

std::string handleText(uint32_t tick) {
  char text[32];
  // Printed as signed, so ticks from 2^31 up give negative text: 4294967295 becomes "-1".
  snprintf(text, sizeof text, "%d", static_cast<int32_t>(tick));
  return text;
}

// Two inserts at tick 500 yield "500" and "501", so callers must use the returned text.
std::string RecordingTable::insert(uint32_t tick, std::shared_ptr<EncoderFFmpeg> encoder) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = handleText(tick);
  while (table_.count(text)) text = handleText(++tick);
  table_.emplace(text, std::move(encoder));
  return text;
}

std::shared_ptr<EncoderFFmpeg> RecordingTable::find(const std::string& handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = table_.find(handle);
  return it == table_.end() ? nullptr : it->second;
}

// Of two racing calls for one handle, one gets the recording and the other null.
std::shared_ptr<EncoderFFmpeg> RecordingTable::take(const std::string& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = table_.find(handle);
  if (it == table_.end()) return nullptr;
  std::shared_ptr<EncoderFFmpeg> encoder = std::move(it->second);
  table_.erase(it);
  return encoder;
}

size_t RecordingTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_.size();
}

}  // namespace zunmuxer
