/*
 * Opens a session through the streaming library's client, builds an output pin for each stream the
 * session describes, and turns the graph's Stop, Pause and Run into client commands. A successful
 * connect has to come before the graph states, because they query client_ directly. Pause normally
 * leaves a seek owing in need_seek_. The pin thread that reaches seek_track first then sends the
 * play command and waits for buffering, and the pins behind it take the position it left.
 * Notifications go through a sink that can be cut from its host while the filter lives on.
 */
#include "plugins/rtsp_source/rtsp_source_filter.h"

#include <cstring>

#include "platform/core/clock.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/event_object.h"
#include "plugins/rtsp_source/rtsp_source_pins.h"

const CLSID CLSID_rtsp_source_filter{0x6D33E1A5, 0x7C25, 0x42FE, {0x80, 0x05, 0x5A, 0xC4, 0x80, 0x08, 0x34, 0x70}};

namespace {

// Pause waits for the client to confirm; a client that never does is not
// waited for longer than this.
constexpr std::uint64_t kPauseWaitMs = 5000;

// user_data is the filter pointer that open_client puts into the client's parameters, so this cast
// and that assignment must keep naming the same type.
void state_callback(void* user_data, int, int code, int error_code, int sys_error) {
  static_cast<rtsp_source_filter*>(user_data)->on_client_state(code, error_code, sys_error);
}

void message_callback(void* user_data, int, int length, const unsigned char* data) {
  static_cast<rtsp_source_filter*>(user_data)->on_client_message(data, length);
}

}  // namespace

// The match is exact and case-sensitive: "KVR2-1" shares the KVR2 path, while "kvr4" or an empty
// model gets the standard one.
fetch_model fetch_model_of(const std::string& model) {
  if (model == "KVR2" || model == "KVR2-1") return fetch_model::kvr2;
  if (model == "KVR4") return fetch_model::kvr4;
  return fetch_model::standard;
}

// Shares its lock with notify, so when this returns no notification is still running in the host
// and none can start.
void rtsp_notify_sink::detach() {
  std::lock_guard<std::mutex> g(lock_);
  host_ = nullptr;
}

void rtsp_notify_sink::notify(int code, int param, unsigned size, const void* data) {
  std::lock_guard<std::mutex> g(lock_);
  // The host is called with lock_ held. The mutex is not recursive, so a host that detaches or
  // notifies through this sink from inside the call would deadlock.
  if (host_ != nullptr) host_->notify(code, param, size, static_cast<const unsigned char*>(data));
}

void rtsp_notify_sink::notify_text(int code, const std::string& text) {
  notify(code, 0, static_cast<unsigned>(text.size()), text.data());
}

rtsp_source_filter::rtsp_source_filter(event_object* host, HRESULT* phr)
    : CSource(nullptr, nullptr, CLSID_rtsp_source_filter, phr), sink_(host) {}

rtsp_source_filter::~rtsp_source_filter() {
  // The player thread runs the callbacks into this object: it goes first.
  destroy_client();
}

// Swapping the handle out makes a second call find null and do nothing. The library tears the
// client down outside the lock, so stream_lock_ is not held for as long as that takes.
void rtsp_source_filter::destroy_client() {
  ostrix::handle client = nullptr;
  {
    CAutoLock lock(&stream_lock_);
    std::swap(client, client_);
  }
  if (client != nullptr) ostrix::destroy(client);
}

HRESULT rtsp_source_filter::connect(const std::uint8_t* options, unsigned size, const std::string& user_agent,
                                    const std::string& model, int buffering_ms) {
  user_agent_ = user_agent;
  model_text_ = model;
  model_ = fetch_model_of(model);
  catch_up_ = tellan_catch_up_enabled(user_agent);
  options_ = tellan_open_options{};
  // The caller's buffering time and the model's timeout go in before parsing and are read back
  // after it, so the option block can replace them.
  options_.buffering_ms = buffering_ms;
  options_.receive_timeout_ms = tellan_default_receive_timeout(model);
  if (!read_tellan_options(options, size, &options_)) return E_INVALIDARG;
  buffering_ms_ = options_.buffering_ms;
  receive_timeout_ms_ = options_.receive_timeout_ms;

  // One deadline covers all the tries. With a 3000 ms timeout, a first try that fails after 1000
  // ms leaves 1500 ms for the second, once the 500 ms sleep is over. Without retry the first
  // failure is final.
  const std::uint64_t deadline = GetTickCount64() + options_.connect_timeout_ms;
  while (!open_client(deadline)) {
    if (!options_.retry || GetTickCount64() >= deadline) return E_INVALIDARG;
    Sleep(500);
  }
  // Cleared only now, because the callback of a failed try may have set it.
  disconnected_ = false;
  duration_ms_ = ostrix::get_option(client_, ostrix::OPTION_DURATION_MS);
  const HRESULT hr = make_pins();
  if (FAILED(hr)) return hr;

  const char* date = ostrix::get_date(client_);
  server_date_ = date != nullptr ? date : "";
  sink_.notify_text(EVENT_SERVER_DATE, server_date_);
  if (video_pin_ != nullptr && video_info_.rotation != 0) {
    // The announced size is the stream's own, not the swapped one.
    const auto* raw = static_cast<const tVideoMediaInfo*>(ostrix::get_media_info(client_, TRACK_VIDEO));
    const std::int32_t size_info[3] = {raw != nullptr ? raw->width : 0, raw != nullptr ? raw->height : 0,
                                       video_info_.rotation};
    sink_.notify(EVENT_VIDEO_SIZE, 0, sizeof size_info, size_info);
  }
  last_received_ = GetTickCount64();
  return S_OK;
}

bool rtsp_source_filter::open_client(std::uint64_t deadline) {
  WSAPROTOCOL_INFOA protocol_info{};
  std::memcpy(&protocol_info, options_.protocol_info.data(), sizeof protocol_info);
  tRtspClientParam param{};
  param.mode = options_.take_over_socket ? 1 : 0;
  // The string pointers lead into members, so they stay valid after this function returns as long
  // as those members are not reassigned.
  param.url = options_.url.c_str();
  param.remote_ip = options_.address.c_str();
  param.remote_port = options_.port;
  param.key = options_.key.c_str();
  param.clock_start = options_.clock_start.c_str();
  param.protocol_info = options_.has_protocol_info ? &protocol_info : nullptr;
  param.receive_media = buffering_ms_;
  param.receive_timeout_ms = receive_timeout_ms_;
  param.track_mask = 7;
  param.state_callback = state_callback;
  param.message_callback = message_callback;
  param.user_data = this;
  param.user_value = 0;
  // The session opens without playing; seek_track or Run sends the play command later.
  param.auto_play = 0;
  param.product = user_agent_.c_str();
  param.version = model_text_.c_str();
  param.user = options_.user.c_str();
  param.password = options_.password.c_str();
  param.dump_folder = options_.has_dump_folder ? options_.dump_folder.c_str() : nullptr;
  param.dump_seconds = options_.dump_seconds;

  client_ = ostrix::create(&param);
  if (client_ == nullptr) return false;
  // The client tells no one when it becomes ready: its state is asked.
  while (GetTickCount64() < deadline) {
    Sleep(10);
    const int state = ostrix::get_option(client_, ostrix::OPTION_STATE);
    if (state == ostrix::CLIENT_READY) return true;
    if (state == ostrix::CLIENT_CLOSED) break;
  }
  // The status has to be read before the client is destroyed; connect's caller gets it from
  // last_status.
  last_status_ = ostrix::get_option(client_, ostrix::OPTION_LAST_STATUS);
  destroy_client();
  return false;
}

HRESULT rtsp_source_filter::make_pins() {
  HRESULT hr = S_OK;
  const auto* video = static_cast<const tVideoMediaInfo*>(ostrix::get_media_info(client_, TRACK_VIDEO));
  const auto* audio = static_cast<const tAudioMediaInfo*>(ostrix::get_media_info(client_, TRACK_AUDIO));
  const auto* meta = static_cast<const tMetaMediaInfo*>(ostrix::get_media_info(client_, TRACK_META));
  // A missing info block and a codec type of 0 both mean there is no such track, and its pin
  // pointer stays null.
  if (video != nullptr && video->codec_type != 0) {
    video_info_ = *video;
    if (video_info_.clock_rate == 0) video_info_.clock_rate = 90000;
    // A quarter turn swaps the sides: 1280x720 at 90 degrees becomes 720x1280. A side announced as
    // 0 gets the default that matches its place after the swap.
    if (video_info_.rotation == 90 || video_info_.rotation == 270) {
      video_info_.width = video->height != 0 ? video->height : 720;
      video_info_.height = video->width != 0 ? video->width : 1280;
    } else {
      if (video_info_.width == 0) video_info_.width = 1280;
      if (video_info_.height == 0) video_info_.height = 720;
    }
    // The DirectShow base class adds a pin to its filter on construction and deletes it with the
    // filter, so the member is a plain pointer that nothing here deletes.
    video_pin_ = new rtsp_source_video_pin(this, video_info_, &hr);
    if (FAILED(hr) || !video_pin_->has_type()) return E_FAIL;
    video_pin_->set_enabled(options_.video_enabled);
  }
  if (audio != nullptr && audio->codec_type != 0) {
    audio_info_ = *audio;
    audio_pin_ = new rtsp_source_audio_pin(this, audio_info_, &hr);
    if (FAILED(hr) || !audio_pin_->has_type() || audio_pin_->buffer_size() == 0) return E_FAIL;
    audio_pin_->set_enabled(options_.audio_enabled);
  }
  if (meta != nullptr && meta->codec_type != 0) {
    meta_info_ = *meta;
    meta_pin_ = new rtsp_source_meta_pin(this, &hr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ------------------------------------------------------------ graph states

void rtsp_source_filter::nap(DWORD ms) { wake_.Wait(ms); }

void rtsp_source_filter::rearm_wake() {
  // A stopped filter keeps the event set, so that a pin restart cannot put the naps of ending
  // threads back to full length.
  if (m_State != State_Stopped) wake_.Reset();
}

HRESULT rtsp_source_filter::Stop() {
  if (state_.load() == FILTER_RUNNING) stopped_while_running_ = true;
  state_ = FILTER_PAUSED;
  // Set before the base class stops the pins, which waits for their threads. The event is
  // manual-reset, so it ends the current naps and the later ones too until it is reset.
  wake_.Set();
  return CSource::Stop();
}

HRESULT rtsp_source_filter::Pause() {
  wake_.Reset();
  const int client_state = ostrix::get_option(client_, ostrix::OPTION_STATE);
  // The exchange uses the flag up, so one stop spares the client one pause. need_seek_ is left as
  // it was.
  if (stopped_while_running_.exchange(false)) {
    // The client kept playing through the stop: the pins carry on from it.
  } else if (state_.load() == FILTER_ENDED && client_state == ostrix::CLIENT_PLAYING) {
    state_ = FILTER_PAUSED;
  } else {
    const int state = state_.load();
    // Only a client that plays for a running or ended filter is told to pause. The wait below lets
    // it become ready, because seek_track sends no play command while the client still reports
    // playing.
    if (state != FILTER_MADE && state != FILTER_PAUSED && client_state == ostrix::CLIENT_PLAYING) {
      state_ = FILTER_PAUSED;
      ostrix::cmd(client_, ostrix::CMD_PAUSE, 0);
      rate_ = 1.0f;
      const std::uint64_t deadline = GetTickCount64() + kPauseWaitMs;
      while (ostrix::get_option(client_, ostrix::OPTION_STATE) != ostrix::CLIENT_READY &&
             GetTickCount64() < deadline)
        Sleep(7);
    }
    // The pin threads read need_seek_ under this lock, and it must be set before CSource::Pause
    // starts them.
    CAutoLock lock(&seek_lock_);
    need_seek_ = true;
  }
  return CSource::Pause();
}

HRESULT rtsp_source_filter::Run(REFERENCE_TIME start) {
  wake_.Reset();
  // If a pin's seek_track has already started play, the client is no longer ready and the command
  // is not sent twice.
  if (state_.load() == FILTER_PAUSED && ostrix::get_option(client_, ostrix::OPTION_STATE) == ostrix::CLIENT_READY) {
    ostrix::set_scale(client_, rate_);
    ostrix::cmd(client_, ostrix::CMD_PLAY, -1);
  }
  state_ = FILTER_RUNNING;
  return CSource::Run(start);
}

// Returns the time at which the pin's segment begins. seek_lock_ is held through the buffering
// wait, so the other pins queue here, then find need_seek_ cleared and return the same position.
// fetch_lock_ is taken inside seek_lock_; keep that order.
REFERENCE_TIME rtsp_source_filter::seek_track(REFERENCE_TIME start, int track, double rate) {
  CAutoLock lock(&seek_lock_);
  const int state = state_.load();
  // The graph's Run can overtake the pins' start of play; a session that
  // was never played still needs its play command then.
  if ((state == FILTER_RUNNING || state == FILTER_ENDED) && !need_seek_) {
    std::lock_guard<std::mutex> g(fetch_lock_);
    tracks_[track].first = true;
    return start;
  }
  {
    std::lock_guard<std::mutex> g(fetch_lock_);
    for (track_time& t : tracks_) {
      t.first = true;
      t.base = 0;
      t.last = 0;
    }
  }
  if (!need_seek_) return static_cast<REFERENCE_TIME>(position_ms_) * 10000;
  if (ostrix::get_option(client_, ostrix::OPTION_STATE) == ostrix::CLIENT_PLAYING) return start;
  // Graph times count 100 ns units and the client counts milliseconds: a start of 25000000 becomes
  // 2500.
  position_ms_ = static_cast<std::int32_t>(start / 10000);
  rate_ = static_cast<float>(rate);
  ostrix::cmd(client_, ostrix::CMD_FLUSH, 0);
  ostrix::set_scale(client_, rate_);
  ostrix::cmd(client_, ostrix::CMD_PLAY, static_cast<int>(position_ms_));
  const std::uint64_t deadline = GetTickCount64() + static_cast<std::uint64_t>(buffering_ms_ > 0 ? buffering_ms_ : 0);
  // With no buffering time the deadline has already come and the loop is skipped. The unsigned
  // casts turn a negative queue reading into a huge one, which ends the wait.
  while (GetTickCount64() < deadline &&
         static_cast<unsigned>(ostrix::get_option(client_, ostrix::OPTION_VIDEO_QUEUE_MS)) <
             static_cast<unsigned>(buffering_ms_)) {
    if (wake_.Wait(10)) break;  // stopped meanwhile
  }
  // The client's own start replaces the requested one, so the segment matches where play really
  // began.
  position_ms_ = ostrix::get_option(client_, ostrix::OPTION_PLAY_START_MS);
  need_seek_ = false;
  return static_cast<REFERENCE_TIME>(position_ms_) * 10000;
}
