#include "engine/player_impl.h"

#include <cstring>

#include "engine/engine_text.h"
#include "engine/event_thread.h"
#include "engine/module_registry.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

namespace {

// The configuration list of a block (count word and entries) copied into a
// record's 2048 bytes; entries that do not fit are left out.
template <class Info>
void copy_configuration(const stream_format& format, Info* info) {
  info->configuration_length = 0;
  if (format.config_count == 0) return;
  std::size_t length = 2;
  std::uint16_t kept = 0;
  for (const auto& entry : stream_format_entries(format)) {
    if (length + 2 + entry.size() > sizeof info->configuration) break;
    length += 2 + entry.size();
    ++kept;
  }
  std::memcpy(info->configuration, &format.config_count, 2);
  std::memcpy(info->configuration + 2, format.config, length - 2);
  std::memcpy(info->configuration, &kept, 2);
  info->configuration_length = static_cast<std::int32_t>(length);
}

}  // namespace

int audio_info_codec(int format_id) {
  switch (format_id) {
    case 0: return 0;
    case 1017:
    case 1018: return 1;
    case 1023: return 2;
    case 1020: return 3;
    case 1014: return 4;
    case 1015: return 5;
    case 1007: return 6;
    default: return -1;
  }
}

int video_info_codec(int format_id) {
  switch (format_id) {
    case 0: return 0;
    case 2001: return 1;
    case 2004: return 2;
    case 2006: return 3;
    default: return -1;
  }
}

void fill_audio_info(const stream_format& format, AudioInfo* info) {
  if (const int codec = audio_info_codec(format.format_id); codec >= 0) info->codec = codec;
  info->channels = format.channels;
  info->sample_rate = format.rate;
  info->bits_per_sample = format.bits;
  copy_configuration(format, info);
}

void fill_video_info(const stream_format& format, VideoInfo* info) {
  if (const int codec = video_info_codec(format.format_id); codec >= 0) info->codec = codec;
  info->width = format.channels;
  info->height = format.bits;
  info->clock_rate = format.rate;
  copy_configuration(format, info);
}

player_Impl::player_Impl(EventThread* events, event_callback on_event, end_callback on_end)
    : events_(events), on_event_(std::move(on_event)), on_end_(std::move(on_end)) {}

player_Impl::~player_Impl() {
  mixer_.reset();
  // Here, not through the retirer: the graph's callbacks reach this object.
  graph_.reset();
}

void player_Impl::set_identity(const std::string& user_agent, const std::string& model) {
  user_agent_ = user_agent;
  model_ = model;
}

const char* player_Impl::renderer_module() const { return model_.compare(0, 4, "KVR4") == 0 ? "Fennet" : "Velloc"; }

void player_Impl::destroy_graph() {
  std::unique_ptr<player_graph_builder> graph = std::move(graph_);
  if (graph && retire_graph_) retire_graph_(std::shared_ptr<player_graph_builder>(std::move(graph)));
}

// The entries both option blocks end with: the media switches and the
// developer entries.
void player_Impl::add_closing_options(option_writer& w) const {
  if (video_on_ == 0) w.add_int("scev", 0);
  if (audio_on_ == 0) w.add_int("scea", 0);
  if (developer_mode_ == 1) {
    w.add_text("scdm", developer_text_);
    w.add_short("scdt", static_cast<std::int16_t>(developer_value_ & 0xFFFF));
  }
}

std::vector<std::uint8_t> player_Impl::live_options(const std::string& uri, const std::string& address,
                                                    std::uint16_t port, const std::string& key,
                                                    const std::string& key1, const std::string& key2) const {
  option_writer w;
  w.add_int("scpc", 2);
  if (socket_timeout_ms_ >= 0) w.add_int("scrt", socket_timeout_ms_);
  if (!uri.empty()) w.add_text("scu1", uri);
  if (!start_text_.empty()) w.add_text("sccs", start_text_);
  if (!key.empty()) w.add_text("scck", key);
  w.add_int("scbt", buffering_ms_);
  if (connection_timeout_ms_ != 0) w.add_int("scct", connection_timeout_ms_);
  if (!address.empty()) w.add_text("sca1", address);
  if (port != 0) w.add_int("scp1", port);
  if (!key1.empty()) w.add_text("sck1", key1);
  if (!key2.empty()) w.add_text("sck2", key2);
  add_closing_options(w);
  return {w.bytes().begin(), w.bytes().end()};
}

std::vector<std::uint8_t> player_Impl::file_options(const std::string& uri, const std::string& key1) const {
  option_writer w;
  w.add_int("scpc", 2);
  if (socket_timeout_ms_ > 0) w.add_int("scrt", socket_timeout_ms_);
  if (!uri.empty()) w.add_text("scu1", uri);
  if (!key1.empty()) w.add_text("scck", key1);
  if (!start_text_.empty()) w.add_text("sccs", start_text_);
  w.add_int("scbt", buffering_ms_);
  if (connection_timeout_ms_ != 0) w.add_int("scct", connection_timeout_ms_);
  add_closing_options(w);
  return {w.bytes().begin(), w.bytes().end()};
}

bool player_Impl::open(const std::string& loader, const std::vector<std::uint8_t>& options,
                       const std::string* frame_key, bool give_strings) {
  if (!initialised_) return false;
  const std::string renderer = renderer_module();
  destroy_graph();
  stored_content_ = false;
  source_completed_ = false;
  static std::atomic<std::uint32_t> last_serial{0};
  const std::uint32_t serial = ++last_serial;
  graph_serial_ = serial;
  graph_ = std::make_unique<player_graph_builder>(
      [this, serial](int code, int param, unsigned size, const unsigned char* data) {
        on_event_of(serial, code, param, size, data);
      });
  graph_->set_identity(user_agent_, model_);
  if (renderer == "Fennet") {
    // The counting renderer plays nothing: the live graph only paces the
    // relay signalling, one sample every 100 ms, and what its decoders make
    // is no one's to play. Their copies still reach the events, in order,
    // only up to a second late, so that an idle channel does not wake two
    // threads for each sample.
    graph_->defer_notifications({EVENT_AUDIO_DECODED, EVENT_VIDEO_DECODED}, std::chrono::milliseconds(1000));
  }
  if (frame_key != nullptr) graph_->set_frame_key(*frame_key);
  if (give_strings) module_registry::instance().set_factory_strings(user_agent_, model_);
  const filter_result result =
      graph_->build(loader, renderer, static_cast<unsigned>(options.size()), options.empty() ? nullptr : options.data());
  if (result.code == RESULT_OK) {
    stored_content_ = graph_->source() != nullptr && graph_->source()->can_seek();
    graph_->set_volume(play_volume_);
    if (muted_) {
      volume_to_restore_ = play_volume_;
      graph_->set_volume(0);
    }
    return true;
  }
  graph_->stop();
  report_open_failure(result);
  return false;
}

bool player_Impl::open_live(const std::string& uri, const std::string& address, const std::string& scheme,
                            std::uint16_t port, const std::string& key, const std::string& key1,
                            const std::string& key2) {
  return open(scheme, live_options(uri, address, port, key, key1, key2), &key, false);
}

bool player_Impl::open_file(const std::string& uri, const std::string& key1, const std::string& scheme) {
  return open(scheme, file_options(uri, key1), nullptr, true);
}

void player_Impl::report_open_failure(const filter_result& result) {
  const std::string text(result.text, strnlen(result.text, sizeof result.text));
  const std::size_t bracket = text.rfind('[');
  if (result.code == RESULT_LOAD_SOURCE) {
    std::string detail = bracket == std::string::npos ? std::string() : text.substr(bracket + 1);
    std::size_t start = 0;
    while (start <= detail.size()) {
      const std::size_t end = std::min(detail.find(';', start), detail.size());
      const std::string piece = detail.substr(start, end - start);
      const std::size_t eq = piece.find('=');
      if (eq != std::string::npos && piece.compare(0, 2, "RS") == 0) {
        last_open_status_ = std::atoi(piece.c_str() + eq + 1);
        if (events_) events_->post_error(status_to_error_code(last_open_status_),
                                         status_error_text(last_open_status_).c_str());
        return;
      }
      start = end + 1;
    }
    if (events_) events_->post_error("E0017", "server_connection_fail");
    return;
  }
  if (result.code == RESULT_CREATE_FILTER_OBJECT) {
    const std::string tail = bracket == std::string::npos ? std::string() : text.substr(bracket);
    if (events_) events_->post_error("E0003", ("load fail " + tail).c_str());
    return;
  }
  if (events_) events_->post_error("E0002", text.c_str());
}

void player_Impl::post(int type, int value1, int value2, float value, const unsigned char* payload, unsigned size) {
  if (events_ == nullptr) return;
  events_->post(type, value1, value2, value, 0, "", "", "", nullptr, nullptr, payload, static_cast<int>(size));
}

void player_Impl::on_graph_event(int code, int param, unsigned size, const unsigned char* data) {
  on_event_of(graph_serial_, code, param, size, data);
}

void player_Impl::on_event_of(std::uint32_t graph, int code, int param, unsigned size, const unsigned char* data) {
  switch (code) {
    case EVENT_GRAPH_COMPLETE:
      // The renderers have played out what the completed source handed on:
      // the session ends now, and its end path reports the completion.
      if (on_end_) on_end_(source_completed_.exchange(false) ? EVENT_SOURCE_COMPLETED : code, "", graph);
      return;
    case EVENT_GRAPH_ABORT:
      if (on_end_) on_end_(code, "", graph);
      return;
    case EVENT_SOURCE_DISCONNECTED:
      // A live channel has lost its connection: the session ends now. The
      // end of its stream would come only once the renderers have played
      // out what they hold, which on a live channel can take many seconds.
      // Stored content (a source that can seek) is closed by its server
      // after the last packet as well: what it holds plays out, and the end
      // of its stream (2000) ends the session.
      if (running_ && on_end_ && !stored_content_) on_end_(EVENT_GRAPH_ABORT, "", graph);
      return;
    case EVENT_RELAY_MESSAGE:
      if (on_event_) on_event_(code, param, size, data);
      return;
    case EVENT_PACKET_LOSS:
      if (size == 4 && on_event_) on_event_(code, param, 4, data);
      return;
    case EVENT_RECEPTION_QUALITY:
      if (size != 4) return;
      if (on_event_) on_event_(code, param, 4, data);
      if (data != nullptr) {
        float quality = 0;
        std::memcpy(&quality, data, 4);
        post(APP_EVENT_RECEPTION_QUALITY, 0, 0, quality, nullptr, 0);
      }
      return;
    case EVENT_VIDEO_SIZE:
      if (on_event_) on_event_(code, 1, size, data);
      return;
    case EVENT_AUDIO_SAMPLE: return post(APP_EVENT_MEDIA_RECEIVED, 1, 0, 0.0f, data, size);
    case EVENT_VIDEO_SAMPLE: return post(APP_EVENT_MEDIA_RECEIVED, 2, 0, 0.0f, data, size);
    case EVENT_AUDIO_RECEIVED:
      last_audio_time_ = static_cast<std::uint32_t>(param);
      return post(APP_EVENT_MEDIA_RECEIVED, 1, param, 1.0f, data, size);
    case EVENT_VIDEO_RECEIVED: return post(APP_EVENT_MEDIA_RECEIVED, 2, param, 1.0f, data, size);
    case EVENT_META_RECEIVED: return post(APP_EVENT_MEDIA_RECEIVED, 9, param, 1.0f, data, size);
    case EVENT_SERVER_DATE: {
      std::lock_guard<std::mutex> g(date_lock_);
      server_date_.assign(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
      return;
    }
    case EVENT_AUDIO_DECODED: return post(APP_EVENT_MEDIA_DECODED, 1, param, 1.0f, data, size);
    case EVENT_VIDEO_DECODED: return post(APP_EVENT_MEDIA_DECODED, 2, param, 1.0f, data, size);
    case EVENT_SOURCE_CONNECTED: return post(APP_EVENT_CONNECTED, 0, 0, 0.0f, nullptr, 0);
    case EVENT_SOURCE_STARTED:
      if (events_)
        events_->post(APP_EVENT_STARTED, 0, 0, 0.0f, 0, "", "", "", &video_info_, &audio_info_, nullptr, 0);
      return;
    case EVENT_SOURCE_PAUSED: return post(APP_EVENT_PAUSED, 0, 0, 0.0f, nullptr, 0);
    case EVENT_SOURCE_SOUGHT: return post(APP_EVENT_SOUGHT, 0, 0, 0.0f, nullptr, 0);
    case EVENT_SOURCE_FORWARDED: return post(APP_EVENT_FORWARDED, 0, 0, 0.0f, nullptr, 0);
    case EVENT_SOURCE_STOPPED: return post(APP_EVENT_STOPPED, 0, 0, 0.0f, nullptr, 0);
    case EVENT_SOURCE_COMPLETED:
      // A stored clip's source has handed on its last frame, but the
      // renderers still hold the sound of up to their buffers: a caller
      // that stops on the completion would cut that off. The source's
      // pins end their streams with the last frame, and the graph's end
      // (EVENT_GRAPH_COMPLETE, once the renderers have played it) ends the
      // session, which reports the completion on its way. A live source's
      // completion is reported at once.
      if (stored_content_) {
        source_completed_ = true;
        return;
      }
      return post(APP_EVENT_COMPLETED, 0, 0, 0.0f, nullptr, 0);
    default: return;
  }
}

bool player_Impl::send_relay_message(unsigned size, const unsigned char* message) {
  if (!initialised_) {
    if (events_) events_->post_error("E0042", "call initialize");
    return false;
  }
  // Without a graph nothing can carry the message: that is no success.
  if (!graph_ || graph_->source() == nullptr) return false;
  graph_->source()->command(COMMAND_SEND_RELAY_MESSAGE, 0, size, message);
  return true;
}

const stream_format& player_Impl::video_format() {
  std::memset(&video_format_, 0, sizeof video_format_);
  if (graph_ && graph_->source() != nullptr)
    if (const stream_format* f = graph_->source()->get_video_format()) video_format_ = *f;
  return video_format_;
}

const stream_format& player_Impl::audio_format() {
  std::memset(&audio_format_, 0, sizeof audio_format_);
  if (graph_ && graph_->source() != nullptr)
    if (const stream_format* f = graph_->source()->get_audio_format()) audio_format_ = *f;
  return audio_format_;
}

void player_Impl::set_position(int seconds) {
  if (graph_) graph_->seek(seconds);
}

void player_Impl::set_mixer_volume(int percent, HWND mixer_window) {
  mixer_volume_ = percent < 0 ? 0 : percent;
  if (!initialised_) return;
  if (!mixer_) mixer_ = std::make_unique<mixer_control>(mixer_control::OUTPUT, mixer_window);
  mixer_->set_volume(percent);
}

int player_Impl::get_mixer_volume(HWND mixer_window) {
  if (!mixer_) mixer_ = std::make_unique<mixer_control>(mixer_control::OUTPUT, mixer_window);
  return mixer_->get_percent();
}

void player_Impl::full_screen(HWND video_window) {
  if (!graph_) return;
  const window_ops::rect window = window_ops::screen_rect(video_window);
  window_ops::rect chosen = window_ops::primary_screen();
  // The monitor table holds at most ten displays.
  const int count = std::min(window_ops::monitor_count(), 10);
  for (int i = 0; i < count; ++i) {
    const window_ops::rect m = window_ops::monitor_rect(i);
    if (m.left <= window.left && m.top <= window.top && m.right >= window.right && m.bottom >= window.bottom) {
      chosen = m;
      break;
    }
  }
  graph_->toggle_full_screen(RECT{chosen.left, chosen.top, chosen.right, chosen.bottom});
}

void player_Impl::switch_sender(int code, std::uint8_t value) {
  if (graph_) graph_->post_command(code, 0, 1, &value);
}

std::string player_Impl::server_date() const {
  std::lock_guard<std::mutex> g(date_lock_);
  return server_date_;
}

void player_Impl::set_play_volume(int level) {
  play_volume_ = level < 0 ? 0 : (level > 100 ? 100 : level);
  if (graph_ && !muted_) graph_->set_volume(play_volume_);
  if (muted_) volume_to_restore_ = play_volume_;
}

int player_Impl::get_play_volume() {
  if (graph_) {
    const int level = graph_->get_volume();
    if (level >= 0) return muted_ ? volume_to_restore_ : level;
  }
  return play_volume_;
}

void player_Impl::set_mute(int mute) {
  const bool on = mute != 0;
  if (on && !muted_) volume_to_restore_ = play_volume_;
  muted_ = on ? 1 : 0;
  if (graph_) graph_->set_volume(on ? 0 : volume_to_restore_);
  if (!on) play_volume_ = volume_to_restore_;
}
