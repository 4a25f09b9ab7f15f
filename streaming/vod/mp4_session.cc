#include "streaming/vod/mp4_session.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/core/clock.h"

namespace QWVODSESION {

namespace {

constexpr int kAudio = 0;
constexpr int kVideo = 1;

using Hold = std::lock_guard<std::recursive_mutex>;

}  // namespace

CMp4Session::~CMp4Session() {
  Hold hold(lock_);
  if (state_ != VOD_Opening) state_ = VOD_Close;
  reader_.Close();
}

int CMp4Session::CreateVODSession(const std::string& name) {
  position_ = 0;
  reverse_ = false;
  state_ = VOD_Init;
  name_ = name;
  audio_ = tFileTrack();
  video_ = tFileTrack();
  audio_pace_shift_ = video_pace_shift_ = video_reorder_ = 0;
  audio_held_.held = video_held_.held = false;
  return 1;
}

void CMp4Session::Close() {
  state_ = VOD_Close;
  if (callback_ != nullptr) callback_->OnFileEvent(VOD_Close, 0, 1);
  Hold hold(lock_);
  reader_.Close();
  name_.clear();
}

void CMp4Session::SetUpTrack(tTrackInfo* info, tFileTrack* t) {
  *t = tFileTrack();
  if (info->track_id < 0) return;
  t->track_id = info->track_id;
  t->payload_type = static_cast<std::uint8_t>(info->payload_type);
  t->rtp_clock = info->rtp_clock;
  t->ratio = static_cast<float>(info->ratio);
  info->in_use = 1;
  t->next_sample = 1;
  t->ssrc = RandomSsrc();
}

int CMp4Session::OpenFile(int flags) {
  Hold hold(lock_);
  int rc = reader_.Open(name_);
  if (rc != 0) {
    state_ = VOD_Close;
    return rc;
  }
  state_ = VOD_Opened;
  if (flags & 1) SetUpTrack(&reader_.audio(), &audio_);
  if (flags & 2) SetUpTrack(&reader_.video(), &video_);
  // Two tracks of one session never share an SSRC.
  while (audio_.ssrc != 0 && audio_.ssrc == video_.ssrc) video_.ssrc = RandomSsrc();
  return 0;
}

int CMp4Session::BuildSdp(std::uint32_t start, std::uint32_t length, bool reverse) {
  Hold hold(lock_);
  reverse_ = reverse;
  if (!reader_.IsOpen()) return 0;
  reader_.BuildSdp(start, length);
  return 1;
}

int CMp4Session::GetSdp(std::string* sdp) {
  Hold hold(lock_);
  if (state_ == VOD_Opening) return 0;
  *sdp = reader_.GetSdp();
  return sdp->empty() ? 0 : 1;
}

// Playback times are on the file's presentation time line, where the
// frames it sends but does not present (an encoder's priming, the lead-in
// of a cut) are before 0: they compare as signed 32-bit differences. The
// earliest frame is due at once (at the play's first tick, see OnTick);
// the position a play starts from is never before the file's start.
int CMp4Session::Play(std::uint32_t generation, std::uint32_t offset) {
  Hold hold(lock_);
  if (state_ != VOD_Opened) return 0;
  auto earlier = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0 ? a : b; };
  std::uint32_t start = 0;
  if (video_.ssrc != 0 && audio_.ssrc != 0) {
    start = earlier(video_.play_time, audio_.play_time);
  } else if (video_.ssrc != 0) {
    start = video_.play_time;
  } else if (audio_.ssrc != 0) {
    start = audio_.play_time;
  } else {
    start = earlier(video_.play_time, audio_.play_time);
  }
  position_ = static_cast<std::int32_t>(start) < 0 ? 0 : start;
  state_ = VOD_Play;
  start_tick_ = GetTickCount() + offset;
  play_base_ = start_tick_ - start;
  starting_ = true;
  generation_ = generation;
  return 1;
}

// A sample's decode time s (track ticks) gives its playback time in ms, on
// the file's presentation time line (after its edit list), so that every
// track keeps the pace at which the file presents it and a viewer that
// times frames by their arrival (or by sender reports) hears sound that
// starts late in the file as late. The play's time line puts presentation
// time p (ms) at tick play base + p: a sound frame leaves when it is heard.
// Video frames leave in decode order, each no earlier than it is shown:
// the video's times are shifted by the largest rendering offset of the
// frames read since the play's start (that of the frame it started from at
// first), so a B-frame stream leaves a steady time after its decode times
// and a picture reaches a viewer up to the reorder depth after its time,
// never before it (each track's shift is set where a play starts it and
// grows as larger offsets are read). The RTP timestamp is the media time
// of presentation (decode time plus the rendering offset), so that
// reordered video frames carry their display times.
namespace {

// A time worked out in doubles, held at +-2^62 (one that is not a number at
// 0) and truncated, so that its conversion is always defined: a file's
// times need not fit 64 bits. RTP and playback times then wrap at 32 bits.
std::int64_t Held64(double value) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (!(value > -kLimit)) value = std::isnan(value) ? 0 : -kLimit;
  if (value > kLimit) value = kLimit;
  return static_cast<std::int64_t>(std::trunc(value));
}

std::uint32_t Wrapped32(double value) { return static_cast<std::uint32_t>(Held64(value)); }

}  // namespace

// The RTP time of a track's media time (ticks, in doubles: a file's decode
// time and offset may be any 64-bit numbers); MPEG audio runs on 90 kHz.
std::uint32_t CMp4Session::RtpTimeOf(const tFileTrack& t, double ticks) {
  const double r = t.ratio;
  return t.payload_type == kMpegAudioPayload ? Wrapped32(ticks * r * 90000.0 / t.rtp_clock) : Wrapped32(ticks * r);
}

void CMp4Session::SetTimes(tFileTrack* t, std::int64_t start, std::int64_t presentation_offset) {
  const double shift = static_cast<double>(t == &video_ ? video_pace_shift_ : audio_pace_shift_);
  t->play_time = Wrapped32((static_cast<double>(start) - shift) * t->ratio * 1000.0 / t->rtp_clock);
  t->rtp_time = RtpTimeOf(*t, static_cast<double>(start) + static_cast<double>(presentation_offset));
}

// Reads track t's next sample and works out when it leaves; false at the
// end of the track or on a sample that can't be read.
bool CMp4Session::ReadNextSample(tFileTrack* t, tHeldSample* h) {
  const std::uint32_t n = t->next_sample++;
  if (!reader_.IsOpen() || !reader_.ReadSample(t->track_id, n, &h->data, &h->sample) || h->sample.size == 0) {
    return false;
  }
  if (t == &video_ && h->sample.rendering_offset > video_reorder_) {
    video_reorder_ = h->sample.rendering_offset;
    video_pace_shift_ = reader_.PresentationStart(t->track_id) - video_reorder_;
  }
  SetTimes(t, h->sample.start, h->sample.rendering_offset);
  t->duration = static_cast<std::uint32_t>(
      std::trunc(static_cast<double>(h->sample.duration) * t->ratio * 1000.0 / t->rtp_clock));
  h->held = true;
  return true;
}

int CMp4Session::SendHeldSample(int kind, tFileTrack* t, tHeldSample* h) {
  h->held = false;
  if (kind == kAudio && skip_size_ != 0 && h->sample.size > skip_size_) return 1;
  QWRTSP::tRtpParam frame;
  frame.ssrc = t->ssrc;
  frame.payload_type = t->payload_type;
  frame.timestamp = t->rtp_time;
  frame.data = h->data.data();
  frame.length = static_cast<int>(h->sample.size);
  frame.tag = generation_;
  frame.sequence = &t->sequence;
  return callback_ != nullptr ? callback_->SendFrame(kind, frame) : 0;
}

void CMp4Session::OnTick() {
  Hold hold(lock_);
  if (OpenOnTick()) return;
  if (state_ != VOD_Play) return;
  const std::uint32_t now = GetTickCount();
  // A play whose first tick comes late (a busy machine) starts its time
  // line then: its frames keep the pace of its first rather than rushing
  // to catch up, which a viewer timing them by their arrival would hear as
  // a jump in the sound.
  if (starting_) {
    starting_ = false;
    const std::int32_t late = static_cast<std::int32_t>(now - start_tick_);
    if (late > 0) play_base_ += static_cast<std::uint32_t>(late);
  }
  auto later = [&](std::uint32_t play_time) { return static_cast<std::int32_t>(play_time + play_base_ - now) > 0; };
  // A track reads its next sample when the one before has run its course
  // (its decode time is due) and sends it when it is due to leave. One
  // frame per track per call: a late track catches up one step at a time
  // rather than in a burst.
  const std::pair<int, tFileTrack*> tracks[] = {{kVideo, &video_}, {kAudio, &audio_}};
  for (const auto& [kind, t] : tracks) {
    if (t->ssrc == 0 || t->ended || t->busy) continue;
    tHeldSample& h = HeldOf(t);
    if (!h.held) {
      if (later(t->duration + t->play_time)) continue;
      if (!ReadNextSample(t, &h)) {
        t->ended = true;
        continue;
      }
    }
    if (later(t->play_time)) continue;
    t->busy = true;
    if (SendHeldSample(kind, t, &h) == 0) t->ended = true;
    t->busy = false;
  }
}

namespace {

// A track's media time (ticks) of a presentation time (seconds), and a
// sample's presentation time from its media times. In doubles, held as
// above: a viewer's range, a file's time scale, edit list and sample times
// may be any numbers.
std::int64_t MediaTicks(double seconds, double scale, std::int64_t shift) {
  return Held64(std::floor(seconds * scale) + static_cast<double>(shift));
}

double PresentedSeconds(std::int64_t start, std::int64_t rendering_offset, double scale, std::int64_t shift) {
  const double t = (static_cast<double>(start) + static_cast<double>(rendering_offset) - static_cast<double>(shift)) / scale;
  return std::isfinite(t) && t > 0 ? t : 0;
}

}  // namespace

// A seek starts every track at one time, the time the answer's Range and
// RTP-Info name: the presentation time of the video key frame at or before
// the time asked (of the time asked for audio alone). The audio starts with
// the frame presented at that time, so the sound a viewer hears at a time
// is the sound of that time, whatever the key-frame gap. Presentation times
// are the file's own, after its edit lists (an AAC encoder's delay, the
// shift that keeps reordered video frames' times positive), as players and
// ffprobe give them; the samples keep their media times on the wire.
bool CMp4Session::FindVideoStart(std::uint32_t ms, tSeekPoint* key) {
  const int id = video_.track_id;
  const double scale = reader_.video().time_base;
  const std::int64_t shift = reader_.PresentationStart(id);
  const std::int64_t wanted = MediaTicks(ms / 1000.0, scale, shift);
  std::uint32_t n = 0;
  tMp4Sample sample;
  // The key frame at or before the wanted time in decode order; read for
  // its rendering offset, so that RTP-Info names the timestamp its first
  // packet will carry.
  if (!reader_.GetSampleIdFromTime(wanted, id, &n) || !reader_.ReadSample(id, n, &buffer_, &sample)) return false;
  // A key frame decoded before the time but shown after it: the one before.
  std::uint32_t earlier = 0;
  tMp4Sample before;
  if (static_cast<double>(sample.start) + static_cast<double>(sample.rendering_offset) > static_cast<double>(wanted) &&
      n > 1 && sample.start > INT64_MIN && reader_.GetSampleIdFromTime(sample.start - 1, id, &earlier) &&
      earlier < n && reader_.ReadSample(id, earlier, &buffer_, &before)) {
    n = earlier;
    sample = before;
  }
  key->sample = n;
  key->start = sample.start;
  key->rendering_offset = sample.rendering_offset;
  key->presented = PresentedSeconds(sample.start, sample.rendering_offset, scale, shift);
  return true;
}

// The audio frame presented at `seconds`; from the start of the file, the
// first frame, so that the frames an encoder puts before the presentation
// start (its priming) go out too.
bool CMp4Session::FindAudioStart(double seconds, bool from_the_start, tSeekPoint* frame) {
  const int id = audio_.track_id;
  const double scale = reader_.audio().time_base;
  const std::int64_t shift = reader_.PresentationStart(id);
  std::uint32_t n = 1;
  if (!from_the_start && !reader_.GetSampleIdFromTime(MediaTicks(seconds, scale, shift), id, &n)) return false;
  std::int64_t s = 0;
  if (!reader_.GetSampleTime(n, id, &s)) return false;
  frame->sample = n;
  frame->start = s;
  frame->rendering_offset = 0;
  frame->presented = PresentedSeconds(s, 0, scale, shift);
  return true;
}

void CMp4Session::StartTrackAt(tFileTrack* t, const tSeekPoint& p) {
  // An audio start point has no rendering offset.
  (t == &video_ ? video_pace_shift_ : audio_pace_shift_) = reader_.PresentationStart(t->track_id) - p.rendering_offset;
  if (t == &video_) video_reorder_ = p.rendering_offset;
  HeldOf(t).held = false;
  t->next_sample = p.sample;
  t->duration = 0;
  t->busy = false;
  t->ended = false;
  SetTimes(t, p.start, p.rendering_offset);
}

int CMp4Session::SetPlayTime(std::uint32_t* position) {
  Hold hold(lock_);
  if (state_ == VOD_Opening) return 0;
  const std::uint32_t ms = *position;
  // Both tracks are found before either moves: a seek that fails leaves
  // them as they were.
  tSeekPoint key, frame;
  const bool video = video_.ssrc != 0;
  const bool audio = audio_.ssrc != 0;
  if (video && !FindVideoStart(ms, &key)) return 0;
  const double start = video ? key.presented : ms / 1000.0;
  if (audio && !FindAudioStart(start, video ? key.sample == 1 : ms == 0, &frame)) return 0;
  if (video) StartTrackAt(&video_, key);
  if (audio) StartTrackAt(&audio_, frame);
  // Where the file's first sample goes out first, the play is from the
  // start of the file: it begins at 0, whenever the file presents that
  // sample (a B-frame shift, a track that starts late, a cut's lead-in).
  const bool from_the_start = video ? key.sample == 1 : audio && frame.sample == 1;
  const double found = from_the_start ? 0 : video ? key.presented : audio ? frame.presented : 0;
  position_ = static_cast<std::uint32_t>(std::min(found * 1000.0, static_cast<double>(UINT32_MAX)));
  *position = position_;
  remaining_ = reader_.range_length() > position_ ? reader_.range_length() - position_ : 0;
  return 1;
}

std::uint32_t CMp4Session::RtpTimeAtSeconds(const tFileTrack& t, const tTrackInfo& info, double seconds) const {
  const double ticks = seconds * info.time_base + static_cast<double>(reader_.PresentationStart(t.track_id));
  return RtpTimeOf(t, ticks);
}

// While a play runs, presentation time p is due at tick play base + p (see
// SetTimes): a track's RTP time at a tick is that of its presentation time
// then, on the line its timestamps and RTP-Info are on.
bool CMp4Session::RtpTimeAt(int kind, std::uint32_t tick, std::uint32_t* rtp) {
  Hold hold(lock_);
  const tFileTrack& t = kind == kAudio ? audio_ : video_;
  if (state_ != VOD_Play || t.ssrc == 0 || !reader_.IsOpen()) return false;
  const double seconds = static_cast<std::int32_t>(tick - play_base_) / 1000.0;
  *rtp = RtpTimeAtSeconds(t, kind == kAudio ? reader_.audio() : reader_.video(), seconds);
  return true;
}

// Each track's rtptime is its RTP time at the position, the Range's start:
// a viewer that takes a frame's time as the Range's start plus its RTP time
// less rtptime gets the time the file presents the frame at. The first
// packet need not be at that time: the audio frame that holds the position
// starts before it, and frames the file does not present (an encoder's
// priming, the pictures before a cut) map before it. seq still names each
// track's first packet.
int CMp4Session::GetRTPInfo(QWRTSP::tPlayInfo* info) {
  Hold hold(lock_);
  if (state_ == VOD_Opening) return 0;
  if (video_.ssrc != 0) {
    FillRtpInfo(video_, "2", &info->entries[1]);
    info->entries[1].rtptime = RtpTimeAtSeconds(video_, reader_.video(), position_ / 1000.0);
    ++info->entry_count;
  }
  if (audio_.ssrc != 0) {
    FillRtpInfo(audio_, "1", &info->entries[0]);
    info->entries[0].rtptime = RtpTimeAtSeconds(audio_, reader_.audio(), position_ / 1000.0);
    ++info->entry_count;
  }
  info->npt_start = position_ / 1000.0;
  return 1;
}

}  // namespace QWVODSESION
