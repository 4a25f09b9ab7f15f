// The object behind an RTSPClient_ handle: one RTSP session over one TCP
// connection. The process's shared network loop (netengine::CNetLoop) does
// every socket operation of the session, all protocol work, depacketising
// and both caller callbacks, one call at a time and in order, on the one
// thread that serves every player: a wake-up of that thread takes what
// arrived for all of them, so quiet channels do not cost a wake-up each.
// Caller threads post commands to the loop, pull frames under the player
// lock, and send relay messages directly on the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/core/sync.h"
#include "streaming/base/qwlog.h"
#include "streaming/base/rtsp_client_records.h"
#include "streaming/client/rtp_dump_file.h"
#include "streaming/client/rtsp_client.h"
#include "streaming/net/iocp_socket.h"
#include "streaming/net/net_manager.h"
#include "streaming/rtsp/rtp_depacketizer.h"
#include "streaming/rtsp/rtp_receive_stats.h"
#include "streaming/rtsp/track_queue.h"

class CRtspPlayer : public CRTSPClientCallback, public netengine::CNetManager, private QWRTSP::CFrameSink {
 public:
  // Player states (RTSPClient_GetOption 3).
  enum tState : int32_t {
    kClosed = 0,
    kCreated = 1,
    kConnected = 3,
    kReady = 4,
    kPlaying = 5,
    kTornDown = 6,
    kSeeking = 7,
    kNeedAuth = 8,
  };
  // Messages posted to the player's port.
  enum tMsg : int32_t {
    kMsgClose = 0,
    kMsgConnect = 2,
    kMsgPause = 4,
    kMsgPlay = 5,
    kMsgTeardown = 6,
    kMsgSeek = 7,
    kMsgAuthInfo = 8,
  };
  static constexpr int kReportIntervalMs = 15000;
  static constexpr uint64_t kStatsWindowMs = 1000;
  static constexpr int kSendTimeoutMs = 5000;
  // How long a stop waits for the server's end after its own, reading
  // what still comes, so that the close sends no reset (a live server
  // answers in milliseconds; a dead one costs this once per stop).
  static constexpr int kCloseWaitMs = 300;
  static constexpr int kMaxAppMessage = netengine::kMemObjSize - 16;

  CRtspPlayer();
  ~CRtspPlayer() override;

  int Start(const tRtspClientParam& param);
  int Stop();
  int Command(int command, int argument);
  int GetSample(int track, void* buffer, int* length, int64_t* media_time, unsigned int* rtp_time, int* flag);
  void FlushQueues();
  // Called on the player's thread each time a frame was queued, with no
  // lock of the player held, so that a caller can take its frames as they
  // come instead of looking at the queues on a timer. Null switches it off.
  using FrameCallback = void (*)(void* user, int track);
  void SetFrameCallback(FrameCallback callback, void* user);
  void SetReceiveTimeout(int seconds) {
    receive_timeout_s_ = seconds;
    receive_timeout_ms_ = seconds * 1000;
  }
  int GetOption(int id);
  void SetScale(double scale) { scale_ = scale; }
  double GetScale() const { return scale_; }
  const void* GetMediaInfo(int track) const;
  tNetStat* GetNetStat() { return &net_stat_; }
  int SendAppMessage(int length, const void* data);
  const char* GetAuthInfo() const { return auth_info_; }
  void SetAuthInfo(const char* user, const char* password);
  int GetMixStartTS(int64_t* time) const;
  int GetDataTransmission(int64_t* posted, int64_t* completed) const;
  const char* GetDate() const { return date_; }
  int State() const { return state_.load(); }

  // CNetManager.
  void OnStepDone() override;
  DWORD GetStepWait() override;
  void ProcessPerSec() override;
  void OnPacket(netengine::tagOverlapedCtx* ctx) override;
  int OnMsg(DWORD session, ULONG_PTR argument, int id) override;

  // CRTSPClientCallback.
  void SetErrorCode(int code) override { last_error_ = code; }
  void SetSysError(int error) override { last_sys_error_ = error; }
  void SetRtspStatus(int status) override;
  int Send(const CString& request, int context_value, int& pending) override;
  CQWLog* GetLog() override { return &log_; }
  void OnInterleaved(int channel, const uint8_t* data, int length) override;
  int OnRtspDescribe() override;
  void OnRtspAuthBasic(const CString& realm) override;
  void OnRtspAuthDigest(const CString& realm, const CString& nonce) override;
  void OnRtspSetup() override;
  void OnRtspSetupComplete() override;
  void OnRtspPlay(const CString& clock_start, const CString& clock_end, double scale) override;
  void OnRtspPlay(double npt_start, double npt_end, double scale) override;
  void OnRtspPause() override { state_ = kReady; }
  void OnRtspTeardown() override { state_ = kTornDown; }

 private:
  int QueueMsg(int id, int argument, int session);
  void Connect();
  // Start in mode 1: the session runs over a connected socket that the
  // caller handed over in a protocol-information block.
  int TakeOverSocket(const WSAPROTOCOL_INFOA* info);
  void PlayAt(int argument);
  void NotifyClosed();
  // Posts the next receive, into the finished one's context when it can
  // be reused (`done`, which it then owns), else into a fresh one.
  int PostReceive(netengine::tagOverlapedCtx* done = nullptr);
  int SendBytes(const uint8_t* bytes, int length, DWORD tag);
  void CloseSocket();
  // A stop's close: the server reads what was sent before the connection ends.
  void CloseSocketInOrder();
  void OnPlayAnswered();
  // Closes the session when a request has waited longer than the receive
  // time-out for its answer.
  void CheckAnswerTimeout(uint64_t now);
  // Media side (rtsp_player_media.cc).
  void OnRtp(const uint8_t* packet, int track, int length);
  void OnRtcp(int channel, const uint8_t* data, int length);
  void OnAppMessage(const uint8_t* data, int length);
  void SendReceiverReport(int track);
  void SendTimedReports(uint64_t now);
  void OnFrame(int track, uint32_t rtp_timestamp, const uint8_t* data, int length) override;
  void FillAudioInfo(const QWRTSP::tMediaDesc& m);
  void FillVideoInfo(const QWRTSP::tMediaDesc& m);
  void SetUpCipher();
  void CountPacket(int track, const QWRTSP::tagRTPHeader& h, int length);
  void Dump(int kind, const uint8_t* packet, int length);

  std::atomic<int> last_error_{0};
  std::atomic<int> last_sys_error_{0};
  std::atomic<int> last_status_{0};
  RTSPClientStateCallback state_callback_ = nullptr;
  RTSPClientMessageCallback message_callback_ = nullptr;
  FrameCallback frame_callback_ = nullptr;  // both under lock_
  void* frame_user_ = nullptr;
  void* user_data_ = nullptr;
  int user_value_ = 0;
  // Guards the start, the three queues and the stop.
  CRITICAL_SECTION lock_;
  // Guards the socket object: sends come from the player thread and from
  // callers (relay messages), the close from either.
  CRITICAL_SECTION socket_lock_;
  // Serialises Stop against itself (never held while frames are queued).
  CRITICAL_SECTION stop_lock_;
  CQWLog log_;
  CRTSPClient client_;
  int receive_media_ = 1;
  netengine::CIocpSocketObject io_socket_;
  CString url_, user_, password_, key_text_;
  // Payload cipher: key and IV from the settings and the description; they
  // never reach a log.
  int decrypt_ = 0;
  int cipher_id_ = 0;
  uint8_t key_[16] = {};
  uint8_t iv_[8] = {};
  std::vector<uint8_t> decrypt_scratch_;
  CString remote_ip_;
  int remote_port_ = 0;
  double npt_start_ = 0, npt_end_ = 0;
  int duration_ms_ = 0;
  double scale_ = 0.0;
  CString clock_start_, clock_end_;
  std::atomic<int> session_{0};
  tVideoMediaInfo video_info_{};
  tAudioMediaInfo audio_info_{};
  tMetaMediaInfo meta_info_{};
  QWRTSP::CTrackQueues queues_;
  QWRTSP::CRtpDepacketizer depacketizer_;
  QWRTSP::tStreamCodec codec_[3] = {QWRTSP::kCodecUnknown, QWRTSP::kCodecUnknown, QWRTSP::kCodecMetadata};
  bool set_up_[3] = {false, false, false};
  // Per interleaved channel pair: marker of the previous packet, sender
  // and own SSRC, reception statistics for the reports.
  int last_marker_[3] = {1, 1, 1};
  uint32_t sender_ssrc_[3] = {0, 0, 0};
  uint32_t own_ssrc_[3] = {0, 0, 0};
  // Track kind (0 audio, 1 video, 2 metadata) of each channel pair, -1 for
  // none; known once every SETUP was answered.
  int pair_kind_[3] = {-1, -1, -1};
  uint32_t setup_ssrc_[3] = {0, 0, 0};
  bool have_seq_[3] = {false, false, false};
  QWRTSP::CRtpReceiveStats stats_[3];
  std::atomic<int> state_{kCreated};
  int idle_seconds_ = 0;
  std::atomic<int> auto_play_{0};
  uint64_t start_tick_ = 0;
  uint64_t window_tick_ = 0;
  std::atomic<int> receive_timeout_s_{5};
  std::atomic<int> receive_timeout_ms_{5000};
  int track_mask_ = 7;
  tNetStat net_stat_{};
  std::atomic<int64_t> mix_start_ts_{0};
  std::atomic<int> mix_start_flag_{0};
  char auth_info_[1] = {0};
  char date_[128] = {0};
  std::atomic<uint64_t> next_report_tick_{0};
  std::atomic<int64_t> bytes_completed_{0};
  // What the last PLAY answer said, for the option queries.
  std::atomic<int> play_npt_start_ms_{0};
  std::atomic<uint32_t> play_rtptime_video_{0};
  std::atomic<uint32_t> play_rtptime_audio_{0};
  // Credentials handed in later (state 8), used once on the player thread.
  CString late_user_, late_password_;
  // Raw packet dumps per track kind, when a dump folder is given.
  CRtpDumpFile dump_[3];
  unsigned dump_index_[3] = {0, 0, 0};
  std::atomic<bool> stopping_{false};
  bool close_notified_ = false;
};
