/*
 * Converts GUIDs between text, 16 wire bytes and the Guid struct, and builds the subtype GUID of a
 * FOURCC. Text shows the first three fields most significant digit first, while the byte form
 * stores them least significant byte first, so the two orders differ. The functions keep no state
 * between calls, and only ParseGuid reports bad input; the byte functions rely on the caller for
 * 16 bytes.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "oskora/platform/video.h"

namespace oskora::platform {

const Guid kFormatVideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool ParseGuid(const char* text, Guid* out) {
  if (!text || !out) return false;
  // {8-4-4-4-12}
  static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // 38 characters without the terminator. Checking the length first keeps the loop below inside
  // the text.
  const size_t n = sizeof kShape - 1;
  if (std::strlen(text) != n) return false;
  uint8_t digits[32];
  int k = 0;
  for (size_t i = 0; i < n; ++i) {
    // The shape holds 32 X places, so a full match fills digits exactly. Braces and dashes are not
    // stored, so the offsets used below count hex digits only.
    if (kShape[i] == 'X') {
      int v = HexValue(text[i]);
      if (v < 0) return false;
      digits[k++] = static_cast<uint8_t>(v);
    } else if (text[i] != kShape[i]) {
      return false;
    }
  }
  // Joins hex digits, four bits each, first digit highest: 0,5,5,8,9,F,8,0 becomes 0x05589F80.
  auto take = [&](int from, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | digits[from + i];
    return v;
  };
  // Built apart from out, which stays untouched when parsing fails.
  Guid g;
  g.data1 = static_cast<uint32_t>(take(0, 8));
  g.data2 = static_cast<uint16_t>(take(8, 4));
  g.data3 = static_cast<uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
  *out = g;
  return true;
}

std::string GuidToString(const Guid& g) {
  // Room for the 38 characters and the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5],
                g.data4[6], g.data4[7]);
  return buf;
}

void GuidToBytes(const Guid& g, uint8_t out[16]) {
  // Lowest byte first: 0x05589F80 is written as 80 9F 58 05.
  out[0] = static_cast<uint8_t>(g.data1);
  out[1] = static_cast<uint8_t>(g.data1 >> 8);
  out[2] = static_cast<uint8_t>(g.data1 >> 16);
  out[3] = static_cast<uint8_t>(g.data1 >> 24);
  out[4] = static_cast<uint8_t>(g.data2);
  out[5] = static_cast<uint8_t>(g.data2 >> 8);
  out[6] = static_cast<uint8_t>(g.data3);
  out[7] = static_cast<uint8_t>(g.data3 >> 8);
  std::memcpy(out + 8, g.data4, 8);
}

Guid GuidFromBytes(const uint8_t in[16]) {
  Guid g;
  // Each byte is widened to unsigned before its shift, because in[3] << 24 as a plain int could
  // reach the sign bit.
  g.data1 = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
            static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
  g.data2 = static_cast<uint16_t>(in[4] | in[5] << 8);
  g.data3 = static_cast<uint16_t>(in[6] | in[7] << 8);
  std::memcpy(g.data4, in + 8, 8);
  return g;
}

namespace {
// The first character lands in the lowest byte, so 'YUY2' is 0x32595559. The uint8_t casts stop a
// negative char from spreading sign bits.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
}  // namespace

Guid FourccGuid(uint32_t fourcc) {
  // Two V4L2 names are swapped for the ones used in subtype GUIDs; other codes pass unchanged.
  if (fourcc == Fourcc('Y', 'U', 'Y', 'V')) fourcc = Fourcc('Y', 'U', 'Y', '2');
  if (fourcc == Fourcc('H', 'E', 'V', 'C')) fourcc = Fourcc('H', '2', '6', '5');
  return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace oskora::platform
