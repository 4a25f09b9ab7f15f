// Audio codec engines over libavcodec: encoders that take the capture
// device's 16-bit PCM and give the compressed frames the relay render module
// packs, and decoders that take what the sources give and hand PCM to the
// audio renderer.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "outside/codec/av_util.h"
#include "outside/codec/codec_engine.h"

namespace outside {

struct audio_encoder_setup {
  const char* codec;       // libavcodec encoder name
  GUID subtype;            // of the output type
  WORD format_tag;         // of the output WAVEFORMATEX
  std::int64_t bit_rate;   // 0: the codec's default
  const char* options;     // "key=value:key=value" for the codec, or null
  bool silence_marker;     // voice activity: silent frames go out as 00 00
};

// Voice activity limits from the "lAmp" and "hAmp" entries: a frame whose
// every sample lies within [low, high] is silence.
struct voice_activity {
  bool on = false;
  int low = -40;
  int high = 40;
};

class audio_encoder_engine : public codec_engine {
 public:
  audio_encoder_engine(const audio_encoder_setup& setup, voice_activity vad);
  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override { return 65536; }
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>& out) override;

 private:
  bool open();
  void encode_pending(std::vector<codec_unit>& out);
  void receive(std::vector<codec_unit>& out);
  bool silent(const std::int16_t* pcm, int samples) const;
  REFERENCE_TIME to_time(std::int64_t samples) const;

  audio_encoder_setup setup_;
  voice_activity vad_;
  int rate_ = 0;
  int channels_ = 0;
  codec_context_ptr ctx_;
  frame_ptr frame_;
  packet_ptr packet_;
  int frame_size_ = 0;
  std::vector<std::int16_t> pending_;
  std::deque<std::int64_t> sent_pts_;  // times of frames the codec still holds
  bool have_time_ = false;
  std::int64_t next_pts_ = 0;  // in samples
  std::int64_t last_out_pts_ = 0;
  bool used_ = false;
};

// One accepted input subtype and the libavcodec decoder for it.
struct audio_decoder_entry {
  GUID subtype;
  const char* codec;
};

class audio_decoder_engine : public codec_engine {
 public:
  explicit audio_decoder_engine(std::vector<audio_decoder_entry> entries);
  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override;
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>& out) override;

 private:
  const audio_decoder_entry* find(const GUID& subtype) const;
  bool open();
  void receive(REFERENCE_TIME start, std::vector<codec_unit>& out);

  std::vector<audio_decoder_entry> entries_;
  const audio_decoder_entry* entry_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  std::vector<std::uint8_t> extradata_;
  codec_context_ptr ctx_;
  frame_ptr frame_;
  packet_ptr packet_;
  bool used_ = false;
};

// The 2-byte AudioSpecificConfig of AAC LC for a rate and channel count;
// empty for a rate outside the standard's table (no two-byte form).
std::vector<std::uint8_t> aac_config(int rate, int channels);

}  // namespace outside
