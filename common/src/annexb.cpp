/*
 * Finds start codes in an Annex-B buffer and classifies the access unit from the NAL header byte
 * behind each one.
 */
#include "oskora/common/annexb.h"

namespace oskora::common {

std::vector<NalUnit> ScanNalUnits(const uint8_t* data, size_t len) {
  std::vector<NalUnit> out;
  if (!data) return out;
  size_t i = 0;
  // The bound keeps the header byte at i + 3 inside the buffer, which ClassifyAccessUnit relies
  // on.
  while (i + 3 < len) {
    // A byte above 1 here cannot be part of a start code beginning at i, i + 1 or i + 2, so all
    // three are skipped.
    if (data[i + 2] > 1) {
      i += 3;
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const size_t start = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
      out.push_back({start, i + 3});
      i += 3;
    } else {
      ++i;
    }
  }
  return out;
}

bool IsKeyNal(bool hevc, uint8_t header) {
  if (!hevc) return (header & 0x1F) == 5;
  const int t = (header >> 1) & 0x3F;
  return t >= 16 && t <= 21;
}

AccessUnitKind ClassifyAccessUnit(bool hevc, const uint8_t* data, size_t len) {
  AccessUnitKind kind;
  for (const NalUnit& n : ScanNalUnits(data, len)) {
    const uint8_t h = data[n.header];
    if (IsKeyNal(hevc, h)) kind.key = true;
    const int t = (h >> 1) & 0x3F;
    if (hevc && (t == 8 || t == 9)) kind.leadingSkipped = true;
  }
  return kind;
}

}  // namespace oskora::common
