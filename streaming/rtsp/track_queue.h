// The three per-track frame queues of an RTSP player (audio, video,
// metadata) with the media time of each frame. No threads and no lock: the
// player holds its own lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "streaming/rtsp/rtsp_text.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

// One queued frame: the record and its bytes in one allocation.
struct tRtpSample {
  int64_t media_time;  // 100-ns units
  uint32_t rtp_timestamp;
  int32_t length;
  int32_t flag;        // always 1
  uint8_t* data;       // null for an empty frame
};

enum tGetSampleResult : int32_t {
  kSampleNone = 0,       // the queue is empty
  kSampleDelivered = 1,
  kSampleTooLarge = -1,  // the caller's buffer was too small; the frame is dropped
};

struct tTrackState {
  int32_t first_sample = 1;
  uint32_t sender_ssrc = 0;
  uint32_t own_ssrc = 0;
  uint32_t frames_queued[2] = {0, 0};
  int64_t time_base = 0;
  int64_t wrap_offset = 0;
  int64_t last_media_time = 0;
  uint32_t last_rtp_timestamp = 0;
  int64_t front_media_time = 0;
  int32_t clock_rate = 0;
  int32_t last_marker = 1;
  uint64_t base_tick = 0;
  std::deque<tRtpSample*> queue;
  // Frame bytes held in the queue, and frames dropped because the caller
  // did not take them in time.
  int64_t queued_bytes = 0;
  uint32_t frames_dropped = 0;
  // Continuous RTP time of the newest frame: time stamps unwrapped with
  // serial-number arithmetic, so a wrap and a small backward step (reordered
  // or B-frame stamps) are told apart.
  int64_t unwrapped = 0;
  // RTP-Info reference of the PLAY answer.
  bool has_rtp_info = false;
  uint32_t rtp_info_timestamp = 0;
};

class CTrackQueues {
 public:
  static constexpr int kTracks = 3;
  // Bound of one track's queue against a server that sends faster than
  // the caller takes frames: the oldest frames go first, so what is kept
  // is the newest 8 MiB or 2000 frames (80 s of 25 frame/s video).
  static constexpr int64_t kMaxQueuedBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kMaxQueuedFrames = 2000;

  CTrackQueues() = default;
  ~CTrackQueues();
  CTrackQueues(const CTrackQueues&) = delete;
  CTrackQueues& operator=(const CTrackQueues&) = delete;

  void SetLog(LogSink sink, void* context) {
    log_ = sink;
    log_context_ = context;
  }
  void SetClockRate(int track, int32_t clock_rate);
  // After a PLAY answer: RTP-Info time stamps per slot (0 audio, 1 video,
  // 2 metadata) and whether the played range is bounded (a clock range or
  // an NPT range with an end).
  void SetPlayReference(const tPlayInfo& info, bool bounded_range);

  // Queues one frame (the caller checks that the player is playing).
  // Returns false when the frame was dropped.
  bool AddSample(int track, uint32_t rtp_timestamp, const uint8_t* data, int length, uint64_t now_ms);
  int GetSample(int track, uint8_t* buffer, int& length, int64_t& media_time, uint32_t& rtp_timestamp, int& flag);
  void FlushQueues();

  tTrackState& Track(int track) { return tracks_[track]; }
  const tTrackState& Track(int track) const { return tracks_[track]; }
  int Count(int track) const { return static_cast<int>(tracks_[track].queue.size()); }

 private:
  void Log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  static void Free(tRtpSample* sample);
  // Drops the oldest frames until one more frame of `incoming` bytes fits.
  void MakeRoom(tTrackState& t, int incoming);

  tTrackState tracks_[kTracks];
  bool bounded_range_ = false;
  LogSink log_ = nullptr;
  void* log_context_ = nullptr;
};

}  // namespace QWRTSP
