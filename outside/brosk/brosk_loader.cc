/*
 * Plays a sound file through a worker thread that owns the play clock and the read position.
 * Public controls only post commands; the worker executes them, reads the chunks that are due and
 * calls the sink from its own thread. The URL must be set before open, which starts the worker,
 * and close ends it before the file goes away.
 */
#include "outside/brosk/brosk_loader.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/thread.h"

brosk_loader::brosk_loader() = default;

brosk_loader::~brosk_loader() { close(); }

void brosk_loader::set_mode(int) {}
void brosk_loader::set_channel(const char*) {}
void brosk_loader::set_address(const char*) {}
void brosk_loader::set_port(int) {}
void brosk_loader::send(int, const unsigned char*, unsigned) {}  // a clip has no peer

void brosk_loader::set_url(const char* url) { url_ = url != nullptr ? url : ""; }

// Waits for a callback in progress on another thread, so once this returns the previous sink gets
// no further calls.
void brosk_loader::set_event(ISourceLoaderEvent* sink) {
  std::lock_guard<std::recursive_mutex> lock(sink_lock_);
  sink_ = sink;
}

// The lock is held through the call so the sink cannot be replaced midway; being recursive, it
// lets a sink call set_event from inside a callback.
template <class F>
void brosk_loader::report(F&& call) {
  std::lock_guard<std::recursive_mutex> lock(sink_lock_);
  if (sink_ != nullptr) call(sink_);
}

std::string brosk_loader::path_of_url(const std::string& url) {
  static const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) == 0) return url.substr(scheme.size());
  return url;
}

// Both texts are ignored. Fails when a clip is already open, and a file with unusable properties
// is closed again so that file_ stays null.
bool brosk_loader::open(const char*, const char*) {
  if (file_ != nullptr) return false;
  info_ = SF_INFO{};
  file_ = sf_open(path_of_url(url_).c_str(), SFM_READ, &info_);
  if (file_ == nullptr) return false;
  if (info_.channels < 1 || info_.channels > 8 || info_.samplerate < 1 || info_.frames < 0) {
    sf_close(file_);
    file_ = nullptr;
    return false;
  }
  // At 8000 Hz this is 160 frames; the floor of 1 keeps rates below 50 Hz from giving empty
  // chunks.
  frames_per_chunk_ = std::max(1, info_.samplerate / kFramesPerSecondDivisor);
  track_ = stream_format{};
  track_.kind = STREAM_AUDIO;
  track_.format_id = 1000;  // PCM: no decoder between the adapter and the renderer
  track_.rate = info_.samplerate;
  track_.channels = info_.channels;
  track_.bits = 16;
  media_info_.fill(0);
  const auto duration_ms = static_cast<std::uint32_t>(info_.frames * 1000 / info_.samplerate);
  std::memcpy(media_info_.data() + kMediaInfoDurationOffset, &duration_ms, 4);
  chunk_.resize(static_cast<std::size_t>(frames_per_chunk_) * static_cast<std::size_t>(info_.channels));
  // Started last, because the worker uses the file, its format and the chunk buffer without a
  // lock.
  worker_ = std::thread([this] { run(); });
  return true;
}

const unsigned char* brosk_loader::get_media_info() { return file_ != nullptr ? media_info_.data() : nullptr; }

const stream_format* brosk_loader::get_track(int index) { return file_ != nullptr && index == 0 ? &track_ : nullptr; }

// Bytes in a full chunk at two per sample: 160 mono frames give 320.
int brosk_loader::get_buffer_unit() { return file_ != nullptr ? frames_per_chunk_ * info_.channels * 2 : 0; }

void brosk_loader::connect() { post(op::connect); }
void brosk_loader::play() { post(op::play); }
void brosk_loader::pause() { post(op::pause); }
void brosk_loader::forward(float rate) { post(op::forward, rate); }
void brosk_loader::rewind(float rate) { post(op::rewind, rate); }
void brosk_loader::seek_time(std::int64_t time) { post(op::seek_time, static_cast<double>(time)); }
void brosk_loader::seek_seconds(float seconds) { post(op::seek_seconds, seconds); }
void brosk_loader::stop(int) { post(op::stop); }
void brosk_loader::disconnect() { post(op::disconnect); }

// The join comes before sf_close because the worker reads the file. It must not be called from a
// sink callback, where the worker would be joining itself. A second call does nothing.
void brosk_loader::close() {
  if (worker_.joinable()) {
    post(op::exit);
    worker_.join();
  }
  if (file_ != nullptr) {
    sf_close(file_);
    file_ = nullptr;
  }
}

void brosk_loader::run() {
  platform::set_thread_name("brosk loader");
  commands_.run([this](const command& c) { return execute(c); }, [this] { return deliver_due(); });
}

float brosk_loader::position_seconds() const {
  return static_cast<float>(static_cast<double>(position_) / info_.samplerate);
}

// Elapsed time is scaled by the speed: 500 ms at speed 2 and 8000 Hz moves the clock 8000 frames
// past its origin. It is capped at the clip's end.
std::int64_t brosk_loader::clock_frame() const {
  if (!playing_) return origin_frame_;
  const double elapsed_ms = static_cast<double>(platform::now_ms() - origin_ms_) * speed_;
  return std::min<std::int64_t>(info_.frames,
                                origin_frame_ + static_cast<std::int64_t>(elapsed_ms * info_.samplerate / 1000.0));
}

// The frame is taken first, since clock_frame still needs the old origin_ms_.
void brosk_loader::restart_clock() {
  origin_frame_ = clock_frame();
  origin_ms_ = platform::now_ms();
}

// Moves the read position and the clock together, so delivery restarts with a full lead from the
// new frame.
void brosk_loader::seek_to_frame(std::int64_t frame) {
  position_ = std::clamp<std::int64_t>(frame, 0, info_.frames);
  sf_seek(file_, position_, SEEK_SET);
  origin_frame_ = position_;
  origin_ms_ = platform::now_ms();
}

bool brosk_loader::execute(const command& c) {
  const auto stamp = static_cast<std::uint32_t>(position_);
  switch (c.what) {
    case op::connect:
      report([&](ISourceLoaderEvent* s) { s->onConnected(this); });
      break;
    case op::play:
      if (!playing_) {
        // What was read ahead of the clock before a pause is read again:
        // the adapter drops what it holds when play starts.
        if (position_ != origin_frame_) seek_to_frame(origin_frame_);
        // playing_ is still false, so only the time origin moves and the time spent paused is not
        // counted.
        restart_clock();
        playing_ = true;
        const float at = position_seconds();
        report([&](ISourceLoaderEvent* s) { s->onStarted(this, at, 0, &stamp); });
      }
      break;
    case op::pause:
      // Must precede clearing playing_: clock_frame would otherwise return the old origin and the
      // time played since then would be lost.
      restart_clock();
      playing_ = false;
      report([&](ISourceLoaderEvent* s) { s->onPaused(this); });
      break;
    case op::forward: {
      // Books the time so far at the old speed before the new one applies.
      restart_clock();
      speed_ = c.value > 0 ? static_cast<float>(c.value) : 1.0f;
      const float at = position_seconds();
      report([&](ISourceLoaderEvent* s) { s->onForwarded(this, at, 0, &stamp); });
      break;
    }
    case op::rewind: {
      // Clips play forwards only; the request is answered where we stand.
      const float at = position_seconds();
      report([&](ISourceLoaderEvent* s) { s->onRewound(this, at, 0, &stamp); });
      break;
    }
    case op::seek_seconds: {
      // 0.25 s at 8000 Hz is frame 2000.
      seek_to_frame(static_cast<std::int64_t>(c.value * info_.samplerate));
      const float at = position_seconds();
      const auto now_stamp = static_cast<std::uint32_t>(position_);
      report([&](ISourceLoaderEvent* s) { s->onSought(this, at, 0, &now_stamp); });
      break;
    }
    case op::seek_time: {
      // Time counts 10,000,000 units to the second, so 2,500,000 at 8000 Hz is also frame 2000.
      // The 64-bit result below selects the other onSought overload.
      seek_to_frame(static_cast<std::int64_t>(c.value / 10000000.0 * info_.samplerate));
      const auto at = static_cast<std::int64_t>(static_cast<double>(position_) * 10000000.0 / info_.samplerate);
      const auto now_stamp = static_cast<std::uint32_t>(position_);
      report([&](ISourceLoaderEvent* s) { s->onSought(this, at, 0, &now_stamp); });
      break;
    }
    case op::stop:
      restart_clock();
      playing_ = false;
      report([&](ISourceLoaderEvent* s) { s->onStopped(this); });
      break;
    case op::disconnect:
      restart_clock();
      playing_ = false;
      report([&](ISourceLoaderEvent* s) { s->onDisconnected(this); });
      break;
    case op::exit:
      return false;
  }
  return true;
}

DWORD brosk_loader::deliver_due() {
  const double frames_per_ms = info_.samplerate / 1000.0;
  while (playing_) {
    const std::int64_t clock = clock_frame();
    if (position_ >= info_.frames) {
      // Everything is handed on; the clip is complete once the clock has
      // played its last frame too, not when that frame was read.
      if (clock < info_.frames) {
        // With 3000 frames left at 8000 Hz and speed 1 this is 375 ms. The added 1 makes up for
        // truncation, so the wait is never 0.
        const double left_ms = static_cast<double>(info_.frames - clock) / frames_per_ms / speed_;
        return static_cast<DWORD>(left_ms) + 1;
      }
      // Leaves the clock at the end: another play without a seek completes again at once.
      restart_clock();
      playing_ = false;
      report([&](ISourceLoaderEvent* s) { s->onCompleted(this); });
      return INFINITE;
    }
    // The play clock in frames, plus the lead.
    const auto due_frame = clock + static_cast<std::int64_t>(kLeadMs * frames_per_ms);
    // At 8000 Hz with the clock at 0, frame 24000 is due. A chunk starting there is still read;
    // the next, at 24160, waits 20 + 1 ms.
    if (position_ > due_frame) {
      const double ahead_ms = static_cast<double>(position_ - due_frame) / frames_per_ms / speed_;
      return static_cast<DWORD>(ahead_ms) + 1;
    }
    const sf_count_t read = sf_readf_short(file_, chunk_.data(), frames_per_chunk_);
    if (read <= 0) {
      // A file shorter than its header claims ends here: its clock ends
      // with what could be read.
      info_.frames = position_;
      continue;
    }
    // Taken before position_ advances, so the stamp names the chunk's first frame, while
    // onPosition below gets the read position after it, in whole seconds.
    const auto stamp = static_cast<std::uint32_t>(position_);
    const auto bytes = static_cast<unsigned>(read * info_.channels * 2);
    position_ += read;
    report([&](ISourceLoaderEvent* s) {
      s->onMedia(this, 0, stamp, reinterpret_cast<const unsigned char*>(chunk_.data()), bytes);
      s->onPosition(this, static_cast<std::uint32_t>(position_seconds()));
    });
  }
  return INFINITE;
}
