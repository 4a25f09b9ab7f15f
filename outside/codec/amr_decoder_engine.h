// The AMR-NB decoder over libopencore-amrnb: storage-form frames (RFC 4867:
// a header byte with the frame type, then the octet-aligned bits) in,
// 8000 Hz mono 16-bit PCM out, 160 samples per frame. It takes every frame
// type: speech, the comfort-noise description (SID) frames that a sender
// with voice activity sends in silence, and one-byte no-data frames, for
// which it plays comfort noise from the last description.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/codec/codec_engine.h"

namespace outside {

class amr_decoder_engine : public codec_engine {
 public:
  static constexpr int kRate = 8000;
  static constexpr int kFrameSamples = 160;

  amr_decoder_engine() = default;
  ~amr_decoder_engine() override;
  amr_decoder_engine(const amr_decoder_engine&) = delete;
  amr_decoder_engine& operator=(const amr_decoder_engine&) = delete;

  // The bytes of one frame of this type, header byte included; 0 for none.
  static std::size_t frame_bytes(std::uint8_t header);

  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override;
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>&) override {}

 private:
  bool open();
  void close();

  void* state_ = nullptr;
};

}  // namespace outside
