/*
 * Finds the decoder configuration and the first key picture in one camera access unit, where type
 * 1 is H.264 and type 2 is H.265. Both searches refuse input that does not begin with a start
 * code, then walk the units of scanNalUnits in order. No state is kept between calls.
 */
#include "annexb.h"

#include <cstdio>

namespace zunmuxer {

namespace {

bool startsWithStartCode(const uint8_t* d, int len) {
  if (len >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) return true;
  return len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

// H.264 keeps the type in the low five bits (0x67 gives 7, an SPS), H.265 in the six bits above
// the lowest (0x40 gives 32, a VPS).
int h264Type(uint8_t h) { return h & 0x1F; }
int h265Type(uint8_t h) { return (h >> 1) & 0x3F; }

bool isKeyPicture(int type, uint8_t h) { return oskora::common::IsKeyNal(type == 2, h); }

}  // namespace

int getMateDataOffset(int type, const uint8_t* data, int len) {
  if (type != 1 && type != 2) return -1;
  if (!data || len < 5) return -1;
  if (!startsWithStartCode(data, len)) {
    printf("getMateDataOffset data start not nal start code.\n");
    return -1;
  }
  const std::vector<NalUnit> nals = scanNalUnits(data, static_cast<size_t>(len));
  bool vps = false, sps = false, pps = false;
  int configEnd = -1;
  for (const NalUnit& n : nals) {
    const uint8_t h = data[n.header];
    if (isKeyPicture(type, h)) {
      // With no SEI to end it earlier, the configuration ends at the key picture's own start code.
      if (configEnd < 0) configEnd = static_cast<int>(n.start);
      const bool complete = type == 1 ? (sps && pps) : (vps && sps && pps);
      return complete ? configEnd : -1;
    }
    // Once an SEI has fixed the end, only the key picture is still looked for; without one the
    // result is -1.
    if (configEnd >= 0) continue;
    if (type == 1) {
      sps = sps || h264Type(h) == 7;
      pps = pps || h264Type(h) == 8;
    } else {
      const int t = h265Type(h);
      vps = vps || t == 32;
      sps = sps || t == 33;
      pps = pps || t == 34;
      // a prefix SEI in front of the key picture belongs to the picture, not to the config
      if (t == 39 && vps && sps && pps) configEnd = static_cast<int>(n.start);
    }
  }
  return -1;
}

int parameterSetType(int type, uint8_t header) {
  if (type == 1) {
    const int t = h264Type(header);
    return t == 7 || t == 8 ? t : -1;
  }
  if (type == 2) {
    const int t = h265Type(header);
    return t >= 32 && t <= 34 ? t : -1;
  }
  return -1;
}

int isIDRFrame(int type, const uint8_t* data, int len) {
  if (type != 1 && type != 2) return -1;
  if (!data || len < 5) return -1;
  if (!startsWithStartCode(data, len)) {
    printf("isIDRFrame data start not nal start code.\n");
    return -1;
  }
  for (const NalUnit& n : scanNalUnits(data, static_cast<size_t>(len))) {
    if (isKeyPicture(type, data[n.header])) return static_cast<int>(n.header);
  }
  return -1;
}

}  // namespace zunmuxer
