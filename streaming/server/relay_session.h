// A relay client session: the server's own RTSP client. In pull mode it
// fetches a stream from another RTSP server and feeds its viewers; in push
// mode ("Annonce") it uploads a local source's stream to another server. It
// is a task of the relay client manager (kind 2) and drives the client
// protocol engine CRTSPClient on its handler's thread.
#pragma once

#include <vector>

#include <string>

#include "streaming/client/rtsp_client.h"
#include "streaming/server/record_logs.h"
#include "streaming/server/rtsp_base_session.h"
#include "streaming/server/server_config.h"

class CRtspClientSession : public CRtspBaseSession, public CRTSPClientCallback {
 public:
  enum Flags { kKeepWithoutViewers = 1, kSessionLog = 16 };

  CRtspClientSession();
  ~CRtspClientSession() override;

  void Init(const std::string& uri, const std::string& address, const std::string& port, const std::string& user,
            const std::string& password, const std::string& sdp, int flags, netengine::CIocpSocketCallback* handler,
            DWORD requester_address, DWORD requester_sid);
  void OnPacket(netengine::tagOverlapedCtx* ctx);
  tClientRecord GetCloseRecord(unsigned current);
  const std::string& Uri() const { return m_uri; }

  // taskhandler::CTask
  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override;
  void GetInfoXml(CString& text) override;
  void OnGetRtpInfo() override;

  // CRTSPClientCallback
  void SetErrorCode(int code) override;
  void SetSysError(int error) override;
  void SetRtspStatus(int status) override;
  int Send(const CString& request, int context_value, int& pending) override;
  CQWLog* GetLog() override { return &m_log; }
  void OnInterleaved(int channel, const std::uint8_t* data, int length) override;
  int OnRtspDescribe() override;
  void OnRtspAuthBasic(const CString& realm) override;
  void OnRtspAuthDigest(const CString& realm, const CString& nonce) override;
  void OnRtspSetup() override;
  void OnRtspSetupComplete() override;
  void OnRtspPlay(const CString& clock_start, const CString& clock_end, double scale) override;
  void OnRtspPlay(double npt_start, double npt_end, double scale) override;
  void OnRtspPause() override;
  void OnRtspTeardown() override;

 private:
  bool Push() const { return !m_sdp.empty(); }
  bool OnEventConnect(int error);
  bool OnEventConnected(taskhandler::tEvent* ev);
  bool RemoveDstSid(const srvid::tAddress& viewer);
  bool SendUpstream(netengine::tMemObj* packet, int channel, bool rtcp);
  void Close();
  int PostSelf(int code, int param = 0);

  CRTSPClient m_client{this};
  tRelayClientSettings m_cfg;
  std::string m_uri, m_address, m_user, m_password, m_sdp;
  int m_port = 0;
  int m_flags = 0;
  netengine::CIocpSocketCallback* m_handler = nullptr;
  srvid::tAddress m_requester{0, 0};
  std::string m_host, m_path;
  std::string m_connectHost;
  int m_connectPort = 554;
  int m_reconnects = 0;
  double m_position = -1.0;
  std::string m_clockRange;
  double m_scale = 0.0;
  std::uint32_t m_playGeneration = 0;
  std::vector<tQueuedPacket> m_taken;  // a batch taken from a live source's queue
  int m_errorCode = 0;
  int m_sysError = 0;
  int m_rtspStatus = 0;
  bool m_closing = false;
  bool m_urlOwned = false;
};

// The fields of a relay creation text ("key:value" parts separated by
// "===="; keys without regard to case; '%' escapes in values decoded).
struct tRelayCreate {
  std::string uri, sdp, sip, spt, aid, apw;
};
tRelayCreate ParseRelayCreate(const std::string& text);
