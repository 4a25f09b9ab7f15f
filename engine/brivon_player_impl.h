// The engine object behind a BrivonPlayer facade: its settings, its event
// thread and its sessions. Callers' threads, the event thread and graph
// dispatcher threads (through the relay handler) all reach it, so its state
// is guarded by one lock; callbacks run on the event thread without that
// lock, so a callback may call back into the engine object. No graph is
// destroyed under the lock (see engine_lock): a dispatcher waiting for the
// lock is never joined by the lock's holder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "common/relay/relay_parser.h"
#include "engine/brivon_player.h"
#include "engine/engine_lock.h"
#include "engine/engine_settings.h"
#include "engine/event_thread.h"
#include "engine/lock_request_record.h"

class player_Impl;
class streamer_impl;
class kvr_player_base;
class kvr_player_Impl;
class kvr4_player_Impl;

constexpr const char* kUserAgent = "ZARN/1.4.40";
constexpr const char* kVersionText = "1.4.40";

// The model string of a relay model; null for numbers that are not models.
const char* model_string_of(int model);

class BrivonPlayer::impl {
 public:
  impl();
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // Facades share the engine object by count; the last release destroys it.
  // A release from one of its own callbacks defers the destruction until
  // that callback has returned.
  void add_ref();
  static void release(impl* object);

  // Setters that pass the setting on to the sessions that exist
  // (settings_methods.cc); under lock_.
  void set_relay_model(_KVRModel model);
  void set_player_events(IBrivonPlayerEvent* events);
  void set_kvr_events(IBrivonKVREvent* events);
  void set_vad(int on);
  void set_video_window(HWND window, bool flag);
  void set_model2_video_window(HWND window);
  void set_receive_switch(event_switch which, int code, bool on);
  void set_capture_switch(event_switch which, int code, bool on);

  // The lock requests and the own identity they replace (lock_requests.cc);
  // under lock_. False for a request refused or not sent.
  void set_identity(const char* id, const char* name);
  bool request_channel_lock(bool emergency, const char* id, const char* name, const char* a3, const char* a4);
  bool request_channel_unlock(const char* a1, const char* a2);
  bool request_group_lock(const char* a1, const char* a2, const char* a3, const char* a4, unsigned a5, unsigned a6);

  // Posts E00nn errors through the event thread.
  void post_error(const char* code, const char* text);

  // Session control; every one of them runs under lock_.
  bool initialize();
  bool open_session(int start_seconds);
  bool run_session();
  bool pause_session();
  bool forward_session(float rate);
  bool seek_session(int seconds);
  bool stop_session();
  // The live graph ended (2000) or aborted (2001). Called on the graph's
  // event worker: the work moves to the event thread, because it destroys
  // that graph and takes lock_, which a caller destroying the graph holds.
  void on_disconnected(int code, const char* text);
  // The relay handler: the live graph's 4001, 4210, 4211 and 4222, the
  // receivers' 4222 and 4002, the sending graph's 4002. Runs on whichever
  // graph's dispatcher notified; takes lock_.
  void on_event(int code, int param, unsigned size, const unsigned char* data);
  void copy_developer_settings();
  // Creates the receivers a model needs (200: relay-model, 400: both).
  void create_receivers(int model);
  // Sends a built request through the live session; false for none.
  bool send_request(const std::optional<relay::message_bytes>& message);
  bool live_running() const;
  // Sends the stored receive switches into every graph that exists.
  void resend_switches();
  // Closes a receiver's graph (threads joined once the lock is let go).
  static void close_receiver(kvr_player_base* receiver);

  engine_lock lock_;

  engine_settings settings_;

  // Sessions, owned here. A session owns a graph whose dispatcher may wait
  // for lock_, so one is never destroyed under it: retire_session hands it
  // to the lock, which destroys it once released (see engine_lock).
  std::unique_ptr<player_Impl> player_;
  std::unique_ptr<streamer_impl> streamer_;
  std::unique_ptr<kvr_player_Impl> kvr_player_;
  std::unique_ptr<kvr4_player_Impl> kvr4_player_;

  lock_request_record channel_lock_;
  lock_request_record group_lock_;
  std::unique_ptr<EventThread> event_thread_;
  std::uint8_t running_ = 0;
  std::string own_user_id_ = "guest@zarn.local";
  std::string own_user_name_ = "guest";
  float peer_quality_ = 0.0f;
  // The texts the facade's getters hand out, kept until the next call.
  char recv_codec_text_[3] = {'0', '0', '\0'};
  std::string codec_config_text_;
  std::string server_time_text_;
  VideoInfo live_video_{};
  AudioInfo live_audio_{};
  VideoInfo talker_video_{};
  AudioInfo talker_audio_{};
  VideoInfo own_video_{};
  AudioInfo own_audio_{};
  std::string group_call_text_;

 private:
  ~impl();
  // The relay handler's parts (relay_handler.cc, relay_lock_handling.cc).
  void on_relay_message(int param, unsigned size, const unsigned char* data);
  void on_relay_fields(const relay::parsed_message& m);
  void on_text_message(const relay::parsed_message& m);
  void on_packet_loss(float loss);
  void on_reception_quality(float quality);
  void on_video_size(int param, unsigned size, const unsigned char* data);
  void on_lock_grant(const relay::parsed_message& m);
  void on_competing_grant(const relay::parsed_message& m);
  void on_lock_info(const relay::parsed_message& m);
  void on_lock_release(const relay::parsed_message& m);
  void on_group_lock_grant(const relay::parsed_message& m);
  void on_group_lock_release(const relay::parsed_message& m);
  // Media and video information go on to the receivers as the message.
  void on_relay_media(const relay::parsed_message& m, int param, std::span<const std::uint8_t> message);
  void on_video_information(const relay::parsed_message& m, std::span<const std::uint8_t> message);
  // The own grant of the channel (event 22) or of a group (event 40).
  void start_own_sending(int event_type, lock_request_record& record, const std::string& id_utf8,
                         const std::string& name_utf8, const std::string& sdp_utf8, std::int32_t value,
                         const relay::parsed_message& m);
  // Opens the relay-model receiver for the channel's holder and posts 22.
  void open_channel_receiver(const std::string& id, const std::string& sdp_utf8, bool event_before_switches,
                             const relay::parsed_message& m);
  void send_receive_switches(kvr_player_base& receiver);
  void fill_talker_media(kvr_player_base& receiver);
  void fill_own_media();
  // Posts a relay event with the message's fields; nothing when the message
  // lacks a field its callback needs.
  void post_relay(int type, int value1, std::uint8_t flag, const relay::parsed_message& m, VideoInfo* video,
                  AudioInfo* audio);
  void retire_sessions();
  std::string sending_sdp(bool copy_switches);
  // Empties the owner; the session goes when lock_ (held) is released.
  template <typename Session>
  void retire_session(std::unique_ptr<Session>& session) {
    lock_.retire(std::shared_ptr<Session>(std::move(session)));
  }
  std::atomic<int> refs_{1};
};
