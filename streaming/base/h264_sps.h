// The H.264 sequence parameter set parser: sizes (with cropping), profile,
// level and the syntax values of each set, kept per seq_parameter_set_id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "streaming/base/bitstream.h"

struct tHrdParams {
  std::uint32_t cpb_cnt_minus1;
  std::uint8_t bit_rate_scale, cpb_size_scale;
  std::uint8_t initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1;
  std::uint8_t dpb_output_delay_length_minus1, time_offset_length;
};

struct tVuiParams {
  std::uint8_t aspect_ratio_info_present_flag, aspect_ratio_idc;
  std::uint16_t sar_width, sar_height;
  std::uint8_t overscan_info_present_flag, overscan_appropriate_flag;
  std::uint8_t video_signal_type_present_flag, video_format, video_full_range_flag;
  std::uint8_t colour_description_present_flag, colour_primaries, transfer_characteristics, matrix_coefficients;
  std::uint8_t chroma_loc_info_present_flag;
  std::uint32_t chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
  std::uint8_t timing_info_present_flag;
  std::uint32_t num_units_in_tick, time_scale;
  std::uint8_t fixed_frame_rate_flag;
  std::uint8_t nal_hrd_parameters_present_flag, vcl_hrd_parameters_present_flag;
  tHrdParams nal_hrd, vcl_hrd;
  std::uint8_t low_delay_hrd_flag, pic_struct_present_flag;
  std::uint8_t bitstream_restriction_flag, motion_vectors_over_pic_boundaries_flag;
  std::uint32_t max_bytes_per_pic_denom, max_bits_per_mb_denom;
  std::uint32_t log2_max_mv_length_horizontal, log2_max_mv_length_vertical;
  std::uint32_t max_num_reorder_frames, max_dec_frame_buffering;
};

struct tSeqParamSet {
  int valid;
  std::uint8_t profile_idc, constraint_flags, level_idc;
  std::uint32_t chroma_format_idc;  // 1 unless the set says otherwise
  std::uint8_t separate_colour_plane_flag;
  std::uint32_t bit_depth_luma, bit_depth_chroma;  // value + 8
  std::uint8_t qpprime_y_zero_transform_bypass_flag;
  std::uint8_t seq_scaling_matrix_present_flag;
  std::uint8_t seq_scaling_list_present_flag[12];
  std::uint32_t log2_max_frame_num;  // value + 4
  std::uint32_t pic_order_cnt_type;
  std::uint32_t log2_max_pic_order_cnt_lsb;  // value + 4
  std::uint8_t delta_pic_order_always_zero_flag;
  std::int32_t offset_for_non_ref_pic, offset_for_top_to_bottom_field;
  std::uint32_t num_ref_frames_in_pic_order_cnt_cycle;  // at most 255
  std::int32_t offset_for_ref_frame[255];
  std::uint32_t max_num_ref_frames;
  std::uint8_t gaps_in_frame_num_value_allowed_flag;
  std::uint32_t width_in_mbs;        // value + 1
  std::uint32_t height_in_map_units;  // value + 1
  std::uint8_t frame_mbs_only_flag, mb_adaptive_frame_field_flag, direct_8x8_inference_flag;
  std::uint8_t frame_cropping_flag;
  std::uint32_t crop_left, crop_right, crop_top, crop_bottom;  // as coded
  std::uint8_t vui_parameters_present_flag;
  tVuiParams vui;
  int width, height;  // in samples, before cropping
};

// Status words of the parser context.
enum {
  kSpsOk = 0,
  kSpsNoData = 14,          // empty, or the set ends before its sizes
  kSpsUnexpectedProfile = 3,  // not Baseline (66); parsing goes on
  kSpsOutOfRange = 4,
};

struct tSpsContext {
  tSeqParamSet sps[32];
  tSeqParamSet* last;
  tBitReader reader;
  int status;
  int profile, level;
  int width, height;                  // cropped
  int full_width, full_height;        // before cropping
  int crop_left, crop_right, crop_top, crop_bottom;  // in samples
};

// Parses the set the context's reader was started on (the bytes after the
// NAL header byte, emulation prevention already removed). Returns the
// status word; sizes are written only when they could be computed.
int ParseH264Sps(tSpsContext* ctx, int* width, int* height, std::uint8_t* max_ref_frames);

// The same from a NAL unit payload as carried (after the header byte):
// removes the emulation prevention bytes and parses.
int ParseH264SpsNal(tSpsContext* ctx, const std::uint8_t* data, std::size_t length, int* width, int* height,
                    std::uint8_t* max_ref_frames);

// The RBSP of a NAL unit payload: every 00 00 03 loses its 03.
std::vector<std::uint8_t> H264NalToRbsp(const std::uint8_t* data, std::size_t length);
