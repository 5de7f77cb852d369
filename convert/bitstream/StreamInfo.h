// The stream-information record and the per-NAL-unit record of the analyser.
#pragma once

#include <cstdint>

namespace zunconvert {
namespace bitstream {

struct StreamInfo {
    int32_t codec = 0;  // 0 H.264, 1 H.265
    int32_t reserved = 0;
    int32_t profile = 0;
    int32_t level = 0;
    int32_t tier = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t cropLeft = 0;
    int32_t cropRight = 0;
    int32_t cropTop = 0;
    int32_t cropBottom = 0;
    float frameRate = 0.0f;
    int32_t chromaFormat = 0;
    int32_t entropyFlag = 0;
    int32_t bitDepthLuma = 0;
    int32_t bitDepthChroma = 0;
};

struct NALU_t {
    int type = 0;  // codec: 0 H.264, 1 H.265
    int num = 0;
    int len = 0;     // with the start code
    int offset = 0;  // of the first start-code byte
    int sliceType = 0;
    int nalType = 0;
    int startcodeLen = 0;
    char startcodeBuffer[16] = {};
};

// Fixed-size bounds of the parsers' tables.
constexpr int kMaxSubLayers = 8;

// Ceil(Log2(x)) for x >= 1; 0 for x <= 1.
inline int CeilLog2(uint64_t x) {
    int n = 0;
    while (n < 64 && (uint64_t{1} << n) < x) ++n;
    return n;
}

}  // namespace bitstream
}  // namespace zunconvert
