// Syntax the H.264 and H.265 parsers share: the VUI's leading fields, CPB
// entries, SEI messages and the parameter set tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "BitReader.h"

namespace zunconvert {
namespace bitstream {

struct SeiMessage {
    int payloadType = 0;
    int payloadSize = 0;
    std::vector<uint8_t> payload;  // user data unregistered only
};

// Aspect ratio, overscan, video signal type, colour description and chroma
// location. matrix is the codec's matrix coefficients field. False for a
// chroma sample location type above 5.
template <typename Vui>
bool ReadVuiSignalFields(BitReader& r, Vui& v, uint32_t& matrix) {
    v.aspect_ratio_info_present_flag = r.U1();
    if (v.aspect_ratio_info_present_flag) {
        v.aspect_ratio_idc = r.U(8);
        if (v.aspect_ratio_idc == 255) {
            v.sar_width = r.U(16);
            v.sar_height = r.U(16);
        }
    }
    v.overscan_info_present_flag = r.U1();
    if (v.overscan_info_present_flag) v.overscan_appropriate_flag = r.U1();
    v.video_signal_type_present_flag = r.U1();
    if (v.video_signal_type_present_flag) {
        v.video_format = r.U(3);
        v.video_full_range_flag = r.U1();
        v.colour_description_present_flag = r.U1();
        if (v.colour_description_present_flag) {
            v.colour_primaries = r.U(8);
            v.transfer_characteristics = r.U(8);
            matrix = r.U(8);
        }
    }
    v.chroma_loc_info_present_flag = r.U1();
    if (v.chroma_loc_info_present_flag) {
        v.chroma_sample_loc_type_top_field = r.Ue();
        v.chroma_sample_loc_type_bottom_field = r.Ue();
        if (v.chroma_sample_loc_type_top_field > 5 || v.chroma_sample_loc_type_bottom_field > 5) return false;
    }
    return true;
}

// Bit rate, size and CBR flag of CPBs 0 .. cpbCnt. With sub-picture lists
// given, each CPB's size is followed by its DU size and DU bit rate.
template <typename Cpb>
void ReadCpbEntries(BitReader& r, Cpb& c, uint32_t cpbCnt, std::vector<uint32_t>* cpbSizeDu = nullptr,
                    std::vector<uint32_t>* bitRateDu = nullptr) {
    for (uint32_t i = 0; i <= cpbCnt; ++i) {
        c.bit_rate_value_minus1.push_back(r.Ue());
        c.cpb_size_value_minus1.push_back(r.Ue());
        if (cpbSizeDu && bitRateDu) {
            cpbSizeDu->push_back(r.Ue());
            bitRateDu->push_back(r.Ue());
        }
        c.cbr_flag.push_back(static_cast<uint8_t>(r.U1()));
    }
}

// The messages of an SEI RBSP and its trailing bits. The payload of user
// data unregistered is kept when keepUserData, else every payload is skipped.
inline void ReadSeiMessages(BitReader& r, std::vector<SeiMessage>& out, bool keepUserData) {
    out.clear();
    do {
        SeiMessage m;
        m.payloadType = r.EscapedNumber();
        m.payloadSize = r.EscapedNumber();
        if (r.Overrun()) break;
        if (m.payloadType == 5 && keepUserData && r.ByteAligned()) {
            for (int i = 0; i < m.payloadSize && !r.AtEnd(); ++i) m.payload.push_back(static_cast<uint8_t>(r.U8()));
            if (m.payload.size() < static_cast<size_t>(m.payloadSize)) r.SkipBytes(1);  // ran out: overrun
        } else {
            r.SkipBytes(static_cast<size_t>(m.payloadSize));
        }
        out.push_back(std::move(m));
        if (r.Overrun()) break;
        r.SeiPayloadAlignment();
    } while (r.MoreRbspData());
    r.RbspTrailingBits();
}

// Keeps a parsed parameter set under its id and makes it the current one.
template <typename Set, size_t N>
void StoreParameterSet(std::array<std::unique_ptr<Set>, N>& sets, Set*& current, std::unique_ptr<Set> set,
                       uint32_t id) {
    sets[id] = std::move(set);
    current = sets[id].get();
}

}  // namespace bitstream
}  // namespace zunconvert
