// NAL units of H.264/H.265 access units in Annex-B form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskora::common {

struct NalUnit {
  size_t start;   // first byte of the start code (00 00 01 or 00 00 00 01)
  size_t header;  // NAL header byte
};

// NAL units of an Annex-B buffer, in order.
std::vector<NalUnit> ScanNalUnits(const uint8_t* data, size_t len);

// Whether a NAL header byte starts a picture that refers to no earlier one: an IDR picture
// (H.264) or an IRAP picture (H.265: BLA, IDR, CRA).
bool IsKeyNal(bool hevc, uint8_t header);

// What an access unit holds: a key picture; a H.265 picture that may refer to pictures from
// before the key picture it follows (RASL).
struct AccessUnitKind {
  bool key = false;
  bool leadingSkipped = false;
};
AccessUnitKind ClassifyAccessUnit(bool hevc, const uint8_t* data, size_t len);

}  // namespace oskora::common
