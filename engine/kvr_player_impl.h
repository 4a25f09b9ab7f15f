// The relay-model receivers: each plays one talker's relay media through a
// playback graph of its own (the relay-media source "kvr", its decoders and
// the video renderer). kvr_player_Impl plays channel talk (37, 38, 39, 113),
// kvr4_player_Impl group talk (36); they differ only in what their graph's
// notifications become.
//
// Driven by the relay handler under the engine object's lock; the graph
// callback runs on the receiver graph's dispatcher thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/player_graph_builder.h"

class EventThread;

class kvr_player_base {
 public:
  using owner_callback = std::function<void(int code, int param, unsigned size, const unsigned char* data)>;
  using retirer = std::function<void(std::shared_ptr<void>)>;

  kvr_player_base(EventThread* events, owner_callback owner, retirer retire);
  virtual ~kvr_player_base();
  kvr_player_base(const kvr_player_base&) = delete;
  kvr_player_base& operator=(const kvr_player_base&) = delete;

  bool open(const std::string& key, const std::string& loader, const std::string& address);
  bool run();
  void close();
  // The talker's release: what the graph received of the talk is decoded
  // and its events posted before the graph closes (kTalkEndWait at most),
  // so that the events told after this follow the talk's last frames.
  void close_after_talk();
  static constexpr std::chrono::milliseconds kTalkEndWait{1000};
  // Closes the graph whatever its state (the session stops or ends): its
  // threads are joined and its renderers closed when it is destroyed.
  void tear_down();
  void set_video_window(HWND window);
  void set_session_description(const std::string& sdp) { sdp_ = sdp; }
  const std::string& session_description() const { return sdp_; }
  // Relay media (4001) for the relay-media source, through the graph's bus.
  void deliver(int code, int param, const unsigned char* data, unsigned size);
  // Asks the owner to send an empty 65 (who holds the lock).
  void request_lock_information();
  const stream_format* video_format();
  const stream_format* audio_format();
  void switch_command(int code, std::uint8_t value);
  void set_volume(int level);
  // The graph's volume when it can be read, else the stored one.
  int get_volume();
  void set_mute(int mute);
  int muted() const { return muted_; }

  // The option block of an open: "scu1", "scds", "lsdp" when not empty.
  // Empty optional when the session description does not fit the block.
  static bool build_options(const std::string& key, const std::string& address, const std::string& sdp,
                            std::vector<std::uint8_t>& out);

  bool enabled_ = false;
  bool running_ = false;
  // The last open failed: relay media does not open it again until a grant
  // or a release (a failed open is not retried on every message).
  bool open_failed_ = false;
  bool has_graph() const { return graph_ != nullptr; }
  player_graph_builder* graph() const { return graph_.get(); }

 protected:
  virtual void on_graph_event(int code, int param, unsigned size, const unsigned char* data);
  void post_media(int type, int kind, int param, unsigned size, const unsigned char* data);
  void destroy_graph();

  EventThread* events_;
  owner_callback owner_;
  retirer retire_;
  std::unique_ptr<player_graph_builder> graph_;
  HWND window_ = nullptr;
  std::string sdp_;
  std::int32_t volume_ = 100;
  std::int32_t muted_ = 0;
  std::int32_t saved_volume_ = 100;
  stream_format audio_format_{};
  stream_format video_format_{};
};

class kvr_player_Impl : public kvr_player_base {
 public:
  using kvr_player_base::kvr_player_base;
};

class kvr4_player_Impl : public kvr_player_base {
 public:
  using kvr_player_base::kvr_player_base;

 protected:
  void on_graph_event(int code, int param, unsigned size, const unsigned char* data) override;
};
