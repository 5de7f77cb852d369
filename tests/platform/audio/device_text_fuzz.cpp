// Device names are device input: whatever the bytes, the cleaned text is valid UTF-8
// without control characters and within its bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "alsa_backend.h"

namespace {

bool ValidUtf8WithoutControls(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    if (len == 1 && (c < 0x20 || c == 0x7F)) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t max = size % 300;
  const std::string out = oskora::platform::audio::CleanDeviceText(in, max);
  if (out.size() > max || !ValidUtf8WithoutControls(out)) std::abort();
  return 0;
}
