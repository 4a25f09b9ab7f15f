// The sending graph: video from a capture device through an Infinite Pin
// Tee to the preview renderer and a video encoder, audio from a capture
// device to an audio encoder, and both encoded streams into the relay
// render module (the sink, the first renderer).
#pragma once

#include <string>

#include "engine/graph_builder.h"
#include "engine/window_ops.h"

class streamer_graph_builder : public graph_builder {
 public:
  explicit streamer_graph_builder(owner_callback owner);
  // Tears the graph down while this object is whole: what the bus delivers
  // as the filters stop (a talk's last frame and its report) reaches this
  // class's on_event, not the base class's once this part is gone.
  ~streamer_graph_builder() override;

  filter_result build(const std::string& audio_encoder, const std::string& video_encoder, const std::string& sink,
                      HWND preview_window, unsigned size, const unsigned char* options);
  filter_result add_preview(IPin* tee_output, HWND window, unsigned size, const unsigned char* options);
  void move_preview(HWND window);
  void on_event(int code, int param, unsigned size, const unsigned char* data) override;

  // The option data of an encoder: the text the MJPEG encoder reads, the
  // voice-activity limits for the audio encoder.
  std::string video_encoder_text(const std::string& module) const;
  std::vector<std::uint8_t> audio_encoder_block() const;

  // Settings, copied in by the sending session before build.
  std::string video_device_;
  std::string audio_device_;
  int bit_rate_ = 128000;
  float frame_rate_ = 10.0f;
  int width_ = 320;
  int height_ = 240;
  int key_interval_ = 10;
  int sample_rate_ = 0;
  int channels_ = 1;
  int bits_ = 16;
  int vad_ = 0;
  int vad_low_ = -40;
  int vad_high_ = 40;

 private:
  filter_result build_video(const std::string& encoder, HWND preview_window, unsigned size,
                            const unsigned char* options, filter_object** loaded);
  filter_result build_audio(const std::string& encoder, filter_object** loaded);
  void configure_video(IBaseFilter* capture);
};
