// Small helpers over libavcodec: owning pointers, and PCM in the layouts
// the graph carries (interleaved signed 16-bit) to and from codec frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace outside {

struct codec_context_free {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct frame_free {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct packet_free {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using codec_context_ptr = std::unique_ptr<AVCodecContext, codec_context_free>;
using frame_ptr = std::unique_ptr<AVFrame, frame_free>;
using packet_ptr = std::unique_ptr<AVPacket, packet_free>;

// Copies bytes into the context's extradata (with the padding libavcodec
// wants); false when memory runs out.
bool set_extradata(AVCodecContext* c, std::span<const std::uint8_t> bytes);

// A sample format of the codec that pcm_to_frame can fill, preferring
// signed 16-bit; AV_SAMPLE_FMT_NONE when there is none.
AVSampleFormat pick_sample_format(const AVCodec* codec);

// Fills an allocated frame of frame->nb_samples samples from interleaved
// 16-bit PCM with the frame's channel count.
bool pcm_to_frame(const std::int16_t* pcm, AVFrame* frame);

// Appends a decoded frame as interleaved 16-bit PCM with out_channels
// channels (extra channels dropped, missing ones copied from the first).
bool frame_to_pcm(const AVFrame* frame, int out_channels, std::vector<std::uint8_t>& out);

}  // namespace outside
