// The engine object behind a BrivonPlayer facade: its settings, its event
// thread and its sessions, all private; the facade reaches them through the
// object's methods. Callers' threads, the event thread and graph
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
#include "plugins/interface/stream_format.h"

class player_Impl;
class streamer_impl;
class kvr_player_base;
class kvr_player_Impl;
class kvr4_player_Impl;

constexpr const char* kUserAgent = "ZARN/1.4.40";
constexpr const char* kVersionText = "1.4.40";

// The model string of a relay model; null for numbers that are not models.
const char* model_string_of(int model);

// The engine's tests and fuzz target see the object's state through this
// (engine/tests/impl_test_access.h), never through public fields.
struct impl_test_access;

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

  // The facade's one way in: fn(*object) under the object's lock; `empty`
  // without an object. Every method below expects that lock held.
  template <typename R, typename F>
  static R call_locked(impl* object, R empty, F&& fn) {
    if (object == nullptr) return empty;
    std::lock_guard<engine_lock> g(object->lock_);
    return fn(*object);
  }

  // The plain settings, which the facade stores and reads as they are;
  // the texts handed out from it stay valid until the setting changes.
  engine_settings& settings() { return settings_; }

  // Setters that pass the setting on to the sessions that exist
  // (settings_methods.cc).
  void set_relay_model(_KVRModel model);
  void set_player_events(IBrivonPlayerEvent* events);
  void set_kvr_events(IBrivonKVREvent* events);
  void set_vad(int on);
  void set_video_window(HWND window, bool flag);
  void set_model2_video_window(HWND window);
  void set_receive_switch(event_switch which, int code, bool on);
  void set_capture_switch(event_switch which, int code, bool on);

  // The lock requests and the own identity they replace (lock_requests.cc).
  // False for a request refused or not sent.
  void set_identity(const char* id, const char* name);
  bool request_channel_lock(bool emergency, const char* id, const char* name, const char* a3, const char* a4);
  bool request_channel_unlock(const char* a1, const char* a2);
  bool request_group_unlock(const char* a1, const char* a2, unsigned a3);
  bool hold_release_for_talk(std::optional<relay::message_bytes>& release);
  bool request_group_lock(const char* a1, const char* a2, const char* a3, const char* a4, unsigned a5, unsigned a6);
  // Sends a built request through the live session; false for none.
  bool send_request(const std::optional<relay::message_bytes>& message);
  // Sends a lock request with the record marked requested; the mark is
  // taken back when nothing went out.
  bool send_marked(lock_request_record& record, const std::optional<relay::message_bytes>& message);
  bool live_running() const;
  // When the live session last received audio (for the ready message).
  std::uint32_t last_audio_time() const;

  // Posts E00nn errors through the event thread.
  void post_error(const char* code, const char* text);

  // Session control (session_control.cc). Without a live session (no
  // Initialize yet) both starts answer true and do nothing.
  bool initialize();
  bool start(int start_seconds);
  bool start(const std::string& text);
  bool pause_session();
  bool forward_session(float rate);
  bool seek_session(int seconds);
  // Stops a running session; true when nothing runs.
  bool stop();

  // What the facade asks of the live session (live_session_methods.cc): its
  // streams, position, full-screen display and what it receives. The texts
  // handed out live in this object until the next call.
  void enable_stream(bool video, int on);
  float play_rate();
  int total_seconds();
  int play_seconds();
  const char* server_time_text();
  bool full_screen();
  const char* recv_codec_text();
  // The received formats; null without a live session.
  const stream_format* recv_video_format();
  const stream_format* recv_audio_format();
  const char* recv_video_config();
  const char* recv_audio_config();

  // The sending session's settings (sending_methods.cc); lost without the
  // sending session, which Initialize creates.
  bool has_sending_session() const;
  void set_send_codecs(int video_index, int audio_index);
  void set_send_frame_rate(float fps);
  float send_frame_rate() const;
  void set_send_sample_rate(int rate);
  void set_send_channels(int channels);
  void set_send_width(int width);
  void set_send_height(int height);
  void set_sending_quality(int bit_rate, float fps);
  // -1 without the sending session, else 0.
  int set_capture_device(bool video, const char* name);

  // Volumes (volume_methods.cc): the play volume and mute act on the live
  // session and both receivers; the mixer and microphone volumes need the
  // mixer window.
  void set_play_volume(int volume);
  int play_volume();
  void set_mute(int mute);
  void set_channel_receiver_mute(int mute);
  bool set_mixer_volume(int volume);
  int mixer_volume();
  bool set_mic_volume(int volume);
  int mic_volume();

 private:
  friend struct impl_test_access;
  ~impl();

  bool open_session(int start_seconds);
  bool run_session();
  bool stop_session();
  // The live graph ended (2000) or aborted (2001), or stored content ended
  // after its source had reported the end of its content (5707). Called on
  // the graph's threads: the work moves to the event thread, because it
  // destroys that graph and takes lock_, which a caller destroying the
  // graph holds. It ends only the session of the graph that ended.
  void on_disconnected(int code, const char* text, std::uint32_t graph);
  // The relay handler: the live graph's 4001, 4210, 4211 and 4222, the
  // receivers' 4222 and 4002, the sending graph's 4002. Runs on whichever
  // graph's dispatcher notified; takes lock_.
  void on_event(int code, int param, unsigned size, const unsigned char* data);
  void copy_developer_settings();
  // Creates the receivers a model needs (200: relay-model, 400: both).
  void create_receivers(int model);
  // Sends the stored receive switches into every graph that exists.
  void resend_switches();
  // Closes a receiver's graph (threads joined once the lock is let go).
  static void close_receiver(kvr_player_base* receiver);
  // Posts E0041 when the mixer window is not set.
  bool has_mixer_window();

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
  bool pass_own_release(lock_request_record& record, int event_type, const std::string& id,
                        const relay::parsed_message& m);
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
  // The release of the user's own floor or group floor, held back until
  // the sending graph has sent the end of the talk (EVENT_TALK_SENT): sent
  // before, it would make the relay drop those last frames.
  std::optional<relay::message_bytes> held_unlock_;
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
  std::atomic<int> refs_{1};
};
