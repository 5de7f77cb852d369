// Device names are device input: whatever the bytes, the cleaned text is valid UTF-8
// without control characters and within its bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "alsa_backend.h"
#include "oskora/platform/sys.h"

namespace {

bool ValidUtf8WithoutControls(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    const size_t len = oskora::platform::sys::DecodeUtf8(std::string_view(s).substr(i), &cp);
    if (len == 0 || cp < 0x20 || cp == 0x7F) return false;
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
