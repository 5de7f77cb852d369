#include "annexb.h"

#include <cstdio>

namespace zunmuxer {

namespace {

bool startsWithStartCode(const uint8_t* d, int len) {
  if (len >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) return true;
  return len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

int h264Type(uint8_t h) { return h & 0x1F; }
int h265Type(uint8_t h) { return (h >> 1) & 0x3F; }

bool isKeyPicture(int type, uint8_t h) {
  if (type == 1) return h264Type(h) == 5;
  const int t = h265Type(h);
  return t >= 16 && t <= 21;
}

}  // namespace

std::vector<NalUnit> scanNalUnits(const uint8_t* data, size_t len) {
  std::vector<NalUnit> out;
  if (!data) return out;
  size_t i = 0;
  while (i + 3 < len) {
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
      if (configEnd < 0) configEnd = static_cast<int>(n.start);
      const bool complete = type == 1 ? (sps && pps) : (vps && sps && pps);
      return complete ? configEnd : -1;
    }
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
