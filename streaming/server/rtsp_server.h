// The RTSP server (server kind 1): a pool of "rtspserver" session
// handlers, the listener, the access log and the session count. Every
// accepted connection becomes one CRtspSession on the handler with the
// most free slots; the handlers route events to their sessions, sweep them
// for time-outs once a second and close them.
#pragma once

#include <string>
#include <vector>

#include "streaming/server/listening_server.h"
#include "streaming/server/live_send_delay.h"
#include "streaming/server/rtsp_session.h"
#include "streaming/server/session_handler.h"
#include "streaming/server/udp_send_ring.h"

class CRtspServer;

class CRtspSessionHandler : public CSessionHandler<CRtspSession> {
 public:
  CRtspSessionHandler(CRtspServer* server, int index);
  ~CRtspSessionHandler() override;

  void OnAccept(taskhandler::tEvent* ev) override;
  void OnCloseSession(taskhandler::CTask* task) override;
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override;
  // Live sends: a viewer's wake-up waits its hold here, and the viewers
  // due go out after each step of the thread.
  void OnIdle() override;
  DWORD GetIdleWait() override;

 private:
  // A source's wake-ups of several viewers on this thread (tRtpWakes):
  // each viewer still here starts its hold; a gone one is answered as for
  // its own wake-up.
  void TakeWakes(taskhandler::tEvent* ev);
  // Closes a connection that gets no session, with its access line;
  // status 503 (no slot left) answers it first.
  void FailAccept(SOCKET s, const sockaddr_in* client, int status);
  static void SendFullReply(SOCKET s);

  CRtspServer* m_server;
  CLiveSendDelay m_liveSends;
  // The datagrams of all the viewers due in one step go out in one
  // submission (when the system offers io_uring); the sessions that wait
  // for its results.
  CUdpSendRing m_ring;
  std::vector<DWORD> m_ringSessions;
};

class CRtspServer : public CListeningServer {
 public:
  CRtspServer();
  ~CRtspServer() override;

  int OnAccept(SOCKET s, const sockaddr_in& peer) override;
  void StopServer() override;

  CAccessLog& AccessLog() { return m_accessLog; }
  LONG SessionCount() const { return __atomic_load_n(&m_nCount, __ATOMIC_SEQ_CST); }
  LONG AddSession(LONG delta) { return __atomic_add_fetch(&m_nCount, delta, __ATOMIC_SEQ_CST); }
  std::string GetInfoXml(bool full);
  taskhandler::CTaskHandler* Handler(int index);

 protected:
  std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index) override;
  void ListenAddress(int* port, std::string* address) const override;
  std::string HandlerFailText(int count) const override;
  std::string AcceptorFailText(int port, const std::string& address, const std::string& why) const override;
  void OnStarted(int port, const std::string& address) override;

 private:
  CAccessLog m_accessLog;
  volatile LONG m_nCount = 0;
};
