// A server that listens: its handler threads and its listener. The RTSP
// server (rtsp_server.h) and the HTTP control server (kind 3,
// "httpServer" handlers, W3C log) derive from it. Until a server has its
// session type, it closes the connections it accepts.
#pragma once

#include <memory>
#include <string>

#include "streaming/net/accepter.h"
#include "streaming/server/record_logs.h"
#include "streaming/server/server_component.h"

class CListeningServer : public CTaskServer, public netengine::CAccepterCallback {
 public:
  CListeningServer(int kind, const char* thread_name, ServerPart part);
  ~CListeningServer() override;

  // 0 running; 1 no handler threads; 2 the listener did not start. A
  // failure undoes what this start made, so a retry can bind again.
  int StartServer() override;
  void StopServer() override;
  int ListeningPort() const { return m_accepter ? m_accepter->GetPort() : 0; }

  int OnAccept(SOCKET s, const sockaddr_in& peer) override;
  void OnAcceptError() override {}

 protected:
  virtual void ListenAddress(int* port, std::string* address) const = 0;
  virtual std::string HandlerFailText(int count) const = 0;
  virtual std::string AcceptorFailText(int port, const std::string& address, const std::string& why) const = 0;
  // After the listener started: logs and console line.
  virtual void OnStarted(int port, const std::string& address) = 0;

  std::unique_ptr<netengine::CAccepter> m_accepter;
};

// Raises the soft open-file limit to what `sessions` connections need; a
// line on standard error and in the error log when it cannot.
void RaiseOpenFileLimit(int sessions);
