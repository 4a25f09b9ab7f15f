// Pieces the builders share: the common video and audio fields, the
// MPEG2VIDEOINFO block with its sequence header, and the voice subtypes
// (named once, in the media layer).
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/fourcc.h"
#include "platform/media/media_type.h"
#include "platform/media/voice_subtypes.h"

namespace source_media {

using ::fourcc;
using ::fourcc_guid;

using ::kSubtypeSpeex;
using ::kSubtypePcmu;
using ::kSubtypePcma;

// 10,000,000 / frame rate cut to a whole number; `when_zero` for a rate not
// above 0.
REFERENCE_TIME frame_time(double frame_rate, REFERENCE_TIME when_zero);

// Back to an empty type; frees a format block the type already held (the
// media layer's InitMediaType only clears the fields).
void reset_type(CMediaType* mt);

// The picture sizes the builders accept: 0 up to kMaxPictureDimension each
// (the height's sign is only a direction).
bool picture_size_ok(int width, int height);

// Major type video, fixed-size samples of width x |height| x 2, no temporal
// compression.
void set_video_type(CMediaType* mt, const GUID& subtype, const GUID& format_type, int width, int height);

// The common bitmap header of the video builders.
BITMAPINFOHEADER bitmap_header(int width, int height, DWORD compression, WORD bit_count);

// An MPEG2VIDEOINFO block (136 bytes plus the sequence header) in mt.
struct mpeg2_video_fields {
  int width;
  int height;
  REFERENCE_TIME avg_time_per_frame;
  DWORD compression;
  DWORD profile;
  DWORD level;
  DWORD flags;
};
bool set_mpeg2_video_block(CMediaType* mt, const mpeg2_video_fields& fields,
                           std::span<const std::uint8_t> sequence_header);

// Major type audio with FORMAT_WaveFormatEx: the 18-byte header, then extra.
bool set_wave_block(CMediaType* mt, const GUID& subtype, const WAVEFORMATEX& wave,
                    std::span<const std::uint8_t> extra = {});

}  // namespace source_media
