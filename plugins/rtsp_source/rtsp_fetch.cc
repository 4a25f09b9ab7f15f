// How the pins take their samples from the client, by relay model: the
// standard fetch, the "KVR2" fetch with its own audio time base and
// reception figures, and the "KVR4" fetch under which audio only paces the
// graph.
#include <cstring>

#include "common/format.h"
#include "platform/core/clock.h"
#include "plugins/interface/codes.h"
#include "plugins/rtsp_source/rtsp_source_filter.h"

namespace {

constexpr REFERENCE_TIME kKvr2AudioFrame = 200000;   // 20 ms
constexpr REFERENCE_TIME kKvr4AudioStep = 2000000;   // 200 ms
constexpr int kKvr2PollMs = 200;
constexpr int kKvr2PausedPolls = 10;
constexpr int kKvr2MissesPerFrame = 6;

// Fits the client to the counter callback of loss_monitor; context is the client handle. It runs
// with fetch_lock_ held, so it must not take that lock.
void read_counters(void* context, std::int64_t* posted, std::int64_t* completed) {
  ostrix::get_data_transmission(context, posted, completed);
}

}  // namespace

// Entry point for one read of a track: picks the fetch by relay model, then applies the receive
// time-out to whatever came back. The three fetches share the track table, which is guarded by
// fetch_lock_.
int rtsp_source_filter::fetch_sample(int track, std::uint8_t* buffer, fetched_sample* out) {
  // Refused before the track number is used as an index into the per-track arrays.
  if (track < TRACK_AUDIO || track > TRACK_META) return FETCH_END;
  int result;
  switch (model_) {
    case fetch_model::kvr2: result = fetch_kvr2(track, buffer, out); break;
    case fetch_model::kvr4: result = fetch_kvr4(track, buffer, out); break;
    default: result = fetch_standard(track, buffer, out); break;
  }
  const std::uint64_t now = GetTickCount64();
  if (result == FETCH_NOTHING) {
    const std::uint64_t elapsed = now - last_received_.load();
    // A receive time-out of 0 means none (the engine's default on a live
    // open), not "end the stream at the first empty read".
    if (receive_timeout_ms_ > 0 && elapsed > static_cast<std::uint64_t>(receive_timeout_ms_)) {
      sink_.notify_text(EVENT_TEXT_ERROR, zelbase::format("Tellan:receive timeout:%d", static_cast<int>(elapsed)));
      ostrix::cmd(client_, ostrix::CMD_STOP, 0);
      state_ = FILTER_ENDED;
      return FETCH_END;
    }
  } else if (result == FETCH_SAMPLE) {
    // The time is shared by the tracks, so a sample on one of them also holds off the time-out for
    // the others.
    last_received_ = now;
  }
  return result;
}

bool rtsp_source_filter::client_gone() {
  // The null test has to come first, since the last test passes the client on.
  return client_ == nullptr || disconnected_.load() || state_.load() == FILTER_ENDED ||
         ostrix::get_option(client_, ostrix::OPTION_STATE) == ostrix::CLIENT_CLOSED;
}

// Makes times relative to the first sample of the track: if that came at 50000000, it gets 0, and
// one at 50400000 gets 400000, which is 40 ms. It takes fetch_lock_ itself, and a std::mutex
// cannot be locked twice by one thread, so callers must have released it.
void rtsp_source_filter::rebase(int track, std::int64_t media_time, fetched_sample* out) {
  std::lock_guard<std::mutex> g(fetch_lock_);
  track_time& t = tracks_[track];
  if (t.first) {
    t.base = media_time;
    t.first = false;
  }
  t.last = media_time;
  out->time = media_time - t.base;
  // A negative length adds nothing; cast to unsigned it would add a huge number.
  counter_ += static_cast<std::uint64_t>(out->length > 0 ? out->length : 0);
}

void rtsp_source_filter::after_sample(int track, const std::uint8_t* buffer, const fetched_sample& s, int param) {
  // Indexed by track, so the order must follow the track numbers.
  static constexpr int kReceived[3] = {EVENT_AUDIO_RECEIVED, EVENT_VIDEO_RECEIVED, EVENT_META_RECEIVED};
  if (received_event_[track].load() != 0) sink_.notify(kReceived[track], param, static_cast<unsigned>(s.length), buffer);
  if (track != TRACK_VIDEO) return;
  // A size change waits until the video sample whose RTP time makes it due, so the host hears of
  // it along with that sample and not when the announcement arrived.
  if (auto change = sizes_.take_due(s.rtp_time)) {
    const std::int32_t size_info[3] = {change->width, change->height, change->rotation};
    sink_.notify(EVENT_VIDEO_SIZE, 0, sizeof size_info, size_info);
  }
}

int rtsp_source_filter::fetch_standard(int track, std::uint8_t* buffer, fetched_sample* out) {
  // Held for the whole fetch. The other two fetches do not take this lock, and fetch_kvr2 may wait
  // in its poll.
  CAutoLock lock(&stream_lock_);
  const int state = state_.load();
  // Tested before the checks for the end, so a paused filter reports nothing yet even if the
  // connection has gone.
  if (state == FILTER_PAUSED) return FETCH_NOTHING;
  if (client_ == nullptr || disconnected_.load() || state == FILTER_ENDED) return FETCH_END;
  int length = out->length;
  std::int64_t media_time = 0;
  unsigned rtp_time = 0;
  const int got = ostrix::get_sample(client_, track, buffer, &length, &media_time, &rtp_time, &out->sync);
  if (got == 0) {
    // An empty queue ends the stream only when the client is closed as well; otherwise more frames
    // may follow.
    if (ostrix::get_option(client_, ostrix::OPTION_STATE) != ostrix::CLIENT_CLOSED) return FETCH_NOTHING;
    state_ = FILTER_ENDED;
    return FETCH_END;
  }
  // A frame too large for the buffer was dropped by the client.
  if (got < 0) return FETCH_NOTHING;
  out->length = length;
  out->rtp_time = rtp_time;
  rebase(track, media_time, out);
  after_sample(track, buffer, *out, static_cast<int>(rtp_time));
  return FETCH_SAMPLE;
}

void rtsp_source_filter::kvr2_statistics(int track) {
  const std::uint64_t now = platform::now_ms();
  std::optional<float> quality, loss;
  {
    // The figures are worked out under the lock and sent after it is released, so a host that
    // calls back into the filter from notify does not block on it.
    std::lock_guard<std::mutex> g(fetch_lock_);
    if (track == TRACK_AUDIO) {
      const std::int64_t delivered = tracks_[TRACK_AUDIO].delivered;
      quality = window_.step(now, delivered, skipped_ + delivered);
    }
    // Unlike the window above, the loss monitor is stepped by each track that is fetched, with
    // that track's own last time.
    loss = loss_.step(now, tracks_[track].last, read_counters, client_);
  }
  if (quality) sink_.notify(EVENT_RECEPTION_QUALITY, 0, sizeof(float), &*quality);
  if (loss) sink_.notify(EVENT_PACKET_LOSS, 0, sizeof(float), &*loss);
}

// Audio times come from a count of 20 ms frames, not from the client's clock; media_time only
// shows how many frames are missing. The count is raised by the caller afterwards, so the first
// frame gets time 0.
bool rtsp_source_filter::kvr2_audio_time(std::int64_t media_time, fetched_sample* out) {
  std::lock_guard<std::mutex> g(fetch_lock_);
  std::int64_t& frames = tracks_[TRACK_AUDIO].frames;
  // A mark of 0 makes this sample the new reference. Its gap is then 0, so nothing is counted as
  // missing on the first sample or on the one right after a gap.
  if (first_audio_mark_ == 0) {
    first_audio_mark_ = media_time;
    last_audio_time_ = media_time;
  }
  if (last_audio_time_ != 0) {
    // From 100 ns units to ms, then to frames of 20 ms. A last time of 1000000 and a new one of
    // 2000000 are 100 ms apart, a gap of 5, so 4 frames are missing. A count of 10 becomes 14 and
    // the sample gets 14 * 200000 = 2800000, or 280 ms.
    const std::int64_t gap = (media_time - last_audio_time_) / 10000 / 20;
    if (gap > 2) {
      skipped_ += gap - 1;
      frames += gap - 1;
      first_audio_mark_ = 0;
    }
  }
  last_audio_time_ = media_time;
  out->time = frames * kKvr2AudioFrame;
  return true;
}

// Polls the client until a frame comes, the stream ends or the filter stops. Only audio that has
// already started returns at once from an empty read, since its time base must advance meanwhile.
int rtsp_source_filter::fetch_kvr2(int track, std::uint8_t* buffer, fetched_sample* out) {
  if (client_gone()) return FETCH_END;
  kvr2_statistics(track);
  int length = 0;
  std::int64_t media_time = 0;
  unsigned rtp_time = 0;
  for (int polls = 1;; ++polls) {
    // Set again in each round, because the call before may have overwritten it.
    length = out->length;
    if (ostrix::get_sample(client_, track, buffer, &length, &media_time, &rtp_time, &out->sync) > 0) break;
    if (track == TRACK_AUDIO) {
      std::lock_guard<std::mutex> g(fetch_lock_);
      // Before the first audio frame there is no time base to keep going, so audio waits in the
      // poll like the other tracks.
      if (tracks_[TRACK_AUDIO].frames > 0) {
        // Silence suppression: empty polls keep the audio time base going.
        if (two_byte_seen_) {
          ++tracks_[TRACK_AUDIO].frames;
        } else if (misses_ > kKvr2MissesPerFrame) {
          // Without a silence frame seen, the count moves more slowly. After a received frame
          // misses_ is 0, so the eighth empty read is the first to get here, and then every
          // seventh. Only odd toggles add a frame: starting from an even count that is reads 8,
          // 22, 36, one frame in 14 reads.
          ++toggles_;
          misses_ = 0;
          if ((toggles_ & 1) != 0) ++tracks_[TRACK_AUDIO].frames;
        }
        ++misses_;
        return FETCH_NOTHING;
      }
    }
    // Reached on the eleventh empty poll, after ten waits of 200 ms, so a paused fetch gives up
    // after about 2 s.
    if (polls > kKvr2PausedPolls && state_.load() == FILTER_PAUSED) return FETCH_END;
    if (client_gone()) {
      // Stopped, not destroyed: other threads may still be calling into the
      // client; the filter destroys it when it goes.
      state_ = FILTER_ENDED;
      ostrix::cmd(client_, ostrix::CMD_STOP, 0);
      return FETCH_END;
    }
    // A wait that runs out returns false and leads to the next poll.
    if (wake_.Wait(kKvr2PollMs)) return FETCH_NOTHING;  // stopping
  }
  if (length < 0) length = 0;
  out->length = length;
  out->rtp_time = rtp_time;
  if (track == TRACK_AUDIO) {
    {
      // The block ends the lock before kvr2_audio_time and rebase, which both take it again.
      std::lock_guard<std::mutex> g(fetch_lock_);
      misses_ = 0;
    }
    kvr2_audio_time(media_time, out);
    // rebase now works on the counted time, so the last time stored for audio, which the loss
    // monitor reads, is on that scale too.
    media_time = out->time;
  }
  rebase(track, media_time, out);
  {
    std::lock_guard<std::mutex> g(fetch_lock_);
    // Counted before the test for silence, so a silence frame still takes up its 20 ms and the
    // next audible frame is placed after it.
    ++tracks_[track].frames;
    if (track == TRACK_AUDIO && length == 2) {
      // A 2-byte frame marks silence: counted, not delivered.
      two_byte_seen_ = true;
      ++skipped_;
      return FETCH_NOTHING;
    }
    ++tracks_[track].delivered;
  }
  // The host gets the sample time in ms here, 2800000 giving 280, where the standard fetch passes
  // the RTP time.
  after_sample(track, buffer, *out, static_cast<int>(out->time / 10000));
  return FETCH_SAMPLE;
}

// Does not wait: as long as the client is open, each call returns a sample, whether or not the
// client had a frame.
int rtsp_source_filter::fetch_kvr4(int track, std::uint8_t* buffer, fetched_sample* out) {
  if (client_ == nullptr || state_.load() == FILTER_ENDED ||
      ostrix::get_option(client_, ostrix::OPTION_STATE) == ostrix::CLIENT_CLOSED)
    return FETCH_END;
  int length = out->length;
  std::int64_t unused = 0;
  unsigned rtp_time = 0;
  const bool got = ostrix::get_sample(client_, track, buffer, &length, &unused, &rtp_time, &out->sync) > 0;
  std::int64_t time = 0;
  if (track == TRACK_AUDIO) {
    // The host gets the real audio bytes here, before the length is replaced below.
    if (got && received_event_[TRACK_AUDIO].load() != 0)
      sink_.notify(EVENT_AUDIO_RECEIVED, static_cast<int>(rtp_time), static_cast<unsigned>(length), buffer);
    std::lock_guard<std::mutex> g(fetch_lock_);
    // The time depends only on the number of calls: 0, 2000000, 4000000, so each audio sample
    // moves the graph on by 200 ms.
    time = tracks_[TRACK_AUDIO].frames * kKvr4AudioStep;
    // The sample has a fixed length of 2 whatever was read, so a call without a frame paces the
    // graph just the same.
    out->length = 2;
  } else {
    // Nothing new carries no content rather than a stale buffer.
    out->length = got && length > 0 ? length : 0;
  }
  out->rtp_time = rtp_time;
  // For the other tracks time is still 0, so their samples carry time 0. The lock taken for audio
  // ended with its block, which leaves rebase free to take it.
  rebase(track, time, out);
  std::lock_guard<std::mutex> g(fetch_lock_);
  // Replaces the time rebase stored, which was the one before the base was taken off.
  tracks_[track].last = out->time;
  ++tracks_[track].frames;
  return FETCH_SAMPLE;
}
