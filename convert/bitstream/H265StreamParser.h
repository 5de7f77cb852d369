// Syntax of H.265 NAL units: header, VPS, SPS, PPS, SEI, AUD and slice segment headers.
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

struct H265ProfileTierLevel {
    uint32_t general_profile_space = 0, general_tier_flag = 0, general_profile_idc = 0;
    uint32_t general_profile_compatibility_flag[32] = {};
    uint32_t general_progressive_source_flag = 0, general_interlaced_source_flag = 0;
    uint32_t general_non_packed_constraint_flag = 0, general_frame_only_constraint_flag = 0;
    uint32_t general_level_idc = 0;
    uint32_t sub_layer_profile_present_flag[kMaxSubLayers] = {}, sub_layer_level_present_flag[kMaxSubLayers] = {};
    uint32_t sub_layer_profile_idc[kMaxSubLayers] = {}, sub_layer_level_idc[kMaxSubLayers] = {};
};

// The vectors run in parallel, one element per coded picture buffer of a sub-layer, which the
// syntax counts as cpb_cnt_minus1 + 1. The du values are coded only with sub-picture parameters,
// so check a vector's size before indexing it.
struct H265SubLayerHrd {
    std::vector<uint32_t> bit_rate_value_minus1, cpb_size_value_minus1, cpb_size_du_value_minus1,
        bit_rate_du_value_minus1;
    std::vector<uint8_t> cbr_flag;
};

// Fields ending in minus1 or minus2 keep the coded number, so a user has to add the constant back:
// an au_cpb_removal_delay_length_minus1 of 23 means a 24-bit field in the picture timing SEI
// message.
struct H265Hrd {
    uint32_t nal_hrd_parameters_present_flag = 0, vcl_hrd_parameters_present_flag = 0;
    uint32_t sub_pic_hrd_params_present_flag = 0, tick_divisor_minus2 = 0;
    uint32_t du_cpb_removal_delay_increment_length_minus1 = 0, sub_pic_cpb_params_in_pic_timing_sei_flag = 0;
    uint32_t dpb_output_delay_du_length_minus1 = 0, bit_rate_scale = 0, cpb_size_scale = 0, cpb_size_du_scale = 0;
    uint32_t initial_cpb_removal_delay_length_minus1 = 0, au_cpb_removal_delay_length_minus1 = 0;
    uint32_t dpb_output_delay_length_minus1 = 0;
    uint32_t fixed_pic_rate_general_flag[kMaxSubLayers] = {}, fixed_pic_rate_within_cvs_flag[kMaxSubLayers] = {};
    uint32_t elemental_duration_in_tc_minus1[kMaxSubLayers] = {}, low_delay_hrd_flag[kMaxSubLayers] = {};
    uint32_t cpb_cnt_minus1[kMaxSubLayers] = {};
    H265SubLayerHrd nal[kMaxSubLayers], vcl[kMaxSubLayers];
};

struct H265Vps {
    uint32_t vps_video_parameter_set_id = 0, vps_base_layer_internal_flag = 0, vps_base_layer_available_flag = 0;
    uint32_t vps_max_layers_minus1 = 0, vps_max_sub_layers_minus1 = 0, vps_temporal_id_nesting_flag = 0;
    H265ProfileTierLevel ptl;
    uint32_t vps_sub_layer_ordering_info_present_flag = 0;
    uint32_t vps_max_dec_pic_buffering_minus1[kMaxSubLayers] = {}, vps_max_num_reorder_pics[kMaxSubLayers] = {},
             vps_max_latency_increase_plus1[kMaxSubLayers] = {};
    uint32_t vps_max_layer_id = 0, vps_num_layer_sets_minus1 = 0;
    std::vector<std::vector<uint8_t>> layer_id_included_flag;
    uint32_t vps_timing_info_present_flag = 0, vps_num_units_in_tick = 0, vps_time_scale = 0;
    uint32_t vps_poc_proportional_to_timing_flag = 0, vps_num_ticks_poc_diff_one_minus1 = 0, vps_num_hrd_parameters = 0;
    // Both vectors go with hrd element by element. A cprms_present_flag of 0 says that the common
    // HRD fields are not repeated and are taken from the preceding structure.
    std::vector<uint32_t> hrd_layer_set_idx, cprms_present_flag;
    std::vector<H265Hrd> hrd;
    uint32_t vps_extension_flag = 0;
};

// The S0 arrays hold num_negative_pics entries for pictures before the current one in output
// order, the S1 arrays num_positive_pics entries for those after it. Deltas are relative to the
// current picture: with -1 and -3, picture 8 keeps pictures 7 and 5. Neither count may exceed 32,
// the size of the arrays.
struct H265ShortTermRps {
    uint32_t inter_ref_pic_set_prediction_flag = 0, delta_idx_minus1 = 0, delta_rps_sign = 0, abs_delta_rps_minus1 = 0;
    uint32_t num_negative_pics = 0, num_positive_pics = 0;
    int32_t DeltaPocS0[32] = {}, DeltaPocS1[32] = {};
    uint8_t UsedByCurrPicS0[32] = {}, UsedByCurrPicS1[32] = {};
    uint32_t NumDeltaPocs() const { return num_negative_pics + num_positive_pics; }
};

struct H265Vui {
    uint32_t aspect_ratio_info_present_flag = 0, aspect_ratio_idc = 0, sar_width = 0, sar_height = 0;
    uint32_t overscan_info_present_flag = 0, overscan_appropriate_flag = 0, video_signal_type_present_flag = 0;
    uint32_t video_format = 0, video_full_range_flag = 0, colour_description_present_flag = 0;
    uint32_t colour_primaries = 0, transfer_characteristics = 0, matrix_coeffs = 0;
    uint32_t chroma_loc_info_present_flag = 0, chroma_sample_loc_type_top_field = 0,
             chroma_sample_loc_type_bottom_field = 0;
    uint32_t neutral_chroma_indication_flag = 0, field_seq_flag = 0, frame_field_info_present_flag = 0;
    uint32_t default_display_window_flag = 0, def_disp_win_left_offset = 0, def_disp_win_right_offset = 0,
             def_disp_win_top_offset = 0, def_disp_win_bottom_offset = 0;
    uint32_t vui_timing_info_present_flag = 0, vui_num_units_in_tick = 0, vui_time_scale = 0;
    uint32_t vui_poc_proportional_to_timing_flag = 0, vui_num_ticks_poc_diff_one_minus1 = 0;
    uint32_t vui_hrd_parameters_present_flag = 0;
    // Meaningful only when vui_hrd_parameters_present_flag is 1, which in the syntax also requires
    // vui_timing_info_present_flag to be 1.
    H265Hrd hrd;
    uint32_t bitstream_restriction_flag = 0, tiles_fixed_structure_flag = 0,
             motion_vectors_over_pic_boundaries_flag = 0, restricted_ref_pic_lists_flag = 0;
    uint32_t min_spatial_segmentation_idc = 0, max_bytes_per_pic_denom = 0, max_bits_per_min_cu_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0, log2_max_mv_length_vertical = 0;
};

struct H265Sps {
    uint32_t sps_video_parameter_set_id = 0, sps_max_sub_layers_minus1 = 0, sps_temporal_id_nesting_flag = 0;
    H265ProfileTierLevel ptl;
    uint32_t sps_seq_parameter_set_id = 0, chroma_format_idc = 0, separate_colour_plane_flag = 0;
    uint32_t pic_width_in_luma_samples = 0, pic_height_in_luma_samples = 0, conformance_window_flag = 0;
    // Offsets count chroma units, not luma samples. In 4:2:0 a unit is two luma samples each way,
    // so a coded height of 1088 with conf_win_bottom_offset 4 crops to 1088 - 2 * 4 = 1080 lines.
    uint32_t conf_win_left_offset = 0, conf_win_right_offset = 0, conf_win_top_offset = 0, conf_win_bottom_offset = 0;
    // A log2_max_pic_order_cnt_lsb_minus4 of 4 gives 8 bits, so slice_pic_order_cnt_lsb wraps at
    // 256. A slice header cannot be read past that field without knowing this width from the SPS.
    uint32_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0, log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t sps_sub_layer_ordering_info_present_flag = 0;
    uint32_t sps_max_dec_pic_buffering_minus1[kMaxSubLayers] = {}, sps_max_num_reorder_pics[kMaxSubLayers] = {},
             sps_max_latency_increase_plus1[kMaxSubLayers] = {};
    uint32_t log2_min_luma_coding_block_size_minus3 = 0, log2_diff_max_min_luma_coding_block_size = 0;
    uint32_t log2_min_luma_transform_block_size_minus2 = 0, log2_diff_max_min_luma_transform_block_size = 0;
    uint32_t max_transform_hierarchy_depth_inter = 0, max_transform_hierarchy_depth_intra = 0;
    uint32_t scaling_list_enabled_flag = 0, sps_scaling_list_data_present_flag = 0;
    uint32_t amp_enabled_flag = 0, sample_adaptive_offset_enabled_flag = 0, pcm_enabled_flag = 0;
    uint32_t pcm_sample_bit_depth_luma_minus1 = 0, pcm_sample_bit_depth_chroma_minus1 = 0;
    uint32_t log2_min_pcm_luma_coding_block_size_minus3 = 0, log2_diff_max_min_pcm_luma_coding_block_size = 0;
    uint32_t pcm_loop_filter_disabled_flag = 0, num_short_term_ref_pic_sets = 0;
    // The order of the sets matters, because a set with inter prediction is derived from an
    // earlier one; ReadShortTermRps receives such a vector as its sets argument.
    std::vector<H265ShortTermRps> st_rps;
    uint32_t long_term_ref_pics_present_flag = 0, num_long_term_ref_pics_sps = 0;
    std::vector<uint32_t> lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag;
    uint32_t sps_temporal_mvp_enabled_flag = 0, strong_intra_smoothing_enabled_flag = 0;
    uint32_t vui_parameters_present_flag = 0;
    H265Vui vui;
    uint32_t sps_extension_present_flag = 0, sps_range_extension_flag = 0, sps_multilayer_extension_flag = 0;
    uint32_t sps_3d_extension_flag = 0, sps_extension_5bits = 0;
    uint32_t range_extension_flags[9] = {};
    uint32_t inter_view_mv_vert_constraint_flag = 0;
};

struct H265Pps {
    uint32_t pps_pic_parameter_set_id = 0, pps_seq_parameter_set_id = 0, dependent_slice_segments_enabled_flag = 0;
    uint32_t output_flag_present_flag = 0, num_extra_slice_header_bits = 0, sign_data_hiding_enabled_flag = 0;
    uint32_t cabac_init_present_flag = 0, num_ref_idx_l0_default_active_minus1 = 0,
             num_ref_idx_l1_default_active_minus1 = 0;
    // Signed: a slice's starting QP is 26 + init_qp_minus26 + slice_qp_delta, so -4 and 2 give 24.
    int32_t init_qp_minus26 = 0;
    uint32_t constrained_intra_pred_flag = 0, transform_skip_enabled_flag = 0, cu_qp_delta_enabled_flag = 0,
             diff_cu_qp_delta_depth = 0;
    int32_t pps_cb_qp_offset = 0, pps_cr_qp_offset = 0;
    uint32_t pps_slice_chroma_qp_offsets_present_flag = 0, weighted_pred_flag = 0, weighted_bipred_flag = 0;
    uint32_t transquant_bypass_enabled_flag = 0, tiles_enabled_flag = 0, entropy_coding_sync_enabled_flag = 0;
    uint32_t num_tile_columns_minus1 = 0, num_tile_rows_minus1 = 0, uniform_spacing_flag = 0;
    // Coded only when uniform_spacing_flag is 0, and then for the columns and rows except the
    // last, whose size is what remains of the picture. The vectors are thus one shorter than the
    // number of columns or rows.
    std::vector<uint32_t> column_width_minus1, row_height_minus1;
    uint32_t loop_filter_across_tiles_enabled_flag = 0, pps_loop_filter_across_slices_enabled_flag = 0;
    uint32_t deblocking_filter_control_present_flag = 0, deblocking_filter_override_enabled_flag = 0;
    uint32_t pps_deblocking_filter_disabled_flag = 0;
    int32_t pps_beta_offset_div2 = 0, pps_tc_offset_div2 = 0;
    uint32_t pps_scaling_list_data_present_flag = 0, lists_modification_present_flag = 0;
    uint32_t log2_parallel_merge_level_minus2 = 0, slice_segment_header_extension_present_flag = 0;
    uint32_t pps_extension_present_flag = 0, pps_range_extension_flag = 0, pps_multilayer_extension_flag = 0;
    uint32_t pps_3d_extension_flag = 0, pps_extension_5bits = 0;
    uint32_t log2_max_transform_skip_block_size_minus2 = 0, cross_component_prediction_enabled_flag = 0;
    uint32_t chroma_qp_offset_list_enabled_flag = 0, diff_cu_chroma_qp_offset_depth = 0,
             chroma_qp_offset_list_len_minus1 = 0;
    std::vector<int32_t> cb_qp_offset_list, cr_qp_offset_list;
    uint32_t log2_sao_offset_scale_luma = 0, log2_sao_offset_scale_chroma = 0;
};

// scanMode is no syntax element but the parser's own switch, written by SetScanMode. Assigning a
// fresh H265SliceHeader to m_slice would reset it to false, so code that does so must carry the
// value over.
struct H265SliceHeader {
    bool scanMode = false;
    uint32_t first_slice_segment_in_pic_flag = 0, no_output_of_prior_pics_flag = 0, slice_pic_parameter_set_id = 0;
    // pic_output_flag starts at 1, as does collocated_from_l0_flag below, because the standard
    // infers 1 when they are absent. slice_type is 0 for B, 1 for P and 2 for I, the numbering
    // DescribeNalu relies on.
    uint32_t dependent_slice_segment_flag = 0, slice_segment_address = 0, slice_type = 0, pic_output_flag = 1;
    uint32_t colour_plane_id = 0, slice_pic_order_cnt_lsb = 0, short_term_ref_pic_set_sps_flag = 0;
    // Applies when short_term_ref_pic_set_sps_flag is 0 and the slice codes its own set; otherwise
    // short_term_ref_pic_set_idx picks one from the SPS.
    H265ShortTermRps st_rps;
    uint32_t short_term_ref_pic_set_idx = 0, num_long_term_sps = 0, num_long_term_pics = 0;
    std::vector<uint32_t> lt_idx_sps, poc_lsb_lt, used_by_curr_pic_lt_flag, delta_poc_msb_present_flag,
        delta_poc_msb_cycle_lt;
    uint32_t slice_temporal_mvp_enabled_flag = 0, slice_sao_luma_flag = 0, slice_sao_chroma_flag = 0;
    uint32_t num_ref_idx_active_override_flag = 0, num_ref_idx_l0_active_minus1 = 0, num_ref_idx_l1_active_minus1 = 0;
    uint32_t ref_pic_list_modification_flag_l0 = 0, ref_pic_list_modification_flag_l1 = 0;
    std::vector<uint32_t> list_entry_l0, list_entry_l1;
    uint32_t mvd_l1_zero_flag = 0, cabac_init_flag = 0, collocated_from_l0_flag = 1, collocated_ref_idx = 0;
    uint32_t luma_log2_weight_denom = 0;
    int32_t delta_chroma_log2_weight_denom = 0;
    // No member has an initializer, so a plain local Weight starts with indeterminate values;
    // write Weight{} or let the vector's resize zero it.
    struct Weight {
        uint32_t luma_flag, chroma_flag;
        int32_t delta_luma_weight, luma_offset, delta_chroma_weight[2], delta_chroma_offset[2];
    };
    std::vector<Weight> weights_l0, weights_l1;
    uint32_t five_minus_max_num_merge_cand = 0;
    int32_t slice_qp_delta = 0, slice_cb_qp_offset = 0, slice_cr_qp_offset = 0;
    uint32_t cu_chroma_qp_offset_enabled_flag = 0, deblocking_filter_override_flag = 0;
    uint32_t slice_deblocking_filter_disabled_flag = 0;
    int32_t slice_beta_offset_div2 = 0, slice_tc_offset_div2 = 0;
    uint32_t slice_loop_filter_across_slices_enabled_flag = 0, num_entry_point_offsets = 0, offset_len_minus1 = 0;
    std::vector<uint32_t> entry_point_offset_minus1;
    uint32_t slice_segment_header_extension_length = 0;
};

// Keeps state from one ReadNalu call to the next: a slice header depends on its PPS and SPS, so
// units have to be fed in stream order. The unique_ptr arrays make the parser non-copyable.
class H265StreamParser {
public:
    H265StreamParser();

    // data: the NAL unit without start code. Bytes consumed, 0 for filler data,
    // -1 on a failed emulation-prevention removal, overrun or a value outside
    // the standard's range.
    int ReadNalu(const uint8_t* data, int size);
    void SetScanMode(bool scan) { m_slice.scanMode = scan; }

    int NalUnitType() const { return static_cast<int>(m_nal_unit_type); }
    // Still carries the coded plus one: 1 means temporal id 0.
    int TemporalIdPlus1() const { return static_cast<int>(m_nuh_temporal_id_plus1); }
    int LayerId() const { return static_cast<int>(m_nuh_layer_id); }
    // Taken from m_slice, so it says something about the current unit only when that unit is a
    // slice segment.
    int SliceType() const { return static_cast<int>(m_slice.slice_type); }
    const StreamInfo& Info() const { return m_info; }
    // The id is not checked: it must be at least 0 and below 16 here, 32 for Sps and 256 for Pps,
    // and a set with that id must have been stored, as the pointer is dereferenced directly. The
    // reference lasts only as long as the stored set.
    const H265Vps& Vps(int id) const { return *m_vps[static_cast<size_t>(id)]; }
    const H265Sps& Sps(int id) const { return *m_sps[static_cast<size_t>(id)]; }
    const H265Pps& Pps(int id) const { return *m_pps[static_cast<size_t>(id)]; }
    const H265SliceHeader& Slice() const { return m_slice; }
    const std::vector<SeiMessage>& Sei() const { return m_sei; }
    uint32_t PicType() const { return m_pic_type; }

private:
    bool ReadProfileTierLevel(BitReader& r, H265ProfileTierLevel& ptl, uint32_t maxSubLayersMinus1);
    bool ReadHrd(BitReader& r, H265Hrd& hrd, bool commonInfPresent, uint32_t maxSubLayersMinus1);
    bool ReadScalingListData(BitReader& r);
    // In the syntax, idx equal to numSets marks a set coded in a slice header; only there is
    // delta_idx_minus1 present, while a predicted set in the SPS refers to the one just before it.
    bool ReadShortTermRps(BitReader& r, H265ShortTermRps& rps, uint32_t idx, uint32_t numSets,
                          const std::vector<H265ShortTermRps>& sets);
    bool ReadVui(BitReader& r, H265Vui& vui, uint32_t maxSubLayersMinus1);
    bool ReadVps(BitReader& r);
    bool ReadSps(BitReader& r);
    bool ReadPps(BitReader& r);
    bool ReadSei(BitReader& r);
    bool ReadSliceSegmentHeader(BitReader& r);
    bool ReadPredWeightTable(BitReader& r, H265SliceHeader& s, const H265Sps& sps);

    uint32_t m_forbidden_zero_bit = 0, m_nal_unit_type = 0, m_nuh_layer_id = 0, m_nuh_temporal_id_plus1 = 0;
    std::array<std::unique_ptr<H265Vps>, 16> m_vps;
    std::array<std::unique_ptr<H265Sps>, 32> m_sps;
    std::array<std::unique_ptr<H265Pps>, 256> m_pps;
    // The arrays own the sets. Replacing an array entry frees the old object, so a current pointer
    // to it must be updated in the same step.
    H265Vps* m_currentVps = nullptr;
    H265Sps* m_currentSps = nullptr;
    H265Pps* m_currentPps = nullptr;
    uint32_t m_pic_type = 0;
    std::vector<SeiMessage> m_sei;
    H265SliceHeader m_slice;
    StreamInfo m_info;
    // An RBSP is the unit's payload with its emulation-prevention bytes taken out: 00 00 03 01
    // becomes 00 00 01. Bit positions in it can therefore differ from those in the file.
    std::vector<uint8_t> m_rbsp;
};

}  // namespace bitstream
}  // namespace zunconvert
