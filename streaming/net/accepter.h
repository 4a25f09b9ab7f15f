// A listening TCP socket with its own accept thread; every accepted
// connection is offered to the owner.
#pragma once

#include <string>

#include "platform/net/winsock.h"

namespace netengine {

class CAccepterCallback {
 public:
  virtual ~CAccepterCallback() = default;
  // Nonzero: the owner took the socket; 0: the acceptor closes it.
  virtual int OnAccept(SOCKET s, const sockaddr_in& peer) = 0;
  // Once, when the accept loop ended (Stop, or a failing accept).
  virtual void OnAcceptError() = 0;
};

class CAccepter {
 public:
  CAccepter(CAccepterCallback* owner, const char* name);
  virtual ~CAccepter();
  CAccepter(const CAccepter&) = delete;
  CAccepter& operator=(const CAccepter&) = delete;

  // Listens on the port (0: any free port) and address (empty: any) and
  // starts the accept thread; 0 with the reason in the status text.
  int Start(int port, const char* bind_address);
  // Ends the accept loop and joins its thread; the owner gets
  // OnAcceptError once.
  void Stop();
  const std::string& GetStatus() const { return m_strStatus; }
  // The port actually listened on (useful with port 0).
  int GetPort() const;

 private:
  static DWORD ThreadBody(LPVOID self);
  void AcceptLoop();
  void SetStatus(const char* format, int a, int b = 0);

  std::string m_strStatus;
  CAccepterCallback* m_pOwner;
  SOCKET m_hListen = INVALID_SOCKET;
  volatile LONG m_bStop = 0;
  bool m_bThreadMode = true;
  volatile LONG m_bRunning = 0;
  DWORD m_dwThreadId = 0;
  HANDLE m_hThread = nullptr;
  std::string m_strName;
};

}  // namespace netengine
