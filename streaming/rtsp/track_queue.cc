#include "streaming/rtsp/track_queue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace QWRTSP {
namespace {

constexpr double kUnitsPerSecond = 10000000.0;

// RTP ticks to 100-ns units; a track without a clock rate has no time.
// Time stamps that ran past what the units hold (a server's 1 Hz clock
// leaping 2^31 ticks a frame gets there in a few hundred frames) are held
// within half the range, so that the time base taken off stays in it too.
int64_t ToMediaUnits(int64_t ticks, int32_t clock_rate) {
  if (clock_rate <= 0) return 0;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 2;
  const double units = static_cast<double>(ticks) * kUnitsPerSecond / clock_rate;
  if (units >= static_cast<double>(kLimit)) return kLimit;
  if (units <= -static_cast<double>(kLimit)) return -kLimit;
  return static_cast<int64_t>(units);
}

}  // namespace

CTrackQueues::~CTrackQueues() { FlushQueues(); }

void CTrackQueues::Free(tRtpSample* sample) { ::operator delete(sample); }

void CTrackQueues::Log(int level, const char* format, ...) const {
  if (log_ == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_(log_context_, level, text);
}

void CTrackQueues::MakeRoom(tTrackState& t, int incoming) {
  const uint32_t dropped_before = t.frames_dropped;
  while (!t.queue.empty() &&
         (t.queue.size() >= kMaxQueuedFrames || t.queued_bytes + incoming > kMaxQueuedBytes)) {
    tRtpSample* oldest = t.queue.front();
    t.queue.pop_front();
    t.queued_bytes -= oldest->length;
    Free(oldest);
    ++t.frames_dropped;
  }
  if (t.frames_dropped == dropped_before) return;
  // The first drop and then every thousandth, not one line per frame.
  if (dropped_before == 0 || dropped_before / 1000 != t.frames_dropped / 1000) {
    Log(5, "[CRtspPlayer::AddSample] queue full, %u frames dropped so far\r\n", t.frames_dropped);
  }
}

void CTrackQueues::SetClockRate(int track, int32_t clock_rate) {
  if (track >= 0 && track < kTracks) tracks_[track].clock_rate = clock_rate;
}

void CTrackQueues::SetPlayReference(const tPlayInfo& info, bool bounded_range) {
  bounded_range_ = bounded_range;
  for (int t = 0; t < kTracks; ++t) {
    tracks_[t].has_rtp_info = (info.entries[t].flags & kRtpInfoRtpTime) != 0;
    tracks_[t].rtp_info_timestamp = info.entries[t].rtptime;
  }
}

bool CTrackQueues::AddSample(int track, uint32_t ts, const uint8_t* data, int length, uint64_t now_ms) {
  if (track < 0 || track >= kTracks || length < 0 || (length > 0 && data == nullptr)) return false;
  tTrackState& t = tracks_[track];
  const uint32_t difference = ts - t.last_rtp_timestamp;
  const uint32_t clock = t.clock_rate > 0 ? static_cast<uint32_t>(t.clock_rate) : 0;
  if (difference > clock && length == 0) {
    Log(5, "[CRtspPlayer::AddSample] check timestamp, ts_interval_v=%u %u %u\r\n", difference, clock,
        static_cast<unsigned>(length));
    return false;
  }
  if (t.first_sample) {
    // RTP times are compared modulo 2^32: the PLAY answer's rtptime is the
    // track's time at the range's start, and a first frame may lie before
    // it (sound that starts before a key frame, a decoder's lead-in) though
    // rtptime has wrapped past 2^32 from it, or after it though ts has.
    const int32_t from_reference = t.has_rtp_info ? static_cast<int32_t>(ts - t.rtp_info_timestamp) : 0;
    if (bounded_range_ && from_reference < 0) return false;
    // Times count from the reference, so a frame before it gets its own
    // (negative) time.
    t.unwrapped = t.has_rtp_info ? static_cast<int64_t>(t.rtp_info_timestamp) + from_reference : ts;
    t.time_base = t.has_rtp_info ? ToMediaUnits(t.rtp_info_timestamp, t.clock_rate) : 0;
    t.wrap_offset = 0;
    t.first_sample = 0;
    t.base_tick = now_ms;
  } else {
    if (difference > clock) Log(5, "[CRtspPlayer::AddSample] check timestamp, interval=%u\r\n", difference);
    t.unwrapped += static_cast<int32_t>(difference);
  }
  auto* sample = static_cast<tRtpSample*>(::operator new(sizeof(tRtpSample) + static_cast<std::size_t>(length),
                                                         std::nothrow));
  if (sample == nullptr) return false;
  sample->rtp_timestamp = ts;
  sample->length = length;
  sample->flag = 1;
  sample->data = length > 0 ? reinterpret_cast<uint8_t*>(sample + 1) : nullptr;
  if (length > 0) std::memcpy(sample->data, data, static_cast<std::size_t>(length));
  sample->media_time = ToMediaUnits(t.unwrapped, t.clock_rate) - t.time_base + t.wrap_offset;

  ++t.frames_queued[0];
  ++t.frames_queued[1];
  MakeRoom(t, length);
  t.queue.push_back(sample);
  t.queued_bytes += length;
  t.front_media_time = t.queue.front()->media_time;
  t.last_media_time = sample->media_time;
  t.last_rtp_timestamp = ts;
  Log(6, "[CRtspPlayer::AddSample] track=%d, qCount=%03u, length=%6d, rtpTS=%10u, mTS=%6.2f(%14lld), time=%6.2f\r\n",
      track, static_cast<unsigned>(t.queue.size()), length, ts, static_cast<double>(sample->media_time) / 1e7,
      static_cast<long long>(sample->media_time), static_cast<double>(now_ms - t.base_tick) / 1000.0);
  return true;
}

int CTrackQueues::GetSample(int track, uint8_t* buffer, int& length, int64_t& media_time, uint32_t& rtp_timestamp,
                            int& flag) {
  if (track < 0 || track >= kTracks) return kSampleNone;
  tTrackState& t = tracks_[track];
  if (t.queue.empty()) return kSampleNone;
  if (track == 0) flag = 1;  // the audio track reports its flag
  tRtpSample* sample = t.queue.front();
  t.front_media_time = sample->media_time;
  t.queue.pop_front();
  t.queued_bytes -= sample->length;
  int result = kSampleDelivered;
  if (length >= sample->length && (sample->length == 0 || buffer != nullptr)) {
    if (sample->length > 0) std::memcpy(buffer, sample->data, static_cast<std::size_t>(sample->length));
    length = sample->length;
    media_time = sample->media_time;
    rtp_timestamp = sample->rtp_timestamp;
    Log(6, "[CRtspPlayer::GetSample] track=%d, qCount=%03u, length=%6d, rtpTS=%10u, mTS=%6.2f(%14lld)\r\n", track,
        static_cast<unsigned>(t.queue.size()), length, rtp_timestamp, static_cast<double>(media_time) / 1e7,
        static_cast<long long>(media_time));
  } else {
    // Never leave the caller with a length over bytes it did not get.
    Log(5, "[CRtspPlayer::GetSample] invalid buffer length, frameLength=%u, inputLength=%u\r\n",
        static_cast<unsigned>(sample->length), static_cast<unsigned>(length));
    length = 0;
    result = kSampleTooLarge;
  }
  Free(sample);
  return result;
}

void CTrackQueues::FlushQueues() {
  for (tTrackState& t : tracks_) {
    for (tRtpSample* sample : t.queue) Free(sample);
    t.queue.clear();
    t.queued_bytes = 0;
    t.first_sample = 1;
    t.time_base = 0;
    t.wrap_offset = 0;
    t.last_rtp_timestamp = 0;
  }
}

}  // namespace QWRTSP
