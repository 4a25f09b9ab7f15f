// A file session reads the media of one video-on-demand session and keeps
// its pace: it opens the file, gives the session description, seeks, and on
// every pacing call sends each track's next frame when that frame is due,
// through the owning VOD session's callback into its RTP packetiser.
// CFileSession holds the state, the per-track state and the operations both
// implementations (MP4 files, recording lists) share.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "streaming/rtsp/rtp_packetizer.h"
#include "streaming/rtsp/rtsp_types.h"

// What a file session needs of its owning VOD session.
class CVodSessionCallback {
 public:
  virtual ~CVodSessionCallback() = default;
  // One frame for the packetiser: kind 0 audio, 1 video; the frame's tag is
  // the play generation. 0 when it could not be sent.
  virtual int SendFrame(int kind, const QWRTSP::tRtpParam& frame) = 0;
  // The file session's state changed (after an open on a tick, or a close).
  virtual void OnFileEvent(int state, int arg1, int arg2) = 0;
};

// MPEG audio's payload type: its RTP clock is 90 kHz whatever its rate.
constexpr int kMpegAudioPayload = 14;

enum eFileSessionState {
  VOD_Init = 0,
  VOD_Open = 1,
  VOD_Created = 2,
  VOD_Opening = 3,
  VOD_Opened = 4,
  VOD_Play = 5,
  VOD_Close = 6,
};

// One track's playback state; all zero when the track is set up.
struct tFileTrack {
  std::uint32_t play_time = 0;  // ms: time of the frame last read or sought
  std::uint32_t rtp_time = 0;   // RTP time of that frame
  std::uint32_t rtp_clock = 0;
  float ratio = 0;              // RTP clock ticks per track time-base tick
  std::uint32_t duration = 0;   // ms: of the frame last sent (0 after a seek)
  std::uint32_t ssrc = 0;       // 0: the track is not sent
  std::uint32_t next_sample = 0;
  int track_id = -1;
  std::uint16_t sequence = 0;  // written by the packetiser
  std::uint8_t payload_type = 0;
  bool busy = false;
  bool ended = false;
};

class CFileSession {
 public:
  CFileSession() = default;
  virtual ~CFileSession() = default;
  CFileSession(const CFileSession&) = delete;
  CFileSession& operator=(const CFileSession&) = delete;

  static const char* GetStateName(int state);

  virtual int CreateVODSession(const std::string& name) = 0;
  virtual void Close() = 0;
  // The next OnTick opens.
  virtual int RequestOpen(const std::string& name);
  virtual int Play(std::uint32_t generation, std::uint32_t offset) = 0;
  virtual int Pause();
  virtual int Stop();
  virtual int IsReady();
  virtual int SetScale(double scale, bool reverse) = 0;
  // flags: bit 0 audio, bit 1 video, -1 all. 0 on success.
  virtual int OpenFile(int flags) = 0;
  // Every track that is sent has ended, and at least one track has.
  virtual int IsEnd();
  virtual int BuildSdp(std::uint32_t start, std::uint32_t length, bool reverse) = 0;
  // Seeks to *position (ms) and gives back where playback starts.
  virtual int SetPlayTime(std::uint32_t* position) = 0;
  virtual int GetRTPInfo(QWRTSP::tPlayInfo* info) = 0;
  virtual int GetSdp(std::string* sdp) = 0;
  virtual void OnTick() = 0;
  virtual int UpdateFileList(const std::string& reply) = 0;
  // Track `kind`'s (0 audio, 1 video) RTP time at `tick` (GetTickCount) on
  // the play's time line, the one its RTP timestamps and RTP-Info are on,
  // for a sender report to pair with the wall clock. False when the session
  // keeps no such line or is not playing: the report then names the last
  // packet's time advanced by the time since it went out.
  virtual bool RtpTimeAt(int /*kind*/, std::uint32_t /*tick*/, std::uint32_t* /*rtp*/) { return false; }
  // The session log's settings (a log group of the configuration); only
  // the recording-list session writes one.
  virtual void SetLogConfig(int /*enable*/, int /*header*/, int /*level*/, int /*partition*/, int /*cycle*/,
                            const std::string& /*file_name*/, const std::string& /*folder*/) {}
  // Writes one line to the session log, when the session keeps one.
  virtual void LogLine(int /*level*/, const std::string& /*text*/) {}

  void SetCallback(CVodSessionCallback* callback) { callback_ = callback; }
  void SetSkipSize(std::uint32_t bytes) { skip_size_ = bytes; }
  // Seconds since 1970 at which the recordings' times begin.
  void SetRecordStart(std::int64_t seconds) { record_start_ = seconds; }
  std::uint32_t generation() const { return generation_; }
  const std::string& name() const { return name_; }
  int state() const { return state_; }
  std::uint32_t position() const { return position_; }
  // The state of track `kind` (0 audio, 1 video), read on the thread that
  // paces the session.
  const tFileTrack& track(int kind) const { return kind == 0 ? audio_ : video_; }

 protected:
  // A non-zero SSRC that no address or count predicts.
  static std::uint32_t RandomSsrc();
  // Fills one RTP-Info entry from a track that is sent.
  static void FillRtpInfo(const tFileTrack& t, const char* url, QWRTSP::tRtpInfoEntry* entry);
  // The tick's part for an open RequestOpen asked for: opens the file,
  // builds its description and tells the callback the new state. False
  // when no open was asked for.
  bool OpenOnTick();

  std::recursive_mutex lock_;
  std::string name_;
  std::uint32_t position_ = 0;
  std::uint32_t remaining_ = 0;
  std::uint32_t play_base_ = 0;
  std::uint32_t generation_ = 0;
  std::uint32_t skip_size_ = 0;
  std::int64_t record_start_ = 0;
  int state_ = VOD_Close;
  CVodSessionCallback* callback_ = nullptr;
  tFileTrack audio_;
  tFileTrack video_;
};
