/*
 * Converts audio between the graph's interleaved 16-bit PCM and the sample formats of libavcodec
 * frames, and hands configuration bytes to a codec context. For encoding, pick_sample_format and
 * pcm_to_frame share the fillable test, so a format that is picked can also be filled. For
 * decoding, frame_to_pcm reads through sample_at, which knows more formats than the encoding side
 * writes. No state is kept between calls.
 */
#include "outside/codec/av_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

namespace outside {

bool set_extradata(AVCodecContext* c, std::span<const std::uint8_t> bytes) {
  // Freeing the old block and zeroing the size first means a second call does not leak, and a
  // failed allocation leaves null with size 0.
  av_freep(&c->extradata);
  c->extradata_size = 0;
  if (bytes.empty()) return true;
  c->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!c->extradata) return false;
  std::memcpy(c->extradata, bytes.data(), bytes.size());
  c->extradata_size = static_cast<int>(bytes.size());
  return true;
}

namespace {

bool fillable(AVSampleFormat f) {
  return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P || f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_FLTP;
}

std::int16_t clip16(float v) {
  // Full scale is 32768, so 1.0 gives 32768 and is clamped to 32767, while -1.0 fits as -32768.
  float s = std::round(v * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

// Sample i of channel c of a decoded frame, as 16-bit.
std::int16_t sample_at(const AVFrame* f, int c, int i, int channels) {
  auto fmt = static_cast<AVSampleFormat>(f->format);
  bool planar = av_sample_fmt_is_planar(fmt);
  int plane = planar ? c : 0;
  // In stereo, sample 3 of channel 1 is at index 3 of plane 1 when planar, and at 3 * 2 + 1 = 7 of
  // plane 0 when interleaved.
  int index = planar ? i : i * channels + c;
  const std::uint8_t* p = f->extended_data[plane];
  switch (fmt) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const std::int16_t*>(p)[index];
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      return static_cast<std::int16_t>(reinterpret_cast<const std::int32_t*>(p)[index] >> 16);
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      return clip16(reinterpret_cast<const float*>(p)[index]);
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      return clip16(static_cast<float>(reinterpret_cast<const double*>(p)[index]));
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      // Unsigned 8-bit is centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
      return static_cast<std::int16_t>((p[index] - 128) << 8);
    default:
      return 0;
  }
}

}  // namespace

AVSampleFormat pick_sample_format(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  AVSampleFormat found = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) return *f;
    // The first fillable format is only remembered, because signed 16-bit may still follow in the
    // list and wins.
    if (found == AV_SAMPLE_FMT_NONE && fillable(*f)) found = *f;
  }
  return found;
}

bool pcm_to_frame(const std::int16_t* pcm, AVFrame* frame) {
  auto fmt = static_cast<AVSampleFormat>(frame->format);
  int channels = frame->ch_layout.nb_channels;
  int n = frame->nb_samples;
  if (!fillable(fmt) || channels < 1) return false;
  bool planar = av_sample_fmt_is_planar(fmt);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < channels; ++c) {
      std::int16_t s = pcm[i * channels + c];
      int plane = planar ? c : 0;
      int index = planar ? i : i * channels + c;
      if (fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P)
        reinterpret_cast<std::int16_t*>(frame->extended_data[plane])[index] = s;
      else
        reinterpret_cast<float*>(frame->extended_data[plane])[index] = s / 32768.0f;
    }
  }
  return true;
}

bool frame_to_pcm(const AVFrame* frame, int out_channels, std::vector<std::uint8_t>& out) {
  int channels = frame->ch_layout.nb_channels;
  if (channels < 1 || out_channels < 1 || frame->nb_samples < 0) return false;
  // Earlier content of out stays in front. The write pointer is taken after the resize, which may
  // move the buffer.
  std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(frame->nb_samples) * out_channels * 2);
  auto* dst = reinterpret_cast<std::int16_t*>(out.data() + base);
  for (int i = 0; i < frame->nb_samples; ++i)
    for (int c = 0; c < out_channels; ++c) *dst++ = sample_at(frame, c < channels ? c : 0, i, channels);
  return true;
}

}  // namespace outside
