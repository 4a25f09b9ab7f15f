/*
 * Turns the RTSP client's audio and video descriptions into the adapter's track blocks. Each track
 * function checks the description, fills a local block, and copies it to the caller's only at the
 * end, so a refusal leaves the caller's block as it was. Codec configuration passes through
 * config_bytes, which bounds it, and reaches the block through add_entry, after Base64 decoding in
 * the H.264 case.
 */
#include "outside/wembry/wembry_tracks.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/encoding.h"

namespace {

struct audio_format_of {
  int codec_type;
  int format_id;
  int sub_id;
  int bits;
};

constexpr audio_format_of kAudioFormats[] = {
    {kCodecMp4aLatm, 1018, 0, 16}, {kCodecMpa, 1023, 0, 16},  {kCodecAmr, 1020, 0, 16},
    {kCodecSpeex, 1015, 0, 16},    {kCodecPcmu, 1007, 1002, 8}, {kCodecPcma, 1007, 1001, 8},
};

// The valid bytes of a configuration field: its length bounded by the field.
std::string_view config_bytes(const std::uint8_t* config, std::size_t capacity, std::int32_t length) {
  // A zero or negative length gives an empty view, and a length beyond the field is cut to the
  // field, so the cast to an unsigned size never sees a negative number.
  const std::size_t n = length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), capacity);
  return {reinterpret_cast<const char*>(config), n};
}

bool add_entry(stream_format* format, std::string_view bytes) {
  // No configuration is not an error: the track simply gets no entry.
  if (bytes.empty()) return true;
  return stream_format_add_entry(*format, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// "sprop-parameter-sets": each Base64 part up to the first "," and after it
// becomes one entry (sequence, then picture parameter set).
bool add_h264_entries(stream_format* format, std::string_view text) {
  // Without a comma, substr(0, npos) takes the whole text and the second part is empty, so a lone
  // sequence set still gives one entry.
  const std::size_t comma = text.find(',');
  for (std::string_view part : {text.substr(0, comma),
                                comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1)}) {
    if (part.empty()) continue;
    // Base64 turns 4 characters into at most 3 bytes, so a buffer of the part's own length is
    // large enough; the resize then cuts it to the decoded count.
    std::vector<std::uint8_t> decoded(part.size());
    decoded.resize(zelbase::base64_decode(decoded.size(), part, decoded.data()));
    if (!add_entry(format, {reinterpret_cast<const char*>(decoded.data()), decoded.size()})) return false;
  }
  return true;
}

}  // namespace

bool audio_track_format(const tAudioMediaInfo& info, stream_format* out) {
  const auto* known = std::find_if(std::begin(kAudioFormats), std::end(kAudioFormats),
                                   [&](const audio_format_of& f) { return f.codec_type == info.codec_type; });
  if (known == std::end(kAudioFormats) || info.clock_rate <= 0) return false;
  stream_format format{};
  format.kind = STREAM_AUDIO;
  format.format_id = known->format_id;
  format.sub_id = known->sub_id;
  format.rate = info.clock_rate;
  // A missing or negative channel count is taken as mono rather than refused.
  format.channels = info.channels > 0 ? info.channels : 1;
  format.bits = known->bits;
  if (!add_entry(&format, config_bytes(info.config, sizeof info.config, info.config_length))) return false;
  *out = format;
  return true;
}

bool video_track_format(const tVideoMediaInfo& info, stream_format* out) {
  // Sides of 0 pass, as does exactly kMaxVideoSide; 4097 is refused.
  if (info.clock_rate <= 0 || info.width < 0 || info.height < 0 || info.width > kMaxVideoSide ||
      info.height > kMaxVideoSide)
    return false;
  stream_format format{};
  format.kind = STREAM_VIDEO;
  const std::string_view config = config_bytes(info.config, sizeof info.config, info.config_length);
  switch (info.codec_type) {
    case kCodecH264:
      format.format_id = 2006;
      if (!add_h264_entries(&format, config)) return false;
      break;
    case kCodecMp4vEs:
      format.format_id = 2004;
      if (!add_entry(&format, config)) return false;
      break;
    case kCodecJpeg:
      format.format_id = 2001;
      break;
    default:
      return false;
  }
  format.rate = info.clock_rate;
  // For video the block's channels and bits fields carry the width and height.
  format.channels = info.width;
  format.bits = info.height;
  // A rate from the description that is no rate (NaN, negative, absurd) is
  // not converted: it counts as unknown.
  const bool rate_ok = info.frame_rate > 0 && info.frame_rate <= 1000;
  format.frame_rate = rate_ok ? static_cast<float>(info.frame_rate) : 0.0f;
  format.source_video_value = info.rotation;
  *out = format;
  return true;
}

std::array<unsigned char, kMediaInfoFixedSize> media_info_block(std::uint32_t duration_ms) {
  // The block starts zeroed, so everything but the four duration bytes stays 0; those are in the
  // machine's byte order.
  std::array<unsigned char, kMediaInfoFixedSize> block{};
  std::memcpy(block.data() + kMediaInfoDurationOffset, &duration_ms, 4);
  return block;
}
