// The HTTP control server (server kind 3): "httpServer" handlers and the
// listener; every accepted connection is one CHttpSession that reads one
// request, lets the control API build the XML reply (waiting up to two
// seconds for other servers' answers), sends it, closes and leaves its W3C
// log line.
#pragma once

#include <netinet/in.h>

#include <string>

#include "streaming/server/http_api.h"
#include "streaming/server/listening_server.h"
#include "streaming/server/record_logs.h"
#include "streaming/server/session_handler.h"

class CHttpServer;

// One connection with one request and one reply. The handler drives it through OnPacket, OnEvent
// and OnTimer and deletes it in OnCloseSession; the control API sees only the IHttpApiSession
// side. The flags below only go from false to true.
class CHttpSession : public taskhandler::CTask, public IHttpApiSession {
 public:
  // Limit of 10240 bytes for everything gathered before the blank line is found; a complete head
  // must also fit kMaxHttpHead.
  static constexpr std::size_t kMaxHeadBuffer = 8192 + 2048;

  CHttpSession();
  ~CHttpSession() override;
  bool InitSession(SOCKET& s, const sockaddr_in& client, netengine::CIocpSocketCallback* handler);
  void OnPacket(netengine::tagOverlapedCtx* ctx);
  tW3CRecord FinishRecord();

  // taskhandler::CTask
  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override;
  void GetInfoXml(CString&) override {}
  // IHttpApiSession
  const tHttpRequestHead& Request() const override { return m_request; }
  DWORD Address() const override { return GetAddress(); }
  DWORD Sid() const override { return GetSid(); }
  void SetReply(const std::string& body) override { m_reply = body; }
  int& PendingAnswers() override { return m_pendingAnswers; }
  std::string* InfoSlots() override { return m_slots; }

 private:
  bool PostReceive();
  void OnRequest(const std::string& head);
  bool SendReply();
  void RefuseOversized();
  void Destroy();

  netengine::CIocpSocketObject m_conn;
  DWORD m_created;
  std::string m_head;
  // Where the next search for the blank line starts, so that bytes already searched are not read
  // again.
  std::size_t m_scan = 0;
  tHttpRequestHead m_request;
  // The request is settled: its head is complete, was refused as too large, or timed out.
  bool m_requested = false;
  // No more answers are accepted, and the timer has nothing left to do.
  bool m_finished = false;
  // Set on entering SendReply, before anything is queued, so it does not prove that the reply went
  // out.
  bool m_replied = false;
  bool m_ending = false;
  int m_pendingSends = 0;
  // Events still awaited; changed by the control API through PendingAnswers().
  int m_pendingAnswers = 0;
  std::string m_reply;
  std::string m_slots[10];
  tW3CRecord m_record;
  // Counts every byte received, including those past the request head.
  std::uint64_t m_received = 0;
  std::uint64_t m_sent = 0;
  int m_status = 200;
};

class CHttpSessionHandler : public CSessionHandler<CHttpSession> {
 public:
  CHttpSessionHandler(CHttpServer* server, int index);
  ~CHttpSessionHandler() override;
  void OnAccept(taskhandler::tEvent* ev) override;
  void OnCloseSession(taskhandler::CTask* task) override;
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override;

 private:
  // Not owned; the server must outlive its handlers.
  CHttpServer* m_server;
};

class CHttpServer : public CListeningServer {
 public:
  CHttpServer();
  ~CHttpServer() override;
  int OnAccept(SOCKET s, const sockaddr_in& peer) override;
  std::string GetInfoXml(bool full);
  taskhandler::CTaskHandler* Handler(int index);
  // Returns the count after the change; a closed session or a failed post passes -1.
  LONG AddSession(LONG delta) { return __atomic_add_fetch(&m_nCount, delta, __ATOMIC_SEQ_CST); }
  LONG SessionCount() const { return __atomic_load_n(&m_nCount, __ATOMIC_SEQ_CST); }

 protected:
  std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index) override;
  void ListenAddress(int* port, std::string* address) const override;
  std::string HandlerFailText(int count) const override;
  std::string AcceptorFailText(int port, const std::string& address, const std::string& why) const override;
  void OnStarted(int port, const std::string& address) override;

 private:
  volatile LONG m_nCount = 0;
};
