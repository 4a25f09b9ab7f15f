// The server side of one RTSP control connection: it turns the bytes of
// the connection into requests, checks each against the connection's
// protocol state (the last method), tells its session what was asked and
// builds every reply. It does no I/O of its own: the session feeds it
// received bytes and send completions, and sends what it hands back.
// Used only on the session's handler thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/base/qwlog.h"
#include "streaming/rtsp/rtsp_assembler.h"
#include "streaming/rtsp/rtsp_builder.h"
#include "streaming/rtsp/rtsp_request_parser.h"
#include "streaming/rtsp/sdp.h"

// Where a set-up track goes: the client's RTP and RTCP addresses
// (unicast) or the two interleaved channels.
struct tSetupTarget {
  int castMode = 0;
  sockaddr_in rtp{};
  sockaddr_in rtcp{};
  int channels[2] = {0, 0};
  // Unicast: the server's RTP port for the track (RTCP is the next one),
  // filled by the session that opened them.
  int serverPort = 0;
};

class CRTSPMemberCallback {
 public:
  virtual ~CRTSPMemberCallback() = default;
  virtual void SetErrorCode(int code) = 0;
  virtual void SetSysError(int error) = 0;
  // True when the reply was queued on the connection.
  virtual bool Send(const CString& text) = 0;
  // kind 0 SSRC, 1 RTP timestamp, 2 sequence number of the track.
  virtual unsigned GetTrackInfo(int kind, int track) = 0;
  virtual CQWLog* GetLog() = 0;
  virtual void OnInterleaved(int channel, const std::uint8_t* data, int length) = 0;
  // False when the track cannot be served that way (the SETUP is refused
  // and the connection stays open for another try).
  virtual bool OnRtspSetup(tSetupTarget& target, int track, const CString& track_name) = 0;
  virtual void OnRtspDescribe() = 0;
  virtual void OnRtspAnnounce() = 0;
  virtual void OnRtspPlay() = 0;
  virtual void OnRtspPlayAfterSend() = 0;
  virtual void OnRtspPause() = 0;
  // A publisher's RECORD; false when this connection publishes nothing.
  virtual bool OnRtspRecord() = 0;
  virtual void OnRtspTeardown() = 0;
};

// Error codes the engine reports.
enum RtspMemberError {
  kMemberErrSendFailed = 100,
  kMemberErrPeerClosed = 101,
  kMemberErrReceiveFailed = 102,
  kMemberErrBadHead = 112,
  kMemberErrBadState = 119,
  kMemberErrWrongSession = 120,
  kMemberErrNotRtsp = 121,
  kMemberErrAssembler = 122,
  kMemberErrBadTransport = 201,
  kMemberErrMulticast = 202,
  kMemberErrUnknownTrack = 203,
  kMemberErrUdpTransport = 204,
  kMemberErrBadChannel = 205,
  kMemberErrNoUdpPorts = 206,
};

class CRTSPMember : public QWRTSP::CRTSPAssember {
 public:
  explicit CRTSPMember(CRTSPMemberCallback* callback);
  ~CRTSPMember() override = default;

  // Received bytes (0 bytes: the peer closed). False: drop the connection.
  bool OnReceive(const std::uint8_t* data, int length);
  // A receive that failed with a system error: reported, always false.
  bool OnReceiveError(int sys_error);
  // A finished send of `expected` bytes of which `sent` went out (ok false:
  // it failed with sys_error). False: drop the connection.
  bool OnSendComplete(bool ok, int sent, int expected, int sys_error, bool was_reply);
  void CountUdp(std::uint64_t sent, std::uint64_t received);

  bool StartSession(const CString& sdp, const CString& peer, const CString& local, int server_rtp_port);
  bool SendResPlay(bool paused, double scale);
  bool SendResError(int status);
  // The time-out announced in the Session header (seconds; 0: none).
  void SetSessionTimeout(int seconds) { m_sessionTimeout = seconds; }
  // The client's address, where UDP media goes.
  void SetPeer(const sockaddr_in& peer) { m_peerAddr = peer; }

  // Request-derived values for the session.
  int SourceMode() const { return m_sourceMode; }
  const CString& SourceSpec() const { return m_sourceSpec; }
  const CString& Otp() const { return m_otp; }
  int Position() const { return m_position; }
  int Options() const { return m_options; }
  int LogSwitch() const { return m_logSwitch; }
  const CString& Url() const { return m_url; }
  const CString& UserAgent() const { return m_userAgent; }
  const CString& Host() const { return m_host; }
  const CString& Channel() const { return m_channel; }
  const CString& UriPath() const { return m_uriPath; }
  const CString& Query() const { return m_query; }
  int RelayModel() const { return m_relayModel; }
  int CastMode() const { return m_castMode; }
  const CString& TrackName() const { return m_trackName; }
  const CString& LastMethod() const { return m_lastMethod; }
  int Status() const { return m_status; }
  std::uint32_t SessionNumber() const { return m_sessionNumber; }
  bool CloseAfterSend() const { return m_closeAfterSend; }
  int PendingSends() const { return m_pendingSends; }
  DWORD LastRequestTick() const { return m_lastRequestTick; }
  std::uint64_t TcpSent() const { return m_tcpSent; }
  std::uint64_t TcpReceived() const { return m_tcpReceived; }
  std::uint64_t UdpSent() const { return m_udpSent; }
  std::uint64_t UdpReceived() const { return m_udpReceived; }
  const QWRTSP::CSDP& Sdp() const { return m_sdp; }
  QWRTSP::CSDP& Sdp() { return m_sdp; }
  int WaitingRequests() const { return m_waitingRequests; }
  // The Range and Scale of the request being handled (during a callback).
  bool RequestNpt(double* start, double* end) const;
  bool RequestClock(CString* start, CString* end) const;
  bool RequestScale(double* scale) const;

  // The value of a query key matched as a whole key ("OTP=" is not found
  // inside "srcotp="), URL-decoded; empty when absent.
  static CString QueryValue(const CString& query, const char* key);

 protected:
  bool OnRcvRtspHeader(const CString& head, int& content_length) override;
  bool OnRcvRtspcontent(const std::uint8_t* body, int length) override;
  bool OnRcvInterleaved(int channel, const std::uint8_t* payload, int length) override;

 private:
  bool OnProcessRTSP();
  int Dispatch();
  int OnSetup();
  // False when the relay values of the query are not a host and a port.
  bool ParseRequestUrl();
  int Fail(int code, int status);
  bool SendResponse(const CString& text);
  // An error reply that leaves the connection open (a refused SETUP).
  bool SendResErrorKeep(int status);
  // Status line, Server and CSeq.
  void BeginReply(int status);
  // Date and the blank line; the reply is sent.
  bool EndReply(const CString& body = CString());
  void AppendSessionIfSet();
  void AssignSessionNumber();
  void Trace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  CRTSPMemberCallback* m_callback;
  QWRTSP::CRtspReqHeadParser m_parser;
  QWRTSP::CRtspRes m_res;
  QWRTSP::CSDP m_sdp;
  bool m_inRequest = false;
  CString m_body;
  int m_sourceMode = 0;
  CString m_sourceSpec, m_otp;
  int m_position = 0, m_options = 0, m_logSwitch = 0;
  CString m_url, m_userAgent, m_host, m_channel, m_uriPath, m_query;
  int m_relayModel = 0;
  int m_castMode = 0;
  int m_pendingSends = 0;
  DWORD m_lastRequestTick = 0;
  int m_cseq = -1;
  int m_status = 0;
  CString m_trackName;
  bool m_closeAfterSend = false;
  CString m_lastMethod;
  int m_waitingRequests = 0;
  int m_dispatchError = 0;
  std::uint64_t m_tcpSent = 0, m_tcpReceived = 0, m_udpSent = 0, m_udpReceived = 0;
  CString m_serverName = "Lumora";
  std::uint32_t m_sessionNumber = 0;
  CString m_peer, m_local;
  int m_serverRtpPort = 0;
  int m_sessionTimeout = 0;
  sockaddr_in m_peerAddr{};
  bool m_record = false;  // the ANNOUNCE flow: RECORD instead of PLAY
  // Interleaved channels given to set-up tracks (bit per channel 0..63).
  std::uint64_t m_channels = 0;
};
