// The plug-in object of every codec module: opens with the engine's option
// data, adds its codec_filter to the graph, hands out its pins and turns
// the capture switches into notifications.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "outside/codec/codec_filter.h"
#include "outside/codec/audio_engines.h"
#include "plugins/interface/filter_object.h"

namespace outside {

enum class codec_role { audio_encoder, audio_decoder, video_encoder, video_decoder };

// What a module's open may carry.
struct codec_options {
  voice_activity vad;      // audio encoders: "lAmp", "hAmp"
  float fps = 0;           // "mjpeg_encoder": its text
  int bit_rate = 0;
  int key_interval = 0;
};

struct codec_module_setup {
  const char* module;  // "speex_decoder"...
  codec_role role;
  std::function<std::unique_ptr<codec_engine>(const codec_options&)> make;
};

class codec_object : public filter_object, private codec_listener {
 public:
  codec_object(event_object* host, const codec_module_setup& setup);
  ~codec_object() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 2; }
  void command(int code, int param, unsigned size, const unsigned char* data) override;

  // The filter, for tests that build graphs without the engine.
  codec_filter* filter() const { return filter_; }

 private:
  void on_input(const codec_input& in) override;
  void on_output(const codec_unit& unit) override;
  void post(int code, REFERENCE_TIME time, const std::uint8_t* data, std::size_t size);
  bool is_video() const { return setup_.role == codec_role::video_encoder || setup_.role == codec_role::video_decoder; }

  codec_module_setup setup_;
  codec_filter* filter_ = nullptr;  // counted
  std::atomic<bool> raw_audio_{false};      // 5516
  std::atomic<bool> raw_video_{false};      // 5517
  std::atomic<bool> encoded_audio_{false};  // 5518
  std::atomic<bool> encoded_video_{false};  // 5519
  std::atomic<bool> group_audio_{false};    // 5521: decoded group-call audio
};

// Reads "fps=%f;bitrate=%d;iframe=%d" (any order, missing keys keep their
// defaults, unknown keys are skipped).
codec_options parse_encoder_text(const unsigned char* data, unsigned size);

// The setup of a module by its name, or null.
const codec_module_setup* find_codec_module(const std::string& module);

}  // namespace outside
