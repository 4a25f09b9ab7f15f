/*
 * Adds a listening socket to a task server. Starting brings up the handlers first and the acceptor
 * second, and stopping goes the other way round. A separate function raises the process's
 * open-file limit to suit the number of sessions.
 */
#include "streaming/server/listening_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "common/format.h"
#include "streaming/base/error_log.h"

CListeningServer::CListeningServer(int kind, const char* thread_name, ServerPart part)
    : CTaskServer(kind, thread_name, part) {}

CListeningServer::~CListeningServer() { CListeningServer::StopServer(); }

int CListeningServer::StartServer() {
  const int count = HandlerThreads();
  if (CTaskServer::StartServer() != 0) {
    m_status = HandlerFailText(count);
    return 1;
  }
  int port = 0;
  std::string address;
  ListenAddress(&port, &address);
  auto accepter = std::make_unique<netengine::CAccepter>(this, m_threadName);
  if (!accepter->Start(port, address.c_str())) {
    m_status = AcceptorFailText(port, address, accepter->GetStatus());
    // The handlers are already running at this point, so a failed listen has to take them down
    // again.
    DestroyHandlers();
    return 2;
  }
  m_accepter = std::move(accepter);
  OnStarted(m_accepter->GetPort(), address);
  return 0;
}

void CListeningServer::StopServer() {
  // The acceptor goes first, so no new connection is handed to handlers that are being destroyed.
  if (m_accepter) m_accepter->Stop();
  m_accepter.reset();
  DestroyHandlers();
}

int CListeningServer::OnAccept(SOCKET, const sockaddr_in&) {
  // No session type serves this server's connections yet: the acceptor
  // closes the socket.
  return 0;
}

void RaiseOpenFileLimit(int sessions) {
  // Each session holds its connection and may hold a relay connection and
  // a file; the rest of the process keeps a margin.
  const rlim_t need = static_cast<rlim_t>(sessions) * 3 + 256;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= need) return;
  rlimit want = lim;
  // The soft limit cannot pass the hard one. A capped raise is still applied, and the message
  // below then reports the shortfall.
  want.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &want) == 0 && want.rlim_cur >= need) return;
  const std::string text = zelbase::format(
      "open-file limit %llu is below the %llu that rtsp.maxsession=%d needs; raise the hard limit (ulimit -Hn)",
      static_cast<unsigned long long>(want.rlim_cur), static_cast<unsigned long long>(need), sessions);
  std::fprintf(stderr, "%s\n", text.c_str());
  ErrorLog().Error("EIC0001", text.c_str());
}
