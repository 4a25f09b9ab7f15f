// The relay render module's plug-in object: the sink of the sending graph.
// Each relay media message it packs goes to the engine as notification
// 4002; its format queries describe what it sends, the video one carrying
// the H.264 parameter sets as soon as the encoder is connected.
#pragma once

#include <string>

#include "outside/relay/relay_sink_filter.h"
#include "plugins/interface/filter_object.h"

namespace outside {

class trellic_object : public filter_object, private relay_listener {
 public:
  explicit trellic_object(event_object* host);
  ~trellic_object() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 4; }
  int get_video_codec() override;
  int get_audio_codec() override;
  const stream_format* get_video_format() override;
  const stream_format* get_audio_format() override;
  // COMMAND_END_TALK: the held frames go out now, and no later ones.
  void command(int code, int param, unsigned size, const unsigned char* data) override;

  relay_sink_filter* filter() const { return filter_; }
  // The sending session's identifiers from the option block.
  const std::string& key_text() const { return key_text_; }
  const std::string& relay_id() const { return relay_id_; }
  const std::string& session_id() const { return session_id_; }
  int group_session() const { return group_session_; }

 private:
  void on_relay_message(const relay_message& message) override;

  relay_sink_filter* filter_ = nullptr;  // counted
  std::string key_text_, relay_id_, session_id_;
  int group_session_ = 0;
  stream_format video_format_{};
  stream_format audio_format_{};
};

// The format block of a connected sink pin's type (kind 0 when the type is
// none we send).
stream_format describe_video(const CMediaType& mt);
stream_format describe_audio(const CMediaType& mt);

}  // namespace outside
