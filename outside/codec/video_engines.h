// Video codec engines over libavcodec: encoders from the capture device's
// RGB (or I420) frames to H.264, JPEG or MPEG-4 part 2, and decoders from
// what the sources give to the I420 frames the video renderer draws.
#pragma once

#include <atomic>
#include <vector>

#include "outside/codec/av_util.h"
#include "outside/codec/codec_engine.h"
#include "outside/codec/codec_object.h"

struct SwsContext;

namespace outside {

struct video_encoder_setup {
  const char* codec;  // libavcodec encoder name
  GUID subtype;       // of the output type
};

// The NAL units of an Annex B byte stream, without their start codes.
std::vector<std::vector<std::uint8_t>> split_annex_b(const std::uint8_t* data, std::size_t size);

class video_encoder_engine : public codec_engine {
 public:
  video_encoder_engine(const video_encoder_setup& setup, const codec_options& options);
  ~video_encoder_engine() override;
  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override;
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>& out) override;
  void set_frame_rate(float fps) override { rate_limit_ = fps; }

  // The H.264 parameter sets (sequence, picture) once configured.
  const std::vector<std::vector<std::uint8_t>>& parameter_sets() const { return parameter_sets_; }

 private:
  bool open();
  void receive(std::vector<codec_unit>& out);
  std::vector<std::uint8_t> sequence_header() const;

  video_encoder_setup setup_;
  codec_options options_;
  int width_ = 0, height_ = 0;
  bool bottom_up_ = false;
  int source_format_ = -1;  // AVPixelFormat
  long source_stride_ = 0;
  long source_bytes_ = 0;
  float fps_ = 10;
  std::int64_t bit_rate_ = 128000;
  codec_context_ptr ctx_;
  frame_ptr frame_;
  packet_ptr packet_;
  SwsContext* sws_ = nullptr;
  std::vector<std::uint8_t> extradata_;
  std::vector<std::vector<std::uint8_t>> parameter_sets_;
  std::atomic<float> rate_limit_{0};
  REFERENCE_TIME next_due_ = 0;
  std::int64_t last_pts_ = -1;
  bool used_ = false;
};

struct video_decoder_entry {
  GUID subtype;
  const char* codec;
};

class video_decoder_engine : public codec_engine {
 public:
  explicit video_decoder_engine(std::vector<video_decoder_entry> entries);
  ~video_decoder_engine() override;
  HRESULT check_input(const CMediaType& mt) override;
  HRESULT configure(const CMediaType& mt) override;
  HRESULT output_type(int position, CMediaType* mt) override;
  long max_output_size() const override { return width_ * height_ * 3 / 2; }
  void reset() override;
  void process(const codec_input& in, std::vector<codec_unit>& out) override;
  void drain(std::vector<codec_unit>& out) override;

 private:
  const video_decoder_entry* find(const GUID& subtype) const;
  bool open();
  void receive(const codec_input& in, std::vector<codec_unit>& out);
  bool convert(const AVFrame* frame, std::vector<std::uint8_t>& out);

  std::vector<video_decoder_entry> entries_;
  const video_decoder_entry* entry_ = nullptr;
  int width_ = 0, height_ = 0;
  REFERENCE_TIME frame_time_ = 0;
  std::vector<std::uint8_t> extradata_;
  codec_context_ptr ctx_;
  frame_ptr frame_;
  packet_ptr packet_;
  SwsContext* sws_ = nullptr;
  bool used_ = false;
};

}  // namespace outside
