// Arbitrary wide text and buffer sizes: the output is valid UTF-8, within its bound,
// terminated, a prefix of the unbounded conversion, and cut only where the next
// character would not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = sys::DecodeUtf8(std::string_view(s).substr(i), nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t outSize = data[0];
  std::vector<wchar_t> text;
  for (size_t i = 1; i + 4 <= size; i += 4) {
    uint32_t v;
    std::memcpy(&v, data + i, 4);
    if (v == 0) v = 0x41;  // keep the text one piece
    // Bias towards interesting values: surrogates, boundaries, CJK.
    switch (v >> 29) {
      case 0: v = 0xD800 + (v & 0x7FF); break;
      case 1: v &= 0x7F; if (v == 0) v = 1; break;
      case 2: v = 0x4E00 + (v & 0x3FFF); break;
      default: break;
    }
    text.push_back(static_cast<wchar_t>(v));
  }
  text.push_back(0);

  const std::string full = sys::WideToUtf8(std::wstring_view(text.data(), text.size() - 1));
  Check(IsValidUtf8(full));

  std::vector<char> out(outSize + 16, '\x7F');
  const size_t n = sys::WideToUtf8(text.data(), out.data(), outSize);
  if (outSize == 0) {
    Check(n == 0 && out[0] == '\x7F');
    return 0;
  }
  Check(n < outSize);
  Check(out[n] == '\0' && std::strlen(out.data()) == n);
  for (size_t i = outSize; i < out.size(); ++i) Check(out[i] == '\x7F');
  const std::string got(out.data(), n);
  Check(IsValidUtf8(got));
  Check(full.compare(0, n, got) == 0);
  if (n < full.size()) {
    // Cut only because the next character did not fit.
    size_t next = sys::DecodeUtf8(std::string_view(full).substr(n), nullptr);
    Check(next > outSize - 1 - n);
  }
  Check(sys::WideToUtf8(std::wstring_view(text.data(), text.size() - 1), outSize - 1) == got);
  return 0;
}
