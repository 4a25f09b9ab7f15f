// One accepted RTSP client of the server: a task on one session handler
// that embeds the protocol engine, binds the requested channel to a source
// (a configured channel, a publish point, a live channel, a relay or a
// recording), publishes a live channel on ANNOUNCE, and forwards the
// source's media to its client. Everything it does runs on its handler's
// thread; other sessions are reached only by posted events.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "streaming/server/channel_config.h"
#include "streaming/server/record_logs.h"
#include "streaming/server/rtsp_base_session.h"
#include "streaming/server/rtsp_member.h"
#include "streaming/server/server_config.h"
#include "streaming/server/udp_transport.h"

enum RtspSessionMode { kModeNone = 0, kModeFile = 1, kModeRelay = 2, kModeLive = 3, kModeRecList = 4 };

class CRtspSession : public CRtspBaseSession, public CRTSPMemberCallback {
 public:
  // Most packets held between a PLAY and the first packet ready to send.
  static constexpr std::size_t kMaxPendingPackets = 1024;

  CRtspSession();
  ~CRtspSession() override;

  // Adopts the accepted socket into the handler's completion port.
  bool InitSession(SOCKET& s, const sockaddr_in& client, netengine::CIocpSocketCallback* handler, int status);
  void CheckTimeout();
  // The access record of the ended session (its last traffic report too).
  tAccessRecord GetAccessRecord();
  // The access line in the session's own log too (when it is written).
  void LogAccessLine(const tAccessRecord& record);
  // A completed send or receive of this session's connection.
  void OnPacket(netengine::tagOverlapedCtx* ctx);
  // Sends everything the source queued for this viewer since its wake-up,
  // in one gather send per transport; a failure ends the session. The
  // handler calls it when the viewer's hold (CLiveSendDelay) is over, with
  // the clock it read for the step (`now`).
  void SendQueued(CViewerQueue& queue, DWORD now);
  // The same in two steps, for a handler that sends to all the viewers due
  // in one submission: QueueQueued forwards the queue and puts its UDP
  // datagrams on `ring`; it returns true when FinishQueued must follow the
  // ring's Submit (false: all is sent already, as by SendQueued).
  bool QueueQueued(CViewerQueue& queue, CUdpSendRing& ring, DWORD now);
  void FinishQueued(const CUdpSendRing& ring);

  // taskhandler::CTask
  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override {}
  void GetInfoXml(CString& text) override;
  void OnGetRtpInfo() override;

  // CRTSPMemberCallback
  void SetErrorCode(int code) override;
  void SetSysError(int error) override;
  bool Send(const CString& text) override;
  unsigned GetTrackInfo(int kind, int track) override;
  CQWLog* GetLog() override { return &m_log; }
  void OnInterleaved(int channel, const std::uint8_t* data, int length) override;
  bool OnRtspSetup(tSetupTarget& target, int track, const CString& track_name) override;
  bool OnRtspRecord() override;
  void OnRtspDescribe() override;
  void OnRtspAnnounce() override;
  void OnRtspPlay() override;
  void OnRtspPlayAfterSend() override;
  void OnRtspPause() override;
  void OnRtspTeardown() override;

  int ErrorCode() const { return m_errorCode; }
  std::uint64_t DroppedRtp() const { return m_droppedRtp; }
  int Mode() const { return m_mode; }
  const CRTSPMember& Member() const { return m_member; }

 private:
  void HandleEvent(taskhandler::tEvent* ev);
  // Sends what the event gathered; a failure ends the session.
  // With `ring`, what QueueQueued put on it is completed first.
  void SendGathered(int code, const CUdpSendRing* ring = nullptr);
  // Sends the UDP RTP gathered per track; false when a send was refused.
  bool SendUdpBatch(const CUdpSendRing* ring);
  void ReleaseUdpBatch();
  // Forwards everything the source queued for this viewer, in order, at
  // the clock `now` (m_sendTick).
  void ForwardQueued(CViewerQueue& queue, DWORD now);
  bool OnSession();
  bool OnSrcOpened(taskhandler::tEvent* ev);
  bool OnSrcClose();
  bool ForwardRtp(int track, netengine::tMemObj* packet);
  bool ForwardRtcp(int track, netengine::tMemObj* packet);
  bool OnRtpInfo(taskhandler::tEvent* ev);
  bool HasFirstPacket(std::int64_t* first_ms) const;
  bool SendRtp(netengine::tMemObj* packet, int track);
  bool SendRtcp(netengine::tMemObj* packet, int track);
  void UpdateTrack(int track, const netengine::tMemObj* packet);
  // UDP delivery: the sender report a live track is due (by m_sendTick;
  // a file's come from its source), and the completions of the
  // transport's sockets.
  bool SendUdpRtp(netengine::tMemObj* packet, int track);
  void OnUdpCompletion(const netengine::tagOverlapedCtx* ctx);
  void SendReport(netengine::tMemObj* report, int track) override;
  // The file path of a channel's recording below its folder; false for a
  // URI path that would leave the folder.
  bool FilePath(const std::string& folder, std::string* path) const;
  int PostSelf(int code);
  int PostToSource(int code, int param, const char* text);
  void End(int code);
  void ReleasePending();
  void TrafficReport(bool last);
  std::string ModeTag() const;

  CRTSPMember m_member{this};
  CUdpTransport m_udp;
  // RTP gathered per track for the UDP send at the end of the event (one
  // reference each).
  std::vector<netengine::tMemObj*> m_udpBatch[CUdpTransport::kTracks];
  // Per track, the index of its first message on the handler's ring (-1:
  // none), between QueueQueued and FinishQueued.
  int m_ringFirst[CUdpTransport::kTracks] = {-1, -1, -1};
  // Per track, the sender report due (one reference), which goes with the
  // batch, and its index on the handler's ring (-1: none).
  netengine::tMemObj* m_udpReport[CUdpTransport::kTracks] = {};
  int m_reportFirst[CUdpTransport::kTracks] = {-1, -1, -1};
  // The clock of the step that forwards packets, read once per step rather
  // than once per packet.
  DWORD m_sendTick = 0;
  // While a packet taken from the viewer queue is forwarded: its entry,
  // whose reference the UDP batch may take over.
  netengine::tMemObj** m_lent = nullptr;
  bool RingQueued() const {
    for (int t = 0; t < CUdpTransport::kTracks; ++t)
      if (m_ringFirst[t] >= 0 || m_reportFirst[t] >= 0) return true;
    return false;
  }
  netengine::CIocpSocketCallback* m_port = nullptr;
  tRtspServerSettings m_cfg;
  int m_mode = kModeNone;
  srvid::tAddress m_source{0, 0};
  tChannelEntry m_channelRecord;
  bool m_announce = false;   // publishing now (cleared when it stops)
  bool m_publisher = false;  // published with ANNOUNCE (kept for the log name)
  bool m_sending = false;
  bool m_paused = false;
  bool m_ranged = false;
  bool m_ending = false;
  bool m_played = false;
  int m_playPending = 0;
  std::vector<std::pair<int, netengine::tMemObj*>> m_pending;
  std::vector<tQueuedPacket> m_taken;  // a batch taken from the source's queue
  std::uint32_t m_playGeneration = 0;
  int m_channels[3] = {-1, -1, -1};
  sockaddr_in m_client{};
  sockaddr_in m_local{};
  std::int64_t m_endPos = 0;
  double m_scale = 1.0;
  int m_sysError = 0;
  int m_errorCode = 0;
  int m_vodPlays = 0;
  DWORD m_lastActivity;
  int m_strikes = 0;
  std::uint64_t m_droppedRtp = 0;  // media the source skipped for a full queue
  int m_viewerResult = -1;
  int m_acceptStatus = 200;
  std::string m_logChannel;
};
