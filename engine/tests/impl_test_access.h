// What the engine's tests and its fuzz target may reach of an engine object
// beyond the facade: its lock, its settings, its sessions and its lock
// state. Test code only; the engine's own code goes through the object's
// methods. Reads and writes that race the event thread or graph threads
// hold lock(e) as the engine's own code does.
#pragma once

#include <string>

#include "engine/brivon_player_impl.h"
#include "engine/kvr_player_impl.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"

struct impl_test_access {
  using impl = BrivonPlayer::impl;

  static engine_lock& lock(impl& e) { return e.lock_; }
  // The thread that calls the application back.
  static EventThread& event_thread(impl& e) { return *e.event_thread_; }
  static const engine_settings& settings(const impl& e) { return e.settings_; }

  // The sessions; null where none exists.
  static player_Impl* live_session(const impl& e) { return e.player_.get(); }
  static streamer_impl* sending_session(const impl& e) { return e.streamer_.get(); }
  static kvr_player_Impl* channel_receiver(const impl& e) { return e.kvr_player_.get(); }
  static kvr4_player_Impl* group_receiver(const impl& e) { return e.kvr4_player_.get(); }

  // The lock records, which tests set up and inspect.
  static lock_request_record& channel_lock(impl& e) { return e.channel_lock_; }
  static lock_request_record& group_lock(impl& e) { return e.group_lock_; }

  // A release waiting for the end of the talk to be sent.
  static bool unlock_held(const impl& e) { return e.held_unlock_.has_value(); }

  static const std::string& own_user_id(const impl& e) { return e.own_user_id_; }
  static const std::string& own_user_name(const impl& e) { return e.own_user_name_; }
  static const AudioInfo& talker_audio(const impl& e) { return e.talker_audio_; }

  // The object's running flag (Start ran the live graph, no end since).
  static int running(const impl& e) { return e.running_; }
  // Marks the object running without a started graph (the fuzz target
  // reaches the relay handler's every path without building one).
  static void set_running(impl& e) { e.running_ = 1; }
  // Reports the end of the live graph numbered `graph` as its threads do.
  static void live_graph_ended(impl& e, int code, std::uint32_t graph) { e.on_disconnected(code, "", graph); }
  // Hands a graph's notification to the relay handler as a graph would.
  static void relay_event(impl& e, int code, int param, unsigned size, const unsigned char* data) {
    e.on_event(code, param, size, data);
  }
};
