// The connection pacer of the relay sessions: non-blocking TCP connects,
// at most `limit` at a time, each bounded to 2000 ms (host names are looked
// up on its own thread); every result goes to
// its session as an event (evt_Connected: parameter the error, data the
// connected socket or none). Its thread looks at all of them every 5 ms.
#pragma once

#include <netinet/in.h>

#include <cerrno>
#include <list>
#include <string>

#include "platform/core/sync.h"
#include "streaming/base/qwthread.h"
#include "streaming/task/event.h"

class CConnectMan : public QWTHREAD::CQWThread {
 public:
  static constexpr DWORD kConnectTimeoutMs = 2000;
  static constexpr int kTimeoutError = 1460;
  static constexpr int kStoppedError = ECANCELED;
  static constexpr int kHostNotFoundError = 11001;

  CConnectMan();
  ~CConnectMan() override;

  void StartPacing(int limit);
  // Ends the thread, refuses further connects and ends what is queued: each
  // owner is told, with kStoppedError.
  void StopPacing();
  // 1 when the connect started (or finished at once), 0 when refused.
  int PushConnect(const std::string& host, int port, const std::string& bind_address, DWORD owner_address,
                  DWORD owner_sid);
  int Run() override;

 protected:
  virtual void OnConnectResult(DWORD owner_address, DWORD owner_sid, int socket, int error) = 0;

 private:
  struct tLookup {
    std::string host;
    int port;
    std::string bind_address;
    DWORD owner_address;
    DWORD owner_sid;
  };
  // Starts a non-blocking connect (m_cs held); false when it cannot start.
  bool StartConnect(const sockaddr_in& target, const std::string& bind_address, DWORD owner_address,
                    DWORD owner_sid);
  void ResolveWaitingNames();

  struct tPending {
    int socket;
    DWORD owner_address;
    DWORD owner_sid;
    DWORD started;
  };
  CRITICAL_SECTION m_cs;
  std::list<tPending> m_queue;
  std::list<tLookup> m_lookups;  // names the pacer's thread looks up
  int m_limit = 0;
};

class CClientConnectMan : public CConnectMan {
 protected:
  void OnConnectResult(DWORD owner_address, DWORD owner_sid, int socket, int error) override;
};

CClientConnectMan& GetClientConnectMan();

// The completion routine of evt_Connected: closes a socket that was never
// taken over.
void ReleaseConnectedSocket(taskhandler::tEvent* ev);
