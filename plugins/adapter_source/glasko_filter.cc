#include "plugins/adapter_source/glasko_filter.h"

#include <cstring>

#include "common/format.h"
#include "platform/core/clock.h"
#include "platform/core/module.h"
#include "plugins/adapter_source/glasko_event.h"
#include "plugins/adapter_source/glasko_pins.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_result.h"

const CLSID CLSID_Glasko_filter{0x1933B60B, 0xF603, 0x46AC, {0x9C, 0x76, 0x85, 0x53, 0xCF, 0x93, 0xD7, 0xF5}};

namespace {

constexpr int kLibraryErrorNoStop[] = {1002, 1110, 1111};

}  // namespace

Glasko_filter::Glasko_filter(event_object* host, bool model4, HRESULT* phr)
    : CSource("Source Loader", nullptr, CLSID_Glasko_filter, phr), host_(host), model4_(model4) {}

Glasko_filter::~Glasko_filter() {
  close_library();
  // The pins go before the queues they read.
  for (Glasko_pin* pin : {audio_pin_, video_pin_}) {
    if (pin == nullptr) continue;
    pin->queue()->clear();
    delete pin;
  }
  audio_pin_ = video_pin_ = nullptr;
}

void Glasko_filter::close_library() {
  if (library_ != nullptr) {
    // Detached first: set_event(nullptr) returns only once no callback runs,
    // so the sink can go right after.
    library_->set_event(nullptr);
    const int error = error_code_.load();
    bool skip_stop = state_.load() == GLASKO_STOPPED;
    for (int code : kLibraryErrorNoStop) skip_stop = skip_stop || error == code;
    if (!skip_stop) library_->stop(1);
    library_->disconnect();
    library_->close();
    auto destroy = reinterpret_cast<L_DestroyInstance_fn>(GetProcAddress(module_, "L_DestroyInstance"));
    if (destroy != nullptr) destroy(library_);
    library_ = nullptr;
  }
  sink_.reset();
}

int Glasko_filter::load_library(const std::string& path) {
  // The library file stays loaded for the life of the process.
  module_ = LoadLibraryA(path.c_str());
  if (module_ == nullptr) return RESULT_LOADER_LIBRARY;
  auto create = reinterpret_cast<L_CreateInstance_fn>(GetProcAddress(module_, "L_CreateInstance"));
  if (create == nullptr) return RESULT_LOADER_LIBRARY;
  library_ = create();
  return library_ != nullptr ? RESULT_OK : RESULT_LOADER_LIBRARY;
}

int Glasko_filter::connect_source(const Glasko_options& options, const std::string& agent,
                                  const std::string& config_text) {
  options_ = options;
  const std::string access = zelbase::format("2#2#%s#%s#%s", options.key1.c_str(), options.key2.c_str(), agent.c_str());
  const unsigned receive_timeout = options.receive_timeout_ms != 0 ? static_cast<unsigned>(options.receive_timeout_ms)
                                                                   : 70000u;
  const std::string open_text = zelbase::format("%u;%s", receive_timeout, config_text.c_str());
  if (!library_->open(access.c_str(), open_text.c_str())) return RESULT_CONNECT_FAILED;

  sink_ = std::make_unique<Glasko_event>(this, &audio_queue_, &video_queue_);
  library_->set_event(sink_.get());
  library_->set_mode(1);
  const std::uint64_t timeout = options.connect_timeout_ms != 0 ? static_cast<unsigned>(options.connect_timeout_ms)
                                                                 : 20000u;
  const std::uint64_t deadline = platform::now_ms() + timeout;
  library_->connect();
  for (;;) {
    if (state_.load() == GLASKO_CONNECTED) break;
    if (error_code_.load() != 0) {
      library_->set_event(nullptr);
      return error_code_.load();
    }
    if (!wait_change(deadline)) {
      library_->set_event(nullptr);
      return RESULT_CONNECT_FAILED;
    }
  }
  take_media_info();
  make_pins();
  sink_->set_tracks(audio_track_, video_track_);
  return RESULT_OK;
}

void Glasko_filter::take_media_info() {
  const unsigned char* info = library_->get_media_info();
  if (info == nullptr) return;
  std::uint32_t extra = 0;
  std::memcpy(&extra, info + kMediaInfoExtraSizeOffset, 4);
  // The size comes from the library: a claim past the limit is not copied.
  if (extra > kMediaInfoMaxExtra) return;
  media_info_.assign(info, info + kMediaInfoFixedSize + extra);
}

void Glasko_filter::make_pins() {
  const int buffer_unit = library_->get_buffer_unit();
  REFERENCE_TIME duration = -1;
  if (!media_info_.empty()) {
    std::uint32_t ms = 0;
    std::memcpy(&ms, media_info_.data() + kMediaInfoDurationOffset, 4);
    duration = static_cast<REFERENCE_TIME>(ms) * 10000;
    content_ms_ = ms;
  }
  const int count = library_->get_track_count();
  for (int i = 0; i < count; ++i) {
    const stream_format* track = library_->get_track(i);
    if (track == nullptr || track->format_id == 0) continue;
    HRESULT hr = S_OK;
    if (track->kind == STREAM_AUDIO && audio_pin_ == nullptr) {
      audio_track_ = i;
      audio_pin_ = new Glasko_audio_pin(this, &audio_queue_, *track, buffer_unit, duration, &hr);
    } else if (track->kind == STREAM_VIDEO && video_pin_ == nullptr) {
      video_track_ = i;
      video_pin_ = new Glasko_video_pin(this, &video_queue_, *track, buffer_unit, duration, &hr);
    }
  }
}

HRESULT Glasko_filter::Stop() {
  if (library_ != nullptr) library_->stop(1);
  stopped_ = true;
  stop_event_.Set();
  return CSource::Stop();
}

HRESULT Glasko_filter::Pause() {
  if (m_State == State_Running && library_ != nullptr) library_->pause();
  return CSource::Pause();
}

HRESULT Glasko_filter::Run(REFERENCE_TIME start) {
  // Only the graph's own stop is undone here. A disconnection or error the
  // library reported stays: the library sends nothing more, and the audio
  // pin ends its stream on it. A short stored stream is often played, sent
  // and closed by its server between the pins' start (in the graph's pause)
  // and this run; forgetting its end would leave the audio pin waiting for
  // the receive time-out, or for good where that is switched off. The event
  // is set again after the reset once the library has ended, so an end
  // reported during the reset is kept too.
  stopped_ = false;
  stop_event_.Reset();
  if (library_ended_.load()) stop_event_.Set();
  return CSource::Run(start);
}

// ------------------------------------------------------------ library states

void Glasko_filter::set_state(int state) {
  state_ = state;
  changed_.Set();
}

void Glasko_filter::post(int code, int param, unsigned size, const void* data) {
  if (host_ != nullptr) host_->notify(code, param, size, static_cast<const unsigned char*>(data));
}

void Glasko_filter::post(int code, int param, const std::string& text) {
  post(code, param, static_cast<unsigned>(text.size()), text.data());
}

void Glasko_filter::on_connected() {
  set_state(GLASKO_CONNECTED);
  post(EVENT_SOURCE_CONNECTED);
}

void Glasko_filter::on_started() {
  set_state(GLASKO_STARTED);
  post(EVENT_SOURCE_STARTED);
}

void Glasko_filter::on_position(std::uint32_t position) {
  if (state_.load() == GLASKO_STOPPED) return;
  if (last_position_.exchange(position) == position) return;
  post(EVENT_SOURCE_POSITION, 0, 4, &position);
}

void Glasko_filter::on_paused() {
  set_state(GLASKO_PAUSED);
  post(EVENT_SOURCE_PAUSED);
}

void Glasko_filter::on_forwarded() {
  set_state(GLASKO_FORWARDED);
  post(EVENT_SOURCE_FORWARDED);
}

void Glasko_filter::on_sought_seconds(float seconds) {
  sought_seconds_ = seconds;
  set_state(GLASKO_SOUGHT_SECONDS);
  post(EVENT_SOURCE_SOUGHT, static_cast<int>(seconds));
}

void Glasko_filter::on_sought_time(std::int64_t time) {
  sought_time_ = time;
  set_state(GLASKO_SOUGHT_TIME);
  post(EVENT_SOURCE_SOUGHT, static_cast<int>(static_cast<std::uint32_t>(time)));
}

void Glasko_filter::on_completed() {
  if (library_ != nullptr) library_->pause();
  // Told before the pins may end their streams: the graph's end follows
  // those ends on the same bus, and an owner that hears of the graph's end
  // first would take stored content for a connection that ended.
  post(EVENT_SOURCE_COMPLETED);
  completed_ = true;
  changed_.Set();
  // Pins waiting for a frame end their streams once they have taken the rest.
  audio_queue_.wake();
  video_queue_.wake();
}

void Glasko_filter::on_stopped() {
  set_state(GLASKO_STOPPED);
  post(EVENT_SOURCE_STOPPED);
}

void Glasko_filter::on_data(unsigned size) { counter_ += size; }

void Glasko_filter::on_disconnected() {
  library_ended_ = true;
  stop_event_.Set();
  changed_.Set();
  post(EVENT_SOURCE_DISCONNECTED);
}

void Glasko_filter::on_user_data(const unsigned char* data, unsigned length) {
  post(EVENT_RELAY_MESSAGE, 0, data != nullptr ? length : 0, data);
}

void Glasko_filter::on_error(int code) {
  error_code_ = code;
  library_ended_ = true;
  stop_event_.Set();
  set_state(GLASKO_FAILED);
  post(EVENT_SOURCE_ERROR, code);
}

void Glasko_filter::on_queued() {
  if (buffering_waits_.load() > 0) changed_.Set();
}

// ----------------------------------------------------------- start procedure

bool Glasko_filter::wait_change(std::uint64_t deadline_ms) {
  const std::uint64_t now = platform::now_ms();
  if (now >= deadline_ms) return false;
  const HANDLE handles[2] = {changed_, stop_event_};
  // A set stop event would end every wait at once: the callers look at the
  // stopped flag themselves, so only the change event is waited on then.
  const DWORD count = stopped_flag() ? 1 : 2;
  WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(deadline_ms - now));
  return true;
}

void Glasko_filter::wait_for_frame_or_stop(HANDLE frame, DWORD ms) {
  const HANDLE handles[2] = {frame, stop_event_};
  WaitForMultipleObjects(2, handles, FALSE, ms);
}

bool Glasko_filter::buffered_enough() {
  const std::int64_t want = options_.buffering_ms;
  // Content shorter than the buffering time never fills it: once all of it
  // is queued there is nothing more to wait for.
  auto enough = [&](media_queue& queue) {
    return queue.buffered_span_ms() >= want || (content_ms_ > 0 && queue.covered_span_ms() >= content_ms_);
  };
  const bool audio_ok = audio_pin_ == nullptr || enough(audio_queue_);
  const bool video_ok = video_pin_ == nullptr || enough(video_queue_);
  return audio_ok && video_ok;
}

bool Glasko_filter::start_procedure(REFERENCE_TIME* start, double rate) {
  CAutoLock lock(&start_lock_);
  const int initial = state_.load();
  if (library_ == nullptr || (initial != GLASKO_PAUSED && initial != GLASKO_CONNECTED)) return false;
  if (*start != 0) {
    const int caps = library_->get_seek_caps();
    if ((caps & kSeekBySeconds) != 0) {
      library_->seek_seconds(static_cast<float>(static_cast<double>(*start) / 10000000.0));
    } else if ((caps & kSeekByTime) != 0) {
      library_->seek_time(*start);
    }
  }
  if (rate > 0) {
    library_->forward(static_cast<float>(rate));
  } else {
    library_->rewind(static_cast<float>(rate));
  }
  completed_ = false;
  library_->play();

  const std::uint64_t timeout = options_.receive_timeout_ms != 0 ? static_cast<unsigned>(options_.receive_timeout_ms)
                                                                 : 70000u;
  const std::uint64_t deadline = platform::now_ms() + timeout;
  for (;;) {
    const int state = state_.load();
    if (state == GLASKO_SOUGHT_SECONDS) {
      *start = static_cast<REFERENCE_TIME>(static_cast<double>(sought_seconds_.load()) * 10000000.0);
      break;
    }
    if (state == GLASKO_SOUGHT_TIME) {
      *start = sought_time_.load();
      break;
    }
    if (state == GLASKO_STARTED || stopped_flag()) break;
    if (error_code_.load() != 0 || !wait_change(deadline)) {
      library_->set_event(nullptr);
      return false;
    }
  }
  // Buffering, until the buffering time or the whole content is queued; a
  // completion ends the wait too (nothing more comes). Frames wake this
  // wait only while it is counted (on_queued).
  buffering_waits_.fetch_add(1);
  bool buffered = true;
  while (!stopped_flag() && !completed_.load() && !buffered_enough()) {
    if (!wait_change(deadline)) {
      buffered = false;
      break;
    }
  }
  buffering_waits_.fetch_sub(1);
  if (!buffered) library_->set_event(nullptr);
  return buffered;
}
