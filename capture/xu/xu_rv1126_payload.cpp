/*
 * Turns settings into the byte layouts the camera expects and turns its version and identification
 * replies into text. The functions keep no state and do no transfers; callers supply buffers of
 * the sizes named in the header. Values are narrowed without range checks, so limits are the
 * caller's concern.
 */
#include "xu_rv1126_payload.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zuncamera.h"

namespace xu_rv1126 {

namespace {
// The firmware's codec numbers.
constexpr uint8_t kCodecH264 = 5;
constexpr uint8_t kCodecH265 = 7;
}  // namespace

void EncodeResolution(uint8_t out[kResolutionSize], int width, int height, int stream) {
  out[0] = static_cast<uint8_t>(stream);
  // Low byte first: a width of 1920 (0x0780) is stored as 0x80, 0x07.
  out[1] = static_cast<uint8_t>(width);
  out[2] = static_cast<uint8_t>(width >> 8);
  out[3] = static_cast<uint8_t>(height);
  out[4] = static_cast<uint8_t>(height >> 8);
}

void EncodeCodec(uint8_t out[kCodecSize], int mediaType, int stream) {
  out[0] = static_cast<uint8_t>(stream);
  out[1] = mediaType == ZUN_MT_H265 ? kCodecH265 : kCodecH264;
}

void EncodeStreamByte(uint8_t out[kStreamByteSize], int value, int stream) {
  out[0] = static_cast<uint8_t>(stream);
  out[1] = static_cast<uint8_t>(value);
}

void EncodeBps(uint8_t out[kBpsSize], int bps, int stream) {
  const uint32_t b = static_cast<uint32_t>(bps);
  out[0] = static_cast<uint8_t>(stream);
  out[1] = out[2] = out[3] = 0;
  // 4000000 (0x003D0900) fills bytes 4 to 7 with 00 09 3D 00.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(b >> (8 * i));
}

void EncodeGop(uint8_t out[kGopSize], int gop, int stream) {
  out[0] = static_cast<uint8_t>(stream);
  out[1] = static_cast<uint8_t>(gop);
  out[2] = static_cast<uint8_t>(gop >> 8);
}

void EncodeProfile(uint8_t out[kProfileSize], int stream, int a, int b) {
  out[0] = static_cast<uint8_t>(stream);
  out[1] = static_cast<uint8_t>(a);
  out[2] = static_cast<uint8_t>(b);
}

void FormatFwVersion(const uint8_t r[kFwVersionSize], char out[kFwVersionSize]) {
  char text[60] = {};
  // The first number spans two bytes, high byte first: 7 and 215 give 2007.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d.%d.%d", r[4] * 256 + r[5], r[6], r[7], r[1], r[2], r[3]);
  std::memset(out, 0, kFwVersionSize);
  // The text can reach 25 characters, so it is cut to 21; the zero fill before it supplies the
  // terminator.
  std::memcpy(out, text, strnlen(text, kFwVersionSize - 1));
}

bool IdentificationContains(const uint8_t block[kBlockSize], const char* needle) {
  const char* text = reinterpret_cast<const char*>(block);
  return std::string(text, strnlen(text, kBlockSize)).find(needle) != std::string::npos;
}

}  // namespace xu_rv1126
