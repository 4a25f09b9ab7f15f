// A source session of the host: the host gives it an SDP and pushes media
// samples through the rtpSender_ exports; the session packetises them into
// RTP and hands every packet to its receivers. A pull session publishes
// under a live id; a push session asks the relay client manager to upload
// the stream. The host hears back through its two callbacks. Every call
// runs under the source server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "streaming/rtsp/rtp_packetizer.h"
#include "streaming/rtsp/sdp.h"
#include "streaming/server/dst_list.h"
#include "streaming/server/server_api.h"
#include "streaming/task/task_table.h"

class CSrcSession : public taskhandler::CTask, public QWRTSP::CRtpPacketizerCallback {
 public:
  struct tOpen {
    std::string liveId, uploadUrl, serverAddress, key, userId, password;
    int serverPort = 0;
    SrcSessionDataCallback dataCallback = nullptr;
    SrcSessionEventCallback eventCallback = nullptr;
    SrcSessionUserValue userValue = 0;
  };

  explicit CSrcSession(const tOpen& open);
  ~CSrcSession() override;

  int SetSDP(const char* sdp);
  int PushSample(int track, int payload_type, unsigned timestamp, unsigned reserved, const void* data, int length);
  int SendMessage(int length, const void* data);
  void PostToReceivers(int code, int param, const char* text) { m_dst.PostToAll(code, param, text); }
  // Clears the callbacks and tells every receiver the source closed.
  void Close();
  int RtspStatus() const { return m_rtspStatus; }
  // While a callback of this session runs, a close only marks it; the
  // server deletes it once the callback returned.
  bool InCallback() const { return m_callbackDepth > 0; }
  bool Closed() const { return m_closed; }
  void MarkClosed() { m_closed = true; }

  // taskhandler::CTask
  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override {}
  void GetInfoXml(CString& text) override;
  // QWRTSP::CRtpPacketizerCallback
  int OnRtpPacket(int kind, const std::uint8_t* packet, int length, std::uintptr_t tag, int fragment) override;

 private:
  void Notify(int code, void* value);

  tOpen m_open;
  std::uint8_t m_key[16] = {};
  int m_keyLength = 0;
  bool m_cipher = false;
  double m_rate = 1.0;
  std::string m_range;
  QWRTSP::CSDP m_sdp;
  tDstList m_dst;
  srvid::tAddress m_relayPartner{0, 0};
  QWRTSP::CRtpPacketizer m_packetizer{*this};
  QWRTSP::tRtpStat m_tracks[3];
  std::uint32_t m_ssrcBase;
  int m_rtspStatus = 0;
  int m_callbackDepth = 0;
  bool m_closed = false;
  bool m_liveRegistered = false;
};

// The creation text of a relay upload: "====" separates the fields, so
// '%' and '=' inside a value are written as "%25" and "%3D".
std::string RelayCreateText(const std::string& url, const std::string& sdp, const std::string& address, int port,
                            const std::string& user, const std::string& password);
