#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oskora/common/annexb.h"

namespace zunmuxer {

using oskora::common::NalUnit;
// NAL units of an Annex-B buffer, in order.
inline std::vector<NalUnit> scanNalUnits(const uint8_t* data, size_t len) {
  return oskora::common::ScanNalUnits(data, len);
}

// Offset of the start code that ends the decoder configuration in front of the first key
// picture of a camera access unit (type 1 H.264, 2 H.265); -1 when the buffer holds no key
// picture with its parameter sets in front of it.
int getMateDataOffset(int type, const uint8_t* data, int len);

// The NAL type when the header byte starts a parameter set (H.264 SPS 7, PPS 8; H.265 VPS 32,
// SPS 33, PPS 34), else -1.
int parameterSetType(int type, uint8_t header);

// Position of the header of the first IDR (H.264) or IRAP (H.265) NAL unit, -1 when none.
int isIDRFrame(int type, const uint8_t* data, int len);

}  // namespace zunmuxer
