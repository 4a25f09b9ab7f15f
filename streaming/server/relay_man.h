// The relay client manager (server kind 2): "rtspclient" handlers that
// create relay client sessions for relay requests (evt_Create with a
// creation text), route their events and end them with their
// client-connect log line; the connection pacer runs while it runs.
#pragma once

#include <string>

#include "streaming/server/relay_session.h"
#include "streaming/server/server_component.h"
#include "streaming/server/session_handler.h"

class CRtspClientMan;

class CRtspClientHandler : public CSessionHandler<CRtspClientSession> {
 public:
  CRtspClientHandler(CRtspClientMan* manager, int index);
  ~CRtspClientHandler() override;
  void OnAccept(taskhandler::tEvent* ev) override;
  void OnCloseSession(taskhandler::CTask* task) override;
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override;

 private:
  CRtspClientMan* m_manager;
};

class CRtspClientMan : public CTaskServer {
 public:
  CRtspClientMan();
  ~CRtspClientMan() override;
  int StartServer() override;
  void StopServer() override;

  std::string GetInfoXml(bool full);
  taskhandler::CTaskHandler* Handler(int index);
  LONG AddSession(LONG delta) { return __atomic_add_fetch(&m_nCount, delta, __ATOMIC_SEQ_CST); }
  CQWLog& ConnectLog() { return m_connectLog; }

 protected:
  std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index) override;

 private:
  CQWLog m_connectLog;
  volatile LONG m_nCount = 0;
};
