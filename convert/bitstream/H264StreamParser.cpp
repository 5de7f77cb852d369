/*
 * Turns one H.264 NAL unit at a time into header fields, parameter sets, SEI messages and a slice
 * header. ReadNalu decodes the header byte, strips emulation prevention into a reused buffer and
 * hands a bit reader to the routine for the unit type. SPS and PPS go into tables by id, and a
 * slice header then looks up its PPS and, through that, its SPS, so the sets must be parsed before
 * the slices that use them. The routines return false for a rejected value, while running out of
 * bits is caught once, at the end of ReadNalu.
 */
#include "H264StreamParser.h"

namespace zunconvert {
namespace bitstream {

// A value outside the standard's range rejects the structure.
#define REQUIRE(cond)         \
    do {                      \
        if (!(cond)) return false; \
    } while (0)

namespace {

// 7.3.2.1.1.1; false for a delta_scale outside -128 .. 127.
bool ReadScalingList(BitReader& r, int32_t* list, int size) {
    // Each delta is added to the previous entry modulo 256. A next scale of 0 ends the coded part,
    // and the last value fills the rest: deltas 2 and -10 give 10, then 0, so the whole list
    // becomes 10. Since lastScale starts at 8 and a 0 is replaced, no entry is ever 0.
    int32_t lastScale = 8, nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const int32_t delta = r.Se();
            REQUIRE(delta >= -128 && delta <= 127);
            // The added 256 keeps the sum positive for the lowest delta of -128, so % cannot give
            // a negative result.
            nextScale = (lastScale + delta + 256) % 256;
        }
        list[j] = nextScale == 0 ? lastScale : nextScale;
        lastScale = list[j];
    }
    return true;
}

// Profiles whose SPS carries the chroma format, bit depth and scaling matrix fields. A wrong
// answer here shifts every later SPS field, because the parser would read or skip bits that are
// not meant.
bool HasChromaProfile(uint32_t p) {
    switch (p) {
    case 100: case 110: case 122: case 144: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
    case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kMaxMapUnits = 139264;  // MaxFS of the highest level

}  // namespace

H264StreamParser::H264StreamParser() {
    // Every slot holds a default set from the start, so a PPS or slice that names an id not yet
    // received reads zeros instead of following a null pointer.
    for (auto& s : m_sps) s = std::make_unique<H264Sps>();
    for (auto& p : m_pps) p = std::make_unique<H264Pps>();
    m_info.codec = 0;
}

// Looks only at the first byte and changes no parser state. For example, 0x67 is forbidden 0,
// ref_idc 3, type 7, and returns 7; 0x05 is an IDR slice with ref_idc 0 and returns -1.
int H264StreamParser::CheckNalHeader(const uint8_t* data, int size) {
    if (!data || size < 1) return -1;
    BitReader r(data, 1);
    const uint32_t forbidden = r.U1(), refIdc = r.U(2), type = r.U(5);
    if (forbidden == 1) return -1;
    if (type < 1 || type > 20 || type == 16 || type == 17 || type == 18) return -1;
    // SEI, delimiter, end of sequence, end of stream and filler units must not be marked as
    // reference, while an IDR slice must be.
    if (refIdc != 0 && (type == 6 || type == 9 || type == 10 || type == 11 || type == 12)) return -1;
    if (refIdc == 0 && type == 5) return -1;
    return static_cast<int>(type);
}

// The header fields are stored before the payload is checked, so NalUnitType and NalRefIdc
// describe this unit even when the result is -1, except when the arguments themselves are refused
// on the first line.
int H264StreamParser::ReadNalu(const uint8_t* data, int size) {
    if (size < 0 || (!data && size > 0)) return -1;
    {
        // A unit too short for its header reads it as zero bits.
        uint8_t header[1] = {size >= 1 ? data[0] : uint8_t{0}};
        BitReader h(header, 1);
        m_forbidden_zero_bit = h.U1();
        m_nal_ref_idc = h.U(2);
        m_nal_unit_type = h.U(5);
    }
    if (size < 1) return -1;
    // A scan reads a slice header only up to slice_type.
    const bool headOnly = m_slice.scanMode && (m_nal_unit_type == 1 || m_nal_unit_type == 5 || m_nal_unit_type == 19);
    // The reader needs the RBSP, as an emulation-prevention byte left in would shift the fields
    // after it. A head-only copy still reports an error found further on in the unit. This runs
    // before the type is examined, so a kind that is not parsed can also return -1.
    const int rbspSize = UnitToRbsp(1, data, size, headOnly, m_rbsp);
    if (rbspSize < 0) return -1;
    BitReader r(m_rbsp.data(), static_cast<size_t>(rbspSize));
    bool ok = true;
    switch (m_nal_unit_type) {
    case 1: case 5: case 19: ok = ReadSlice(r); break;
    case 6: ok = ReadSei(r); break;
    case 7: ok = ReadSps(r); break;
    case 8: ok = ReadPps(r); break;
    case 9:
        m_primary_pic_type = r.U(3);
        r.RbspTrailingBits();
        break;
    case 10: case 11: break;
    default: return 0;
    }
    // Reads past the end do not stop the routines by themselves. This check is what turns a
    // truncated unit into a failure, even where the routine returned true.
    if (!ok || r.Overrun()) return -1;
    return size;
}

bool H264StreamParser::ReadHrd(BitReader& r, H264Hrd& hrd) {
    // The CPB entries are appended to vectors, so without this reset a second HRD would add its
    // entries to those of the first.
    hrd = H264Hrd();
    hrd.cpb_cnt_minus1 = r.Ue();
    // Limits the entry loop to 32 CPBs, since ReadCpbEntries runs from 0 up to and including this
    // value.
    REQUIRE(hrd.cpb_cnt_minus1 <= 31);
    hrd.bit_rate_scale = r.U(4);
    hrd.cpb_size_scale = r.U(4);
    ReadCpbEntries(r, hrd, hrd.cpb_cnt_minus1);
    hrd.initial_cpb_removal_delay_length_minus1 = r.U(5);
    hrd.cpb_removal_delay_length_minus1 = r.U(5);
    hrd.dpb_output_delay_length_minus1 = r.U(5);
    hrd.time_offset_length = r.U(5);
    return true;
}

bool H264StreamParser::ReadVui(BitReader& r, H264Vui& v) {
    REQUIRE(ReadVuiSignalFields(r, v, v.matrix_coefficients));
    v.timing_info_present_flag = r.U1();
    if (v.timing_info_present_flag) {
        v.num_units_in_tick = r.U(32);
        v.time_scale = r.U(32);
        v.fixed_frame_rate_flag = r.U1();
    }
    // Both HRDs go into the one record: the VCL values replace the NAL values.
    v.nal_hrd_parameters_present_flag = r.U1();
    if (v.nal_hrd_parameters_present_flag) REQUIRE(ReadHrd(r, v.hrd));
    v.vcl_hrd_parameters_present_flag = r.U1();
    if (v.vcl_hrd_parameters_present_flag) REQUIRE(ReadHrd(r, v.hrd));
    // One flag serves both HRDs and is coded if either is present, so it is read once, after both.
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) v.low_delay_hrd_flag = r.U1();
    v.pic_struct_present_flag = r.U1();
    v.bitstream_restriction_flag = r.U1();
    if (v.bitstream_restriction_flag) {
        v.motion_vectors_over_pic_boundaries_flag = r.U1();
        v.max_bytes_per_pic_denom = r.Ue();
        v.max_bits_per_mb_denom = r.Ue();
        v.log2_max_mv_length_horizontal = r.Ue();
        v.log2_max_mv_length_vertical = r.Ue();
        v.max_num_reorder_frames = r.Ue();
        v.max_dec_frame_buffering = r.Ue();
    }
    return true;
}

bool H264StreamParser::ReadSps(BitReader& r) {
    // Parsing fills a new object, and the table and m_info are touched only after the last
    // REQUIRE. An SPS with a rejected value thus leaves the earlier set of the same id in place.
    auto sps = std::make_unique<H264Sps>();
    H264Sps& s = *sps;
    s.profile_idc = r.U(8);
    for (auto& f : s.constraint_flags) f = r.U1();
    // Two reserved bits complete the byte begun by the six constraint flags.
    r.U(2);
    s.level_idc = r.U(8);
    s.seq_parameter_set_id = r.Ue();
    REQUIRE(s.seq_parameter_set_id <= 31);
    // Profiles without the chroma fields are 4:2:0, and their bit depth stays at the default of 8.
    s.chroma_format_idc = 1;
    s.ChromaArrayType = 1;
    if (HasChromaProfile(s.profile_idc)) {
        s.chroma_format_idc = r.Ue();
        REQUIRE(s.chroma_format_idc <= 3);
        if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = r.U1();
        // Separately coded colour planes are each handled like monochrome, so the value 0 makes
        // ReadPredWeightTable expect no chroma weights even though chroma_format_idc is 3.
        s.ChromaArrayType = s.separate_colour_plane_flag ? 0 : s.chroma_format_idc;
        s.bit_depth_luma_minus8 = r.Ue();
        s.bit_depth_chroma_minus8 = r.Ue();
        REQUIRE(s.bit_depth_luma_minus8 <= 6 && s.bit_depth_chroma_minus8 <= 6);
        s.qpprime_y_zero_transform_bypass_flag = r.U1();
        s.seq_scaling_matrix_present_flag = r.U1();
        if (s.seq_scaling_matrix_present_flag) {
            // Six 4x4 lists come first, followed by two 8x8 lists, or six for 4:4:4. Index 6 is
            // therefore ScalingList8x8[0].
            const int lists = s.chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                s.seq_scaling_list_present_flag[i] = r.U1();
                // A list that is not coded stays all zero, and only its present flag tells it
                // apart.
                if (!s.seq_scaling_list_present_flag[i]) continue;
                if (i < 6) REQUIRE(ReadScalingList(r, s.ScalingList4x4[i], 16));
                else REQUIRE(ReadScalingList(r, s.ScalingList8x8[i - 6], 64));
            }
        }
    }
    s.log2_max_frame_num_minus4 = r.Ue();
    // The slice header adds 4 to get the width of frame_num, so this limit keeps it between 4 and
    // 16 bits.
    REQUIRE(s.log2_max_frame_num_minus4 <= 12);
    s.pic_order_cnt_type = r.Ue();
    REQUIRE(s.pic_order_cnt_type <= 2);
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb_minus4 = r.Ue();
        REQUIRE(s.log2_max_pic_order_cnt_lsb_minus4 <= 12);
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = r.U1();
        s.offset_for_non_ref_pic = r.Se();
        s.offset_for_top_to_bottom_field = r.Se();
        s.num_ref_frames_in_pic_order_cnt_cycle = r.Ue();
        // The count drives the loop below, so the limit also bounds how many offsets a damaged
        // unit can append.
        REQUIRE(s.num_ref_frames_in_pic_order_cnt_cycle <= 255);
        for (uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i) s.offset_for_ref_frame.push_back(r.Se());
    }
    s.max_num_ref_frames = r.Ue();
    REQUIRE(s.max_num_ref_frames <= 16);
    s.gaps_in_frame_num_value_allowed_flag = r.U1();
    s.pic_width_in_mbs_minus1 = r.Ue();
    s.pic_height_in_map_units_minus1 = r.Ue();
    // Together with the crop limits further on, this keeps the computed size within int32_t: the
    // largest uncropped picture is 4096 * 16 = 65536 wide and 2 * 65536 = 131072 high.
    REQUIRE(s.pic_width_in_mbs_minus1 < 4096 && s.pic_height_in_map_units_minus1 < 4096);
    s.frame_mbs_only_flag = r.U1();
    if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = r.U1();
    s.direct_8x8_inference_flag = r.U1();
    s.frame_cropping_flag = r.U1();
    if (s.frame_cropping_flag) {
        s.frame_crop_left_offset = r.Ue();
        s.frame_crop_right_offset = r.Ue();
        s.frame_crop_top_offset = r.Ue();
        s.frame_crop_bottom_offset = r.Ue();
        REQUIRE(s.frame_crop_left_offset < 65536 && s.frame_crop_right_offset < 65536 &&
                s.frame_crop_top_offset < 65536 && s.frame_crop_bottom_offset < 65536);
    }
    s.vui_parameters_present_flag = r.U1();
    if (s.vui_parameters_present_flag) REQUIRE(ReadVui(r, s.vui));
    r.RbspTrailingBits();

    StreamInfo& info = m_info;
    info.profile = static_cast<int32_t>(s.profile_idc);
    info.level = static_cast<int32_t>(s.level_idc);
    info.chromaFormat = static_cast<int32_t>(s.chroma_format_idc);
    info.bitDepthLuma = static_cast<int32_t>(s.bit_depth_luma_minus8 + 8);
    info.bitDepthChroma = static_cast<int32_t>(s.bit_depth_chroma_minus8 + 8);
    info.cropLeft = static_cast<int32_t>(s.frame_crop_left_offset);
    info.cropRight = static_cast<int32_t>(s.frame_crop_right_offset);
    info.cropTop = static_cast<int32_t>(s.frame_crop_top_offset);
    info.cropBottom = static_cast<int32_t>(s.frame_crop_bottom_offset);
    // A map unit covers two macroblock rows when field coding is allowed, so the height doubles.
    // With 120 macroblocks across and 68 map units of frame-only video, the size before cropping
    // is 1920x1088; 34 map units with fields allowed give the same height.
    const int64_t fieldFactor = 2 - static_cast<int64_t>(s.frame_mbs_only_flag);
    int64_t width = (static_cast<int64_t>(s.pic_width_in_mbs_minus1) + 1) * 16;
    int64_t height = fieldFactor * (static_cast<int64_t>(s.pic_height_in_map_units_minus1) + 1) * 16;
    if (s.frame_cropping_flag) {
        // Crop offsets count in chroma sample steps, so the unit depends on subsampling, and
        // vertically on fieldFactor too. In frame-only 4:2:0 a bottom offset of 4 removes 4 * 2 =
        // 8 rows, and 1088 becomes 1080. Monochrome and 4:4:4 keep the units set here.
        int64_t unitX = 1, unitY = fieldFactor;
        if (s.chroma_format_idc == 1) {
            unitX = 2;
            unitY = 2 * fieldFactor;
        } else if (s.chroma_format_idc == 2) {
            unitX = 2;
        }
        width -= unitX * (static_cast<int64_t>(s.frame_crop_left_offset) + s.frame_crop_right_offset);
        height -= unitY * (static_cast<int64_t>(s.frame_crop_top_offset) + s.frame_crop_bottom_offset);
    }
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    // The last test avoids a division by zero. Without usable timing, frameRate is not written at
    // all.
    if (s.vui_parameters_present_flag && s.vui.timing_info_present_flag && s.vui.num_units_in_tick != 0)
        info.frameRate = static_cast<float>(static_cast<double>(s.vui.time_scale) / s.vui.num_units_in_tick);

    // The table takes ownership, and s stays valid because only the pointer moves, not the object.
    // The set that had this id before is destroyed, and m_currentSps is pointed at the new one in
    // the same call.
    StoreParameterSet(m_sps, m_currentSps, std::move(sps), s.seq_parameter_set_id);
    return true;
}

bool H264StreamParser::ReadPps(BitReader& r) {
    auto pps = std::make_unique<H264Pps>();
    H264Pps& p = *pps;
    p.pic_parameter_set_id = r.Ue();
    REQUIRE(p.pic_parameter_set_id <= 255);
    p.seq_parameter_set_id = r.Ue();
    REQUIRE(p.seq_parameter_set_id <= 31);
    p.entropy_coding_mode_flag = r.U1();
    p.bottom_field_pic_order_in_frame_present_flag = r.U1();
    p.num_slice_groups_minus1 = r.Ue();
    // At most 8 groups, which is the size of the run_length_minus1, top_left and bottom_right
    // arrays indexed below.
    REQUIRE(p.num_slice_groups_minus1 <= 7);
    if (p.num_slice_groups_minus1 > 0) {
        p.slice_group_map_type = r.Ue();
        REQUIRE(p.slice_group_map_type <= 6);
        if (p.slice_group_map_type == 0) {
            for (uint32_t i = 0; i <= p.num_slice_groups_minus1; ++i) p.run_length_minus1[i] = r.Ue();
        } else if (p.slice_group_map_type == 2) {
            // One rectangle fewer than there are groups: the last group takes the map units left
            // over.
            for (uint32_t i = 0; i < p.num_slice_groups_minus1; ++i) {
                p.top_left[i] = r.Ue();
                p.bottom_right[i] = r.Ue();
            }
        } else if (p.slice_group_map_type >= 3 && p.slice_group_map_type <= 5) {
            p.slice_group_change_direction_flag = r.U1();
            p.slice_group_change_rate_minus1 = r.Ue();
            REQUIRE(p.slice_group_change_rate_minus1 < kMaxMapUnits);
        } else if (p.slice_group_map_type == 6) {
            p.pic_size_in_map_units_minus1 = r.Ue();
            REQUIRE(p.pic_size_in_map_units_minus1 < kMaxMapUnits);
            // Each id takes just enough bits for the highest group number: 3 groups need 2 bits, 8
            // groups need 3.
            const int bits = CeilLog2(p.num_slice_groups_minus1 + 1);
            // The overrun test ends the loop early on a short unit, which could otherwise append
            // up to 139264 ids read from nothing.
            for (uint32_t i = 0; i <= p.pic_size_in_map_units_minus1 && !r.Overrun(); ++i)
                p.slice_group_id.push_back(r.U(bits));
        }
    }
    p.num_ref_idx_l0_default_active_minus1 = r.Ue();
    p.num_ref_idx_l1_default_active_minus1 = r.Ue();
    // These defaults become the slice's reference counts when it does not override them, so both
    // are held to the same limit of 31 as the override.
    REQUIRE(p.num_ref_idx_l0_default_active_minus1 <= 31 && p.num_ref_idx_l1_default_active_minus1 <= 31);
    p.weighted_pred_flag = r.U1();
    p.weighted_bipred_idc = r.U(2);
    p.pic_init_qp_minus26 = r.Se();
    p.pic_init_qs_minus26 = r.Se();
    p.chroma_qp_index_offset = r.Se();
    p.deblocking_filter_control_present_flag = r.U1();
    p.constrained_intra_pred_flag = r.U1();
    p.redundant_pic_cnt_present_flag = r.U1();

    const H264Sps* sps = m_currentSps;
    // For profiles 66, 77 and 88 with one of the first three constraint flags set, the optional
    // tail is not read, whatever bits remain.
    const bool constrainedBase = sps && (sps->profile_idc == 66 || sps->profile_idc == 77 || sps->profile_idc == 88) &&
                                 (sps->constraint_flags[0] || sps->constraint_flags[1] || sps->constraint_flags[2]);
    // The tail has no flag of its own. It is present only if payload bits remain before the stop
    // bit, and otherwise its fields keep their zero defaults.
    if (!constrainedBase && r.MoreRbspDataBeforeStopBit()) {
        p.transform_8x8_mode_flag = r.U1();
        p.pic_scaling_matrix_present_flag = r.U1();
        if (p.pic_scaling_matrix_present_flag) {
            // The list count depends on the SPS this PPS names, so that SPS has to be parsed
            // first. With the 8x8 transform on, 4:4:4 codes 6 + 6 = 12 lists and the other formats
            // 6 + 2 = 8; with it off there are 6.
            const uint32_t chromaFormat = m_sps[p.seq_parameter_set_id]->chroma_format_idc;
            const uint32_t lists = 6 + (chromaFormat != 3 ? 2 : 6) * p.transform_8x8_mode_flag;
            // The list values are not kept. They are decoded only because their length is known no
            // other way, and the fields after them must be read from the right bit.
            int32_t scratch[64];
            for (uint32_t i = 0; i < lists; ++i) {
                p.pic_scaling_list_present_flag[i] = r.U1();
                if (p.pic_scaling_list_present_flag[i]) REQUIRE(ReadScalingList(r, scratch, i < 6 ? 16 : 64));
            }
        }
        p.second_chroma_qp_index_offset = r.Se();
    }
    r.RbspTrailingBits();

    m_info.entropyFlag = static_cast<int32_t>(p.entropy_coding_mode_flag);
    StoreParameterSet(m_pps, m_currentPps, std::move(pps), p.pic_parameter_set_id);
    return true;
}

bool H264StreamParser::ReadSei(BitReader& r) {
    // Replaces the messages of the previous SEI unit. User data payloads are kept, and a message
    // that runs past the end is left for ReadNalu to report.
    ReadSeiMessages(r, m_sei, true);
    return true;
}

// Reads pairs of an operation and its value until operation 3, which carries no value. An empty
// list with just the end mark is accepted.
bool H264StreamParser::ReadRefPicListModification(BitReader& r, std::vector<H264SliceHeader::Modification>& list) {
    // Each reference index takes at most one operation, then the end mark 3.
    for (int n = 0; n <= 33 && !r.Overrun(); ++n) {
        H264SliceHeader::Modification m{r.Ue(), 0};
        if (m.idc == 3) return true;
        REQUIRE(m.idc <= 5);
        m.value = r.Ue();
        list.push_back(m);
    }
    return r.Overrun();  // too many operations without the end mark
}

bool H264StreamParser::ReadPredWeightTable(BitReader& r, H264SliceHeader& s, const H264Sps& sps) {
    s.luma_log2_weight_denom = r.Ue();
    REQUIRE(s.luma_log2_weight_denom <= 7);
    if (sps.ChromaArrayType != 0) {
        s.chroma_log2_weight_denom = r.Ue();
        REQUIRE(s.chroma_log2_weight_denom <= 7);
    }
    // Slice types 5 to 9 mean the same as 0 to 4, hence the modulo: 1 and 6 are both B slices, the
    // only kind here with a second list.
    const bool isB = s.slice_type % 5 == 1;
    for (int list = 0; list < (isB ? 2 : 1); ++list) {
        const uint32_t count = (list == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
        auto& weights = list == 0 ? s.weights_l0 : s.weights_l1;
        // The active counts were limited to 32 by the PPS or the slice override, so this appends
        // at most 32 weights per list.
        for (uint32_t i = 0; i < count && !r.Overrun(); ++i) {
            // An uncoded weight stays 0 rather than becoming the standard's default, so a user of
            // the table must test luma_flag and chroma_flag first.
            H264SliceHeader::Weight w{};
            w.luma_flag = r.U1();
            if (w.luma_flag) {
                w.luma_weight = r.Se();
                w.luma_offset = r.Se();
            }
            if (sps.ChromaArrayType != 0) {
                w.chroma_flag = r.U1();
                if (w.chroma_flag) {
                    for (int j = 0; j < 2; ++j) {
                        w.chroma_weight[j] = r.Se();
                        w.chroma_offset[j] = r.Se();
                    }
                }
            }
            weights.push_back(w);
        }
    }
    return true;
}

bool H264StreamParser::ReadDecRefPicMarking(BitReader& r, H264SliceHeader& s) {
    // An IDR picture carries two plain flags in place of the operation list.
    if (m_nal_unit_type == 5) {
        s.no_output_of_prior_pics_flag = r.U1();
        s.long_term_reference_flag = r.U1();
        return true;
    }
    s.adaptive_ref_pic_marking_mode_flag = r.U1();
    if (!s.adaptive_ref_pic_marking_mode_flag) return true;
    // Operation 0 ends the list, and the bound of 100 stops a stream that never sends it.
    for (int n = 0; n < 100 && !r.Overrun(); ++n) {
        H264SliceHeader::Mmco m{r.Ue(), 0, 0, 0, 0};
        if (m.op == 0) return true;
        REQUIRE(m.op <= 6);
        // Operation 3 has two operands, and the order of these tests is their order in the stream:
        // first the picture number difference, then the long-term index. Operation 5 has none.
        if (m.op == 1 || m.op == 3) m.difference_of_pic_nums_minus1 = r.Ue();
        if (m.op == 2) m.long_term_pic_num = r.Ue();
        if (m.op == 3 || m.op == 6) m.long_term_frame_idx = r.Ue();
        if (m.op == 4) m.max_long_term_frame_idx_plus1 = r.Ue();
        s.mmcos.push_back(m);
    }
    return r.Overrun();
}

bool H264StreamParser::ReadSlice(BitReader& r) {
    const bool scan = m_slice.scanMode;
    H264SliceHeader s;
    s.first_mb_in_slice = r.Ue();
    s.slice_type = r.Ue();
    if (scan) {
        // Only first_mb_in_slice and slice_type are new, and all other fields return to their
        // defaults. That includes scanMode, so a caller that wants another short read sets it
        // again.
        m_slice = s;
        return true;
    }
    s.pic_parameter_set_id = r.Ue();
    REQUIRE(s.pic_parameter_set_id <= 255);
    // The slice selects its PPS, and the PPS its SPS, so both current pointers may move to sets
    // other than those parsed last. The slots are filled by the constructor, which makes the
    // dereferences valid for ids never received.
    m_currentPps = m_pps[s.pic_parameter_set_id].get();
    const H264Pps& pps = *m_currentPps;
    m_currentSps = m_sps[pps.seq_parameter_set_id].get();
    const H264Sps& sps = *m_currentSps;
    const uint32_t st = s.slice_type % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI

    if (sps.separate_colour_plane_flag) s.colour_plane_id = r.U(2);
    // The width comes from the SPS: a log2_max_frame_num_minus4 of 0 gives 4 bits. With the wrong
    // SPS active, this and all later fields would be misread.
    s.frame_num = r.U(static_cast<int>(sps.log2_max_frame_num_minus4 + 4));
    if (!sps.frame_mbs_only_flag) {
        s.field_pic_flag = r.U1();
        if (s.field_pic_flag) s.bottom_field_flag = r.U1();
    }
    if (m_nal_unit_type == 5) s.idr_pic_id = r.Ue();
    if (sps.pic_order_cnt_type == 0) {
        s.pic_order_cnt_lsb = r.U(static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
        // The bottom field offset is coded only for whole frames, as a field picture has no second
        // field to describe.
        if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) s.delta_pic_order_cnt_bottom = r.Se();
    }
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        s.delta_pic_order_cnt[0] = r.Se();
        if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) s.delta_pic_order_cnt[1] = r.Se();
    }
    if (pps.redundant_pic_cnt_present_flag) s.redundant_pic_cnt = r.Ue();
    if (st == 1) s.direct_spatial_mv_pred_flag = r.U1();
    // The PPS defaults are put in first, so the fields hold the counts in force whether or not an
    // override follows.
    s.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    s.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
    if (st == 0 || st == 3 || st == 1) {
        s.num_ref_idx_active_override_flag = r.U1();
        if (s.num_ref_idx_active_override_flag) {
            s.num_ref_idx_l0_active_minus1 = r.Ue();
            REQUIRE(s.num_ref_idx_l0_active_minus1 <= 31);
            if (st == 1) {
                s.num_ref_idx_l1_active_minus1 = r.Ue();
                REQUIRE(s.num_ref_idx_l1_active_minus1 <= 31);
            }
        }
    }
    if (m_nal_unit_type != 20 && m_nal_unit_type != 21) {
        if (st != 2 && st != 4) {
            s.ref_pic_list_modification_flag_l0 = r.U1();
            if (s.ref_pic_list_modification_flag_l0) REQUIRE(ReadRefPicListModification(r, s.modifications_l0));
        }
        if (st == 1) {
            s.ref_pic_list_modification_flag_l1 = r.U1();
            if (s.ref_pic_list_modification_flag_l1) REQUIRE(ReadRefPicListModification(r, s.modifications_l1));
        }
    }
    // P and SP slices depend on a flag, but B slices carry a table only for weighted_bipred_idc 1,
    // the explicit mode.
    if ((pps.weighted_pred_flag && (st == 0 || st == 3)) || (pps.weighted_bipred_idc == 1 && st == 1))
        REQUIRE(ReadPredWeightTable(r, s, sps));
    if (m_nal_ref_idc != 0) REQUIRE(ReadDecRefPicMarking(r, s));
    if (pps.entropy_coding_mode_flag && st != 2 && st != 4) {
        s.cabac_init_idc = r.Ue();
        REQUIRE(s.cabac_init_idc <= 2);
    }
    s.slice_qp_delta = r.Se();
    if (st == 3 || st == 4) {
        if (st == 3) s.sp_for_switch_flag = r.U1();
        s.slice_qs_delta = r.Se();
    }
    if (pps.deblocking_filter_control_present_flag) {
        s.disable_deblocking_filter_idc = r.Ue();
        REQUIRE(s.disable_deblocking_filter_idc <= 2);
        // A value of 1 switches the deblocking filter off, and the two offsets are then not coded.
        if (s.disable_deblocking_filter_idc != 1) {
            s.slice_alpha_c0_offset_div2 = r.Se();
            s.slice_beta_offset_div2 = r.Se();
        }
    }
    if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        const uint64_t mapUnits =
            (static_cast<uint64_t>(sps.pic_width_in_mbs_minus1) + 1) * (sps.pic_height_in_map_units_minus1 + 1);
        // With 99 map units and a rate of 10, the loop seeks 10 * 2^n >= 109: n = 3 gives 80 and n
        // = 4 gives 160, so the field has 4 bits. The added 1 makes rate at least 1, without which
        // the loop could not end.
        const uint64_t rate = static_cast<uint64_t>(pps.slice_group_change_rate_minus1) + 1;
        // Ceil(Log2(mapUnits / rate + 1)) with the division exact: the least n
        // with rate * 2^n >= mapUnits + rate.
        int bits = 0;
        while ((rate << bits) < mapUnits + rate) ++bits;
        s.slice_group_change_cycle = r.U(bits);
    }
    // Stored only once the whole header has been accepted, so a rejected value leaves the previous
    // slice header readable through Slice().
    m_slice = std::move(s);
    // The slice data is not decoded.
    r.SkipToEnd();
    return true;
}

}  // namespace bitstream
}  // namespace zunconvert
