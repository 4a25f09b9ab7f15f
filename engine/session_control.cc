// The life cycle of an engine object's sessions: Initialize creates them,
// Start opens the live source by the URI's scheme and runs its graph,
// Pause, Forward and SeekTo steer stored content, Stop and the disconnect
// path tear the graphs down.
#include <cstring>
#include <utility>

#include "engine/brivon_player_impl.h"
#include "engine/kvr_player_impl.h"
#include "engine/module_names.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "platform/core/clock.h"
#include "plugins/interface/codes.h"

namespace {

void clear_lock_record(lock_request_record& record) { record = lock_request_record{}; }

}  // namespace

bool BrivonPlayer::impl::initialize() {
  if (settings_.player_events != nullptr) event_thread_->set_player_event(settings_.player_events);
  if (settings_.kvr_events != nullptr) event_thread_->set_kvr_event(settings_.kvr_events);
  // A second Initialize replaces the sessions; the old ones go once the
  // lock is released (their graphs may be waiting for it).
  retire_session(player_);
  retire_session(streamer_);
  if (const char* text = model_string_of(settings_.relay_model)) settings_.model_string = text;
  auto live = std::make_unique<player_Impl>(
      event_thread_.get(), [this](int code, int param, unsigned size, const unsigned char* data) {
        on_event(code, param, size, data);
      },
      [this](int code, const char* text, std::uint32_t graph) { on_disconnected(code, text, graph); });
  live->initialised_ = 1;
  live->retire_graph_ = [this](std::shared_ptr<void> graph) { lock_.retire(std::move(graph)); };
  live->set_identity(kUserAgent, settings_.model_string);
  player_ = std::move(live);
  auto sender = std::make_unique<streamer_impl>(event_thread_.get(), [this](int code, int param, unsigned size,
                                                               const unsigned char* data) {
    on_event(code, param, size, data);
  });
  sender->retire_graph_ = [this](std::shared_ptr<void> graph) { lock_.retire(std::move(graph)); };
  streamer_ = std::move(sender);
  streamer_->set_identity(kUserAgent, settings_.model_string);
  return true;
}

void BrivonPlayer::impl::copy_developer_settings() {
  player_->developer_mode_ = settings_.developer_mode;
  player_->developer_text_ = settings_.developer_text;
  player_->developer_value_ = settings_.developer_value;
}

bool BrivonPlayer::impl::start(int start_seconds) {
  if (player_ == nullptr) return true;
  copy_developer_settings();
  if (!open_session(start_seconds)) return false;
  // The source is open: a run that fails is reported by its E0002 event.
  run_session();
  return true;
}

// A start with a text for the source. A source that does not open still
// answers true here; open_session has posted the error event.
bool BrivonPlayer::impl::start(const std::string& text) {
  if (player_ == nullptr) return true;
  copy_developer_settings();
  player_->start_text_ = text;
  if (!open_session(0)) return true;
  return run_session();
}

bool BrivonPlayer::impl::open_session(int start_seconds) {
  if (settings_.source_uri.empty()) {
    post_error("E0010", "invalid target url");
    return false;
  }
  if (settings_.video_window == nullptr) {
    post_error("E0026", "Video handle is invalid");
    return false;
  }
  if (settings_.mixer_window == nullptr) {
    post_error("E0041", "Audio handle is invalid");
    return false;
  }
  player_->buffering_ms_ = settings_.recv_buffering_ms;
  player_->connection_timeout_ms_ = settings_.connection_timeout_ms;
  if (settings_.socket_timeout_ms >= 0) player_->socket_timeout_ms_ = settings_.socket_timeout_ms;
  std::string scheme;
  module_name_for("loader", settings_.source_uri, scheme);
  if (scheme == "rtsp" || scheme == "rtsps") {
    if (!player_->open_live(settings_.source_uri, settings_.source_address, scheme, static_cast<std::uint16_t>(settings_.source_port & 0xFFFF),
                            settings_.encryption_key, settings_.auth_key1, settings_.auth_key2))
      return false;
    if (player_->initialised_ && player_->graph_) player_->graph_->set_video_window(settings_.video_window, settings_.video_window_flag);
    player_->set_position(start_seconds);
  } else if (scheme == "http" || scheme == "file") {
    if (!player_->open_file(settings_.source_uri, settings_.auth_key1, scheme)) return false;
    if (player_->graph_) player_->graph_->set_video_window(settings_.video_window, settings_.video_window_flag);
    if (start_seconds > 0) {
      Sleep(500);
      if (!player_->graph_) return false;
      if (player_->graph_->source() == nullptr || !player_->graph_->source()->can_seek()) return false;
      player_->set_position(start_seconds);
      Sleep(500);
    }
  }
  if (settings_.relay_model != KVR_MODEL_4) event_thread_->post_simple(APP_EVENT_CONNECTED);
  resend_switches();
  return true;
}

void BrivonPlayer::impl::resend_switches() {
  const std::pair<int, event_switch> switches[] = {{COMMAND_VIDEO_RECEIVED_EVENT, SWITCH_VIDEO_RECEIVED},
                                                   {COMMAND_AUDIO_RECEIVED_EVENT, SWITCH_AUDIO_RECEIVED},
                                                   {COMMAND_META_RECEIVED_EVENT, SWITCH_META_RECEIVED},
                                                   {COMMAND_VIDEO_DECODED_EVENT, SWITCH_VIDEO_DECODED},
                                                   {COMMAND_AUDIO_DECODED_EVENT, SWITCH_AUDIO_DECODED}};
  for (auto [code, which] : switches) {
    if (player_ != nullptr) player_->switch_sender(code, settings_.switches[which]);
    if (kvr_player_ != nullptr) kvr_player_->switch_command(code, settings_.switches[which]);
  }
  // The group receiver reports decoded group talk only.
  if (kvr4_player_ == nullptr) return;
  for (auto [code, which] : switches) kvr4_player_->switch_command(code, 0);
  kvr4_player_->switch_command(COMMAND_KVR4_DECODED_EVENT, settings_.switches[SWITCH_KVR4_DECODED]);
}

void BrivonPlayer::impl::close_receiver(kvr_player_base* receiver) {
  if (receiver != nullptr) receiver->tear_down();
}

bool BrivonPlayer::impl::run_session() {
  if (!player_->initialised_) return false;
  if (player_->graph_) {
    const filter_result result = player_->graph_->run();
    player_->running_ = result.code == RESULT_OK ? 1 : 0;
    if (result.code != RESULT_OK) {
      // A failed start is reported, not passed off as a start.
      post_error("E0002", result.text);
    }
  }
  if (!player_->running_) return false;
  running_ = 1;
  const stream_format& video = player_->video_format();
  const stream_format& audio = player_->audio_format();
  fill_audio_info(audio, &live_audio_);
  fill_video_info(video, &live_video_);
  player_->audio_info_ = live_audio_;
  player_->video_info_ = live_video_;
  if (settings_.relay_model != KVR_MODEL_4)
    event_thread_->post(APP_EVENT_STARTED, 0, 0, 0.0f, 0, "", "", "", &live_video_, &live_audio_, nullptr, 0);
  return true;
}

bool BrivonPlayer::impl::pause_session() {
  if (player_ == nullptr || !player_->running_) return false;
  if (player_->initialised_ && player_->graph_) player_->graph_->pause();
  if (settings_.relay_model != KVR_MODEL_4) event_thread_->post_simple(APP_EVENT_PAUSED);
  return true;
}

bool BrivonPlayer::impl::forward_session(float rate) {
  if (player_ == nullptr || !player_->running_) return false;
  if (player_->initialised_ && player_->graph_) {
    player_->graph_->pause();
    player_->graph_->set_rate(rate);
    player_->graph_->resume();
  }
  if (settings_.relay_model != KVR_MODEL_4)
    event_thread_->post(APP_EVENT_FORWARDED, 0, 0, 1.0f, 0, "", "", "", nullptr, nullptr, nullptr, 0);
  return true;
}

bool BrivonPlayer::impl::seek_session(int seconds) {
  if (player_ == nullptr || !player_->running_) return false;
  player_graph_builder* graph = player_->graph_.get();
  if (graph == nullptr || graph->source() == nullptr || !graph->source()->can_seek()) {
    post_error("E0043", "Content that is not supported");
    return false;
  }
  if (graph->get_state() == 3) graph->pause();
  Sleep(100);
  player_->set_position(seconds);
  Sleep(100);
  std::int64_t current = 0, stop = 0;
  graph->get_positions(&current, &stop);
  if (settings_.relay_model != KVR_MODEL_4)
    event_thread_->post(APP_EVENT_SOUGHT, static_cast<int>(current / 10000000), 0, 0.0f, 0, "", "", "", nullptr,
                        nullptr, nullptr, 0);
  return true;
}

bool BrivonPlayer::impl::stop() { return running_ == 1 ? stop_session() : true; }

bool BrivonPlayer::impl::stop_session() {
  running_ = 0;
  clear_lock_record(channel_lock_);
  if (streamer_ != nullptr) streamer_->stop_sending();
  if (player_ != nullptr && player_->initialised_ && player_->graph_ && player_->running_) {
    player_->running_ = 0;
    player_->destroy_graph();
  }
  // Nothing can reach the receivers once the live graph is gone: their
  // graphs close too, so a stopped channel plays nothing and holds no device.
  close_receiver(kvr_player_.get());
  close_receiver(kvr4_player_.get());
  event_thread_->post_simple(APP_EVENT_STOPPED);
  return true;
}

void BrivonPlayer::impl::on_disconnected(int code, const char*, std::uint32_t graph) {
  const bool content_completed = code == EVENT_SOURCE_COMPLETED;
  auto work = [this, content_completed, graph] {
    std::lock_guard<engine_lock> g(lock_);
    // One end per session: the lost connection and the graph's end of
    // stream may both report it, a stopped session has ended already, and
    // a graph that has been replaced since it ended no longer speaks for
    // the session.
    if (player_ == nullptr || !player_->running_ || player_->graph_serial() != graph) return;
    clear_lock_record(channel_lock_);
    if (settings_.relay_model == KVR_MODEL_1) {
      event_thread_->post_simple(APP_EVENT_COMPLETED);
    } else {
      // Stored content whose source told of its end: that completion
      // first, then the end of the connection.
      if (content_completed) event_thread_->post_simple(APP_EVENT_COMPLETED);
      if (streamer_ != nullptr) streamer_->stop_sending();
      if (player_ != nullptr && player_->initialised_ && player_->graph_ && player_->running_) {
        player_->running_ = 0;
        player_->destroy_graph();
      }
      close_receiver(kvr_player_.get());
      close_receiver(kvr4_player_.get());
      post_error("E0011", "has ended this connection");
    }
    if (running_ == 1) stop_session();
  };
  if (!event_thread_->defer(work)) {
    // No event thread to move to: the engine object is going away and its
    // destructor tears the graphs down.
  }
}
