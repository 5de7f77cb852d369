/*
 * Decodes H.265 NAL units, one per call, into header structs and a running stream summary.
 * ReadNalu splits the two header bytes, unpacks the payload into m_rbsp and gives a BitReader over
 * it to the reader for that unit type. Parameter sets are built in a fresh object and stored by id
 * once their range checks pass; a slice header then looks up its PPS and the SPS that PPS names,
 * so sets must be fed before the slices that use them. m_slice carries the scan request and the
 * fields a dependent segment inherits. Range failures come back as false and reads past the end
 * through Overrun; ReadNalu turns both into -1.
 */
#include "H265StreamParser.h"

#include <algorithm>
#include <cstdio>

namespace zunconvert {
namespace bitstream {

// Leaves the enclosing bool reader with false as soon as a value is out of range. The do/while
// wrapper makes it a single statement, so it also works as the body of an unbraced if, as in
// ReadVui and ReadSps.
#define REQUIRE(cond)              \
    do {                           \
        if (!(cond)) return false; \
    } while (0)

namespace {

// The sub-layer counts are three-bit fields and could hold 7, which H.265 does not allow. Readers
// check against 6 before the count is used as an index into the per-sub-layer arrays.
constexpr uint32_t kMaxSubLayersMinus1 = 6;
// Upper bound on the pictures in a reference picture set, negative and positive together, and on
// the decoded picture buffer size in the SPS.
constexpr uint32_t kMaxDpbSize = 16;

// Skips extension data: bits up to the next 1 bit, which starts the trailing bits.
void SkipExtensionData(BitReader& r) {
    while (r.MoreRbspData()) r.U1();
}

// Reads the CPB entries of one sub-layer. cpbCnt takes the cpb_cnt_minus1 value as coded, so it is
// one less than the number of entries. The two decoding-unit arrays are passed only when
// sub-picture parameters are present; otherwise null pointers take their place.
void ReadSubLayerHrd(BitReader& r, H265SubLayerHrd& sub, uint32_t cpbCnt, bool subPic) {
    ReadCpbEntries(r, sub, cpbCnt, subPic ? &sub.cpb_size_du_value_minus1 : nullptr,
                   subPic ? &sub.bit_rate_du_value_minus1 : nullptr);
}

}  // namespace

// Fills every slot with a default-constructed set. ReadSliceSegmentHeader dereferences the PPS and
// SPS slots without a null test, so a slice naming an id that has not been received works on
// default values instead of a null pointer.
H265StreamParser::H265StreamParser() {
    for (auto& v : m_vps) v = std::make_unique<H265Vps>();
    for (auto& s : m_sps) s = std::make_unique<H265Sps>();
    for (auto& p : m_pps) p = std::make_unique<H265Pps>();
    m_info.codec = 1;
}

// Parses one unit that starts at its two-byte header, with no start code in front. Returns size
// when the unit was handled, 0 for type 38, and -1 for bad arguments, a range failure or a read
// past the end. The header members are updated even for a unit that is then rejected as too short.
int H265StreamParser::ReadNalu(const uint8_t* data, int size) {
    if (size < 0 || (!data && size > 0)) return -1;
    {
        // A unit too short for its header reads the missing bytes as zero.
        uint8_t header[2] = {size >= 1 ? data[0] : uint8_t{0}, size >= 2 ? data[1] : uint8_t{0}};
        // The 16 header bits split as 1 + 6 + 6 + 3. For the bytes 0x42 0x01 this gives a zero bit
        // of 0, type 33 (an SPS), layer 0 and temporal id plus one of 1.
        BitReader h(header, 2);
        m_forbidden_zero_bit = h.U1();
        m_nal_unit_type = h.U(6);
        m_nuh_layer_id = h.U(6);
        m_nuh_temporal_id_plus1 = h.U(3);
    }
    if (size < 2) return -1;
    // A scan reads a slice header only up to slice_type.
    const bool headOnly = m_slice.scanMode && (m_nal_unit_type <= 9 || (m_nal_unit_type >= 16 && m_nal_unit_type <= 21));
    // A negative result means the payload could not be unpacked. The reader below works directly
    // on the storage of m_rbsp, so that buffer must stay untouched until parsing of this unit is
    // over.
    const int rbspSize = UnitToRbsp(2, data, size, headOnly, m_rbsp);
    if (rbspSize < 0) return -1;
    BitReader r(m_rbsp.data(), static_cast<size_t>(rbspSize));
    bool ok = true;
    const uint32_t t = m_nal_unit_type;
    // The branch order matters, because later tests rely on earlier ones having taken their
    // values. The next test, t <= 15, covers just 10 to 15, and t <= 47 near the end covers just
    // 41 to 47.
    if (t <= 9 || (t >= 16 && t <= 21)) {
        ok = ReadSliceSegmentHeader(r);
    } else if (t <= 15 || (t >= 22 && t <= 31)) {
        // Reserved and unspecified types are not errors: ok stays true, a note goes to stderr and
        // the full size is returned, so a stream with newer unit types keeps going.
        std::fprintf(stderr, "Note: found reserved VCL NAL unit.\n");
    } else if (t == 32) {
        ok = ReadVps(r);
    } else if (t == 33) {
        ok = ReadSps(r);
    } else if (t == 34) {
        ok = ReadPps(r);
    } else if (t == 35) {
        m_pic_type = r.U(3);
        r.RbspTrailingBits();
    } else if (t == 36 || t == 37) {
        // end of sequence / bitstream: nothing to read
    } else if (t == 38) {
        // Filler data carries nothing to parse. It returns 0, which tells the caller apart from
        // both a handled unit and a failure, and it skips the overrun test below.
        return 0;
    } else if (t == 39 || t == 40) {
        ok = ReadSei(r);
    } else if (t <= 47) {
        std::fprintf(stderr, "Note: found reserved NAL unit.\n");
    } else {
        std::fprintf(stderr, "Note: found unspecified NAL unit.\n");
    }
    // The readers do not test every single read, and some just leave a loop when the data runs out
    // and still return true. This test is what turns such a truncated unit into -1.
    if (!ok || r.Overrun()) return -1;
    return size;
}

// Reads the general profile, tier and level, then those of the lower sub-layers. maxSub is the
// sub-layer count minus one and must already be checked against kMaxSubLayersMinus1, since it
// indexes the sub-layer arrays here without another test. The result is always true; truncation
// shows through Overrun.
bool H265StreamParser::ReadProfileTierLevel(BitReader& r, H265ProfileTierLevel& p, uint32_t maxSub) {
    p.general_profile_space = r.U(2);
    p.general_tier_flag = r.U1();
    p.general_profile_idc = r.U(5);
    for (auto& f : p.general_profile_compatibility_flag) f = r.U1();
    p.general_progressive_source_flag = r.U1();
    p.general_interlaced_source_flag = r.U1();
    p.general_non_packed_constraint_flag = r.U1();
    p.general_frame_only_constraint_flag = r.U1();
    r.U(32);  // constraint flags and reserved bits: 43 in all
    r.U(11);
    r.U1();   // general_inbld_flag or reserved
    p.general_level_idc = r.U(8);
    for (uint32_t i = 0; i < maxSub; ++i) {
        p.sub_layer_profile_present_flag[i] = r.U1();
        p.sub_layer_level_present_flag[i] = r.U1();
    }
    // When there are sub-layers, the presence flags are padded with two bits for each unused
    // position up to eight, so they take 16 bits in total. With maxSub = 2, four flag bits are
    // followed by 6 * 2 = 12 padding bits. With maxSub = 0 neither flags nor padding exist.
    if (maxSub > 0)
        for (uint32_t i = maxSub; i < 8; ++i) r.U(2);
    for (uint32_t i = 0; i < maxSub; ++i) {
        if (p.sub_layer_profile_present_flag[i]) {
            // A sub-layer profile takes 88 bits: 3 + 5 + 32 + 4 + 32 + 11 + 1. Only the five-bit
            // profile number is kept, but the other reads must add up exactly or everything after
            // them shifts.
            r.U(3);
            p.sub_layer_profile_idc[i] = r.U(5);
            r.U(32);
            r.U(4);
            r.U(32);
            r.U(11);
            r.U1();
        }
        if (p.sub_layer_level_present_flag[i]) p.sub_layer_level_idc[i] = r.U(8);
    }
    return true;
}

// Reads HRD parameters for sub-layers 0 to maxSub. With common false, the shared part is not in
// the stream and the flags already in h decide what is read for each sub-layer, so the caller's h
// must be initialised.
bool H265StreamParser::ReadHrd(BitReader& r, H265Hrd& h, bool common, uint32_t maxSub) {
    REQUIRE(maxSub <= kMaxSubLayersMinus1);
    if (common) {
        h.nal_hrd_parameters_present_flag = r.U1();
        h.vcl_hrd_parameters_present_flag = r.U1();
        if (h.nal_hrd_parameters_present_flag || h.vcl_hrd_parameters_present_flag) {
            h.sub_pic_hrd_params_present_flag = r.U1();
            if (h.sub_pic_hrd_params_present_flag) {
                h.tick_divisor_minus2 = r.U(8);
                h.du_cpb_removal_delay_increment_length_minus1 = r.U(5);
                h.sub_pic_cpb_params_in_pic_timing_sei_flag = r.U1();
                h.dpb_output_delay_du_length_minus1 = r.U(5);
            }
            h.bit_rate_scale = r.U(4);
            h.cpb_size_scale = r.U(4);
            if (h.sub_pic_hrd_params_present_flag) h.cpb_size_du_scale = r.U(4);
            h.initial_cpb_removal_delay_length_minus1 = r.U(5);
            h.au_cpb_removal_delay_length_minus1 = r.U(5);
            h.dpb_output_delay_length_minus1 = r.U(5);
        }
    }
    for (uint32_t i = 0; i <= maxSub; ++i) {
        h.fixed_pic_rate_general_flag[i] = r.U1();
        // A picture rate that is fixed in general is also fixed within the sequence, so the second
        // flag is 1 without being coded. It is read only when the general flag is 0.
        h.fixed_pic_rate_within_cvs_flag[i] = 1;
        if (!h.fixed_pic_rate_general_flag[i]) h.fixed_pic_rate_within_cvs_flag[i] = r.U1();
        if (h.fixed_pic_rate_within_cvs_flag[i]) h.elemental_duration_in_tc_minus1[i] = r.Ue();
        else h.low_delay_hrd_flag[i] = r.U1();
        // The low-delay flag is coded only when the rate is not fixed within the sequence.
        // Otherwise it keeps the value it had in h, and that value decides whether a CPB count
        // follows.
        if (!h.low_delay_hrd_flag[i]) {
            h.cpb_cnt_minus1[i] = r.Ue();
            // The count bounds the entries ReadSubLayerHrd reads into the sub-layer struct, so at
            // most 32 are accepted.
            REQUIRE(h.cpb_cnt_minus1[i] <= 31);
        }
        const bool subPic = h.sub_pic_hrd_params_present_flag != 0;
        if (h.nal_hrd_parameters_present_flag) ReadSubLayerHrd(r, h.nal[i], h.cpb_cnt_minus1[i], subPic);
        if (h.vcl_hrd_parameters_present_flag) ReadSubLayerHrd(r, h.vcl[i], h.cpb_cnt_minus1[i], subPic);
        // Stops early once the data has run out; ReadNalu then reports the failure from Overrun.
        if (r.Overrun()) break;
    }
    return true;
}

// Walks over the scaling lists and checks their ranges, but keeps none of the values. The SPS and
// PPS readers need it to reach the fields that come after the lists.
bool H265StreamParser::ReadScalingListData(BitReader& r) {
    for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has only two lists, at matrixId 0 and 3, while the other sizes have
        // six.
        for (uint32_t matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            const uint32_t predModeFlag = r.U1();
            if (!predModeFlag) {
                const uint32_t delta = r.Ue();
                // With a flag of 0 the list is copied from an earlier one, or from the default
                // when delta is 0, so no coefficients follow. The delta cannot reach back before
                // the first list: for sizeId 3 and matrixId 3 the limit is 3 / 3 = 1, for sizeId 1
                // and matrixId 4 it is 4.
                REQUIRE(delta <= matrixId / (sizeId == 3 ? 3 : 1));
            } else {
                // The number of coded coefficients is 16 for sizeId 0 and 64 for the rest: 1 << 4
                // = 16, 1 << 6 = 64, and 256 and 1024 are both cut to 64. The two larger sizes
                // code a separate DC value ahead of them.
                const int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
                if (sizeId > 1) {
                    const int32_t dc = r.Se();
                    REQUIRE(dc >= -7 && dc <= 247);
                }
                for (int i = 0; i < coefNum; ++i) {
                    const int32_t d = r.Se();
                    REQUIRE(d >= -128 && d <= 127);
                }
            }
        }
    }
    return true;
}

// Reads one short-term reference picture set, either listed explicitly or predicted from an
// earlier entry of sets. The SPS passes idx below numSets and the sets read so far; a slice header
// passes idx equal to numSets to mark a set of its own. The resulting deltas are stored nearest
// picture first on both sides.
bool H265StreamParser::ReadShortTermRps(BitReader& r, H265ShortTermRps& rps, uint32_t idx, uint32_t numSets,
                                        const std::vector<H265ShortTermRps>& sets) {
    rps = H265ShortTermRps();
    // The first set has nothing to be predicted from, so the flag is not coded for it.
    if (idx != 0) rps.inter_ref_pic_set_prediction_flag = r.U1();
    if (rps.inter_ref_pic_set_prediction_flag) {
        if (idx == numSets) {
            rps.delta_idx_minus1 = r.Ue();
            // Keeps the subtraction for refIdx from going below zero. Only a slice can choose the
            // distance: with idx = 4 and delta_idx_minus1 = 1 it refers to set 4 - 2 = 2. Within
            // the SPS the field is not coded.
            REQUIRE(rps.delta_idx_minus1 < idx);
        }
        rps.delta_rps_sign = r.U1();
        rps.abs_delta_rps_minus1 = r.Ue();
        REQUIRE(rps.abs_delta_rps_minus1 <= 32767);
        const uint32_t refIdx = idx - (rps.delta_idx_minus1 + 1);
        // Also covers an SPS whose list came out shorter than its announced count.
        REQUIRE(refIdx < sets.size());
        const H265ShortTermRps& ref = sets[refIdx];
        // Signed shift between the two sets. A sign of 1 with abs_delta_rps_minus1 = 0 gives (1 -
        // 2) * (0 + 1) = -1.
        const int32_t deltaRps = (1 - 2 * static_cast<int32_t>(rps.delta_rps_sign)) *
                                 (static_cast<int32_t>(rps.abs_delta_rps_minus1) + 1);
        const uint32_t n = ref.NumDeltaPocs();
        uint8_t used[33] = {}, useDelta[33] = {};
        // Flags for the reference set's n pictures, negatives first and then positives, plus index
        // n, which stands for the reference set's own picture. A picture marked as used is also
        // kept; one marked as unused needs a second bit that says whether it stays in the set at
        // all.
        for (uint32_t j = 0; j <= n; ++j) {
            used[j] = static_cast<uint8_t>(r.U1());
            useDelta[j] = 1;
            if (!used[j]) useDelta[j] = static_cast<uint8_t>(r.U1());
        }
        uint32_t i = 0;
        // Builds the negative side nearest first: shifted positives from the farthest down, then
        // the shift itself, then the shifted negatives. For reference deltas {-1, -3} and {2} with
        // deltaRps = -1 and all pictures kept, 2 becomes 1 and is left out here, -1 is added, then
        // -2 and -4, giving {-1, -2, -4}.
        for (int j = static_cast<int>(ref.num_positive_pics) - 1; j >= 0; --j) {
            const int32_t dPoc = ref.DeltaPocS1[j] + deltaRps;
            if (dPoc < 0 && useDelta[ref.num_negative_pics + j]) {
                rps.DeltaPocS0[i] = dPoc;
                rps.UsedByCurrPicS0[i++] = used[ref.num_negative_pics + j];
            }
        }
        if (deltaRps < 0 && useDelta[n]) {
            rps.DeltaPocS0[i] = deltaRps;
            rps.UsedByCurrPicS0[i++] = used[n];
        }
        for (uint32_t j = 0; j < ref.num_negative_pics; ++j) {
            const int32_t dPoc = ref.DeltaPocS0[j] + deltaRps;
            if (dPoc < 0 && useDelta[j]) {
                rps.DeltaPocS0[i] = dPoc;
                rps.UsedByCurrPicS0[i++] = used[j];
            }
        }
        rps.num_negative_pics = i;
        i = 0;
        // The mirror image for the positive side, starting with negatives that the shift moved
        // past zero. In the example above just 2 - 1 = 1 qualifies, giving {1}. A picture whose
        // shifted delta is exactly 0 lands on the current picture and goes into neither list.
        for (int j = static_cast<int>(ref.num_negative_pics) - 1; j >= 0; --j) {
            const int32_t dPoc = ref.DeltaPocS0[j] + deltaRps;
            if (dPoc > 0 && useDelta[j]) {
                rps.DeltaPocS1[i] = dPoc;
                rps.UsedByCurrPicS1[i++] = used[j];
            }
        }
        if (deltaRps > 0 && useDelta[n]) {
            rps.DeltaPocS1[i] = deltaRps;
            rps.UsedByCurrPicS1[i++] = used[n];
        }
        for (uint32_t j = 0; j < ref.num_positive_pics; ++j) {
            const int32_t dPoc = ref.DeltaPocS1[j] + deltaRps;
            if (dPoc > 0 && useDelta[ref.num_negative_pics + j]) {
                rps.DeltaPocS1[i] = dPoc;
                rps.UsedByCurrPicS1[i++] = used[ref.num_negative_pics + j];
            }
        }
        rps.num_positive_pics = i;
        REQUIRE(rps.NumDeltaPocs() <= kMaxDpbSize);
    } else {
        rps.num_negative_pics = r.Ue();
        rps.num_positive_pics = r.Ue();
        // Each count is bounded before the sum is looked at, so the sum cannot wrap, and all of
        // this happens before the counts drive the loops below.
        REQUIRE(rps.num_negative_pics <= kMaxDpbSize && rps.num_positive_pics <= kMaxDpbSize &&
                rps.NumDeltaPocs() <= kMaxDpbSize);
        int32_t poc = 0;
        for (uint32_t i = 0; i < rps.num_negative_pics; ++i) {
            const uint32_t d = r.Ue();
            REQUIRE(d <= 32767);
            // Each delta is coded as the distance from the previous entry minus one, so entries
            // are strictly ordered and never repeat. Coded values 0 and 1 give -1 and then -1 - 2
            // = -3.
            poc -= static_cast<int32_t>(d) + 1;
            rps.DeltaPocS0[i] = poc;
            rps.UsedByCurrPicS0[i] = static_cast<uint8_t>(r.U1());
        }
        poc = 0;
        for (uint32_t i = 0; i < rps.num_positive_pics; ++i) {
            const uint32_t d = r.Ue();
            REQUIRE(d <= 32767);
            poc += static_cast<int32_t>(d) + 1;
            rps.DeltaPocS1[i] = poc;
            rps.UsedByCurrPicS1[i] = static_cast<uint8_t>(r.U1());
        }
    }
    return true;
}

// Reads the video usability information at the end of an SPS. maxSub is passed on for the embedded
// HRD, which here always includes its common part. Most values are stored without range checks, so
// users of them must not treat them as bounded.
bool H265StreamParser::ReadVui(BitReader& r, H265Vui& v, uint32_t maxSub) {
    REQUIRE(ReadVuiSignalFields(r, v, v.matrix_coeffs));
    v.neutral_chroma_indication_flag = r.U1();
    v.field_seq_flag = r.U1();
    v.frame_field_info_present_flag = r.U1();
    v.default_display_window_flag = r.U1();
    if (v.default_display_window_flag) {
        v.def_disp_win_left_offset = r.Ue();
        v.def_disp_win_right_offset = r.Ue();
        v.def_disp_win_top_offset = r.Ue();
        v.def_disp_win_bottom_offset = r.Ue();
    }
    v.vui_timing_info_present_flag = r.U1();
    if (v.vui_timing_info_present_flag) {
        v.vui_num_units_in_tick = r.U(32);
        v.vui_time_scale = r.U(32);
        v.vui_poc_proportional_to_timing_flag = r.U1();
        if (v.vui_poc_proportional_to_timing_flag) v.vui_num_ticks_poc_diff_one_minus1 = r.Ue();
        v.vui_hrd_parameters_present_flag = r.U1();
        if (v.vui_hrd_parameters_present_flag) REQUIRE(ReadHrd(r, v.hrd, true, maxSub));
    }
    v.bitstream_restriction_flag = r.U1();
    if (v.bitstream_restriction_flag) {
        v.tiles_fixed_structure_flag = r.U1();
        v.motion_vectors_over_pic_boundaries_flag = r.U1();
        v.restricted_ref_pic_lists_flag = r.U1();
        v.min_spatial_segmentation_idc = r.Ue();
        v.max_bytes_per_pic_denom = r.Ue();
        v.max_bits_per_min_cu_denom = r.Ue();
        v.log2_max_mv_length_horizontal = r.Ue();
        v.log2_max_mv_length_vertical = r.Ue();
    }
    return true;
}

// Parses into a local object, so a set rejected by a range check is dropped and the stored set
// with the same id stays in place.
bool H265StreamParser::ReadVps(BitReader& r) {
    auto vps = std::make_unique<H265Vps>();
    H265Vps& v = *vps;
    v.vps_video_parameter_set_id = r.U(4);
    v.vps_base_layer_internal_flag = r.U1();
    v.vps_base_layer_available_flag = r.U1();
    v.vps_max_layers_minus1 = r.U(6);
    v.vps_max_sub_layers_minus1 = r.U(3);
    REQUIRE(v.vps_max_sub_layers_minus1 <= kMaxSubLayersMinus1);
    v.vps_temporal_id_nesting_flag = r.U1();
    r.U(16);
    REQUIRE(ReadProfileTierLevel(r, v.ptl, v.vps_max_sub_layers_minus1));
    v.vps_sub_layer_ordering_info_present_flag = r.U1();
    // Without the flag, values are coded only for the highest sub-layer and the lower entries keep
    // their defaults. With vps_max_sub_layers_minus1 = 2 the loop reads 0, 1 and 2 when the flag
    // is set, and just 2 when it is not.
    for (uint32_t i = v.vps_sub_layer_ordering_info_present_flag ? 0 : v.vps_max_sub_layers_minus1;
         i <= v.vps_max_sub_layers_minus1; ++i) {
        v.vps_max_dec_pic_buffering_minus1[i] = r.Ue();
        v.vps_max_num_reorder_pics[i] = r.Ue();
        v.vps_max_latency_increase_plus1[i] = r.Ue();
    }
    v.vps_max_layer_id = r.U(6);
    v.vps_num_layer_sets_minus1 = r.Ue();
    REQUIRE(v.vps_num_layer_sets_minus1 <= 1023);
    // Layer set 0 is not coded, so the first element of layer_id_included_flag belongs to set 1.
    // The overrun test keeps a truncated unit from filling up to 1023 vectors with meaningless
    // flags.
    for (uint32_t i = 1; i <= v.vps_num_layer_sets_minus1 && !r.Overrun(); ++i) {
        std::vector<uint8_t> included;
        for (uint32_t j = 0; j <= v.vps_max_layer_id; ++j) included.push_back(static_cast<uint8_t>(r.U1()));
        v.layer_id_included_flag.push_back(std::move(included));
    }
    v.vps_timing_info_present_flag = r.U1();
    if (v.vps_timing_info_present_flag) {
        v.vps_num_units_in_tick = r.U(32);
        v.vps_time_scale = r.U(32);
        v.vps_poc_proportional_to_timing_flag = r.U1();
        if (v.vps_poc_proportional_to_timing_flag) v.vps_num_ticks_poc_diff_one_minus1 = r.Ue();
        v.vps_num_hrd_parameters = r.Ue();
        REQUIRE(v.vps_num_hrd_parameters <= v.vps_num_layer_sets_minus1 + 1);
        for (uint32_t i = 0; i < v.vps_num_hrd_parameters && !r.Overrun(); ++i) {
            v.hrd_layer_set_idx.push_back(r.Ue());
            // The first HRD structure always has the common part, so its flag is not in the stream
            // and is taken as 1.
            const uint32_t cprms = i > 0 ? r.U1() : 1;
            v.cprms_present_flag.push_back(cprms);
            v.hrd.emplace_back();
            REQUIRE(ReadHrd(r, v.hrd.back(), cprms != 0, v.vps_max_sub_layers_minus1));
        }
    }
    v.vps_extension_flag = r.U1();
    if (v.vps_extension_flag) SkipExtensionData(r);
    r.RbspTrailingBits();

    // Profile, level and tier in the stream summary are taken from the VPS; ReadSps keeps its own
    // copy in the set but does not publish it.
    m_info.profile = static_cast<int32_t>(v.ptl.general_profile_idc);
    m_info.level = static_cast<int32_t>(v.ptl.general_level_idc);
    m_info.tier = static_cast<int32_t>(v.ptl.general_tier_flag);
    // The id is read through v, which names the object and not the pointer, so moving vps in the
    // same call does not disturb it.
    StoreParameterSet(m_vps, m_currentVps, std::move(vps), v.vps_video_parameter_set_id);
    return true;
}

// Parses a sequence parameter set and derives the picture size, bit depths and frame rate of the
// stream summary from it. Several limits here protect later code: slice headers use these values
// for shifts, bit widths and indexes without checking them again.
bool H265StreamParser::ReadSps(BitReader& r) {
    auto sps = std::make_unique<H265Sps>();
    H265Sps& s = *sps;
    s.sps_video_parameter_set_id = r.U(4);
    s.sps_max_sub_layers_minus1 = r.U(3);
    REQUIRE(s.sps_max_sub_layers_minus1 <= kMaxSubLayersMinus1);
    s.sps_temporal_id_nesting_flag = r.U1();
    REQUIRE(ReadProfileTierLevel(r, s.ptl, s.sps_max_sub_layers_minus1));
    s.sps_seq_parameter_set_id = r.Ue();
    REQUIRE(s.sps_seq_parameter_set_id <= 15);
    s.chroma_format_idc = r.Ue();
    REQUIRE(s.chroma_format_idc <= 3);
    if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = r.U1();
    s.pic_width_in_luma_samples = r.Ue();
    s.pic_height_in_luma_samples = r.Ue();
    // Bounded dimensions keep the CTB arithmetic in ReadSliceSegmentHeader small and let the
    // cropped size fit in 32 bits.
    REQUIRE(s.pic_width_in_luma_samples <= 65535 && s.pic_height_in_luma_samples <= 65535);
    s.conformance_window_flag = r.U1();
    if (s.conformance_window_flag) {
        s.conf_win_left_offset = r.Ue();
        s.conf_win_right_offset = r.Ue();
        s.conf_win_top_offset = r.Ue();
        s.conf_win_bottom_offset = r.Ue();
        REQUIRE(s.conf_win_left_offset <= 65535 && s.conf_win_right_offset <= 65535 &&
                s.conf_win_top_offset <= 65535 && s.conf_win_bottom_offset <= 65535);
    }
    s.bit_depth_luma_minus8 = r.Ue();
    s.bit_depth_chroma_minus8 = r.Ue();
    REQUIRE(s.bit_depth_luma_minus8 <= 8 && s.bit_depth_chroma_minus8 <= 8);
    s.log2_max_pic_order_cnt_lsb_minus4 = r.Ue();
    // The limit of 12 means the picture order count field is 4 to 16 bits wide wherever its width
    // is computed as this value plus 4.
    REQUIRE(s.log2_max_pic_order_cnt_lsb_minus4 <= 12);
    s.sps_sub_layer_ordering_info_present_flag = r.U1();
    for (uint32_t i = s.sps_sub_layer_ordering_info_present_flag ? 0 : s.sps_max_sub_layers_minus1;
         i <= s.sps_max_sub_layers_minus1; ++i) {
        s.sps_max_dec_pic_buffering_minus1[i] = r.Ue();
        s.sps_max_num_reorder_pics[i] = r.Ue();
        s.sps_max_latency_increase_plus1[i] = r.Ue();
        REQUIRE(s.sps_max_dec_pic_buffering_minus1[i] < kMaxDpbSize);
    }
    s.log2_min_luma_coding_block_size_minus3 = r.Ue();
    s.log2_diff_max_min_luma_coding_block_size = r.Ue();
    // The slice header adds 3 to this sum to get the CTB size exponent, so the limit keeps it
    // between 3 and 6. Values 0 and 3 give 1 << 6 = 64 luma samples.
    REQUIRE(s.log2_min_luma_coding_block_size_minus3 + s.log2_diff_max_min_luma_coding_block_size <= 3);
    s.log2_min_luma_transform_block_size_minus2 = r.Ue();
    s.log2_diff_max_min_luma_transform_block_size = r.Ue();
    REQUIRE(s.log2_min_luma_transform_block_size_minus2 <= 3 && s.log2_diff_max_min_luma_transform_block_size <= 3);
    s.max_transform_hierarchy_depth_inter = r.Ue();
    s.max_transform_hierarchy_depth_intra = r.Ue();
    REQUIRE(s.max_transform_hierarchy_depth_inter <= 4 && s.max_transform_hierarchy_depth_intra <= 4);
    s.scaling_list_enabled_flag = r.U1();
    if (s.scaling_list_enabled_flag) {
        s.sps_scaling_list_data_present_flag = r.U1();
        if (s.sps_scaling_list_data_present_flag) REQUIRE(ReadScalingListData(r));
    }
    s.amp_enabled_flag = r.U1();
    s.sample_adaptive_offset_enabled_flag = r.U1();
    s.pcm_enabled_flag = r.U1();
    if (s.pcm_enabled_flag) {
        s.pcm_sample_bit_depth_luma_minus1 = r.U(4);
        s.pcm_sample_bit_depth_chroma_minus1 = r.U(4);
        s.log2_min_pcm_luma_coding_block_size_minus3 = r.Ue();
        s.log2_diff_max_min_pcm_luma_coding_block_size = r.Ue();
        s.pcm_loop_filter_disabled_flag = r.U1();
    }
    s.num_short_term_ref_pic_sets = r.Ue();
    REQUIRE(s.num_short_term_ref_pic_sets <= 64);
    for (uint32_t i = 0; i < s.num_short_term_ref_pic_sets && !r.Overrun(); ++i) {
        H265ShortTermRps rps;
        // s.st_rps holds just the sets already read, so prediction can only refer backwards. Each
        // set is appended after it has passed its checks, which keeps its position in the vector
        // equal to its index.
        REQUIRE(ReadShortTermRps(r, rps, i, s.num_short_term_ref_pic_sets, s.st_rps));
        s.st_rps.push_back(rps);
    }
    s.long_term_ref_pics_present_flag = r.U1();
    if (s.long_term_ref_pics_present_flag) {
        s.num_long_term_ref_pics_sps = r.Ue();
        REQUIRE(s.num_long_term_ref_pics_sps <= 32);
        for (uint32_t i = 0; i < s.num_long_term_ref_pics_sps; ++i) {
            // These entries are as wide as the slice's own picture order count field; a coded 4
            // means 8 bits.
            s.lt_ref_pic_poc_lsb_sps.push_back(r.U(static_cast<int>(s.log2_max_pic_order_cnt_lsb_minus4 + 4)));
            s.used_by_curr_pic_lt_sps_flag.push_back(r.U1());
        }
    }
    s.sps_temporal_mvp_enabled_flag = r.U1();
    s.strong_intra_smoothing_enabled_flag = r.U1();
    s.vui_parameters_present_flag = r.U1();
    if (s.vui_parameters_present_flag) REQUIRE(ReadVui(r, s.vui, s.sps_max_sub_layers_minus1));
    s.sps_extension_present_flag = r.U1();
    if (s.sps_extension_present_flag) {
        s.sps_range_extension_flag = r.U1();
        s.sps_multilayer_extension_flag = r.U1();
        s.sps_3d_extension_flag = r.U1();
        s.sps_extension_5bits = r.U(5);
        if (s.sps_range_extension_flag)
            for (auto& f : s.range_extension_flags) f = r.U1();
        if (s.sps_multilayer_extension_flag) s.inter_view_mv_vert_constraint_flag = r.U1();
        // The contents of these extensions are not parsed. Skipping to the trailing bits must come
        // last, since nothing can be located after it.
        if (s.sps_3d_extension_flag || s.sps_extension_5bits) SkipExtensionData(r);
    }
    r.RbspTrailingBits();

    StreamInfo& info = m_info;
    info.chromaFormat = static_cast<int32_t>(s.chroma_format_idc);
    int64_t width = s.pic_width_in_luma_samples, height = s.pic_height_in_luma_samples;
    if (s.conformance_window_flag) {
        // The summary keeps the crop offsets in the coded units, whereas width and height below
        // are reduced in luma samples.
        info.cropLeft = static_cast<int32_t>(s.conf_win_left_offset);
        info.cropRight = static_cast<int32_t>(s.conf_win_right_offset);
        info.cropTop = static_cast<int32_t>(s.conf_win_top_offset);
        info.cropBottom = static_cast<int32_t>(s.conf_win_bottom_offset);
        const bool sep = s.separate_colour_plane_flag != 0;
        // Window offsets count chroma samples, so they are scaled by the subsampling: 2 in both
        // directions for 4:2:0, 2 horizontally for 4:2:2, otherwise 1. A 1920x1088 picture in
        // 4:2:0 with a bottom offset of 4 becomes 1088 - 2 * 4 = 1080 lines high. Separately coded
        // planes count as unsubsampled.
        const int64_t subW = ((s.chroma_format_idc == 1 || s.chroma_format_idc == 2) && !sep) ? 2 : 1;
        const int64_t subH = (s.chroma_format_idc == 1 && !sep) ? 2 : 1;
        width -= subW * (static_cast<int64_t>(s.conf_win_left_offset) + s.conf_win_right_offset);
        height -= subH * (static_cast<int64_t>(s.conf_win_top_offset) + s.conf_win_bottom_offset);
    }
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    info.bitDepthLuma = static_cast<int32_t>(s.bit_depth_luma_minus8 + 8);
    info.bitDepthChroma = static_cast<int32_t>(s.bit_depth_chroma_minus8 + 8);
    // The zero test avoids a division by zero. A time scale of 60000 with 1001 units per tick
    // gives about 59.94.
    if (s.vui_parameters_present_flag && s.vui.vui_timing_info_present_flag && s.vui.vui_num_units_in_tick != 0)
        info.frameRate = static_cast<float>(static_cast<double>(s.vui.vui_time_scale) / s.vui.vui_num_units_in_tick);

    StoreParameterSet(m_sps, m_currentSps, std::move(sps), s.sps_seq_parameter_set_id);
    return true;
}

// Parses a picture parameter set without looking at the SPS it names; that link is resolved when a
// slice header arrives, so the SPS may come later than the PPS. Both ids are bounded here because
// slices use the stored SPS id as an index directly.
bool H265StreamParser::ReadPps(BitReader& r) {
    auto pps = std::make_unique<H265Pps>();
    H265Pps& p = *pps;
    p.pps_pic_parameter_set_id = r.Ue();
    REQUIRE(p.pps_pic_parameter_set_id <= 63);
    p.pps_seq_parameter_set_id = r.Ue();
    REQUIRE(p.pps_seq_parameter_set_id <= 15);
    p.dependent_slice_segments_enabled_flag = r.U1();
    p.output_flag_present_flag = r.U1();
    p.num_extra_slice_header_bits = r.U(3);
    p.sign_data_hiding_enabled_flag = r.U1();
    p.cabac_init_present_flag = r.U1();
    p.num_ref_idx_l0_default_active_minus1 = r.Ue();
    p.num_ref_idx_l1_default_active_minus1 = r.Ue();
    REQUIRE(p.num_ref_idx_l0_default_active_minus1 <= 14 && p.num_ref_idx_l1_default_active_minus1 <= 14);
    p.init_qp_minus26 = r.Se();
    p.constrained_intra_pred_flag = r.U1();
    p.transform_skip_enabled_flag = r.U1();
    p.cu_qp_delta_enabled_flag = r.U1();
    if (p.cu_qp_delta_enabled_flag) p.diff_cu_qp_delta_depth = r.Ue();
    p.pps_cb_qp_offset = r.Se();
    p.pps_cr_qp_offset = r.Se();
    p.pps_slice_chroma_qp_offsets_present_flag = r.U1();
    p.weighted_pred_flag = r.U1();
    p.weighted_bipred_flag = r.U1();
    p.transquant_bypass_enabled_flag = r.U1();
    p.tiles_enabled_flag = r.U1();
    p.entropy_coding_sync_enabled_flag = r.U1();
    if (p.tiles_enabled_flag) {
        p.num_tile_columns_minus1 = r.Ue();
        p.num_tile_rows_minus1 = r.Ue();
        // Limits the grid to 20 columns by 22 rows, which bounds the vectors below and the entry
        // point limit in the slice header.
        REQUIRE(p.num_tile_columns_minus1 <= 19 && p.num_tile_rows_minus1 <= 21);
        p.uniform_spacing_flag = r.U1();
        if (!p.uniform_spacing_flag) {
            // The size of the last column and row is not coded, as it is whatever the picture has
            // left. Three columns therefore give two entries.
            for (uint32_t i = 0; i < p.num_tile_columns_minus1; ++i) p.column_width_minus1.push_back(r.Ue());
            for (uint32_t i = 0; i < p.num_tile_rows_minus1; ++i) p.row_height_minus1.push_back(r.Ue());
        }
        p.loop_filter_across_tiles_enabled_flag = r.U1();
    }
    p.pps_loop_filter_across_slices_enabled_flag = r.U1();
    p.deblocking_filter_control_present_flag = r.U1();
    if (p.deblocking_filter_control_present_flag) {
        p.deblocking_filter_override_enabled_flag = r.U1();
        p.pps_deblocking_filter_disabled_flag = r.U1();
        if (!p.pps_deblocking_filter_disabled_flag) {
            p.pps_beta_offset_div2 = r.Se();
            p.pps_tc_offset_div2 = r.Se();
        }
    }
    p.pps_scaling_list_data_present_flag = r.U1();
    if (p.pps_scaling_list_data_present_flag) REQUIRE(ReadScalingListData(r));
    p.lists_modification_present_flag = r.U1();
    p.log2_parallel_merge_level_minus2 = r.Ue();
    p.slice_segment_header_extension_present_flag = r.U1();
    p.pps_extension_present_flag = r.U1();
    if (p.pps_extension_present_flag) {
        p.pps_range_extension_flag = r.U1();
        p.pps_multilayer_extension_flag = r.U1();
        p.pps_3d_extension_flag = r.U1();
        p.pps_extension_5bits = r.U(5);
        if (p.pps_range_extension_flag) {
            // This field depends on a flag read much earlier in the same PPS, so the two must stay
            // consistent if the order of reads is touched.
            if (p.transform_skip_enabled_flag) p.log2_max_transform_skip_block_size_minus2 = r.Ue();
            p.cross_component_prediction_enabled_flag = r.U1();
            p.chroma_qp_offset_list_enabled_flag = r.U1();
            if (p.chroma_qp_offset_list_enabled_flag) {
                p.diff_cu_chroma_qp_offset_depth = r.Ue();
                p.chroma_qp_offset_list_len_minus1 = r.Ue();
                REQUIRE(p.chroma_qp_offset_list_len_minus1 <= 5);
                // Both lists grow together, one Cb and one Cr offset per step, so the same index
                // addresses a pair; there are at most six pairs.
                for (uint32_t i = 0; i <= p.chroma_qp_offset_list_len_minus1; ++i) {
                    p.cb_qp_offset_list.push_back(r.Se());
                    p.cr_qp_offset_list.push_back(r.Se());
                }
            }
            p.log2_sao_offset_scale_luma = r.Ue();
            p.log2_sao_offset_scale_chroma = r.Ue();
        }
        if (p.pps_multilayer_extension_flag || p.pps_3d_extension_flag || p.pps_extension_5bits) SkipExtensionData(r);
    }
    r.RbspTrailingBits();

    m_info.entropyFlag = static_cast<int32_t>(p.entropy_coding_sync_enabled_flag);
    StoreParameterSet(m_pps, m_currentPps, std::move(pps), p.pps_pic_parameter_set_id);
    return true;
}

// Passes on whether the messages come from a prefix unit (type 39) or a suffix unit (type 40). It
// returns true in every case, so only a read past the end makes ReadNalu fail.
bool H265StreamParser::ReadSei(BitReader& r) {
    ReadSeiMessages(r, m_sei, m_nal_unit_type == 39);
    return true;
}

// Reads the weighted prediction parameters, for list 0 in P slices and for both lists in B slices.
// The active reference counts in s must be final before the call, because they set how many
// entries are read.
bool H265StreamParser::ReadPredWeightTable(BitReader& r, H265SliceHeader& s, const H265Sps& sps) {
    const bool chroma = sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
    s.luma_log2_weight_denom = r.Ue();
    REQUIRE(s.luma_log2_weight_denom <= 7);
    if (chroma) {
        s.delta_chroma_log2_weight_denom = r.Se();
        // The chroma denominator is coded as a difference from the luma one, and it is their sum
        // that must lie in 0 to 7. Luma 6 with a difference of -1 gives 5.
        const int32_t c = static_cast<int32_t>(s.luma_log2_weight_denom) + s.delta_chroma_log2_weight_denom;
        REQUIRE(c >= 0 && c <= 7);
    }
    const bool isB = s.slice_type == 0;
    for (int list = 0; list < (isB ? 2 : 1); ++list) {
        const uint32_t count = (list == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
        auto& w = list == 0 ? s.weights_l0 : s.weights_l1;
        w.assign(count, H265SliceHeader::Weight{});
        // All luma flags of a list come first, then all chroma flags, then the weights, so the
        // three loops cannot be merged. Entries whose flags are 0 keep their default weights.
        for (uint32_t i = 0; i < count; ++i) w[i].luma_flag = r.U1();
        if (chroma)
            for (uint32_t i = 0; i < count; ++i) w[i].chroma_flag = r.U1();
        for (uint32_t i = 0; i < count && !r.Overrun(); ++i) {
            if (w[i].luma_flag) {
                w[i].delta_luma_weight = r.Se();
                w[i].luma_offset = r.Se();
            }
            if (w[i].chroma_flag) {
                for (int j = 0; j < 2; ++j) {
                    w[i].delta_chroma_weight[j] = r.Se();
                    w[i].delta_chroma_offset[j] = r.Se();
                }
            }
        }
    }
    return true;
}

// Reads a slice segment header using the PPS and SPS it refers to. In scan mode it stops after
// slice_type, matching the shortened payload ReadNalu prepared. m_slice is replaced only at the
// two exits that return true, so a header rejected by a range check leaves the previous one
// available.
bool H265StreamParser::ReadSliceSegmentHeader(BitReader& r) {
    const bool scan = m_slice.scanMode;
    const uint32_t t = m_nal_unit_type;
    // A dependent segment takes the absent fields from the preceding independent one.
    H265SliceHeader s;
    H265SliceHeader previous = m_slice;
    s.first_slice_segment_in_pic_flag = r.U1();
    if (t >= 16 && t <= 23) s.no_output_of_prior_pics_flag = r.U1();
    s.slice_pic_parameter_set_id = r.Ue();
    REQUIRE(s.slice_pic_parameter_set_id <= 63);
    const H265Pps& pps = *m_pps[s.slice_pic_parameter_set_id];
    const H265Sps& sps = *m_sps[pps.pps_seq_parameter_set_id];
    // A scan looks ahead and must not change which sets count as current.
    if (!scan) {
        m_currentPps = m_pps[s.slice_pic_parameter_set_id].get();
        m_currentSps = m_sps[pps.pps_seq_parameter_set_id].get();
    }
    if (!s.first_slice_segment_in_pic_flag) {
        if (pps.dependent_slice_segments_enabled_flag) s.dependent_slice_segment_flag = r.U1();
        const uint32_t ctbLog2 =
            sps.log2_min_luma_coding_block_size_minus3 + 3 + sps.log2_diff_max_min_luma_coding_block_size;
        const uint64_t ctb = uint64_t{1} << ctbLog2;
        // The address field is just wide enough for the number of CTBs, with partial ones at the
        // edges rounded up. A 1920x1080 picture with 64-sample CTBs has 30 * 17 = 510 of them,
        // which needs 9 bits.
        const uint64_t picSizeInCtbs = ((sps.pic_width_in_luma_samples + ctb - 1) / ctb) *
                                       ((sps.pic_height_in_luma_samples + ctb - 1) / ctb);
        s.slice_segment_address = r.U(CeilLog2(picSizeInCtbs));
    }
    if (s.dependent_slice_segment_flag) {
        // The fields already read for this segment are put aside, since copying the previous
        // header over s would overwrite them. They are written back right after the copy.
        const uint32_t first = s.first_slice_segment_in_pic_flag, address = s.slice_segment_address;
        const uint32_t noOutput = s.no_output_of_prior_pics_flag, ppsId = s.slice_pic_parameter_set_id;
        s = previous;
        s.first_slice_segment_in_pic_flag = first;
        s.slice_segment_address = address;
        s.no_output_of_prior_pics_flag = noOutput;
        s.slice_pic_parameter_set_id = ppsId;
        s.dependent_slice_segment_flag = 1;
        s.scanMode = false;
    } else {
        for (uint32_t i = 0; i < pps.num_extra_slice_header_bits; ++i) r.U1();
        s.slice_type = r.Ue();
        REQUIRE(s.slice_type <= 2);
    }
    if (scan) {
        m_slice = s;
        // A scan request lasts for one successful slice header; the flag has to be set again
        // before the next unit to be scanned.
        m_slice.scanMode = false;
        return true;
    }
    if (!s.dependent_slice_segment_flag) {
        if (pps.output_flag_present_flag) s.pic_output_flag = r.U1();
        if (sps.separate_colour_plane_flag) s.colour_plane_id = r.U(2);
        uint32_t numPicTotalCurr = 0;
        // Types 19 and 20 are IDR pictures, which reference nothing earlier, so their order count
        // and reference sets are not coded and numPicTotalCurr stays 0.
        if (t != 19 && t != 20) {
            s.slice_pic_order_cnt_lsb = r.U(static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
            s.short_term_ref_pic_set_sps_flag = r.U1();
            if (!s.short_term_ref_pic_set_sps_flag) {
                // Passing the number of SPS sets as the index marks this as the slice's own set,
                // which lets it pick any SPS set to be predicted from.
                REQUIRE(ReadShortTermRps(r, s.st_rps, sps.num_short_term_ref_pic_sets, sps.num_short_term_ref_pic_sets,
                                         sps.st_rps));
            } else {
                REQUIRE(sps.num_short_term_ref_pic_sets > 0);
                if (sps.num_short_term_ref_pic_sets > 1)
                    s.short_term_ref_pic_set_idx = r.U(CeilLog2(sps.num_short_term_ref_pic_sets));
                // Checked against the sets actually stored, since the index may be wide enough to
                // exceed the count: with 5 sets it has 3 bits and can reach 7.
                REQUIRE(s.short_term_ref_pic_set_idx < sps.st_rps.size());
                s.st_rps = sps.st_rps[s.short_term_ref_pic_set_idx];
            }
            // Counts the pictures the current one may reference, with the long-term ones added
            // further down. The total decides whether list modification is coded and how wide its
            // entries are.
            for (uint32_t i = 0; i < s.st_rps.num_negative_pics; ++i) numPicTotalCurr += s.st_rps.UsedByCurrPicS0[i];
            for (uint32_t i = 0; i < s.st_rps.num_positive_pics; ++i) numPicTotalCurr += s.st_rps.UsedByCurrPicS1[i];
            if (sps.long_term_ref_pics_present_flag) {
                if (sps.num_long_term_ref_pics_sps > 0) {
                    s.num_long_term_sps = r.Ue();
                    REQUIRE(s.num_long_term_sps <= sps.num_long_term_ref_pics_sps);
                }
                s.num_long_term_pics = r.Ue();
                REQUIRE(s.num_long_term_pics <= 32);
                for (uint32_t i = 0; i < s.num_long_term_sps + s.num_long_term_pics && !r.Overrun(); ++i) {
                    uint32_t used = 0;
                    // The first entries pick a candidate from the SPS, the rest carry their own
                    // order count. lt_idx_sps and poc_lsb_lt each hold only their own kind, while
                    // the used and msb vectors cover both. With num_long_term_sps = 1, entry 2 is
                    // therefore found at poc_lsb_lt[1].
                    if (i < s.num_long_term_sps) {
                        uint32_t idx = 0;
                        if (sps.num_long_term_ref_pics_sps > 1) idx = r.U(CeilLog2(sps.num_long_term_ref_pics_sps));
                        REQUIRE(idx < sps.used_by_curr_pic_lt_sps_flag.size());
                        s.lt_idx_sps.push_back(idx);
                        used = sps.used_by_curr_pic_lt_sps_flag[idx];
                    } else {
                        s.poc_lsb_lt.push_back(r.U(static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4)));
                        used = r.U1();
                    }
                    s.used_by_curr_pic_lt_flag.push_back(used);
                    numPicTotalCurr += used;
                    const uint32_t msbPresent = r.U1();
                    s.delta_poc_msb_present_flag.push_back(msbPresent);
                    s.delta_poc_msb_cycle_lt.push_back(msbPresent ? r.Ue() : 0);
                }
            }
            if (sps.sps_temporal_mvp_enabled_flag) s.slice_temporal_mvp_enabled_flag = r.U1();
        }
        if (sps.sample_adaptive_offset_enabled_flag) {
            s.slice_sao_luma_flag = r.U1();
            if (sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag) s.slice_sao_chroma_flag = r.U1();
        }
        if (s.slice_type == 0 || s.slice_type == 1) {
            // The PPS defaults go in first and the override replaces them. A P slice reads only
            // the list 0 count and keeps the default for list 1.
            s.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
            s.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
            s.num_ref_idx_active_override_flag = r.U1();
            if (s.num_ref_idx_active_override_flag) {
                s.num_ref_idx_l0_active_minus1 = r.Ue();
                REQUIRE(s.num_ref_idx_l0_active_minus1 <= 14);
                if (s.slice_type == 0) {
                    s.num_ref_idx_l1_active_minus1 = r.Ue();
                    REQUIRE(s.num_ref_idx_l1_active_minus1 <= 14);
                }
            }
            // With a single usable picture there is nothing to reorder, so the flags are not
            // coded. With 3 usable pictures each list entry takes 2 bits.
            if (pps.lists_modification_present_flag && numPicTotalCurr > 1) {
                const int bits = CeilLog2(numPicTotalCurr);
                s.ref_pic_list_modification_flag_l0 = r.U1();
                if (s.ref_pic_list_modification_flag_l0)
                    for (uint32_t i = 0; i <= s.num_ref_idx_l0_active_minus1; ++i) s.list_entry_l0.push_back(r.U(bits));
                if (s.slice_type == 0) {
                    s.ref_pic_list_modification_flag_l1 = r.U1();
                    if (s.ref_pic_list_modification_flag_l1)
                        for (uint32_t i = 0; i <= s.num_ref_idx_l1_active_minus1; ++i)
                            s.list_entry_l1.push_back(r.U(bits));
                }
            }
            if (s.slice_type == 0) s.mvd_l1_zero_flag = r.U1();
            if (pps.cabac_init_present_flag) s.cabac_init_flag = r.U1();
            if (s.slice_temporal_mvp_enabled_flag) {
                if (s.slice_type == 0) s.collocated_from_l0_flag = r.U1();
                // The index is coded only if the list that holds the collocated picture has more
                // than one active entry.
                if ((s.collocated_from_l0_flag && s.num_ref_idx_l0_active_minus1 > 0) ||
                    (!s.collocated_from_l0_flag && s.num_ref_idx_l1_active_minus1 > 0))
                    s.collocated_ref_idx = r.Ue();
            }
            if ((pps.weighted_pred_flag && s.slice_type == 1) || (pps.weighted_bipred_flag && s.slice_type == 0))
                REQUIRE(ReadPredWeightTable(r, s, sps));
            s.five_minus_max_num_merge_cand = r.Ue();
            // The merge candidate count is five minus this value, so the limit of 4 leaves at
            // least one.
            REQUIRE(s.five_minus_max_num_merge_cand <= 4);
        }
        s.slice_qp_delta = r.Se();
        if (pps.pps_slice_chroma_qp_offsets_present_flag) {
            s.slice_cb_qp_offset = r.Se();
            s.slice_cr_qp_offset = r.Se();
        }
        if (pps.chroma_qp_offset_list_enabled_flag) s.cu_chroma_qp_offset_enabled_flag = r.U1();
        if (pps.deblocking_filter_override_enabled_flag) s.deblocking_filter_override_flag = r.U1();
        // Start from the PPS values, since the slice codes them only when it overrides. If the
        // override switches the filter off, the offsets are not coded and the PPS ones stay.
        s.slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
        s.slice_beta_offset_div2 = pps.pps_beta_offset_div2;
        s.slice_tc_offset_div2 = pps.pps_tc_offset_div2;
        if (s.deblocking_filter_override_flag) {
            s.slice_deblocking_filter_disabled_flag = r.U1();
            if (!s.slice_deblocking_filter_disabled_flag) {
                s.slice_beta_offset_div2 = r.Se();
                s.slice_tc_offset_div2 = r.Se();
            }
        }
        s.slice_loop_filter_across_slices_enabled_flag = pps.pps_loop_filter_across_slices_enabled_flag;
        // The flag is coded only when the PPS allows filtering across slices and this slice has
        // some in-loop filter active. It depends on the SAO and deblocking flags above, so they
        // must be settled first.
        if (pps.pps_loop_filter_across_slices_enabled_flag &&
            (s.slice_sao_luma_flag || s.slice_sao_chroma_flag || !s.slice_deblocking_filter_disabled_flag))
            s.slice_loop_filter_across_slices_enabled_flag = r.U1();
    }
    // A dependent segment has just copied these from the previous header, but entry points belong
    // to each segment, so they start empty.
    s.entry_point_offset_minus1.clear();
    s.num_entry_point_offsets = 0;
    if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
        // At most one entry point per CTB row of every tile, or per tile.
        const uint32_t ctbLog2 =
            sps.log2_min_luma_coding_block_size_minus3 + 3 + sps.log2_diff_max_min_luma_coding_block_size;
        const uint64_t ctb = uint64_t{1} << ctbLog2;
        const uint64_t ctbRows = (sps.pic_height_in_luma_samples + ctb - 1) / ctb;
        // Bounds the count before it drives the loop. For 1080 lines and 64-sample CTBs there are
        // 17 rows, so 2 tile columns by 3 tile rows allow 2 * max(17, 3) = 34 entries.
        const uint64_t maxEntries = (pps.num_tile_columns_minus1 + 1) * std::max<uint64_t>(ctbRows, pps.num_tile_rows_minus1 + 1);
        s.num_entry_point_offsets = r.Ue();
        REQUIRE(s.num_entry_point_offsets <= maxEntries);
        if (s.num_entry_point_offsets > 0) {
            s.offset_len_minus1 = r.Ue();
            // Keeps the width of each offset at 32 bits or less, which is the widest read used in
            // the parser.
            REQUIRE(s.offset_len_minus1 <= 31);
            for (uint32_t i = 0; i < s.num_entry_point_offsets && !r.Overrun(); ++i)
                s.entry_point_offset_minus1.push_back(r.U(static_cast<int>(s.offset_len_minus1 + 1)));
        }
    }
    if (pps.slice_segment_header_extension_present_flag) {
        s.slice_segment_header_extension_length = r.Ue();
        REQUIRE(s.slice_segment_header_extension_length <= 256);
        for (uint32_t i = 0; i < s.slice_segment_header_extension_length; ++i) r.U(8);
    }
    // Stored only after the whole header passed its range checks. The next dependent segment takes
    // its missing fields from here, so segments must be fed in stream order.
    m_slice = std::move(s);
    m_slice.scanMode = false;
    r.SkipToEnd();
    return true;
}

}  // namespace bitstream
}  // namespace zunconvert
