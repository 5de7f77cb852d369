// The 28-byte trailer at the end of an encoded frame of a multi-stream camera.
#pragma once

#include <cstdint>

constexpr int kAddInfoTrailerSize = 28;
constexpr uint8_t ADDINFO_MAGIC[4] = {0x55, 0x66, 0xAA, 0xBB};

// Wire layout (little-endian); parsed byte by byte, never cast onto frame data.
struct AddInfoTrailer {
  uint8_t magic[4];      // 55 66 AA BB
  uint8_t streamIndex;   // 0..255: check against the stream count before indexing
  uint8_t reserved1[3];
  int32_t width;         // device data: never size a buffer from it unchecked
  int32_t height;
  uint8_t infoByte;
  uint8_t reserved2[3];
  uint8_t frameFlag;
  uint8_t reserved3[3];
  int32_t infoValue;
};
static_assert(sizeof(AddInfoTrailer) == kAddInfoTrailerSize, "trailer layout");

// Looks at the last 28 bytes of the frame only.
// 0: valid, every non-null output written; -1: null data or len < 28; -2: bad magic.
// On -1 and -2 no output is touched. Every output pointer may be null.
int ParseAddInfoTrailer(const uint8_t* data, int len, int* streamIndex, int* width, int* height,
                        int* infoByte, int* frameFlag, int* infoValue);
