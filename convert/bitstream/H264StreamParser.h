// Syntax of H.264 NAL units: header, SPS, PPS, SEI, AUD and slice headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "BitReader.h"
#include "CommonSyntax.h"
#include "StreamInfo.h"

namespace zunconvert {
namespace bitstream {

// The three vectors run in parallel: index i in each belongs to CPB i, and all have cpb_cnt_minus1
// + 1 entries after a complete read.
struct H264Hrd {
    uint32_t cpb_cnt_minus1 = 0, bit_rate_scale = 0, cpb_size_scale = 0;
    std::vector<uint32_t> bit_rate_value_minus1, cpb_size_value_minus1;
    std::vector<uint8_t> cbr_flag;
    uint32_t initial_cpb_removal_delay_length_minus1 = 0, cpb_removal_delay_length_minus1 = 0;
    uint32_t dpb_output_delay_length_minus1 = 0, time_offset_length = 0;
};

struct H264Vui {
    uint32_t aspect_ratio_info_present_flag = 0, aspect_ratio_idc = 0, sar_width = 0, sar_height = 0;
    uint32_t overscan_info_present_flag = 0, overscan_appropriate_flag = 0;
    uint32_t video_signal_type_present_flag = 0, video_format = 0, video_full_range_flag = 0;
    uint32_t colour_description_present_flag = 0, colour_primaries = 0, transfer_characteristics = 0,
             matrix_coefficients = 0;
    uint32_t chroma_loc_info_present_flag = 0, chroma_sample_loc_type_top_field = 0,
             chroma_sample_loc_type_bottom_field = 0;
    uint32_t timing_info_present_flag = 0, num_units_in_tick = 0, time_scale = 0, fixed_frame_rate_flag = 0;
    uint32_t nal_hrd_parameters_present_flag = 0, vcl_hrd_parameters_present_flag = 0;
    // Shared by the NAL and VCL parameters. If both flags above are set, it holds the VCL values.
    H264Hrd hrd;
    uint32_t low_delay_hrd_flag = 0, pic_struct_present_flag = 0;
    uint32_t bitstream_restriction_flag = 0, motion_vectors_over_pic_boundaries_flag = 0,
             max_bytes_per_pic_denom = 0, max_bits_per_mb_denom = 0, log2_max_mv_length_horizontal = 0,
             log2_max_mv_length_vertical = 0, max_num_reorder_frames = 0, max_dec_frame_buffering = 0;
};

// Values as coded, with names from the standard. A minus1 or minus8 field needs its offset added
// back, and a field the stream leaves out keeps its default, so check the matching present flag
// before relying on a zero.
struct H264Sps {
    uint32_t profile_idc = 0, constraint_flags[6] = {}, level_idc = 0, seq_parameter_set_id = 0;
    // ChromaArrayType is derived, not coded: it equals chroma_format_idc, or 0 when the colour
    // planes are coded separately.
    uint32_t chroma_format_idc = 0, separate_colour_plane_flag = 0, ChromaArrayType = 0;
    uint32_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0, qpprime_y_zero_transform_bypass_flag = 0;
    uint32_t seq_scaling_matrix_present_flag = 0, seq_scaling_list_present_flag[12] = {};
    // Entries stand in the order they are coded, not by row and column.
    int32_t ScalingList4x4[6][16] = {}, ScalingList8x8[6][64] = {};
    uint32_t log2_max_frame_num_minus4 = 0, pic_order_cnt_type = 0, log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0, offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    // Filled only for pic_order_cnt_type 1, with one offset per reference frame in the cycle.
    std::vector<int32_t> offset_for_ref_frame;
    uint32_t max_num_ref_frames = 0, gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t pic_width_in_mbs_minus1 = 0, pic_height_in_map_units_minus1 = 0, frame_mbs_only_flag = 0;
    uint32_t mb_adaptive_frame_field_flag = 0, direct_8x8_inference_flag = 0, frame_cropping_flag = 0;
    uint32_t frame_crop_left_offset = 0, frame_crop_right_offset = 0, frame_crop_top_offset = 0,
             frame_crop_bottom_offset = 0;
    uint32_t vui_parameters_present_flag = 0;
    H264Vui vui;
};

// Links to its SPS by id alone. The link is followed when a slice is read, so an SPS that arrives
// later under the same id takes effect for this PPS too.
struct H264Pps {
    uint32_t pic_parameter_set_id = 0, seq_parameter_set_id = 0, entropy_coding_mode_flag = 0;
    uint32_t bottom_field_pic_order_in_frame_present_flag = 0, num_slice_groups_minus1 = 0, slice_group_map_type = 0;
    // Run lengths belong to map type 0, the rectangle corners to type 2. For other types they stay
    // zero.
    uint32_t run_length_minus1[8] = {}, top_left[8] = {}, bottom_right[8] = {};
    uint32_t slice_group_change_direction_flag = 0, slice_group_change_rate_minus1 = 0,
             pic_size_in_map_units_minus1 = 0;
    // One group number per map unit, filled only for map type 6.
    std::vector<uint32_t> slice_group_id;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0, num_ref_idx_l1_default_active_minus1 = 0;
    uint32_t weighted_pred_flag = 0, weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0, pic_init_qs_minus26 = 0, chroma_qp_index_offset = 0;
    uint32_t deblocking_filter_control_present_flag = 0, constrained_intra_pred_flag = 0,
             redundant_pic_cnt_present_flag = 0;
    // Only the flags of the scaling lists are kept here; their values are read and dropped.
    uint32_t transform_8x8_mode_flag = 0, pic_scaling_matrix_present_flag = 0, pic_scaling_list_present_flag[12] = {};
    int32_t second_chroma_qp_index_offset = 0;
};

// The last slice header read. After a scan only first_mb_in_slice and slice_type carry stream
// values.
struct H264SliceHeader {
    // Not a stream field but a switch for ReadSlice. It is replaced along with the rest whenever a
    // new header is stored.
    bool scanMode = false;
    uint32_t first_mb_in_slice = 0, slice_type = 0, pic_parameter_set_id = 0, colour_plane_id = 0, frame_num = 0;
    uint32_t field_pic_flag = 0, bottom_field_flag = 0, idr_pic_id = 0, pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0, delta_pic_order_cnt[2] = {};
    uint32_t redundant_pic_cnt = 0, direct_spatial_mv_pred_flag = 0, num_ref_idx_active_override_flag = 0;
    // The counts in force after any override, not merely what the slice coded.
    uint32_t num_ref_idx_l0_active_minus1 = 0, num_ref_idx_l1_active_minus1 = 0;
    uint32_t ref_pic_list_modification_flag_l0 = 0, ref_pic_list_modification_flag_l1 = 0;
    // value is the single operand that follows idc, and its meaning depends on idc. The end mark
    // is not stored.
    struct Modification {
        uint32_t idc, value;
    };
    std::vector<Modification> modifications_l0, modifications_l1;
    uint32_t luma_log2_weight_denom = 0, chroma_log2_weight_denom = 0;
    // The weights and offsets are meaningful only where their flag is 1. Index 0 of the chroma
    // arrays is Cb and index 1 is Cr.
    struct Weight {
        uint32_t luma_flag;
        int32_t luma_weight, luma_offset;
        uint32_t chroma_flag;
        int32_t chroma_weight[2], chroma_offset[2];
    };
    std::vector<Weight> weights_l0, weights_l1;
    uint32_t no_output_of_prior_pics_flag = 0, long_term_reference_flag = 0, adaptive_ref_pic_marking_mode_flag = 0;
    // Only the operands that op uses are filled and the others are 0. The closing operation 0 is
    // not stored.
    struct Mmco {
        uint32_t op, difference_of_pic_nums_minus1, long_term_pic_num, long_term_frame_idx,
            max_long_term_frame_idx_plus1;
    };
    std::vector<Mmco> mmcos;
    uint32_t cabac_init_idc = 0;
    int32_t slice_qp_delta = 0;
    uint32_t sp_for_switch_flag = 0;
    int32_t slice_qs_delta = 0;
    uint32_t disable_deblocking_filter_idc = 0;
    int32_t slice_alpha_c0_offset_div2 = 0, slice_beta_offset_div2 = 0;
    uint32_t slice_group_change_cycle = 0;
};

// Keeps parameter sets across calls, so one object should see the units of one stream in order. A
// call to ReadNalu may change what the accessors return, even if it ends in -1.
class H264StreamParser {
public:
    H264StreamParser();

    // data: the NAL unit without start code. Bytes consumed, 0 for kinds not
    // parsed, -1 on a failed emulation-prevention removal, overrun or a value
    // outside the standard's range.
    int ReadNalu(const uint8_t* data, int size);
    // Lasts until the next slice header is stored, which puts the flag back to false. Set it
    // before each slice that should be read only as far as slice_type.
    void SetScanMode(bool scan) { m_slice.scanMode = scan; }

    // -1 for a header that breaks the standard's rules, else nal_unit_type.
    static int CheckNalHeader(const uint8_t* data, int size);

    int NalUnitType() const { return static_cast<int>(m_nal_unit_type); }
    int NalRefIdc() const { return static_cast<int>(m_nal_ref_idc); }
    // The raw value, 0 to 9 in a valid stream; take it modulo 5 to get the kind of slice.
    int SliceType() const { return static_cast<int>(m_slice.slice_type); }
    const StreamInfo& Info() const { return m_info; }
    // id must lie in 0 to 31, as it is not checked here. An id not yet received gives a default
    // set. The reference ends when another SPS with the same id is stored.
    const H264Sps& Sps(int id) const { return *m_sps[static_cast<size_t>(id)]; }
    // As Sps, with id from 0 to 255.
    const H264Pps& Pps(int id) const { return *m_pps[static_cast<size_t>(id)]; }
    const H264SliceHeader& Slice() const { return m_slice; }
    const std::vector<SeiMessage>& Sei() const { return m_sei; }
    uint32_t PrimaryPicType() const { return m_primary_pic_type; }

private:
    bool ReadSps(BitReader& r);
    bool ReadPps(BitReader& r);
    bool ReadSei(BitReader& r);
    bool ReadSlice(BitReader& r);
    bool ReadVui(BitReader& r, H264Vui& vui);
    bool ReadHrd(BitReader& r, H264Hrd& hrd);
    bool ReadPredWeightTable(BitReader& r, H264SliceHeader& s, const H264Sps& sps);
    bool ReadDecRefPicMarking(BitReader& r, H264SliceHeader& s);
    bool ReadRefPicListModification(BitReader& r, std::vector<H264SliceHeader::Modification>& list);

    // Fields of the latest unit's header byte. ReadSlice and ReadDecRefPicMarking consult them, so
    // they must be set before the payload is parsed.
    uint32_t m_forbidden_zero_bit = 0, m_nal_ref_idc = 0, m_nal_unit_type = 0;
    // The sizes match the id limits checked on parsing, 31 for an SPS and 255 for a PPS, so a
    // checked id can index them directly.
    std::array<std::unique_ptr<H264Sps>, 32> m_sps;
    std::array<std::unique_ptr<H264Pps>, 256> m_pps;
    // Points into the tables above and owns nothing. It is null until an SPS or a full slice
    // header has been read, which is why ReadPps tests it.
    H264Sps* m_currentSps = nullptr;
    H264Pps* m_currentPps = nullptr;
    uint32_t m_primary_pic_type = 0;
    std::vector<SeiMessage> m_sei;
    H264SliceHeader m_slice;
    // Stream values follow the SPS parsed last and entropyFlag the PPS parsed last, even if slices
    // use other sets.
    StreamInfo m_info;
    // Kept between calls to reuse its memory. The bit reader in ReadNalu points into it, so the
    // contents last only until the next unit.
    std::vector<uint8_t> m_rbsp;
};

}  // namespace bitstream
}  // namespace zunconvert
