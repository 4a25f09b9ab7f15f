// The AMR-NB encoder over libopencore-amrnb: 8000 Hz mono 16-bit PCM in,
// one 20 ms frame (160 samples) per output unit, each in the storage form
// of RFC 4867 (a header byte with the mode, then the octet-aligned speech
// bits), which is what the relay render module packs and the receivers'
// AMR decoder reads. With voice activity on, a second codec state runs with
// discontinuous transmission beside the plain one, both fed every frame: a
// frame with a sample outside the amplitude limits is speech and goes out
// as the plain state coded it; a quieter frame goes out as the DTX state
// coded it, which (once its own voice activity detector has judged the
// sound to be background) is a comfort-noise description (SID) frame every
// eighth frame and one-byte no-data frames in between.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/codec/audio_engines.h"
#include "outside/codec/codec_engine.h"

namespace outside {

class amr_encoder_engine : public codec_engine {
 public:
  static constexpr int kRate = 8000;
  static constexpr int kFrameSamples = 160;
  static constexpr long kMaxFrameBytes = 32;  // 12.2 kbit/s: header byte and 31 bytes

  explicit amr_encoder_engine(voice_activity vad = {}) : vad_(vad) {}
  ~amr_encoder_engine() override;
  amr_encoder_engine(const amr_encoder_engine&) = delete;
  amr_encoder_engine& operator=(const amr_encoder_engine&) = delete;

  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override { return kMaxFrameBytes; }
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>&) override {}

 private:
  bool open();
  void close();

  bool speech(const std::int16_t* pcm) const;

  voice_activity vad_;
  void* state_ = nullptr;
  void* dtx_state_ = nullptr;  // only with voice activity on
  std::vector<std::int16_t> pending_;
  bool have_time_ = false;
  std::int64_t next_sample_ = 0;
};

}  // namespace outside
