/*
 * Builds, runs and closes one playback graph at a time for relay media and turns its notifications
 * into application events. open makes the graph and run starts it; deliver then posts relay
 * messages to its bus, and what the graph receives or decodes comes back through on_graph_event,
 * which hands it to the event thread. Volume, mute, window and the last known formats are kept
 * here, so they outlast a graph. close drops a running graph only, tear_down one in whatever state
 * it is.
 */
#include "engine/kvr_player_impl.h"

#include <cstring>

#include "common/relay/relay_requests.h"
#include "engine/event_thread.h"
#include "engine/module_names.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

kvr_player_base::kvr_player_base(EventThread* events, owner_callback owner, retirer retire)
    : events_(events), owner_(std::move(owner)), retire_(std::move(retire)) {}

kvr_player_base::~kvr_player_base() {
  // Here, not through the retirer: the graph's callbacks reach this object.
  graph_.reset();
}

// The member is emptied before the retirer runs, so has_graph() is already false by then. Without
// a retirer the local pointer destroys the graph on return, on the caller's thread.
void kvr_player_base::destroy_graph() {
  std::unique_ptr<player_graph_builder> graph = std::move(graph_);
  if (graph && retire_) retire_(std::shared_ptr<player_graph_builder>(std::move(graph)));
}

bool kvr_player_base::build_options(const std::string& key, const std::string& address, const std::string& sdp,
                                    std::vector<std::uint8_t>& out) {
  option_writer w;
  // Each add stands before the && so that it runs even after an earlier one failed; one that did
  // not fit leaves the result false to the end.
  bool fits = true;
  if (!address.empty()) fits = w.add_text("scu1", address) && fits;
  if (!key.empty()) fits = w.add_text("scds", key) && fits;
  if (!sdp.empty()) fits = w.add_text("lsdp", sdp) && fits;
  out.assign(w.bytes().begin(), w.bytes().end());
  return fits;
}

bool kvr_player_base::open(const std::string& key, const std::string& loader, const std::string& address) {
  destroy_graph();
  running_ = false;
  // Set up front so that both early returns below leave it set; only a completed open clears it.
  open_failed_ = true;
  std::string loader_module;
  module_name_for("loader", loader, loader_module);
  std::vector<std::uint8_t> options;
  // A description the 1024-byte block cannot hold is refused rather than
  // cut: a cut one would describe streams wrongly.
  if (!build_options(key, address, sdp_, options)) {
    if (events_ != nullptr) events_->post_error("E0002", "session description too long");
    return false;
  }
  graph_ = std::make_unique<player_graph_builder>(
      [this](int code, int param, unsigned size, const unsigned char* data) { on_graph_event(code, param, size, data); });
  graph_->set_frame_key(key);
  const filter_result result = graph_->build(loader_module, "Velloc", static_cast<unsigned>(options.size()),
                                             options.empty() ? nullptr : options.data());
  if (result.code != RESULT_OK) {
    destroy_graph();
    // The result is a copy, so its text outlives the graph just dropped. strnlen bounds the read
    // in case the text fills its array with no terminator.
    if (events_ != nullptr)
      events_->post_error("E0002", std::string(result.text, strnlen(result.text, sizeof result.text)).c_str());
    return false;
  }
  if (enabled_) graph_->set_video_window(window_, false);
  graph_->set_volume(volume_);
  if (muted_) {
    saved_volume_ = volume_;
    graph_->set_volume(0);
  }
  open_failed_ = false;
  return true;
}

// With no graph there is nothing to start, which counts as success and leaves running_ as it was.
bool kvr_player_base::run() {
  if (!enabled_) return false;
  if (!graph_) return true;
  graph_->set_volume(muted_ ? 0 : volume_);
  running_ = graph_->run().code == RESULT_OK;
  return running_;
}

void kvr_player_base::close() {
  // Cleared even when nothing is closed below, so a release lets relay media try an open again. A
  // graph that was built but is not running stays.
  open_failed_ = false;
  if (!enabled_ || !running_ || !graph_) return;
  running_ = false;
  destroy_graph();
}

void kvr_player_base::close_after_talk() {
  // Must come before close, which gives the graph away. Its result is not needed: the graph closes
  // whether or not the talk drained in time.
  if (enabled_ && running_ && graph_) graph_->finish_talk(kTalkEndWait);
  close();
}

void kvr_player_base::tear_down() {
  open_failed_ = false;
  running_ = false;
  destroy_graph();
}

void kvr_player_base::set_video_window(HWND window) {
  window_ = window;
  if (enabled_ && graph_) graph_->set_video_window(window, false);
}

void kvr_player_base::deliver(int code, int param, const unsigned char* data, unsigned size) {
  if (code != EVENT_RELAY_MESSAGE || !graph_) return;
  graph_->post_command(EVENT_RELAY_MESSAGE, param, size, data);
}

void kvr_player_base::request_lock_information() {
  const auto message = relay::build_lock_info_request();
  // The message lives only until this call returns, so an owner that needs it longer has to copy
  // it.
  if (message && owner_) owner_(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(message->size()), message->data());
}

// The format is copied into the member, so the pointer stays valid after the graph closes and then
// shows the last format read. A later call may overwrite it.
const stream_format* kvr_player_base::video_format() {
  if (graph_ && graph_->source() != nullptr)
    if (const stream_format* f = graph_->source()->get_video_format()) video_format_ = *f;
  return &video_format_;
}

const stream_format* kvr_player_base::audio_format() {
  if (graph_ && graph_->source() != nullptr)
    if (const stream_format* f = graph_->source()->get_audio_format()) audio_format_ = *f;
  return &audio_format_;
}

void kvr_player_base::switch_command(int code, std::uint8_t value) {
  if (graph_) graph_->post_command(code, 0, 1, &value);
}

// Clamped, so -5 is kept as 0 and 150 as 100. While muted the level is only stored, and the graph
// stays silent until the unmute.
void kvr_player_base::set_volume(int level) {
  volume_ = level < 0 ? 0 : (level > 100 ? 100 : level);
  if (muted_) saved_volume_ = volume_;
  else if (graph_) graph_->set_volume(volume_);
}

int kvr_player_base::get_volume() {
  if (graph_) {
    const int level = graph_->get_volume();
    // A negative level means the graph's volume could not be read. While muted the graph is at 0,
    // so the saved level is reported instead.
    if (level >= 0) return muted_ ? saved_volume_ : level;
  }
  return muted_ ? saved_volume_ : volume_;
}

// Example: at volume 70 a mute saves 70 and sets the graph to 0; set_volume(40) then changes only
// the stored levels, and the unmute brings the graph to 40.
void kvr_player_base::set_mute(int mute) {
  const bool on = mute != 0;
  if (on && !muted_) saved_volume_ = volume_;
  muted_ = on ? 1 : 0;
  if (!on) volume_ = saved_volume_;
  if (graph_) graph_->set_volume(on ? 0 : saved_volume_);
}

void kvr_player_base::post_media(int type, int kind, int param, unsigned size, const unsigned char* data) {
  if (events_ != nullptr)
    events_->post(type, kind, param, 0.0f, 0, "", "", "", nullptr, nullptr, data, static_cast<int>(size));
}

void kvr_player_base::on_graph_event(int code, int param, unsigned size, const unsigned char* data) {
  switch (code) {
    // The owner has nothing to do with received audio: it is not forwarded.
    case EVENT_AUDIO_RECEIVED: return post_media(APP_EVENT_MEDIA_RECEIVED, 1, param, size, data);
    case EVENT_VIDEO_RECEIVED: return post_media(APP_EVENT_MEDIA_RECEIVED, 2, param, size, data);
    case EVENT_META_RECEIVED: return post_media(APP_EVENT_MEDIA_RECEIVED, 9, param, size, data);
    case EVENT_AUDIO_DECODED: return post_media(APP_EVENT_MEDIA_DECODED, 1, param, size, data);
    case EVENT_VIDEO_DECODED: return post_media(APP_EVENT_MEDIA_DECODED, 2, param, size, data);
    // The size goes to the owner, not to the event thread, and before this call returns.
    case EVENT_VIDEO_SIZE:
      if (owner_) owner_(EVENT_VIDEO_SIZE, 0, size, data);
      return;
    default: return;
  }
}

void kvr4_player_Impl::on_graph_event(int code, int param, unsigned size, const unsigned char* data) {
  // Taken before the base sees it, since the base drops codes it does not list.
  if (code == EVENT_KVR4_DECODED) return post_media(APP_EVENT_KVR4_DECODED, 1, param, size, data);
  kvr_player_base::on_graph_event(code, param, size, data);
}
