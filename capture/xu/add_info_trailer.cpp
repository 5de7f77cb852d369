/*
 * Checks the marker and copies out the fields by offset from the end of the buffer, so len must be
 * the exact frame length.
 */
#include "add_info_trailer.h"

namespace {

// Widening to unsigned first keeps a top byte of 0x80 or more from overflowing the shift; 80 07 00
// 00 gives 1920.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int ParseAddInfoTrailer(const uint8_t* data, int len, int* streamIndex, int* width, int* height,
                        int* infoByte, int* frameFlag, int* infoValue) {
  if (data == nullptr || len < kAddInfoTrailerSize) return -1;
  const uint8_t* t = data + (len - kAddInfoTrailerSize);
  for (int i = 0; i < 4; ++i) {
    if (t[i] != ADDINFO_MAGIC[i]) return -2;
  }
  if (streamIndex) *streamIndex = t[4];
  if (width) *width = Le32(t + 8);
  if (height) *height = Le32(t + 12);
  if (infoByte) *infoByte = t[16];
  if (frameFlag) *frameFlag = t[20];
  if (infoValue) *infoValue = Le32(t + 24);
  return 0;
}
