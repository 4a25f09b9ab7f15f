/*
 * Carries one playback from the request to the RTP and RTCP events its owner receives. A Create
 * call stores the owner and sets up the file session, Open then runs on an opener thread and
 * checks the SDP and codecs, and from evt_Created on the handler thread drives the session through
 * OnEvent and Pace. A frame given to SendFrame first triggers any report that is due and then goes
 * to the packetiser, while OnRtpPacket posts finished packets to the owner. Once the owner refuses
 * a packet or report, stopped_ halts sending and the session asks its handler to destroy it.
 */
#include "streaming/vod/vod_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/format.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "streaming/net/mem_pool.h"
#include "streaming/rtsp/sdp.h"
#include "streaming/server/dst_list.h"
#include "streaming/server/server_config.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"
#include "streaming/vod/indi_session.h"
#include "streaming/vod/list_service.h"
#include "streaming/vod/mp4_session.h"
#include "streaming/vod/recording_list.h"
#include "streaming/vod/vod_ids.h"

using taskhandler::tEvent;

namespace {

// The list is asked for up to this far on each side of the wanted time at creation, and for this
// far ahead, or back in reverse, on a reload.
constexpr std::time_t kWindowSeconds = 3600;
// A time this far inside the window needs no new list.
constexpr std::int64_t kWindowMargin = 1000;

void ReleasePacket(tEvent* ev) {
  if (ev->data) netengine::MemPool().Release(static_cast<netengine::tMemObj*>(ev->data));
}

void ReleasePlayInfo(tEvent* ev) { delete static_cast<QWRTSP::tPlayInfo*>(ev->data); }

std::string LocalTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The XML attribute text of a value that may come from a request: control
// characters become blanks, the markup characters are escaped.
std::string AttributeText(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
    // otherwise compare as negative and be blanked.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return XmlEscape(text);
}

}  // namespace

CVODSession::CVODSession(CVODMan* manager)
    : CTask(taskhandler::kVodManager), manager_(manager), created_tick_(GetTickCount()),
      created_time_(std::time(nullptr)) {}

CVODSession::~CVODSession() {
  // Closed here, while the packetiser and the other members still exist, because the file session
  // holds this object as its callback.
  if (file_) file_->Close();
}

// Flag 0x10 selects audio timestamps generated by the packetiser instead of the file's. A report
// interval of zero or less becomes 0, and ReportIfDue then sends a report with every frame.
void CVODSession::SetOwner(int flags, DWORD owner_addr, DWORD owner_sid) {
  flags_ = flags;
  owner_addr_ = owner_addr;
  owner_sid_ = owner_sid;
  packetizer_.generated_timestamps_ = (flags & 0x10) != 0;
  const int interval = GetServerConfig().Get().rtsp.rtcpinterval;
  report_interval_ms_ = interval > 0 ? static_cast<DWORD>(interval) : 0;
}

// Only prepares the session; the file itself is opened later by Open, on an opener thread. Samples
// of such files may hold length-prefixed units, which SendFrame splits for H.264.
int CVODSession::CreateMp4Session(const std::string& path, int flags, DWORD owner_addr, DWORD owner_sid) {
  file_ = std::make_unique<QWVODSESION::CMp4Session>();
  file_->SetCallback(this);
  name_ = path;
  length_prefixed_units_ = true;
  SetOwner(flags, owner_addr, owner_sid);
  return 1;
}

// Lines go through the file session's log, so anything logged before file_ is set is dropped.
void CVODSession::Log(int level, const std::string& text) {
  if (file_) file_->LogLine(level, text);
}

// Fetches the list text for low to high and leaves the stored window alone. The callers record the
// new range themselves, which lets a failed reload keep the old one.
bool CVODSession::RequestWindow(std::time_t low, std::time_t high, const char* method, const char* label,
                                std::string* reply) {
  std::string url = QWVODSESION::FillUrlTemplate(list_url_, "startDate", QWVODSESION::FormatServiceTime(low));
  url = QWVODSESION::FillUrlTemplate(url, "endDate", QWVODSESION::FormatServiceTime(high));
  Log(5, zelbase::format("[CVODSession::%s] Request %sVOD List: [%u] %s\r\n", method, label, start_offset_,
                         url.c_str()));
  int status = 0;
  if (!QWVODSESION::RequestServiceText(url, request_timeout_ms_, reply, &status)) {
    Log(3, zelbase::format("[CVODSession::%s] failed to request vod list: %d (%d)\r\n", method, status, errno));
    return false;
  }
  return true;
}

// Returns 0 when a needed setting is missing, the service cannot be reached, the start date is
// unreadable or no list has entries; OnAccept then deletes the session. The list is fetched here,
// before the session is queued, and Open later works on it.
int CVODSession::CreateListSession(const std::string& request, int flags, DWORD owner_addr, DWORD owner_sid) {
  SetOwner(flags, owner_addr, owner_sid);
  const tServerSettings settings = GetServerConfig().Get();
  request_timeout_ms_ = settings.vod.timeout > 0 ? settings.vod.timeout : 1;
  std::string api;
  if (!GetServerConfig().GetServiceValue("vodlist_api", &api)) return 0;
  std::string host, channel, npt, start_date;
  for (const std::string& part : zelbase::split(request, ";")) {
    // Split at the first colon only, so a value keeps its own: "host:a:80" gives the key "host"
    // and the value "a:80". Parts without a colon are skipped, and a repeated key takes its last
    // value.
    const std::size_t colon = part.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = part.substr(0, colon), value = part.substr(colon + 1);
    if (key == "host") host = value;
    else if (key == "channel") channel = value;
    else if (key == "npt") npt = value;
    else if (key == "startdate") start_date = value;
  }
  list_url_ = QWVODSESION::FillUrlTemplate(QWVODSESION::FillUrlTemplate(api, "DOMAIN", host), "CHANNEL", channel);
  // Seconds, at most what a 32-bit millisecond time holds.
  start_offset_ = static_cast<std::uint32_t>(std::min(std::strtoul(npt.c_str(), nullptr, 10), 4294967ul));
  name_ = channel + ";" + npt;
  auto indi = std::make_unique<CIndisession>(settings.documentRoot);
  indi->SetCallback(this);
  const tLogSettings& log = settings.vod.sessionlog;
  indi->SetLogConfig(log.enable, log.header, log.level, log.partition, log.cycle, log.fileName, log.path);
  // From here on Log has a file session to write through, so the request lines below are recorded.
  file_ = std::move(indi);

  // A request without a start date needs a second service call, since every time below is counted
  // from the start of the recording.
  if (start_date.empty()) {
    std::string start_api;
    if (!GetServerConfig().GetServiceValue("vodstart_api", &start_api)) return 0;
    const std::string url =
        QWVODSESION::FillUrlTemplate(QWVODSESION::FillUrlTemplate(start_api, "DOMAIN", host), "CHANNEL", channel);
    Log(5, zelbase::format("[CVODSession::CreateListSession] Request VOD List(%u) %s\r\n", start_offset_, url.c_str()));
    std::string reply;
    int status = 0;
    if (!QWVODSESION::RequestServiceText(url, request_timeout_ms_, &reply, &status)) return 0;
    if (!QWVODSESION::ParseRecordStart(reply, &start_date)) return 0;
    Log(5, zelbase::format("[CVODSession::CreateListSession] Record Start %s\r\n", start_date.c_str()));
  }
  if (!QWVODSESION::ReadServiceTime(start_date, &record_start_)) return 0;
  const std::time_t now = QWVODSESION::ServiceNow();
  const std::time_t wanted = record_start_ + start_offset_;
  // With a recording from 10:00 and an offset of 1800 seconds, the wanted time is 10:30. The low
  // end would be 9:30 and is raised to 10:00; the high end is 11:30, or now if that is earlier.
  std::time_t low = std::max(record_start_, wanted - kWindowSeconds);
  std::time_t high = std::min(wanted + kWindowSeconds, now);
  host_ = host;
  channel_ = channel;
  file_->SetRecordStart(record_start_);
  std::string reply;
  if (!RequestWindow(low, high, "CreateListSession", "", &reply)) return 0;
  int result = file_->UpdateFileList(reply);
  if (result == 0) {
    // Nothing around the wanted time: the first hour of the recording.
    low = record_start_;
    high = record_start_ + kWindowSeconds;
    if (RequestWindow(low, high, "CreateListSession", "Start ", &reply)) result = file_->UpdateFileList(reply);
  }
  // Kept in seconds from the recording's start, the unit ReloadSessionInfo compares with. The
  // window 10:00 to 11:30 of a recording from 10:00 is stored as 0 to 5400.
  window_low_ = low - record_start_;
  window_high_ = high - record_start_;
  Log(5, zelbase::format("[CVODSession::CreateListSession] VOD Range(%d): [%u]~[%u]\r\n", result,
                         static_cast<unsigned>(window_low_), static_cast<unsigned>(window_high_)));
  return result;
}

// t is in seconds from the recording's start. With a window of 0 to 5400, t = 3000 keeps the list,
// while t = 4400 lies within the margin of the end: forward play then asks for 4400 to 8000,
// reverse play for 800 to 4400. Both ends are afterwards limited to the recording's start and the
// present.
void CVODSession::ReloadSessionInfo(std::uint32_t t, bool reverse) {
  // A single-file session has no list address and so nothing to reload.
  if (list_url_.empty()) return;
  const std::int64_t at = t;
  if (window_low_ + kWindowMargin < at && at < window_high_ - kWindowMargin) return;
  const std::time_t now = QWVODSESION::ServiceNow();
  std::time_t low, high;
  if (!reverse) {
    low = record_start_ + t;
    high = low + kWindowSeconds;
  } else {
    high = record_start_ + t;
    low = high - kWindowSeconds;
  }
  low = std::max(low, record_start_);
  high = std::min(high, now);
  std::string reply;
  // On failure the old window and list stay in place, so a later call outside the margin tries
  // again.
  if (!RequestWindow(low, high, "ReloadSessionInfo", "Start ", &reply)) return;
  window_low_ = low - record_start_;
  window_high_ = high - record_start_;
  Log(5, zelbase::format("[CVODSession::ReloadSessionInfo] VOD Range: [%u]~[%u]\r\n",
                         static_cast<unsigned>(window_low_), static_cast<unsigned>(window_high_)));
  file_->UpdateFileList(reply);
}

void CVODSession::OnFileEvent(int code, int a, int b) {
  // A negative time is ignored, because the cast to unsigned would turn it into one far in the
  // future.
  if (code == 7 && a >= 0) ReloadSessionInfo(static_cast<std::uint32_t>(a), b != 0);
}

// Returns 1 only if OpenFile gives 0, the SDP parses and the packetiser accepts each codec named.
// Run turns that into result 0; any other outcome gets the session closed.
int CVODSession::Open(std::uint32_t skip_size) {
  file_->SetSkipSize(skip_size);
  file_->CreateVODSession(name_);
  int result = 0;
  if (file_->OpenFile(flags_) == 0) {
    file_->BuildSdp(0, 0, false);
    result = 1;
  }
  std::string text;
  file_->GetSdp(&text);
  if (text.empty()) return 0;
  QWRTSP::CSDP sdp;
  if (!sdp.Parse(CString(text.c_str()))) return 0;
  // A track whose codec the packetiser cannot send fails the open.
  if (const QWRTSP::tMediaDesc* v = sdp.FindTrackByControl(sdp.GetVideoControl())) {
    // A track with payload type 0 and no encoding name has no codec to set, and it does not fail
    // the open.
    if (v->payload_type != 0 || !v->encoding_name.IsEmpty()) {
      if (!packetizer_.SetVideoCodec(v->encoding_name, v->width, v->height)) return 0;
      h264_ = v->encoding_name.CompareNoCase("H264") == 0;
    }
  }
  if (const QWRTSP::tMediaDesc* a = sdp.FindTrackByControl(sdp.GetAudioControl())) {
    if (a->payload_type != 0 || !a->encoding_name.IsEmpty()) {
      if (!packetizer_.SetAudioCodec(a->encoding_name)) return 0;
    }
  }
  return result;
}

void CVODSession::Pace() {
  if (stopped_ || !file_) return;
  file_->OnTick();
  file_->IsEnd();
  // Comes last, so that a track found ended by the calls above gets its BYE in the same step.
  SendByes();
}

// Sends one BYE each time a track ends. bye_sent_ follows the ended state: while the track is not
// ended it is reset, so playing on after a seek back leads to a new BYE at the next end. The loop
// tests stopped_ again because posting for the first track may have set it.
void CVODSession::SendByes() {
  for (int kind = 0; kind < 2 && !stopped_; ++kind) {
    const tFileTrack& t = file_->track(kind);
    const bool ended = t.ssrc != 0 && t.ended;
    if (!ended || bye_sent_[kind]) {
      bye_sent_[kind] = ended;
      continue;
    }
    bye_sent_[kind] = true;
    netengine::tMemObj* obj = netengine::MemPool().Alloc();
    int n = BuildReport(kind, obj->data, netengine::kMemObjSize, nullptr);
    // The BYE is appended behind the sender report and the CNAME in the same buffer, so all three
    // travel as one compound packet.
    n += QWRTSP::BuildRtcpBye(obj->data + n, netengine::kMemObjSize - n, t.ssrc);
    obj->len = static_cast<std::uint32_t>(n);
    PostRtcp(kind, obj);
  }
}

// going is the RTP time of the frame about to be sent. A track marked by Play is reported at once,
// whatever the interval; otherwise the interval since its last report must have passed.
void CVODSession::ReportIfDue(int kind, std::uint32_t going) {
  if (report_due_[kind]) {
    // The play's first frame: every other track on the play's time line is
    // reported with it, so that a receiver has them all before the first
    // sound or picture (the reports of a track that starts later name the
    // line's time now, before its first packet).
    for (int other = 0; other < 2; ++other) {
      std::uint32_t rtp = 0;
      if (other != kind && report_due_[other] && file_->track(other).ssrc != 0 &&
          TimeLineRtp(other, GetTickCount(), &rtp)) {
        // Passes null because no frame of that track is at hand. Report also clears its due mark,
        // so the track's own first frame does not cause a second report straight away.
        Report(other, nullptr);
      }
    }
  } else if (GetTickCount() - last_report_tick_[kind] < report_interval_ms_) {
    return;
  }
  Report(kind, &going);
}

// Restarts the track's interval. The reports that SendByes builds do not pass through here and
// leave the interval as it is.
void CVODSession::Report(int kind, const std::uint32_t* going) {
  report_due_[kind] = false;
  last_report_tick_[kind] = GetTickCount();
  netengine::tMemObj* obj = netengine::MemPool().Alloc();
  obj->len = static_cast<std::uint32_t>(BuildReport(kind, obj->data, netengine::kMemObjSize, going));
  PostRtcp(kind, obj);
}

// Fills out with a sender report and the CNAME behind it, and returns their joint length so that a
// caller can append more. The statistics are copied, so setting the ssrc leaves sent_ unchanged.
// The CNAME is built from the session's id at the first report and then kept.
int CVODSession::BuildReport(int kind, std::uint8_t* out, int capacity, const std::uint32_t* going) {
  QWRTSP::tRtpStat stat = sent_[kind];
  stat.ssrc = file_->track(kind).ssrc;
  // The report's wall-clock time and its RTP time are both those of one
  // tick.
  const DWORD now = GetTickCount();
  const std::uint64_t ntp = report_clock_.At(now);
  const int n = QWRTSP::BuildRtcpSenderReport(out, capacity, stat, ntp, now, ReportRtpTime(kind, now, going));
  // Both tracks name the session: a receiver then holds them to one clock.
  if (cname_.empty()) cname_ = "ostrix-vod-" + VodIdText(GetAddress(), GetSid());
  return n + QWRTSP::BuildRtcpSdesCname(out + n, capacity - n, stat.ssrc, cname_);
}

bool CVODSession::TimeLineRtp(int kind, DWORD now, std::uint32_t* rtp) {
  // Audio stamped by frame count is on the packetiser's count, not on the
  // file's time line.
  return !(kind == 0 && packetizer_.generated_timestamps_) && file_->RtpTimeAt(kind, now, rtp);
}

// Tries three sources in turn: the file's time line, then the frame about to go, and last an
// estimate from the previous frame. The estimate serves reports without a frame, such as the one
// sent with a BYE.
std::uint32_t CVODSession::ReportRtpTime(int kind, DWORD now, const std::uint32_t* going) {
  std::uint32_t rtp = 0;
  if (TimeLineRtp(kind, now, &rtp)) return rtp;
  if (going != nullptr) {
    return kind == 0 && packetizer_.generated_timestamps_ ? packetizer_.NextGeneratedTimestamp() : *going;
  }
  const tFileTrack& t = file_->track(kind);
  // MPEG audio is counted at 90000 ticks a second whatever the track's rtp_clock says.
  const std::uint64_t clock = t.payload_type == kMpegAudioPayload ? 90000 : t.rtp_clock;
  // 40 ms after the last frame, a 90000 clock adds 40 * 90000 / 1000 = 3600 ticks. The product is
  // 64-bit because at that clock 32 bits would overflow after about 47 seconds. The final sum
  // wraps at 32 bits, as RTP timestamps do.
  return sent_[kind].last_timestamp +
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(now - last_frame_tick_[kind]) * clock / 1000);
}

bool CVODSession::PostRtcp(int kind, netengine::tMemObj* obj) {
  obj->user = static_cast<std::int32_t>(file_->generation());
  auto* batch = new tPacketBatch();
  batch->count = 1;
  batch->track[0] = kind;
  batch->packet[0] = obj;
  // The batch and its packet go with the event, and ReleasePacketBatch is its completion, so
  // neither is used here after the post.
  if (taskhandler::PostEvent(GetAddress(), GetSid(), owner_addr_, owner_sid_, srvevt::kRtcpBatch, 0, batch,
                             &ReleasePacketBatch)) {
    return true;
  }
  // The session is not deleted here, since the callers up to SendFrame and Pace still use it after
  // this returns. They test stopped_ and send nothing more until the handler acts on evt_Destroy.
  stopped_ = true;
  PostSelf(taskhandler::evt_Destroy);
  return false;
}

void CVODSession::PostSelf(int code) {
  taskhandler::PostEvent(GetAddress(), GetSid(), GetAddress(), GetSid(), code, 0, nullptr, nullptr);
}

void CVODSession::OnEvent(tEvent* ev) {
  switch (ev->code) {
    case taskhandler::evt_InvalidSession:
      // Only the owner's disappearance ends the playback; the same notice from any other address
      // or session is ignored.
      if (ev->src_addr == owner_addr_ && ev->src_sid == owner_sid_) PostSelf(taskhandler::evt_Destroy);
      break;
    // The handler has taken the opened session into its table. The owner now gets the SDP as the
    // answer to its request, and without an SDP or an owner to take it the session ends.
    case taskhandler::evt_Created: {
      std::string text;
      file_->GetSdp(&text);
      if (text.empty() ||
          !taskhandler::PostEvent(GetAddress(), GetSid(), owner_addr_, owner_sid_, taskhandler::evt_SrcOpened, 0,
                                  taskhandler::DupEventText(text.c_str()), &taskhandler::ReleaseEventData)) {
        PostSelf(taskhandler::evt_Destroy);
      }
      break;
    }
    case taskhandler::evt_SrcClose:
    case taskhandler::evt_SrcClosed:
      PostSelf(taskhandler::evt_Destroy);
      break;
    case srvevt::kCtrlPos:
    case srvevt::kCtrlPosNoInfo:
      Seek(ev);
      break;
    case srvevt::kCtrlPosClock:
      SeekClock(ev);
      break;
    case srvevt::kCtrlScale: {
      // The scale arrives in hundredths: 200 is double speed, and -100 is normal speed with the
      // reverse flag set.
      const double scale = ev->param / 100.0;
      file_->SetScale(scale, scale < 0);
      break;
    }
    case srvevt::kPlay:
      // Each track's first packet of the play goes with a report of the
      // play's time line.
      if (file_->Play(static_cast<std::uint32_t>(ev->param), 0) == 1) report_due_[0] = report_due_[1] = true;
      break;
    case srvevt::kPause:
      file_->Pause();
      break;
    default:
      break;
  }
}

void CVODSession::Seek(const tEvent* ev) {
  // ev->param is a position in milliseconds, while start_offset_ is in seconds.
  std::uint32_t position = static_cast<std::uint32_t>(ev->param);
  // The first seek of a recording list starts at the time of the request,
  // whatever position the viewer asked for.
  if (start_offset_ != 0) {
    // Fits in 32 bits because the offset was capped at creation: 4294967 * 1000 = 4294967000. It
    // is cleared next, so later seeks go where they ask.
    position = start_offset_ * 1000;
    start_offset_ = 0;
  }
  // The two seek events differ only in the answer code, which goes back as the param of kRtpInfo.
  SeekTo(ev, position, ev->code == srvevt::kCtrlPos ? 2 : 1);
}

// A PLAY with a clock range: a recording list turns the range's start
// into its offset from the recording's start; a single file has no wall
// clock and plays from its start. Either way the PLAY is answered.
void CVODSession::SeekClock(const tEvent* ev) {
  // Stays 0 for a missing or unreadable time, for a single file, and for a time at or before the
  // recording's start.
  std::uint32_t position = 0;
  const char* text = static_cast<const char*>(ev->data);
  std::time_t at = 0;
  if (text && record_start_ != 0 && QWVODSESION::ReadClockTime(text, &at) && at > record_start_) {
    // Worked out in 64 bits and then capped, so a far-off time becomes the largest position
    // instead of wrapping to a small one. A time 90 seconds after the start gives 90000.
    const std::int64_t ms = static_cast<std::int64_t>(at - record_start_) * 1000;
    position = static_cast<std::uint32_t>(std::min<std::int64_t>(ms, 0xFFFFFFFFll));
  }
  // Drops an offset still pending from the request, which would otherwise override the next
  // ordinary seek.
  start_offset_ = 0;
  SeekTo(ev, position, 2);
}

// Pauses before moving the position; playing begins with a later kPlay. The reply goes to the
// sender of the event and carries the answer code with the play info, or 0 and no data when the
// position cannot be set.
void CVODSession::SeekTo(const tEvent* ev, std::uint32_t position, int answer) {
  file_->Pause();
  if (file_->SetPlayTime(&position) == 1) {
    auto* info = new QWRTSP::tPlayInfo();
    file_->GetRTPInfo(info);
    // Audio stamped by frame count carries the packetiser's time, not the
    // file's.
    if (packetizer_.generated_timestamps_ && (info->entries[0].flags & 8) != 0) {
      info->entries[0].rtptime = packetizer_.NextGeneratedTimestamp();
    }
    taskhandler::PostEvent(GetAddress(), GetSid(), ev->src_addr, ev->src_sid, srvevt::kRtpInfo, answer, info,
                           &ReleasePlayInfo);
  } else {
    taskhandler::PostEvent(GetAddress(), GetSid(), ev->src_addr, ev->src_sid, srvevt::kRtpInfo, 0, nullptr, nullptr);
  }
}

int CVODSession::SendFrame(int kind, const QWRTSP::tRtpParam& frame) {
  // The per-track arrays have two entries, so no other kind may reach the calls that index them.
  if (kind == 0 || kind == 1) {
    ReportIfDue(kind, frame.timestamp);
    // Sending the report may have found the owner gone. The frame's tick is stored only after the
    // report, so an estimate made there counts from the previous frame.
    if (stopped_) return 0;
    last_frame_tick_[kind] = GetTickCount();
  }
  // Empty frames, and single bytes with bit 0x04 set, bypass the packetising and go out through
  // SendPacket. The length is tested first, so data is not read for an empty frame.
  if (frame.length == 0 || (frame.length == 1 && (frame.data[0] & 0x04))) return packetizer_.SendPacket(frame);
  if (kind == 1 && h264_ && length_prefixed_units_) return SendNalUnits(frame);
  if (kind == 1) return packetizer_.PacketizeVideo(frame);
  if (kind == 0) return packetizer_.PacketizeAudio(frame);
  return 0;
}

// An MP4 H.264 sample holds its NAL units each behind a 4-byte length; the
// packetiser takes one unit at a time (behind 4 bytes it skips), so a key
// frame with its SEI leaves as two units rather than one broken one.
int CVODSession::SendNalUnits(const QWRTSP::tRtpParam& frame) {
  // A 518-byte sample with units of 10 and 500 bytes is sent as 14 bytes from offset 0 and 504
  // from offset 14, each including its length field.
  int result = 0;
  int at = 0;
  while (at + 4 < frame.length) {
    // The length is big-endian: the bytes 00 00 01 F4 mean 500.
    const std::uint32_t n = (static_cast<std::uint32_t>(frame.data[at]) << 24) | (frame.data[at + 1] << 16) |
                            (frame.data[at + 2] << 8) | frame.data[at + 3];
    // A length of zero or one reaching past the sample ends the split. At offset 0 the whole
    // sample is then sent as one unit; later on, the remaining bytes are left out.
    if (n == 0 || n > static_cast<std::uint32_t>(frame.length - at - 4)) break;
    // The copy keeps the frame's timestamp and other fields, so all units of a sample share them.
    QWRTSP::tRtpParam unit = frame;
    unit.data = frame.data + at;
    unit.length = static_cast<int>(n) + 4;
    result = packetizer_.PacketizeVideo(unit);
    if (result == 0) return 0;
    at += unit.length;
  }
  // A sample that is not a list of units goes as one.
  return at == 0 ? packetizer_.PacketizeVideo(frame) : result;
}

// Copies the packet into a pool object, which the event then owns. Returns 0 for a packet that is
// empty or too large for such an object, and once sending has stopped.
int CVODSession::OnRtpPacket(int kind, const std::uint8_t* packet, int length, uintptr_t tag, int) {
  if (stopped_) return 0;
  if (length <= 0 || length > netengine::kMemObjSize) return 0;
  netengine::tMemObj* obj = netengine::MemPool().Alloc();
  std::memcpy(obj->data, packet, static_cast<std::size_t>(length));
  obj->len = static_cast<std::uint32_t>(length);
  obj->user = static_cast<std::int32_t>(tag);
  // Updates the track's sent statistics, from which BuildReport fills its sender reports and
  // ReportRtpTime takes the last timestamp.
  if (kind == 0 || kind == 1) QWRTSP::UpdateRtpRecvStat(sent_[kind], packet, length, tag, true);
  if (!taskhandler::PostEvent(GetAddress(), GetSid(), owner_addr_, owner_sid_, taskhandler::evt_Rtp, kind, obj,
                              &ReleasePacket)) {
    // The owner is gone: no further packet is made.
    stopped_ = true;
    PostSelf(taskhandler::evt_Destroy);
    return 0;
  }
  return 1;
}

void CVODSession::GetInfoXml(CString& text) {
  // Also works before a file session exists, with the request's name and the closed state. The
  // name can come from a request, so it is escaped to keep a quote or bracket from breaking the
  // element.
  const std::string xml = zelbase::format(
      "<vodsession filename='%s' ud='%u' status='%s' st='%s' dur='%d' sid='%s' ownersid='%s'></vodsession>",
      AttributeText(file_ ? file_->name() : name_).c_str(), file_ ? file_->generation() : 0u,
      CFileSession::GetStateName(file_ ? file_->state() : VOD_Close), LocalTimeText(created_time_).c_str(),
      static_cast<int>((GetTickCount() - created_tick_) / 1000), VodIdText(GetAddress(), GetSid()).c_str(),
      VodIdText(owner_addr_, owner_sid_).c_str());
  text += xml.c_str();
}
