/*
 * Wraps libavcodec in two engines, one that encodes 16-bit PCM and one that decodes to it. In
 * both, configure checks the type, stores rate and channels and calls open, which sets ctx_ only
 * after its last step has worked; a null ctx_ therefore means not open, and process, drain and
 * output_type then yield nothing. The encoder gathers samples into codec-sized frames and times
 * them by counting, while the decoder starts from the time of its input. used_ records that the
 * codec has been fed, so that reset and drain leave an untouched codec alone.
 */
#include "outside/codec/audio_engines.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include "outside/codec/media_ids.h"
#include "streaming/base/codec_config.h"

namespace outside {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// Larger compressed frames than this are not audio we take.
constexpr std::size_t kMaxPacket = 1 << 20;

const WAVEFORMATEX* wave_of(const CMediaType& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  // The extra bytes that cbSize promises must lie inside the block, because the decoder's
  // configure reads them on the strength of this check. A cbSize of 4 with only 2 bytes after the
  // structure is refused.
  if (sizeof(WAVEFORMATEX) + wf->cbSize > mt.cbFormat) return nullptr;
  return wf;
}

// A PCM or compressed audio type with a WAVEFORMATEX and optional extra
// bytes after it.
void make_wave_type(CMediaType* mt, const GUID& subtype, WAVEFORMATEX wf, const std::vector<std::uint8_t>& extra) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  // The size is taken from extra, whatever the caller left in wf. Structure and extra bytes then
  // go into one block, since a media type holds its format as a single run of bytes.
  wf.cbSize = static_cast<WORD>(extra.size());
  std::vector<std::uint8_t> block(sizeof wf + extra.size());
  std::memcpy(block.data(), &wf, sizeof wf);
  if (!extra.empty()) std::memcpy(block.data() + sizeof wf, extra.data(), extra.size());
  mt->SetFormat(block.data(), static_cast<ULONG>(block.size()));
}

// The sizes are those of 16-bit PCM even under a compressed tag: 48000 Hz stereo gives a block of
// 4 bytes and 192000 bytes a second.
WAVEFORMATEX wave(WORD tag, int rate, int channels) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = tag;
  wf.nChannels = static_cast<WORD>(channels);
  wf.nSamplesPerSec = static_cast<DWORD>(rate);
  wf.nBlockAlign = static_cast<WORD>(channels * 2);
  wf.nAvgBytesPerSec = static_cast<DWORD>(rate * channels * 2);
  wf.wBitsPerSample = 16;
  return wf;
}

// Copying avoids an unaligned read, as p may point anywhere in a format block. The value is read
// in the machine's byte order, which is also how output_type writes it.
std::uint16_t read16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

std::vector<std::uint8_t> aac_config(int rate, int channels) {
  std::vector<std::uint8_t> config(2);
  int length = static_cast<int>(config.size());
  MakeAacConfig(config.data(), 2, rate, channels, &length);
  // MakeAacConfig gets the buffer size in length, and the result is cut to whatever length holds
  // afterwards.
  config.resize(static_cast<std::size_t>(length));
  return config;
}

// ------------------------------------------------------------------ encoder

audio_encoder_engine::audio_encoder_engine(const audio_encoder_setup& setup, voice_activity vad)
    : setup_(setup), vad_(vad) {}

// Passing here does not promise that configure will work: the codec itself may still refuse the
// rate or channel count when open tries it.
HRESULT audio_encoder_engine::check_input(const CMediaType& mt) {
  const WAVEFORMATEX* wf = wave_of(mt);
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || !wf) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wf->nChannels < 1 || wf->nChannels > 2 || wf->nSamplesPerSec < 8000 || wf->nSamplesPerSec > 48000)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT audio_encoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wf = wave_of(mt);
  rate_ = static_cast<int>(wf->nSamplesPerSec);
  channels_ = wf->nChannels;
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Works on a local context and moves it into ctx_ at the end, so a failure on the way leaves the
// engine closed and not half built. It reads rate_ and channels_, which have to be set before.
bool audio_encoder_engine::open() {
  ctx_.reset();
  frame_.reset();
  used_ = false;
  const AVCodec* codec = avcodec_find_encoder_by_name(setup_.codec);
  if (!codec) return false;
  codec_context_ptr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->sample_rate = rate_;
  av_channel_layout_default(&ctx->ch_layout, channels_);
  ctx->sample_fmt = pick_sample_format(codec);
  ctx->time_base = AVRational{1, rate_};
  if (setup_.bit_rate > 0) ctx->bit_rate = setup_.bit_rate;
  // Asks the codec to put its configuration into extradata and not into the packets; output_type
  // reads it from there.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE) return false;
  AVDictionary* options = nullptr;
  if (setup_.options) av_dict_parse_string(&options, setup_.options, "=", ":", 0);
  int r = avcodec_open2(ctx.get(), codec, &options);
  // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
  // whether the open worked or not.
  av_dict_free(&options);
  if (r < 0) return false;
  // A codec that takes frames of any length reports 0; it then gets 20 ms at a time, for example
  // 160 samples at 8000 Hz.
  frame_size_ = ctx->frame_size > 0 ? ctx->frame_size : std::max(1, rate_ / 50);
  frame_ptr frame(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame || !packet_) return false;
  // av_frame_get_buffer works out its allocation from the sample count, format and channel layout,
  // so these have to be set first.
  frame->nb_samples = frame_size_;
  frame->format = ctx->sample_fmt;
  frame->sample_rate = rate_;
  if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
    return false;
  ctx_ = std::move(ctx);
  frame_ = std::move(frame);
  return true;
}

HRESULT audio_encoder_engine::output_type(int position, CMediaType* mt) {
  if (!ctx_) return VFW_S_NO_MORE_ITEMS;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wf = wave(setup_.format_tag, rate_, channels_);
  std::vector<std::uint8_t> extra;
  if (setup_.subtype == kSubtypeLatm) {
    // The sources' layout: an entry count, then the AudioSpecificConfig.
    std::vector<std::uint8_t> asc = ctx_->extradata_size > 0
                                        ? std::vector<std::uint8_t>(ctx_->extradata, ctx_->extradata + ctx_->extradata_size)
                                        : aac_config(rate_, channels_);
    // On a little-endian machine a two-byte configuration gives six extra bytes: 1, 0, 2, 0 and
    // then the two. The decoder's configure takes the same layout apart.
    std::uint16_t count = 1, length = static_cast<std::uint16_t>(asc.size());
    extra.resize(4);
    std::memcpy(extra.data(), &count, 2);
    std::memcpy(extra.data() + 2, &length, 2);
    extra.insert(extra.end(), asc.begin(), asc.end());
  }
  make_wave_type(mt, setup_.subtype, wf, extra);
  mt->SetVariableSize();
  mt->SetTemporalCompression(setup_.subtype == kSubtypeLatm);
  return S_OK;
}

void audio_encoder_engine::reset() {
  // After drain the codec takes no more frames, so one that has been used is opened anew. open
  // also sets used_ back to false.
  if (used_ && ctx_) open();
  pending_.clear();
  sent_pts_.clear();
  last_out_pts_ = 0;
  have_time_ = false;
  next_pts_ = 0;
}

REFERENCE_TIME audio_encoder_engine::to_time(std::int64_t samples) const {
  // Times come from the running total, so rounding does not add up. At 44100 Hz, 1024 samples give
  // 232199 and 2048 give 464399, one more than twice the first.
  return samples * kUnitsPerSecond / rate_;
}

void audio_encoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  if (!ctx_ || in.size < 2) return;
  // Only the first input with a time sets the count; without one it runs from 0. At 48000 Hz a
  // start of 5000000 becomes sample 24000.
  if (!have_time_ && in.has_time) {
    next_pts_ = in.start * rate_ / kUnitsPerSecond;
    have_time_ = true;
  }
  const auto* pcm = reinterpret_cast<const std::int16_t*>(in.data);
  std::size_t count = in.size / 2;
  // Drops an incomplete last group so that left and right stay in step: 10 bytes of stereo hold 5
  // values, of which 4 are kept.
  count -= count % static_cast<std::size_t>(channels_);
  pending_.insert(pending_.end(), pcm, pcm + count);
  // A second of audio at most waits for the codec; older whole frames go.
  std::size_t frame_values = static_cast<std::size_t>(frame_size_) * channels_;
  // Limits here count values over both channels. At 48000 Hz stereo with 1024-sample frames, a
  // frame is 2048 values and the limit 96000, so dropping begins above 98048.
  std::size_t limit = std::max(frame_values, static_cast<std::size_t>(rate_) * channels_);
  while (pending_.size() > limit + frame_values) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame_values));
    // The count is per channel, so it moves by frame_size_ and not by frame_values.
    next_pts_ += frame_size_;
  }
  encode_pending(out);
}

// The samples argument counts single values, all channels together. One value outside the limits
// is enough to make the frame not silent, and the limits themselves still count as silent.
bool audio_encoder_engine::silent(const std::int16_t* pcm, int samples) const {
  for (int i = 0; i < samples; ++i)
    if (pcm[i] < vad_.low || pcm[i] > vad_.high) return false;
  return true;
}

void audio_encoder_engine::encode_pending(std::vector<codec_unit>& out) {
  std::size_t frame_values = static_cast<std::size_t>(frame_size_) * channels_;
  std::size_t offset = 0;
  while (pending_.size() - offset >= frame_values) {
    const std::int16_t* pcm = pending_.data() + offset;
    // Offset and count move on before anything can fail, because each continue below relies on it:
    // a skipped frame is not tried again, and the frames after it keep their times.
    offset += frame_values;
    std::int64_t pts = next_pts_;
    next_pts_ += frame_size_;
    // A silent frame bypasses the codec and goes out as two zero bytes. Nothing is added to
    // sent_pts_, since no packet will come for it. The decoder takes so short a Speex input as
    // silence.
    if (setup_.silence_marker && vad_.on && silent(pcm, static_cast<int>(frame_values))) {
      codec_unit unit;
      unit.bytes = {0, 0};
      unit.start = to_time(pts);
      unit.stop = to_time(pts + frame_size_);
      out.push_back(std::move(unit));
      continue;
    }
    // The codec may still hold a reference to the buffer from the last frame. Making it writable
    // gives a separate copy in that case, so the new samples do not overwrite audio still waiting
    // there.
    if (av_frame_make_writable(frame_.get()) < 0 || !pcm_to_frame(pcm, frame_.get())) continue;
    frame_->pts = pts;
    if (avcodec_send_frame(ctx_.get(), frame_.get()) < 0) continue;
    used_ = true;
    // Queued only once the codec has accepted the frame, so that receive can match packets to
    // frames in order.
    sent_pts_.push_back(pts);
    receive(out);
  }
  // Removing the used samples once, after the loop, keeps pcm valid inside it and saves moving the
  // rest for each frame. Less than one frame stays for the next call.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void audio_encoder_engine::receive(std::vector<codec_unit>& out) {
  // One frame sent may bring no packet or several. With look-ahead the first calls end at once,
  // and a later packet takes the oldest waiting time.
  while (avcodec_receive_packet(ctx_.get(), packet_.get()) == 0) {
    // Our own count of samples gives the times: the codec's packet times
    // carry its look-ahead.
    std::int64_t pts = sent_pts_.empty() ? last_out_pts_ + frame_size_ : sent_pts_.front();
    if (!sent_pts_.empty()) sent_pts_.pop_front();
    // Kept for packets beyond the number of frames sent, which can come while draining: with
    // 1024-sample frames, one that follows 4096 is given 5120.
    last_out_pts_ = pts;
    codec_unit unit;
    unit.bytes.assign(packet_->data, packet_->data + packet_->size);
    unit.start = to_time(pts);
    unit.stop = to_time(pts + frame_size_);
    av_packet_unref(packet_.get());
    if (!unit.bytes.empty()) out.push_back(std::move(unit));
  }
}

void audio_encoder_engine::drain(std::vector<codec_unit>& out) {
  if (!ctx_ || !used_) return;
  // A null frame tells the codec that the stream has ended and makes it hand over what it holds
  // back. Samples still in pending_ are not part of that.
  if (avcodec_send_frame(ctx_.get(), nullptr) == 0) receive(out);
}

// ------------------------------------------------------------------ decoder

audio_decoder_engine::audio_decoder_engine(std::vector<audio_decoder_entry> entries) : entries_(std::move(entries)) {}

// The first entry with the subtype wins. The pointer leads into entries_, and configure keeps it
// in entry_, so the list must not change afterwards.
const audio_decoder_entry* audio_decoder_engine::find(const GUID& subtype) const {
  for (const auto& e : entries_)
    if (e.subtype == subtype) return &e;
  return nullptr;
}

HRESULT audio_decoder_engine::check_input(const CMediaType& mt) {
  const WAVEFORMATEX* wf = wave_of(mt);
  if (mt.majortype != MEDIATYPE_Audio || !wf || !find(mt.subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // A rate or channel count of 0 passes; open fills it in from the codec.
  if (wf->nChannels > 8 || wf->nSamplesPerSec > 192000) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT audio_decoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wf = wave_of(mt);
  entry_ = find(mt.subtype);
  rate_ = static_cast<int>(wf->nSamplesPerSec);
  channels_ = wf->nChannels;
  // Narrowband AMR is 8000 Hz mono by definition, so whatever the type declares is overruled.
  if (mt.subtype == kSubtypeAmr) {
    rate_ = 8000;
    channels_ = 1;
  }
  extradata_.clear();
  if (mt.subtype == kSubtypeLatm) {
    // An entry count, then one entry of a 16-bit length and the bytes.
    const std::uint8_t* extra = mt.pbFormat + sizeof(WAVEFORMATEX);
    std::size_t size = wf->cbSize;
    // The first 4 bytes are count and length, and the entry must fit in what follows. With 6 extra
    // bytes a length of 2 is taken; a length of 3 is not, and the configuration is then built from
    // rate and channels.
    if (size >= 4 && read16(extra) >= 1) {
      std::size_t length = read16(extra + 2);
      if (length <= size - 4) extradata_.assign(extra + 4, extra + 4 + length);
    }
    if (extradata_.empty()) extradata_ = aac_config(rate_, channels_);
  }
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool audio_decoder_engine::open() {
  ctx_.reset();
  used_ = false;
  const AVCodec* codec = avcodec_find_decoder_by_name(entry_->codec);
  if (!codec) return false;
  codec_context_ptr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->sample_rate = rate_ > 0 ? rate_ : 8000;
  av_channel_layout_default(&ctx->ch_layout, channels_ > 0 ? channels_ : 1);
  if (!set_extradata(ctx.get(), extradata_)) return false;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return false;
  if (rate_ <= 0) rate_ = ctx->sample_rate > 0 ? ctx->sample_rate : 8000;
  if (channels_ <= 0) channels_ = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : 1;
  // Output has two channels at most: a six-channel stream is opened as six, but frame_to_pcm is
  // asked for two.
  channels_ = std::min(channels_, 2);
  ctx_ = std::move(ctx);
  return true;
}

HRESULT audio_decoder_engine::output_type(int position, CMediaType* mt) {
  if (!ctx_ || position > 0) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wf = wave(WAVE_FORMAT_PCM, rate_, channels_);
  make_wave_type(mt, MEDIASUBTYPE_PCM, wf, {});
  mt->SetSampleSize(wf.nBlockAlign);
  return S_OK;
}

long audio_decoder_engine::max_output_size() const {
  // One second of output, but at least 65536 bytes: 48000 Hz stereo gives 192000, while 8000 Hz
  // mono would need only 16000 and gets the minimum.
  return std::max<long>(65536, static_cast<long>(rate_) * channels_ * 2);
}

void audio_decoder_engine::reset() {
  // Flushing drops what the decoder remembers of the old stream and keeps it open, so extradata
  // and format stay in force.
  if (used_ && ctx_) avcodec_flush_buffers(ctx_.get());
}

void audio_decoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  if (!ctx_ || in.size == 0 || in.size > kMaxPacket) return;
  if (std::strcmp(entry_->codec, "libspeex") == 0 && in.size < 5) {
    // A frame too short to hold speech is the sender's silence marker.
    codec_unit unit;
    // The codec is not fed here; zeros of one frame's length stand in. At 8000 Hz mono with 160
    // samples that is 320 bytes lasting 200000 units, or 20 ms.
    int samples = ctx_->frame_size > 0 ? ctx_->frame_size : rate_ / 50;
    unit.bytes.assign(static_cast<std::size_t>(samples) * channels_ * 2, 0);
    unit.start = in.start;
    unit.stop = in.start + static_cast<REFERENCE_TIME>(samples) * kUnitsPerSecond / rate_;
    out.push_back(std::move(unit));
    return;
  }
  // Decoders may read a little past the end of a packet. av_new_packet allocates that padding,
  // which in.data need not have, hence the copy.
  if (av_new_packet(packet_.get(), static_cast<int>(in.size)) < 0) return;
  std::memcpy(packet_->data, in.data, in.size);
  int r = avcodec_send_packet(ctx_.get(), packet_.get());
  // The codec keeps its own reference to what it accepted, so ours is dropped on success and
  // failure alike.
  av_packet_unref(packet_.get());
  if (r < 0) return;  // a frame the codec cannot read is dropped
  used_ = true;
  receive(in.start, out);
}

// Lays the frames of one packet end to end from start: two of 160 samples at 8000 Hz begin at
// start and at start + 200000. A frame that cannot be converted takes up no time.
void audio_decoder_engine::receive(REFERENCE_TIME start, std::vector<codec_unit>& out) {
  REFERENCE_TIME at = start;
  while (avcodec_receive_frame(ctx_.get(), frame_.get()) == 0) {
    codec_unit unit;
    if (frame_to_pcm(frame_.get(), channels_, unit.bytes)) {
      unit.start = at;
      at += static_cast<REFERENCE_TIME>(frame_->nb_samples) * kUnitsPerSecond / rate_;
      unit.stop = at;
      if (!unit.bytes.empty()) out.push_back(std::move(unit));
    }
    av_frame_unref(frame_.get());
  }
}

void audio_decoder_engine::drain(std::vector<codec_unit>& out) {
  if (!ctx_ || !used_) return;
  if (avcodec_send_packet(ctx_.get(), nullptr) == 0) receive(0, out);
  // Once it has seen the null packet the decoder refuses input until it is flushed; this makes it
  // ready for process again.
  avcodec_flush_buffers(ctx_.get());
}

}  // namespace outside
