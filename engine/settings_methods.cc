// The engine object's setters that do more than store: each keeps the
// setting in the settings record and passes it on at once to the sessions
// and graphs that already exist. All of them run under the object's lock.
#include "engine/brivon_player_impl.h"
#include "engine/kvr_player_impl.h"
#include "engine/module_registry.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "plugins/interface/codes.h"

void BrivonPlayer::impl::set_relay_model(_KVRModel model) {
  settings_.relay_model = model;
  const char* text = model_string_of(model);
  if (text == nullptr) return;
  settings_.model_string = text;
  create_receivers(model);
  if (player_ != nullptr) player_->set_identity(kUserAgent, settings_.model_string);
  if (streamer_ != nullptr) {
    streamer_->set_identity(kUserAgent, settings_.model_string);
    streamer_->key_text_ = settings_.encryption_key;
  }
  module_registry::instance().set_factory_strings(kUserAgent, settings_.model_string);
}

void BrivonPlayer::impl::set_player_events(IBrivonPlayerEvent* events) {
  settings_.player_events = events;
  event_thread_->set_player_event(events);
}

void BrivonPlayer::impl::set_kvr_events(IBrivonKVREvent* events) {
  settings_.kvr_events = events;
  event_thread_->set_kvr_event(events);
}

void BrivonPlayer::impl::set_vad(int on) {
  settings_.vad = on;
  if (streamer_ != nullptr) streamer_->vad_ = on == 1 ? 1 : 0;
}

void BrivonPlayer::impl::set_video_window(HWND window, bool flag) {
  settings_.video_window = window;
  settings_.video_window_flag = flag ? 1 : 0;
  if (player_ != nullptr && player_->initialised_ && player_->graph_) player_->graph_->set_video_window(window, flag);
}

void BrivonPlayer::impl::set_model2_video_window(HWND window) {
  settings_.model2_video_window = window;
  if (kvr_player_ != nullptr) kvr_player_->set_video_window(window);
  if (kvr4_player_ != nullptr) kvr4_player_->set_video_window(window);
  if (streamer_ != nullptr) {
    streamer_->preview_window_ = window;
    if (streamer_->graph() != nullptr) streamer_->graph()->move_preview(window);
  }
}

// A receive switch reaches the running graphs at once: the live graph and
// the relay-model receiver's graph (relay-model-4 only for its own switch).
void BrivonPlayer::impl::set_receive_switch(event_switch which, int code, bool on) {
  const std::uint8_t value = on ? 1 : 0;
  settings_.switches[which] = value;
  if (which == SWITCH_KVR4_DECODED) {
    if (kvr4_player_ != nullptr) kvr4_player_->switch_command(code, value);
    return;
  }
  if (player_ != nullptr) player_->switch_sender(code, value);
  if (kvr_player_ != nullptr) kvr_player_->switch_command(code, value);
}

void BrivonPlayer::impl::set_capture_switch(event_switch which, int code, bool on) {
  settings_.switches[which] = on ? 1 : 0;
  if (streamer_ != nullptr) streamer_->set_capture_switch(code, on ? 1 : 0);
}
