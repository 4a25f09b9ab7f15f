// Mirrat: the relay-media source of the relay-model receivers. Opened with
// the talker's session description, it offers one audio and one video
// stream and turns the relay media messages handed to it (command 4001)
// into frames on the queues its pins play.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/relay/relay_parser.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_object.h"
#include "plugins/relay_source/frame_assembler.h"
#include "plugins/relay_source/kvr_source_filter.h"
#include "plugins/relay_source/media_queue.h"
#include "plugins/relay_source/relay_sdp.h"

class Mirrat : public filter_object {
 public:
  Mirrat(event_object* host, std::string user_agent, std::string model);
  ~Mirrat() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 1; }
  bool can_seek() override { return false; }
  int get_video_codec() override;
  int get_audio_codec() override;
  const stream_format* get_video_format() override;
  const stream_format* get_audio_format() override;
  void prune_graph(IFilterGraph*) override {}
  void command(int code, int param, unsigned size, const unsigned char* data) override;

  // For the tests: what open derived, and the queues the pins play.
  const kvr_audio_description& audio() const { return audio_; }
  const kvr_video_description& video() const { return video_; }
  media_queue& audio_queue() { return *audio_queue_; }
  media_queue& video_queue() { return *video_queue_; }
  kvr_source_filter* source_filter() { return filter_; }
  // Relay media messages refused for a broken layout, and frames dropped
  // for not fitting their buffer.
  int dropped_messages() const { return dropped_messages_; }
  int dropped_frames() const { return dropped_frames_; }

 private:
  void on_relay_media(const unsigned char* data, unsigned size);
  void on_audio(const relay::parsed_message& message);
  void on_video(const relay::parsed_message& message);
  void on_video_info(std::span<const std::uint8_t> message);
  void end_talk(int longest_ms);

  std::string user_agent_;
  std::string model_;
  std::shared_ptr<kvr_notify_sink> sink_;
  sdp_record sdp_;
  kvr_video_description video_;
  kvr_audio_description audio_;
  stream_format video_format_{};
  stream_format audio_format_{};
  kvr_source_filter* filter_ = nullptr;  // counted
  IPin* video_pin_ = nullptr;            // counted
  IPin* audio_pin_ = nullptr;            // counted
  std::shared_ptr<media_queue> audio_queue_;
  std::shared_ptr<media_queue> video_queue_;
  std::unique_ptr<frame_assembler> assembler_;
  bool audio_received_ = false;
  bool video_received_ = false;
  bool meta_received_ = false;
  int dropped_messages_ = 0;
  int dropped_frames_ = 0;
};

class kvr_factory : public filter_factory {
 public:
  kvr_factory(const char* name, const char* text) : filter_factory(name, text) {}
  filter_object* create(event_object* host) override;
};
