// The AMR-NB encoder over libopencore-amrnb: 8000 Hz mono 16-bit PCM in,
// one 20 ms frame (160 samples) per output unit, each in the storage form
// of RFC 4867 (a header byte with the mode, then the octet-aligned speech
// bits), which is what the relay render module packs and FFmpeg's AMR-NB
// decoder reads. Voice activity is not applied: the codec's own
// discontinuous transmission sends comfort-noise frames that FFmpeg's
// decoder (the receivers' decoder) refuses, so every frame goes out whole.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/codec/codec_engine.h"

namespace outside {

class amr_encoder_engine : public codec_engine {
 public:
  static constexpr int kRate = 8000;
  static constexpr int kFrameSamples = 160;
  static constexpr long kMaxFrameBytes = 32;  // 12.2 kbit/s: header byte and 31 bytes

  amr_encoder_engine() = default;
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

  void* state_ = nullptr;
  std::vector<std::int16_t> pending_;
  bool have_time_ = false;
  std::int64_t next_sample_ = 0;
};

}  // namespace outside
