// One video-on-demand playback: the counterpart of the RTSP server session
// that asked for it (its owner). It owns the file session that reads and
// paces the media (an MP4 file or a list of recording files) and the RTP
// packetiser, and talks to its owner only by events: the session
// description, the RTP packets, the RTP-Info answer to a seek and the
// closing notice. For recordings it asks the recording-list web service for
// the files around the wanted time, and again when playback nears the edge
// of the window it has.
//
// Threads: created on a handler thread, opened on an opener thread, then
// driven by the handler thread whose task table holds it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "streaming/rtsp/rtcp_packet.h"
#include "streaming/rtsp/rtp_packetizer.h"
#include "streaming/task/task_table.h"
#include "streaming/vod/file_session.h"

class CVODMan;

class CVODSession : public taskhandler::CTask, public CVodSessionCallback, public QWRTSP::CRtpPacketizerCallback {
 public:
  explicit CVODSession(CVODMan* manager = nullptr);
  ~CVODSession() override;

  // The file session of an MP4 file below the server's folders.
  int CreateMp4Session(const std::string& path, int flags, DWORD owner_addr, DWORD owner_sid);
  // The file session of a recording list: the request text is
  // "host:..;channel:..;npt:..;startdate:..". 1 when the list service gave
  // at least one file.
  int CreateListSession(const std::string& request, int flags, DWORD owner_addr, DWORD owner_sid);
  // On an opener thread: 1 when the file is open and its codecs can be sent.
  int Open(std::uint32_t skip_size);
  void Pace();

  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override {}
  void GetInfoXml(CString& text) override;

  int SendFrame(int kind, const QWRTSP::tRtpParam& frame) override;
  void OnFileEvent(int code, int a, int b) override;
  int OnRtpPacket(int kind, const std::uint8_t* packet, int length, uintptr_t tag, int fragment) override;

  // Where the session posts before it is in a task table.
  void SetHome(int handler_index) { home_ = handler_index; }
  int home() const { return home_; }
  CVODMan* manager() const { return manager_; }
  DWORD owner_addr() const { return owner_addr_; }
  DWORD owner_sid() const { return owner_sid_; }
  int flags() const { return flags_; }
  const std::string& name() const { return name_; }
  bool stopped() const { return stopped_; }
  DWORD created_tick() const { return created_tick_; }
  std::time_t created_time() const { return created_time_; }
  CFileSession* file() const { return file_.get(); }

 private:
  void PostSelf(int code);
  void Seek(const taskhandler::tEvent* ev);
  void SeekClock(const taskhandler::tEvent* ev);
  // Seeks to `position` (ms) and answers the viewer with its RTP numbers
  // (event 15 with `answer`), or with 0 when the file cannot go there.
  void SeekTo(const taskhandler::tEvent* ev, std::uint32_t position, int answer);
  int SendNalUnits(const QWRTSP::tRtpParam& frame);
  // A sender report and a BYE for each track whose media has ended, once
  // until the track plays again, so players stop at the end of the file.
  void SendByes();
  // Sender reports, over TCP as over UDP, called before each frame of
  // track `kind` leaves (`going`: its RTP time): after every play (the
  // start, a seek, a resume) one before the track's first packet (with the
  // play's first frame, every track on the file's time line), then one
  // with its frames every report interval.
  void ReportIfDue(int kind, std::uint32_t going);
  // Sends one report of track `kind` now.
  void Report(int kind, const std::uint32_t* going);
  // Track `kind`'s RTP time at tick `now` on the file session's time line;
  // false when it is not on one.
  bool TimeLineRtp(int kind, DWORD now, std::uint32_t* rtp);
  // The RTP time a report of track `kind` made at tick `now` names: the
  // file session's time line at `now`; where it keeps none, `going` (the
  // time of a frame leaving now), else the last packet's time advanced by
  // the time since it went out.
  std::uint32_t ReportRtpTime(int kind, DWORD now, const std::uint32_t* going);
  // The sender report of track `kind` now, with the source description
  // that names the session (RFC 3550 wants one in every report): what it
  // wrote to `out`.
  int BuildReport(int kind, std::uint8_t* out, int capacity, const std::uint32_t* going);
  // Posts RTCP of track `kind` to the owner (the object's reference goes
  // with it); false when the owner is gone, which stops the session.
  bool PostRtcp(int kind, netengine::tMemObj* obj);
  void SetOwner(int flags, DWORD owner_addr, DWORD owner_sid);
  // The service's list for a window, in *reply; false when the request
  // failed. method and label name the step in the log.
  bool RequestWindow(std::time_t low, std::time_t high, const char* method, const char* label, std::string* reply);
  void ReloadSessionInfo(std::uint32_t t, bool reverse);
  void Log(int level, const std::string& text);

  CVODMan* manager_;
  std::unique_ptr<CFileSession> file_;
  QWRTSP::CRtpPacketizer packetizer_{*this};
  std::string name_;
  DWORD owner_addr_ = 0;
  DWORD owner_sid_ = 0;
  int flags_ = 3;
  int home_ = 0;
  bool stopped_ = false;
  // What went out per track (0 audio, 1 video), for the sender reports.
  QWRTSP::tRtpStat sent_[2];
  DWORD last_frame_tick_[2] = {0, 0};  // when the track's last frame went out
  bool bye_sent_[2] = {false, false};
  bool report_due_[2] = {true, true};
  DWORD last_report_tick_[2] = {0, 0};
  DWORD report_interval_ms_ = 2000;  // rtcpinterval of the RTSP server
  std::string cname_;                // the reports' CNAME, made with the first one
  QWRTSP::TickNtpClock report_clock_;  // the reports' wall-clock time of a tick
  // MP4 samples hold their H.264 units each behind a 4-byte length.
  bool length_prefixed_units_ = false;
  bool h264_ = false;
  DWORD created_tick_ = 0;
  std::time_t created_time_ = 0;
  // Recording lists.
  std::string list_url_;  // the list template with domain and channel filled in
  std::string host_, channel_;
  std::time_t record_start_ = 0;
  std::uint32_t start_offset_ = 0;  // s; consumed by the first seek
  std::int64_t window_low_ = 0;     // s since the record start
  std::int64_t window_high_ = 0;
  long request_timeout_ms_ = 5000;
};
