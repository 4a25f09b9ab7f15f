// The block that describes one stream, handed between modules and copied by
// the engine as raw bytes. Integers are little-endian (the native order of
// every target we build for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct stream_format {
  std::int32_t kind;       // 1 audio, 2 video, 0 no stream
  std::int32_t format_id;  // audio 1001..1023, video 2001 / 2004 / 2006
  std::int32_t sub_id;     // variant of format 1007: 1001 or 1002
  std::int32_t reserved0;
  std::uint16_t config_count;  // 0, 1 or 2
  std::uint8_t config[2046];   // per entry: 16-bit length, then the bytes
  std::int32_t source_audio_value;
  float frame_rate;
  std::int32_t rate;      // audio sample rate; video clock rate
  std::int32_t channels;  // audio channel count; video width
  std::int32_t bits;      // audio bits per sample; video height (sign ignored)
  std::int32_t reserved1;
  std::int32_t source_video_value;
  std::uint8_t reserved2[1048];
};
static_assert(sizeof(stream_format) == 3140);
static_assert(offsetof(stream_format, format_id) == 4);
static_assert(offsetof(stream_format, sub_id) == 8);
static_assert(offsetof(stream_format, config_count) == 16);
static_assert(offsetof(stream_format, config) == 18);
static_assert(offsetof(stream_format, source_audio_value) == 2064);
static_assert(offsetof(stream_format, frame_rate) == 2068);
static_assert(offsetof(stream_format, rate) == 2072);
static_assert(offsetof(stream_format, channels) == 2076);
static_assert(offsetof(stream_format, bits) == 2080);
static_assert(offsetof(stream_format, source_video_value) == 2088);
static_assert(offsetof(stream_format, reserved2) == 2092);

enum stream_kind : std::int32_t { STREAM_NONE = 0, STREAM_AUDIO = 1, STREAM_VIDEO = 2 };

// The configuration entries of a block, each checked against the 2046-byte
// area; an entry that would run past it ends the list (the entries before
// it are kept). At most config_count entries are read.
std::vector<std::span<const std::uint8_t>> stream_format_entries(const stream_format& format);

// Appends one entry (16-bit length then the bytes) after the existing ones;
// false when it does not fit in the area or two entries are already there.
bool stream_format_add_entry(stream_format& format, std::span<const std::uint8_t> entry);
