/*
 * Turns the bytes of a sequence parameter set into picture sizes and a stored copy of its fields.
 * ParseH264SpsNal removes the emulation bytes, points the context's reader at that copy, runs
 * ParseH264Sps and then detaches the reader. Fields must be read in bitstream order, because each
 * one starts where the previous one ended. The set goes into the context slot chosen by its own
 * id, and ctx->status carries the result.
 */
#include "streaming/base/h264_sps.h"

#include <cstring>

namespace {

// Coded sizes beyond this many macroblocks are not H.264 levels' and would
// overflow the size arithmetic.
constexpr std::uint32_t kMaxMbs = 4096;

// Reads past one scaling list without keeping its values. Each code is a difference from the
// previous entry, and once an entry comes out as 0 no more codes follow, so the loop runs on
// without reading. With a first code of -8, 8 - 8 gives 0 and the list ends after that single
// code.
void SkipScalingList(tBitReader& br, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const std::int64_t delta = br.GetSE();  // -128..127 in a valid set
      // C++ keeps the sign of a remainder, hence the second step: 8 with a delta of -10 gives -2,
      // then 254. The sum is 64 bits wide, so an extreme delta cannot overflow.
      next = static_cast<int>(((last + delta) % 256 + 256) % 256);
      if (br.Overrun()) return;
    }
    last = next == 0 ? last : next;
  }
}

// The per-buffer rates and sizes are read only to move the reader on. The count is coded less one,
// so 0 still means one entry.
void ReadHrd(tBitReader& br, tHrdParams& h) {
  h.cpb_cnt_minus1 = br.GetUE();
  h.bit_rate_scale = static_cast<std::uint8_t>(br.GetBits(4));
  h.cpb_size_scale = static_cast<std::uint8_t>(br.GetBits(4));
  // cpb_cnt_minus1 is at most 31 by the standard.
  for (std::uint32_t i = 0; i <= h.cpb_cnt_minus1 && i < 32 && !br.Overrun(); ++i) {
    br.GetUE();  // bit_rate_value_minus1
    br.GetUE();  // cpb_size_value_minus1
    br.GetBits(1);  // cbr_flag
  }
  h.initial_cpb_removal_delay_length_minus1 = static_cast<std::uint8_t>(br.GetBits(5));
  h.cpb_removal_delay_length_minus1 = static_cast<std::uint8_t>(br.GetBits(5));
  h.dpb_output_delay_length_minus1 = static_cast<std::uint8_t>(br.GetBits(5));
  h.time_offset_length = static_cast<std::uint8_t>(br.GetBits(5));
}

// Each optional group follows its own flag. A group that is absent keeps the zeros ParseH264Sps
// put in the slot.
void ReadVui(tBitReader& br, tVuiParams& v) {
  v.aspect_ratio_info_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.aspect_ratio_info_present_flag) {
    v.aspect_ratio_idc = static_cast<std::uint8_t>(br.GetBits(8));
    // Only 255 is followed by an explicit width and height.
    if (v.aspect_ratio_idc == 255) {
      v.sar_width = static_cast<std::uint16_t>(br.GetBits(16));
      v.sar_height = static_cast<std::uint16_t>(br.GetBits(16));
    }
  }
  v.overscan_info_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.overscan_info_present_flag) v.overscan_appropriate_flag = static_cast<std::uint8_t>(br.GetBits(1));
  v.video_signal_type_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.video_signal_type_present_flag) {
    v.video_format = static_cast<std::uint8_t>(br.GetBits(3));
    v.video_full_range_flag = static_cast<std::uint8_t>(br.GetBits(1));
    v.colour_description_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
    if (v.colour_description_present_flag) {
      v.colour_primaries = static_cast<std::uint8_t>(br.GetBits(8));
      v.transfer_characteristics = static_cast<std::uint8_t>(br.GetBits(8));
      v.matrix_coefficients = static_cast<std::uint8_t>(br.GetBits(8));
    }
  }
  v.chroma_loc_info_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.chroma_loc_info_present_flag) {
    v.chroma_sample_loc_type_top_field = br.GetUE();
    v.chroma_sample_loc_type_bottom_field = br.GetUE();
  }
  v.timing_info_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.timing_info_present_flag) {
    v.num_units_in_tick = br.GetBits(32);
    v.time_scale = br.GetBits(32);
    v.fixed_frame_rate_flag = static_cast<std::uint8_t>(br.GetBits(1));
  }
  v.nal_hrd_parameters_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.nal_hrd_parameters_present_flag) ReadHrd(br, v.nal_hrd);
  v.vcl_hrd_parameters_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.vcl_hrd_parameters_present_flag) ReadHrd(br, v.vcl_hrd);
  // This flag is coded once, after both HRD blocks, when at least one of them is present.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) {
    v.low_delay_hrd_flag = static_cast<std::uint8_t>(br.GetBits(1));
  }
  v.pic_struct_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  v.bitstream_restriction_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (v.bitstream_restriction_flag) {
    v.motion_vectors_over_pic_boundaries_flag = static_cast<std::uint8_t>(br.GetBits(1));
    v.max_bytes_per_pic_denom = br.GetUE();
    v.max_bits_per_mb_denom = br.GetUE();
    v.log2_max_mv_length_horizontal = br.GetUE();
    v.log2_max_mv_length_vertical = br.GetUE();
    v.max_num_reorder_frames = br.GetUE();
    v.max_dec_frame_buffering = br.GetUE();
  }
}

// For these profiles ParseH264Sps reads the extra chroma, depth and scaling fields; for others it
// keeps 4:2:0 and 8 bits.
bool IsHighProfile(int profile) { return profile == 100 || profile == 110 || profile == 122 || profile == 144; }

// Reads from chroma_format_idc to the scaling lists of the High profiles.
void ReadHighProfileFields(tBitReader& br, tSeqParamSet& s) {
  s.chroma_format_idc = br.GetUE();
  if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = static_cast<std::uint8_t>(br.GetBits(1));
  s.bit_depth_luma = br.GetUE() + 8;
  s.bit_depth_chroma = br.GetUE() + 8;
  s.qpprime_y_zero_transform_bypass_flag = static_cast<std::uint8_t>(br.GetBits(1));
  s.seq_scaling_matrix_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (!s.seq_scaling_matrix_present_flag) return;
  // 4:4:4 has six 8x8 lists instead of two. The first six lists are 4x4 with 16 entries, the rest
  // have 64.
  const int lists = s.chroma_format_idc == 3 ? 12 : 8;
  for (int i = 0; i < lists && !br.Overrun(); ++i) {
    s.seq_scaling_list_present_flag[i] = static_cast<std::uint8_t>(br.GetBits(1));
    if (s.seq_scaling_list_present_flag[i]) SkipScalingList(br, i < 6 ? 16 : 64);
  }
}

// Crop units by chroma_format_idc (SubWidthC, SubHeightC; 1 for monochrome
// and 4:4:4).
void CropUnits(std::uint32_t chroma_format_idc, int* x, int* y) {
  static const int kX[4] = {1, 2, 2, 1};
  static const int kY[4] = {1, 2, 1, 1};
  // An index past the tables is treated as 4:2:0.
  const std::uint32_t i = chroma_format_idc < 4 ? chroma_format_idc : 1;
  *x = kX[i];
  *y = kY[i];
}

}  // namespace

std::vector<std::uint8_t> H264NalToRbsp(const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length);
  int zeros = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Counts the zero bytes just before this one, so 00 00 03 01 becomes 00 00 01. The count
    // restarts after a dropped byte, which keeps the second 03 of 00 00 03 03.
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

// From the id check on, a failure leaves the slot with valid at 0, and the set it held before is
// gone. The context's sizes, profile and level change only once the new ones are known.
int ParseH264Sps(tSpsContext* ctx, int* width, int* height, std::uint8_t* max_ref_frames) {
  tBitReader& br = ctx->reader;
  if (br.bits_total == 0) return ctx->status = kSpsNoData;
  ctx->status = kSpsOk;
  const int profile = static_cast<int>(br.GetBits(8));
  // This status does not stop the parse: it is returned with usable sizes unless a later error
  // replaces it.
  if (profile != 66) ctx->status = kSpsUnexpectedProfile;
  const std::uint8_t constraints = static_cast<std::uint8_t>(br.GetBits(8));
  const int level = static_cast<int>(br.GetBits(8));
  const std::uint32_t id = br.GetUE();
  // Both checks come before the slot is touched, so a cut or out-of-range id leaves the stored
  // sets as they were.
  if (br.Overrun()) return ctx->status = kSpsNoData;
  if (id >= 32) return ctx->status = kSpsOutOfRange;

  tSeqParamSet& s = ctx->sps[id];
  // Clearing also resets valid, which is set again only at the end. The defaults below must follow
  // it and precede the High profile fields that may replace them.
  std::memset(&s, 0, sizeof s);
  ctx->last = &s;
  s.profile_idc = static_cast<std::uint8_t>(profile);
  s.constraint_flags = constraints;
  s.level_idc = static_cast<std::uint8_t>(level);
  s.chroma_format_idc = 1;
  s.bit_depth_luma = s.bit_depth_chroma = 8;
  if (IsHighProfile(profile)) ReadHighProfileFields(br, s);

  s.log2_max_frame_num = br.GetUE() + 4;
  // A coded 12 gives 16, the largest value accepted.
  if (s.log2_max_frame_num > 16) return ctx->status = kSpsOutOfRange;
  s.pic_order_cnt_type = br.GetUE();
  if (s.pic_order_cnt_type == 0) {
    s.log2_max_pic_order_cnt_lsb = br.GetUE() + 4;
  } else if (s.pic_order_cnt_type == 1) {
    s.delta_pic_order_always_zero_flag = static_cast<std::uint8_t>(br.GetBits(1));
    s.offset_for_non_ref_pic = br.GetSE();
    s.offset_for_top_to_bottom_field = br.GetSE();
    s.num_ref_frames_in_pic_order_cnt_cycle = br.GetUE();
    // offset_for_ref_frame has 255 entries, so this bound must hold before the loop fills it.
    if (s.num_ref_frames_in_pic_order_cnt_cycle > 255) return ctx->status = kSpsOutOfRange;
    for (std::uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      s.offset_for_ref_frame[i] = br.GetSE();
    }
  }
  s.max_num_ref_frames = br.GetUE();
  s.gaps_in_frame_num_value_allowed_flag = static_cast<std::uint8_t>(br.GetBits(1));
  const std::uint32_t w_mbs = br.GetUE();
  const std::uint32_t h_units = br.GetUE();
  s.frame_mbs_only_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = static_cast<std::uint8_t>(br.GetBits(1));
  s.direct_8x8_inference_flag = static_cast<std::uint8_t>(br.GetBits(1));
  s.frame_cropping_flag = static_cast<std::uint8_t>(br.GetBits(1));
  if (s.frame_cropping_flag) {
    s.crop_left = br.GetUE();
    s.crop_right = br.GetUE();
    s.crop_top = br.GetUE();
    s.crop_bottom = br.GetUE();
  }
  // One check covers the reads since the id, before any size is computed from them.
  if (br.Overrun()) return ctx->status = kSpsNoData;
  // At the limit 4095 + 1 macroblocks make a width of 65536, and field coding doubles the height
  // to 131072, both well within an int.
  if (w_mbs >= kMaxMbs || h_units >= kMaxMbs) return ctx->status = kSpsOutOfRange;
  s.width_in_mbs = w_mbs + 1;
  s.height_in_map_units = h_units + 1;
  s.width = static_cast<int>(s.width_in_mbs * 16);
  // Without frame_mbs_only_flag a map unit covers two macroblock rows: 34 units give 2 * 34 * 16 =
  // 1088 lines.
  s.height = static_cast<int>((2 - s.frame_mbs_only_flag) * s.height_in_map_units * 16);

  int unit_x, unit_y;
  CropUnits(s.chroma_format_idc, &unit_x, &unit_y);
  // Vertical crop units double in the same case. For 4:2:0 frames a crop_bottom of 4 removes 4 * 2
  // = 8 lines, turning 1088 into 1080; with field coding a value of 2 does the same.
  unit_y *= 2 - s.frame_mbs_only_flag;
  // Crop values are unchecked 32-bit numbers, so the products and their sums need 64 bits. The
  // casts to int below are exact only because of the size check.
  const std::uint64_t cl = std::uint64_t{s.crop_left} * unit_x, cr = std::uint64_t{s.crop_right} * unit_x;
  const std::uint64_t ct = std::uint64_t{s.crop_top} * unit_y, cb = std::uint64_t{s.crop_bottom} * unit_y;
  // A crop that leaves no picture is not a valid set.
  if (cl + cr >= static_cast<std::uint64_t>(s.width) || ct + cb >= static_cast<std::uint64_t>(s.height)) {
    return ctx->status = kSpsOutOfRange;
  }
  ctx->crop_left = static_cast<int>(cl);
  ctx->crop_right = static_cast<int>(cr);
  ctx->crop_top = static_cast<int>(ct);
  ctx->crop_bottom = static_cast<int>(cb);
  ctx->full_width = s.width;
  ctx->full_height = s.height;
  ctx->width = s.width - static_cast<int>(cl + cr);
  ctx->height = s.height - static_cast<int>(ct + cb);
  // Each output pointer may be null, and none is written on the error returns above.
  if (width) *width = ctx->width;
  if (height) *height = ctx->height;
  if (max_ref_frames) *max_ref_frames = static_cast<std::uint8_t>(s.max_num_ref_frames);

  s.vui_parameters_present_flag = static_cast<std::uint8_t>(br.GetBits(1));
  // No caller uses the VUI values: a set cut short inside them keeps its size.
  if (s.vui_parameters_present_flag) ReadVui(br, s.vui);
  // The status is not updated after the VUI, so a set that ends inside it still counts as valid.
  s.valid = 1;
  ctx->profile = profile;
  ctx->level = level;
  return ctx->status;
}

int ParseH264SpsNal(tSpsContext* ctx, const std::uint8_t* data, std::size_t length, int* width, int* height,
                    std::uint8_t* max_ref_frames) {
  // The reader works on this local buffer, so it has to live until ParseH264Sps returns.
  const std::vector<std::uint8_t> rbsp = H264NalToRbsp(data, length);
  ctx->reader.Init(&ctx->status, rbsp.data(), static_cast<int>(rbsp.size()));
  const int status = ParseH264Sps(ctx, width, height, max_ref_frames);
  ctx->reader.Init(nullptr, nullptr, 0);  // the copy goes away with this call
  return status;
}
