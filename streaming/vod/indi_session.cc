#include "streaming/vod/indi_session.h"

#include <cmath>
#include <cstdlib>

#include "common/format.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "streaming/rtsp/rtsp_builder.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;
using QWVODSESION::CIndifile;

constexpr int kAudio = 0;
constexpr int kVideo = 1;
constexpr std::uint32_t kGapStep = 100;  // ms between gap packets
constexpr std::uint32_t kEndWait = 500;  // ms after the end of a live or last file

const char* YesNo(bool v) { return v ? "TRUE" : "FALSE"; }

// A log file name made from the session name: the channel comes from a
// request, so nothing in it may name another folder.
std::string SafeFileName(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == ';' || c == '.') c = '_';
  }
  return out;
}

}  // namespace

CIndisession::CIndisession(std::string record_folder) : folder_(std::move(record_folder)) {
  log_.SetEnabled(false);
}

CIndisession::~CIndisession() {
  Hold hold(lock_);
  if (state_ != VOD_Opening) state_ = VOD_Close;
  if (log_.IsEnabled() && log_.GetFullPath()[0] != '\0') {
    const std::string renamed = SafeFileName(name_) + "_" + log_.FileName();
    log_.CloseAndRename(renamed.c_str());
  }
  reader_.Close();
}

void CIndisession::SetLogConfig(int enable, int, int level, int partition, int cycle, const std::string& file_name,
                                const std::string& folder) {
  log_.SetEnabled(enable != 0);
  // The tick at configuration numbers the file, so each session has its own.
  log_.Init(partition, file_name.c_str(), folder.c_str(), level, static_cast<int>(GetTickCount() & 0x7FFFFFFF),
            static_cast<std::uint64_t>(cycle));
}

void CIndisession::LogLine(int level, const std::string& text) { log_.Log(level, "%s", text.c_str()); }

std::size_t CIndisession::ListSize() {
  Hold hold(list_lock_);
  return list_.size();
}

int CIndisession::CreateVODSession(const std::string& name) {
  Hold hold(lock_);
  position_ = file_start_ = next_position_ = 0;
  state_ = VOD_Init;
  audio_ = tFileTrack();
  video_ = tFileTrack();
  name_ = name;
  log_.Log(5, "[CIndisession::CreateVODSession] %s\r\n", name.c_str());
  const std::vector<std::string> parts = zelbase::split(name, ";");
  if (parts.size() >= 2) {
    // Seconds, held at what a 32-bit millisecond time holds (checked before
    // the product, which would wrap for the longest numbers).
    const unsigned long long seconds = std::strtoull(parts[1].c_str(), nullptr, 10);
    SearchPlayFile(seconds > 0xFFFFFFFFull / 1000 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds * 1000));
  }
  return 1;
}

void CIndisession::Close() {
  Hold hold(lock_);
  next_position_ = position_ = file_start_ = 0;
  state_ = VOD_Close;
  if (callback_ != nullptr) callback_->OnFileEvent(VOD_Close, 0, 1);
  reader_.Close();
}

int CIndisession::Play(std::uint32_t generation, std::uint32_t) {
  Hold hold(lock_);
  if (state_ != VOD_Opened) return 0;
  state_ = VOD_Play;
  next_tick_ = GetTickCount();
  generation_ = generation;
  return 1;
}

int CIndisession::SetScale(double scale, bool reverse) {
  Hold hold(lock_);
  if (scale > 8.0) return 1;
  if (std::trunc(scale) == 0) return 0;
  reverse_ = reverse;
  // A new scale restarts the reader's clock from the next record head.
  reader_.set_scale(std::fabs(scale));
  reader_.set_reverse(reverse);
  return 1;
}

int CIndisession::UpdateFileList(const std::string& reply) {
  Hold hold(list_lock_);
  std::vector<QWVODSESION::tVodFileEntry> list;
  if (!QWVODSESION::ParseRecordingList(reply, static_cast<std::time_t>(record_start_), &list)) return 0;
  list_.clear();
  for (QWVODSESION::tVodFileEntry& e : list) {
    std::string inside;
    if (!QWVODSESION::PathInsideFolder(folder_, e.path, &inside)) {
      log_.Log(3, "[CIndisession::UpdateFileList] outside the recording folder: %s\r\n", e.path.c_str());
      continue;
    }
    e.path = inside;
    log_.Log(5, "[CIndisession::UpdateFileList] %u, %u, %u, %s, %s, %s\r\n", e.start, e.end, e.reserved,
             e.live ? "LIVE" : "None", e.last ? "Last" : "Continue", e.path.c_str());
    list_.push_back(std::move(e));
  }
  return list_.empty() ? 0 : 1;
}

int CIndisession::SearchPlayFile(std::uint32_t t) {
  Hold hold(list_lock_);
  log_.Log(5, "[CIndisession::SearchPlayFile] Search TS: %u\r\n", t);
  for (const QWVODSESION::tVodFileEntry& e : list_) {
    const bool holds = reverse_ ? e.start < t && (e.live || t <= e.end) : e.start <= t && (e.live || t < e.end);
    if (!holds) continue;
    if (end_pending_ && ((cur_.live && e.live) || (cur_.last && e.last))) return 0;
    cur_.path = e.path;
    cur_.skip = t - e.start;
    cur_.start = e.start;
    cur_.end = e.end;
    cur_.live = e.live;
    cur_.last = e.last;
    cur_.selected = true;
    cur_.opened = false;
    log_.Log(5, "[CIndisession::SearchPlayFile] Find: %u, %u, %s, %s\r\n", e.start, e.end,
             e.live ? "LIVE" : "Public", e.path.c_str());
    return 1;
  }
  cur_.selected = false;
  cur_.opened = false;
  if (state_ == VOD_Init && !list_.empty()) {
    // No file holds the start: the first one gives the description.
    log_.Log(5, "[CIndisession::SearchPlayFile] First VOD List: %u, reserve:%s\r\n", t, YesNo(reverse_));
    reader_.Open(list_.front().path);
  }
  log_.Log(5, "[CIndisession::SearchPlayFile] Nout Found... Update VOD List: %u, reserve:%s\r\n", t, YesNo(reverse_));
  if (callback_ != nullptr) callback_->OnFileEvent(7, static_cast<int>(t / 1000), reverse_ ? 1 : 0);
  return 0;
}

// A track keeps its SSRC and sequence number from file to file, so the
// viewer sees one stream.
void CIndisession::SetUpTrack(const QWVODSESION::tTrackInfo& info, tFileTrack* t) {
  const std::uint32_t ssrc = t->ssrc;
  const std::uint16_t sequence = t->sequence;
  *t = tFileTrack();
  t->ssrc = ssrc;
  t->sequence = sequence;
  if (info.track_id < 0) return;
  t->track_id = info.track_id;
  t->payload_type = static_cast<std::uint8_t>(info.payload_type);
  t->rtp_clock = info.rtp_clock;
  t->ratio = static_cast<float>(info.ratio);
  t->next_sample = 1;
  if (t->ssrc == 0) t->ssrc = RandomSsrc();
}

int CIndisession::OpenFile(int flags) {
  Hold hold(lock_);
  // Later files of the list are opened with the tracks the viewer asked
  // for at the start.
  if (flags == -1) {
    flags = track_flags_;
  } else {
    track_flags_ = flags;
  }
  log_.Log(5, "[CIndisession::OpenFile] \r\n");
  if (ListSize() == 0) log_.Log(5, "[CIndisession::OpenFile] Empty File List\r\n");
  if (cur_.selected) {
    reader_.Close();
    reader_.set_growing(cur_.live);
    const int rc = reader_.Open(cur_.path);
    if (rc != 0) {
      log_.Log(5, "[CIndisession::OpenFile] Fail to Open File [%s]\r\n", cur_.path.c_str());
      state_ = VOD_Close;
      return rc;
    }
    log_.Log(5, "[CIndisession::OpenFile] Succees to Open File [%s]\r\n", cur_.path.c_str());
    cur_.opened = true;
  }
  if (state_ != VOD_Play) state_ = VOD_Opened;
  if (flags & 1) {
    SetUpTrack(reader_.audio(), &audio_);
    if (audio_.track_id >= 0) reader_.audio().in_use = 1;
  }
  if (flags & 2) {
    SetUpTrack(reader_.video(), &video_);
    if (video_.track_id >= 0) reader_.video().in_use = 1;
  }
  while (audio_.ssrc != 0 && audio_.ssrc == video_.ssrc) video_.ssrc = RandomSsrc();
  return 0;
}

int CIndisession::BuildSdp(std::uint32_t start, std::uint32_t length, bool) {
  Hold hold(lock_);
  if (!reader_.IsOpen()) return 0;
  return reader_.BuildSdp(start, length);
}

int CIndisession::GetSdp(std::string* sdp) {
  Hold hold(lock_);
  if (state_ == VOD_Opening) return 0;
  *sdp = reader_.GetSdp();
  const std::string mark = "{{RANGE}}";
  for (std::size_t at = sdp->find(mark); at != std::string::npos; at = sdp->find(mark, at)) sdp->replace(at, mark.size(), "0-");
  return sdp->empty() ? 0 : 1;
}

int CIndisession::SetPlayTime(std::uint32_t* position) {
  Hold hold(lock_);
  if (callback_ != nullptr) callback_->OnFileEvent(7, static_cast<int>(*position / 1000), reverse_ ? 1 : 0);
  log_.Log(5, "[CIndisession::SetPlayTime] Request: ts:%u, reverse:%s\r\n", *position, YesNo(reverse_));
  if (UpdatePlayTime(*position) == 1) {
    *position = position_;
  } else {
    position_ = next_position_ = *position;
  }
  log_.Log(5, "[CIndisession::SetPlayTime] Result: ts:%u, reverse:%s\r\n", *position, YesNo(reverse_));
  return 1;
}

int CIndisession::UpdatePlayTime(std::uint32_t t) {
  if (state_ == VOD_Opening) return 0;
  log_.Log(5, "[CIndisession::UpdatePlayTime] ts:%u\r\n", t);
  if (!SearchPlayFile(t)) {
    log_.Log(5, "[CIndisession::UpdatePlayTime] failed to Search\r\n");
    return 0;
  }
  log_.Log(5, "[CIndisession::UpdatePlayTime] OpenFile: %d, %s\r\n", static_cast<int>(cur_.skip), cur_.path.c_str());
  if (!cur_.opened) {
    reader_.Close();
    if (OpenFile(-1) != 0) {
      log_.Log(5, "[CIndisession::UpdatePlayTime] Failed to OpenFile\r\n");
      state_ = VOD_Close;
      return 0;
    }
    std::uint32_t k = 0;
    if (!reader_.Seek(cur_.skip, &k)) {
      log_.Log(5, "[CIndisession::UpdatePlayTime] Video Track is Empty, TS=(%d)\r\n", static_cast<int>(position_));
      return 0;
    }
    const std::int64_t key = reader_.FindKeyTime(cur_.skip);
    log_.Log(5, "[CIndisession::UpdatePlayTime] FileTS: %d, RealTS: %d\r\n", static_cast<int>(k),
             static_cast<int>(key > 0 ? key : cur_.skip));
    // The skip shifts the file's frames so that a key frame found before the
    // wanted time plays at that time; a key frame at or after it plays at
    // its own time.
    cur_.skip = cur_.skip > k ? cur_.skip - k : 0;
    // Playing backward the stream's clock runs on from where it was.
    if (position_ > next_position_) cur_.skip += position_ - next_position_;
    position_ = next_position_ = cur_.start + k;
    file_start_ = cur_.start;
    log_.Log(5, "[CIndisession::UpdatePlayTime] Start:%u, Play:%u, SkipTS:%u\r\n", cur_.start, position_, cur_.skip);
    if (video_.ssrc != 0) video_.play_time = k;
    busy_ = false;
    cur_.opened = true;
  }
  log_.Log(5, "[CIndisession::UpdatePlayTime] PlayTick=%u, PlayPeriod=%u\r\n", position_, remaining_);
  return 1;
}

void CIndisession::OnTick() {
  Hold hold(lock_);
  if (OpenOnTick()) return;
  if (state_ != VOD_Play) return;
  const std::uint32_t now = GetTickCount();
  std::uint32_t interval = 1;
  if (ended_ || busy_ || static_cast<std::int32_t>(next_tick_ - now) > 0) return;
  busy_ = true;
  if (!cur_.selected) {
    if (SendGap(&interval) == 0) {
      ended_ = true;
      return;
    }
  } else if (next_position_ < file_start_ || (next_position_ >= cur_.end && !cur_.live)) {
    cur_.selected = false;  // this file is done
    interval = kGapStep;
  } else if (SendRTP(&interval) == 0) {
    ended_ = true;
    return;
  }
  next_tick_ = now + interval;
  log_.Log(5, "[CIndisession::OnTick] play: %u, next: %u, interval: %u\r\n", position_, next_position_, interval);
  if (next_position_ == 0 && interval == 0) {
    log_.Log(5, "[CIndisession::OnTick] CompleteRTP #1\r\n");
    cur_.selected = false;
    SendEndOfStream();
    ended_ = true;
    return;
  }
  if (next_position_ == file_start_ && interval == 0) cur_.selected = false;
  if (!cur_.selected) {
    log_.Log(5, "[CIndisession::OnTick] Update Content: %u\r\n", next_position_);
    if (UpdatePlayTime(next_position_) == 0) {
      if (end_pending_) {
        log_.Log(5, "[CIndisession::OnTick] CompleteRTP #2\r\n");
        SendEndOfStream();
        ended_ = true;
      }
    } else {
      if (cur_.selected) {
        BuildSdp(0, 0, false);
        next_tick_ = now + 1;
      }
      end_pending_ = false;
    }
  }
  busy_ = false;
}

int CIndisession::SendRTP(std::uint32_t* interval) {
  const std::uint32_t length = reader_.current_length();
  if (length == 0 || length > CIndifile::kMaxFrameBytes) return 0;
  QWVODSESION::tFrameInfo info;
  if (!reader_.ReadFrame(&frame_, &info)) {
    cur_.selected = false;
    // Backward, the start of the newest or last file is not the end of
    // the recordings: older files may come before it.
    if (reverse_ || (!cur_.live && !cur_.last)) {
      // The next search finds the neighbouring file.
      next_position_ = reverse_ ? (cur_.start > 0 ? cur_.start - 1 : 0) : cur_.end;
      return 1;
    }
    log_.Log(5, "[CIndisession::SendRTP] End Stream: %u\r\n", next_position_);
    if (callback_ != nullptr) callback_->OnFileEvent(7, static_cast<int>(next_position_ / 1000), reverse_ ? 1 : 0);
    end_pending_ = true;
    *interval = kEndWait;
    return 1;
  }
  *interval = info.next_time - info.time;
  position_ = info.time + file_start_ + cur_.skip;
  next_position_ = file_start_ + info.next_raw;
  tFileTrack* t = nullptr;
  int kind = kVideo;
  if (video_.ssrc != 0 && info.track_id == video_.track_id) {
    t = &video_;
  } else if (audio_.ssrc != 0 && info.track_id == audio_.track_id) {
    t = &audio_;
    kind = kAudio;
  }
  busy_ = false;
  // A frame of a track the viewer did not ask for, or that the file does
  // not describe, is skipped.
  if (t == nullptr) return 1;
  t->play_time = position_;
  t->rtp_time = RtpTime(*t, position_);
  if (kind == kAudio && skip_size_ != 0 && info.length > skip_size_) return 1;
  QWRTSP::tRtpParam frame;
  frame.ssrc = t->ssrc;
  frame.payload_type = t->payload_type;
  frame.timestamp = t->rtp_time;
  frame.data = frame_.data();
  frame.length = static_cast<int>(info.length);
  frame.tag = generation_;
  frame.sequence = &t->sequence;
  return callback_ != nullptr ? callback_->SendFrame(kind, frame) : 0;
}

std::uint32_t CIndisession::RtpTime(const tFileTrack& t, double position) {
  double rtp = position * t.ratio;
  if (t.payload_type == kMpegAudioPayload && t.rtp_clock != 0) rtp = rtp * 90000.0 / t.rtp_clock;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(rtp)));
}

int CIndisession::SendMark(const std::uint8_t* data, int length) {
  video_.play_time = position_;
  video_.rtp_time = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(position_ * static_cast<double>(video_.ratio))));
  QWRTSP::tRtpParam frame;
  frame.ssrc = video_.ssrc;
  frame.payload_type = video_.payload_type;
  frame.timestamp = video_.rtp_time;
  frame.data = data;
  frame.length = length;
  frame.tag = generation_;
  frame.sequence = &video_.sequence;
  return callback_ != nullptr ? callback_->SendFrame(kVideo, frame) : 0;
}

// A bare video packet every 100 ms keeps the viewer's clock running across
// a span without recordings.
int CIndisession::SendGap(std::uint32_t* interval) {
  position_ += kGapStep;
  *interval = kGapStep;
  if (!reverse_) {
    next_position_ += kGapStep;
  } else if (next_position_ > kGapStep) {
    next_position_ -= kGapStep;
  } else {
    // Backward past the start of the recordings: nothing earlier exists,
    // and the step with no wait ends the stream.
    next_position_ = 0;
    *interval = 0;
  }
  busy_ = false;
  return SendMark(nullptr, 0);
}

void CIndisession::SendEndOfStream() {
  static const std::uint8_t kEnd = 0x04;
  SendMark(&kEnd, 1);
}

int CIndisession::GetRTPInfo(QWRTSP::tPlayInfo* info) {
  Hold hold(lock_);
  if (state_ == VOD_Opening) return 0;
  // The RTP times the first packets after a seek will carry: of the file's
  // first frame of each track from the read position (times shifted by the
  // file's start and the skip, as SendRTP does), or, with no file, of the
  // first gap packet.
  if (video_.ssrc != 0) {
    tFileTrack v = video_;
    const double at = cur_.selected ? static_cast<double>(cur_.skip) + position_
                                    : static_cast<double>(position_) + kGapStep;
    v.rtp_time = RtpTime(video_, at);
    FillRtpInfo(v, "2", &info->entries[1]);
    ++info->entry_count;
  }
  if (audio_.ssrc != 0) {
    tFileTrack a = audio_;
    std::uint32_t frame_time = 0;
    if (cur_.selected && cur_.opened && reader_.PeekTime('A', &frame_time)) {
      a.rtp_time = RtpTime(audio_, static_cast<double>(frame_time) + file_start_ + cur_.skip);
    }
    FillRtpInfo(a, "1", &info->entries[0]);
    ++info->entry_count;
  }
  info->npt_start = position_ / 1000.0;
  log_.Log(5, "[CIndisession::GetRTPInfo] GetRTPInfo=> %s\r\n", QWRTSP::FormatRtpInfo(*info).GetString());
  return 1;
}
