// The live player session of one engine object: opens the source module
// named by the URI's scheme inside a playback graph with the engine's
// settings as an option block, picks the renderer by relay model, turns the
// graph's notifications into application events, and gives access to the
// graph's volume, position and full-screen display.
//
// Driven by the engine object's callers under its lock; on_graph_event runs
// on the graph's dispatcher and event-worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/brivon_events.h"
#include "engine/mixer_control.h"
#include "engine/player_graph_builder.h"
#include "plugins/interface/option_block.h"

class EventThread;

class player_Impl {
 public:
  using event_callback = std::function<void(int code, int param, unsigned size, const unsigned char* data)>;
  // The graph ended: code 2000 or 2001, or EVENT_SOURCE_COMPLETED for
  // stored content whose source reported the end of its content before
  // the graph played it out (the completion is then the end path's to
  // report). `graph` names the graph that ended (see graph_serial).
  using end_callback = std::function<void(int code, const char* text, std::uint32_t graph)>;

  player_Impl(EventThread* events, event_callback on_event, end_callback on_end);
  ~player_Impl();
  player_Impl(const player_Impl&) = delete;
  player_Impl& operator=(const player_Impl&) = delete;

  void set_identity(const std::string& user_agent, const std::string& model);
  bool open_live(const std::string& uri, const std::string& address, const std::string& scheme, std::uint16_t port,
                 const std::string& key, const std::string& key1, const std::string& key2);
  bool open_file(const std::string& uri, const std::string& key1, const std::string& scheme);
  // A notification of the current graph.
  void on_graph_event(int code, int param, unsigned size, const unsigned char* data);
  bool send_relay_message(unsigned size, const unsigned char* message);

  const stream_format& video_format();
  const stream_format& audio_format();
  void set_position(int seconds);

  void set_mixer_volume(int percent, HWND mixer_window);
  int get_mixer_volume(HWND mixer_window);
  void full_screen(HWND video_window);
  void switch_sender(int code, std::uint8_t value);
  // The date text of the source's last server answer (written on the
  // graph's dispatcher thread, read by the engine's callers).
  std::string server_date() const;

  void set_play_volume(int level);
  int get_play_volume();
  void set_mute(int mute);

  // The option blocks of the two opens, as built from the settings.
  std::vector<std::uint8_t> live_options(const std::string& uri, const std::string& address, std::uint16_t port,
                                         const std::string& key, const std::string& key1,
                                         const std::string& key2) const;
  std::vector<std::uint8_t> file_options(const std::string& uri, const std::string& key1) const;
  void add_closing_options(option_writer& w) const;
  const char* renderer_module() const;
  // Destroys the graph (stopping its threads) and forgets it; with a
  // retirer set, the retirer takes it and destroys it later.
  void destroy_graph();
  std::function<void(std::shared_ptr<void>)> retire_graph_;

  // The number of the current graph, unique in the process (0 before the
  // first open): an end reported by a graph that has since been replaced
  // must not end the session of the one that replaced it.
  std::uint32_t graph_serial() const { return graph_serial_; }

  // Settings and state, as the engine object reads and writes them.
  std::unique_ptr<player_graph_builder> graph_;
  int mixer_volume_ = 100;
  int play_volume_ = 100;
  std::uint8_t initialised_ = 0;
  std::atomic<std::uint8_t> running_{0};
  // The open source can seek: stored content with an end, which plays out
  // what it holds when its connection closes (see on_graph_event).
  std::atomic<bool> stored_content_{false};
  // Stored content whose source reported its end while the graph still
  // plays: the completion is reported at the graph's end.
  std::atomic<bool> source_completed_{false};
  std::string user_agent_;
  std::string model_;
  std::int32_t buffering_ms_ = 0;
  std::int32_t connection_timeout_ms_ = 0;
  std::int32_t video_on_ = 1;
  std::int32_t audio_on_ = 1;
  std::string start_text_;
  std::int32_t developer_mode_ = 0;
  std::string developer_text_;
  std::int32_t developer_value_ = 0;
  std::uint8_t muted_ = 0;
  int volume_to_restore_ = 100;
  std::int32_t last_open_status_ = 0;
  std::int32_t socket_timeout_ms_ = 0;
  std::atomic<std::uint32_t> last_audio_time_{0};
  stream_format audio_format_{};
  stream_format video_format_{};
  AudioInfo audio_info_{};
  VideoInfo video_info_{};

 private:
  bool open(const std::string& loader, const std::vector<std::uint8_t>& options, const std::string* frame_key,
            bool give_strings);
  void on_event_of(std::uint32_t graph, int code, int param, unsigned size, const unsigned char* data);
  void report_open_failure(const filter_result& result);
  void post(int type, int value1, int value2, float value, const unsigned char* payload, unsigned size);

  EventThread* events_;
  mutable std::mutex date_lock_;
  std::string server_date_;
  event_callback on_event_;
  end_callback on_end_;
  std::unique_ptr<mixer_control> mixer_;
  std::atomic<std::uint32_t> graph_serial_{0};
};

// The codec numbers of the application's records for a stream format id;
// -1 for ids that are not in the list (the field is then left as it was).
int audio_info_codec(int format_id);
int video_info_codec(int format_id);
void fill_audio_info(const stream_format& format, AudioInfo* info);
void fill_video_info(const stream_format& format, VideoInfo* info);
