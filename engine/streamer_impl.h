// The sending session: the send settings, the session description (SDP) of
// what will be sent, the sending graph built and run while the channel lock
// is held, capture notifications turned into engine events, and the
// microphone volume.
//
// Settings are written by the engine object's callers under its lock; the
// graph's callback runs on the graph's dispatcher and event worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/mixer_control.h"
#include "engine/streamer_graph_builder.h"

class EventThread;

class streamer_impl {
 public:
  using owner_callback = std::function<void(int code, int param, unsigned size, const unsigned char* data)>;

  streamer_impl(EventThread* events, owner_callback owner);
  ~streamer_impl();
  streamer_impl(const streamer_impl&) = delete;
  streamer_impl& operator=(const streamer_impl&) = delete;

  void set_identity(const std::string& user_agent, const std::string& model);

  std::string build_sdp();
  static std::string h264_sdp(const stream_format& video);
  int start_sending();
  int start_sending_group(const std::string& sdid, const std::string& rvid, int gsid);
  int run_sending();
  void stop_sending();
  // The user let go: the running sending graph's renderers send what they
  // hold of the talk, and EVENT_TALK_SENT follows those messages to the
  // owner callback. False when no sending graph runs (nothing is held,
  // nothing will be told).
  bool end_talk();
  void set_send_fps(float rate);
  const stream_format* video_format();
  const stream_format* audio_format();
  void set_capture_switch(int code, std::uint8_t value);
  bool set_mic_volume(HWND mixer_window, int level);
  int get_mic_volume(HWND mixer_window);
  int decrypt_message_block(unsigned char* data, unsigned size);
  void on_graph_event(int code, int param, unsigned size, const unsigned char* data);

  // The option block handed to the sink and the preview.
  std::vector<std::uint8_t> sending_options(const std::string* sdid, const std::string* rvid, int gsid) const;

  streamer_graph_builder* graph() const { return graph_.get(); }
  // Takes graphs that go (stop, a new start) and destroys them later; when
  // unset they are destroyed at once.
  std::function<void(std::shared_ptr<void>)> retire_graph_;

  // Settings.
  std::string video_device_;
  std::string audio_device_;
  int mic_level_ = 0;
  HWND preview_window_ = nullptr;
  std::uint8_t mirror_ = 0;
  std::string key_text_;
  int audio_codec_ = 0;
  int video_codec_ = 0;
  int width_ = 320;
  int height_ = 240;
  float frame_rate_ = 10.0f;
  int bit_rate_ = 128000;
  int key_interval_ = 10;
  int sample_rate_ = 8000;
  int channels_ = 1;
  int vad_ = 0;
  int vad_low_ = -40;
  int vad_high_ = 40;

 private:
  int start(const std::string* sdid, const std::string* rvid, int gsid);
  void drop_graph();
  void post_error(const char* code, const std::string& text);
  void report_failure(const filter_result& result);

  stream_format audio_format_{};
  stream_format video_format_{};
  EventThread* events_;
  owner_callback owner_;
  std::unique_ptr<streamer_graph_builder> graph_;
  std::unique_ptr<mixer_control> mic_mixer_;
  std::string user_agent_ = "ZARN/1.4.40";
  std::string model_ = "KVR1";
};
