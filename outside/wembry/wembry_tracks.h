// The RTSP client's media descriptions as the track blocks and the media
// description block that the adapter source reads.
#pragma once

#include <array>

#include "plugins/interface/source_loader.h"
#include "plugins/interface/stream_format.h"
#include "streaming/base/rtsp_client_records.h"

// A side of the picture beyond this (or below 0) comes from a broken or
// hostile description: the track is refused before anyone sizes a buffer
// from it.
constexpr int kMaxVideoSide = 4096;

// False (out untouched) when the codec has no adapter format or the
// description is unusable.
bool audio_track_format(const tAudioMediaInfo& info, stream_format* out);
bool video_track_format(const tVideoMediaInfo& info, stream_format* out);

// The media description block: the duration in milliseconds, no extra part.
std::array<unsigned char, kMediaInfoFixedSize> media_info_block(std::uint32_t duration_ms);
