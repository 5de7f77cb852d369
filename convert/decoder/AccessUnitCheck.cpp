#include "AccessUnitCheck.h"

#include <vector>

namespace zunconvert {

namespace {

// Exp-Golomb reader over the first bytes of a NAL payload, emulation prevention removed.
class HeaderBits {
public:
    HeaderBits(const uint8_t* data, size_t length) {
        const size_t limit = length < 32 ? length : 32;  // a slice header's first fields
        int zeros = 0;
        for (size_t i = 0; i < limit; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            m_bytes.push_back(data[i]);
        }
    }
    bool Bit(uint32_t* bit) {
        if (m_pos >= m_bytes.size() * 8) return false;
        *bit = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u;
        ++m_pos;
        return true;
    }
    // false for a code longer than 31 bits or one cut short
    bool Ue(uint32_t* value) {
        int leading = 0;
        uint32_t bit = 0;
        for (;;) {
            if (!Bit(&bit)) return false;
            if (bit) break;
            if (++leading > 31) return false;
        }
        uint64_t v = 0;
        for (int i = 0; i < leading; ++i) {
            if (!Bit(&bit)) return false;
            v = (v << 1) | bit;
        }
        *value = static_cast<uint32_t>((1ull << leading) - 1 + v);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

bool H264NalOk(const uint8_t* nal, size_t size, bool* sps, bool* pps) {
    if (size < 1 || (nal[0] & 0x80)) return false;
    const int type = nal[0] & 0x1F;
    switch (type) {
    case 0:
    case 2:
    case 3:
    case 4:  // unspecified, and data partitions no camera sends
        return false;
    case 1:
    case 5: {
        HeaderBits bits(nal + 1, size - 1);
        uint32_t firstMb = 0, sliceType = 0, ppsId = 0;
        return bits.Ue(&firstMb) && bits.Ue(&sliceType) && sliceType <= 9 && bits.Ue(&ppsId) && ppsId <= 255;
    }
    case 7:
        *sps = true;
        return true;
    case 8:
        *pps = true;
        return true;
    default:
        return true;
    }
}

bool H265NalOk(const uint8_t* nal, size_t size, bool* vps, bool* sps, bool* pps) {
    if (size < 2 || (nal[0] & 0x80) || (nal[1] & 0x07) == 0) return false;
    const int type = (nal[0] >> 1) & 0x3F;
    if (type <= 9 || (type >= 16 && type <= 21)) {
        HeaderBits bits(nal + 2, size - 2);
        uint32_t first = 0, skip = 0, ppsId = 0;
        if (!bits.Bit(&first)) return false;
        if (type >= 16 && !bits.Bit(&skip)) return false;  // no_output_of_prior_pics_flag
        return bits.Ue(&ppsId) && ppsId <= 63;
    }
    if (type == 32) *vps = true;
    if (type == 33) *sps = true;
    if (type == 34) *pps = true;
    return type < 48;  // 48..63 are unspecified
}

}  // namespace

AccessUnitInfo CheckAccessUnit(bool hevc, const uint8_t* data, size_t length) {
    AccessUnitInfo info;
    if (data && length >= kFrameTrailerSize + 4) {
        const uint8_t* t = data + length - kFrameTrailerSize;
        if (t[0] == 0x55 && t[1] == 0x66 && t[2] == 0xAA && t[3] == 0xBB) length -= kFrameTrailerSize;
    }
    if (!data || length < 4) return info;
    // NAL units start after each 00 00 01; the unit must begin with one (after zero bytes).
    size_t i = 0;
    while (i < length && data[i] == 0) ++i;
    if (i < 2 || i >= length || data[i] != 1) return info;
    bool vps = false, sps = false, pps = false;
    size_t start = i + 1;
    while (start < length) {
        size_t next = start;
        size_t end = length;
        while (next + 2 < length) {
            if (data[next] == 0 && data[next + 1] == 0 && data[next + 2] == 1) {
                end = next;
                break;
            }
            ++next;
        }
        if (end == length) next = length;
        size_t nalEnd = end;
        while (nalEnd > start && data[nalEnd - 1] == 0) --nalEnd;  // trailing zero bytes
        const bool ok = hevc ? H265NalOk(data + start, nalEnd - start, &vps, &sps, &pps)
                             : H264NalOk(data + start, nalEnd - start, &sps, &pps);
        if (!ok) return info;
        start = next + 3;
    }
    info.wellFormed = true;
    info.streamLength = length;
    info.parameterSets = sps && pps && (!hevc || vps);
    return info;
}

}  // namespace zunconvert
