/*
 * Supplies millisecond tick counts, a debug trace and UTF-8 conversion. Trace calls end in the
 * narrow DebugTrace, which hands the text to the installed sink or else to stderr; wide text is
 * converted and printf-style text formatted first, but only when tracing is on. Encoding reads one
 * code point at a time and stops before one that does not fit, so output never ends in a partial
 * sequence.
 */
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "sys_internal.h"

namespace oskora::platform::sys {

// ---- tick count
namespace {
std::atomic<uint32_t (*)()> g_tickSource{nullptr};
}

uint64_t GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() {
  if (auto fn = g_tickSource.load()) return fn();
  // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days. Unsigned
  // differences stay right across one wrap.
  return static_cast<uint32_t>(GetTickCount64());
}

void SetTickSourceForTesting(uint32_t (*fn)()) { g_tickSource.store(fn); }

// ---- debug trace
namespace {
std::shared_mutex g_traceMutex;  // shared by tracers, exclusive for a sink change
DebugTraceSink g_sink = nullptr;
void* g_sinkCtx = nullptr;
std::atomic<bool> g_sinkSet{false};

bool TraceToStderr() {
  // The environment is read once, on the first call; later changes have no effect. Unset, empty
  // and exactly "0" mean off.
  static const bool on = [] {
    const char* v = std::getenv("OSKORA_DEBUG_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}
}  // namespace

void SetDebugTraceSink(DebugTraceSink sink, void* ctx) {
  // The exclusive lock waits for tracers inside the old sink, so once this returns that sink no
  // longer runs and its context can be released. A sink must not call this itself, as its thread
  // already holds the mutex shared.
  std::unique_lock<std::shared_mutex> lock(g_traceMutex);
  g_sink = sink;
  g_sinkCtx = ctx;
  g_sinkSet.store(sink != nullptr);
}

bool IsDebugTraceOn() { return g_sinkSet.load(std::memory_order_relaxed) || TraceToStderr(); }

void DebugTrace(const char* utf8) {
  if (!utf8 || !IsDebugTraceOn()) return;
  std::shared_lock<std::shared_mutex> lock(g_traceMutex);
  // Looked up again under the lock, because the sink may have changed since the unlocked check.
  if (g_sink) {
    g_sink(g_sinkCtx, utf8);
  } else if (TraceToStderr()) {
    std::fputs(utf8, stderr);
  }
}

void DebugTrace(const wchar_t* text) {
  if (!text || !IsDebugTraceOn()) return;
  DebugTrace(WideToUtf8(std::wstring_view(text)).c_str());
}

void DebugTraceVPrintf(const char* format, va_list args) {
  if (!format || !IsDebugTraceOn()) return;
  char text[1024];
  // Longer text is cut to 1023 bytes plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  DebugTrace(text);
}

void DebugTracePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugTraceVPrintf(format, args);
  va_end(args);
}

// ---- UTF-8
namespace {
// Next code point of text at i (advances i); surrogate pairs combine, invalid values
// become U+FFFD.
uint32_t NextCodePoint(const wchar_t* text, size_t len, size_t& i) {
  uint32_t cp = static_cast<uint32_t>(text[i++]);
  if (cp >= 0xD800 && cp <= 0xDBFF && i < len) {
    uint32_t lo = static_cast<uint32_t>(text[i]);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      ++i;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. When no low surrogate follows, i stays
      // on the next unit, which is then decoded by itself.
      return 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0xFFFD;
  return cp;
}

// Needs room for 4 bytes and a value up to 0x10FFFF, which NextCodePoint ensures. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
int EncodeUtf8(uint32_t cp, char* buf) {
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (cp >> 18));
  buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}
}  // namespace

size_t WideToUtf8(const wchar_t* text, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  size_t n = 0;
  if (text) {
    const size_t len = std::wcslen(text);
    size_t i = 0;
    while (i < len) {
      char buf[4];
      int k = EncodeUtf8(NextCodePoint(text, len, i), buf);
      // One byte is kept for the terminator, and n never passes outSize - 1, so the subtraction
      // cannot wrap. With outSize 4, a three-byte character fits but a four-byte one ends the loop
      // with an empty string.
      if (static_cast<size_t>(k) > outSize - 1 - n) break;
      std::memcpy(out + n, buf, static_cast<size_t>(k));
      n += static_cast<size_t>(k);
    }
  }
  out[n] = '\0';
  return n;
}

std::string WideToUtf8(std::wstring_view text, size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char buf[4];
    int k = EncodeUtf8(NextCodePoint(text.data(), text.size(), i), buf);
    if (static_cast<size_t>(k) > maxBytes - out.size()) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

// Decodes the first code point only and returns its length in bytes. Empty and malformed input
// both give 0 and leave codePoint untouched, so a caller looping over text must handle 0 or it
// will not advance.
size_t DecodeUtf8(std::string_view text, uint32_t* codePoint) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  size_t len = 0;
  uint32_t cp = 0;
  if (c < 0x80) {
    len = 1;
    cp = c;
  } else if ((c & 0xE0) == 0xC0) {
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
  if (len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(text[k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest value allowed per sequence length, which rejects overlong forms: C0 80 decodes to 0
  // with length 2, below 0x80.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint) *codePoint = cp;
  return len;
}

}  // namespace oskora::platform::sys
