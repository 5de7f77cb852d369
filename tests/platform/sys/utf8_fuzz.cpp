// Arbitrary wide text and buffer sizes: the output is valid UTF-8, within its bound,
// terminated, a prefix of the unbounded conversion, and cut only where the next
// character would not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Length of the valid UTF-8 sequence at s, 0 when invalid.
size_t ValidSequence(const unsigned char* s, size_t left) {
  unsigned char c = s[0];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = ValidSequence(p + i, s.size() - i);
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
    size_t next = ValidSequence(reinterpret_cast<const unsigned char*>(full.data()) + n, full.size() - n);
    Check(next > outSize - 1 - n);
  }
  Check(sys::WideToUtf8(std::wstring_view(text.data(), text.size() - 1), outSize - 1) == got);
  return 0;
}
