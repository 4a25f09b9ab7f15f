/*
 * Starts outgoing TCP connects without blocking and hands each outcome to the session that asked
 * for it. PushConnect starts a numeric address at once but queues a host name; Run, on the pacer's
 * thread, first resolves the waiting names and then polls the sockets still connecting. Both lists
 * and the limit are shared with the calling threads under m_cs. Outcomes pass through the virtual
 * OnConnectResult, which CClientConnectMan turns into an event. StartPacing has to come first,
 * since a limit of 0 refuses every connect.
 */
#include "streaming/server/connect_man.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/core/clock.h"
#include "streaming/task/task_router.h"

namespace {

bool Resolve(const std::string& host, int port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Only the address is copied: the lookup was made without a service, so the port set above has
  // to stay.
  out->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

// Undoes the + 1 of OnConnectResult: data 8 stands for socket 7. Whoever takes the socket over
// must set data to null, or the release closes it under them.
void ReleaseConnectedSocket(taskhandler::tEvent* ev) {
  if (ev->data) {
    close(static_cast<int>(reinterpret_cast<std::intptr_t>(ev->data)) - 1);
    ev->data = nullptr;
  }
}

CConnectMan::CConnectMan() {
  InitializeCriticalSection(&m_cs);
  m_pName = "ConnectMan";
}

CConnectMan::~CConnectMan() {
  // The derived part that tells owners is gone already: what is left is
  // only closed.
  Stop();
  for (const tPending& p : m_queue) close(p.socket);
  m_queue.clear();
  m_lookups.clear();
  DeleteCriticalSection(&m_cs);
}

void CConnectMan::StartPacing(int limit) {
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    m_limit = limit;
  }
  // On a pacer already running, only the limit changes.
  if (!IsRunning()) Start(5);
}

// Sets the limit to 0 in the same locked step that takes both lists, so a connect pushed meanwhile
// is either among those taken or refused. The owners are told after the lock is released.
void CConnectMan::StopPacing() {
  Stop();
  std::list<tPending> queued;
  std::list<tLookup> lookups;
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    m_limit = 0;
    queued.swap(m_queue);
    lookups.swap(m_lookups);
  }
  // Every owner still waiting hears that its connect ended, so none waits
  // for an answer that never comes.
  for (const tPending& p : queued) {
    close(p.socket);
    OnConnectResult(p.owner_address, p.owner_sid, -1, kStoppedError);
  }
  for (const tLookup& l : lookups) OnConnectResult(l.owner_address, l.owner_sid, -1, kStoppedError);
}

int CConnectMan::PushConnect(const std::string& host, int port, const std::string& bind_address,
                             DWORD owner_address, DWORD owner_sid) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  // Names waiting for their lookup count too: with a limit of 4, three connects and one name
  // refuse the next call.
  if (m_limit <= 0 || static_cast<int>(m_queue.size() + m_lookups.size()) >= m_limit) return 0;
  if (port <= 0 || port > 65535 || host.empty()) return 0;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &target.sin_addr) == 1) {
    return StartConnect(target, bind_address, owner_address, owner_sid) ? 1 : 0;
  }
  // A name is looked up on the pacer's thread, never on the caller's (a
  // handler thread that a slow resolver would stall).
  m_lookups.push_back(tLookup{host, port, bind_address, owner_address, owner_sid});
  return 1;
}

bool CConnectMan::StartConnect(const sockaddr_in& target, const std::string& bind_address, DWORD owner_address,
                               DWORD owner_sid) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // Left zeroed, the local address lets the system pick interface and port; a bind address fixes
  // only the interface.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!bind_address.empty() && inet_pton(AF_INET, bind_address.c_str(), &local.sin_addr) != 1) {
    close(s);
    return false;
  }
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(s);
    return false;
  }
  // A connect that finishes at once is reported from here, with m_cs held, so the result can be
  // out before PushConnect returns 1.
  if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    OnConnectResult(owner_address, owner_sid, s, 0);
    return true;
  }
  if (errno != EINPROGRESS) {
    close(s);
    return false;
  }
  m_queue.push_back(tPending{s, owner_address, owner_sid, GetTickCount()});
  return true;
}

void CConnectMan::ResolveWaitingNames() {
  std::list<tLookup> lookups;
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    lookups.swap(m_lookups);
  }
  for (const tLookup& l : lookups) {
    sockaddr_in target{};
    const bool found = Resolve(l.host, l.port, &target);  // without the lock: callers go on
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    // Read again because the limit can have changed while the lookup ran unlocked.
    if (m_limit <= 0) {
      OnConnectResult(l.owner_address, l.owner_sid, -1, kStoppedError);
    } else if (!found) {
      OnConnectResult(l.owner_address, l.owner_sid, -1, kHostNotFoundError);
    } else if (errno = 0; !StartConnect(target, l.bind_address, l.owner_address, l.owner_sid)) {
      // errno was cleared first because a malformed bind address fails without setting it; 0 then
      // becomes kHostNotFoundError.
      OnConnectResult(l.owner_address, l.owner_sid, -1, errno != 0 ? errno : kHostNotFoundError);
    }
  }
}

int CConnectMan::Run() {
  ResolveWaitingNames();
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_queue.empty()) return 1;
  std::vector<pollfd> fds;
  for (const tPending& p : m_queue) fds.push_back(pollfd{p.socket, POLLOUT, 0});
  poll(fds.data(), fds.size(), 0);
  // The age below is an unsigned difference, so it survives the wrap of the tick count: started at
  // 0xFFFFFF00, now 0x100, gives 512 ms.
  const DWORD now = GetTickCount();
  // i moves with the iterator, past erased entries too, because fds was filled from this list
  // under the same lock.
  std::size_t i = 0;
  for (auto it = m_queue.begin(); it != m_queue.end(); ++i) {
    // -1 means still connecting, 0 connected, above 0 failed.
    int error = -1;
    if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) {
      socklen_t n = sizeof error;
      if (getsockopt(it->socket, SOL_SOCKET, SO_ERROR, &error, &n) != 0) error = errno;
    } else if (now - it->started > kConnectTimeoutMs) {
      error = kTimeoutError;
    }
    if (error < 0) {
      ++it;
      continue;
    }
    int s = it->socket;
    if (error != 0) {
      close(s);
      s = -1;
    }
    OnConnectResult(it->owner_address, it->owner_sid, s, error);
    it = m_queue.erase(it);
  }
  return 1;
}

// The owner is both sender and receiver of the event; after a failure it carries the error and no
// data.
void CClientConnectMan::OnConnectResult(DWORD owner_address, DWORD owner_sid, int socket, int error) {
  // The socket travels as data + 1, so that socket 0 is not "none".
  void* data = socket >= 0 ? reinterpret_cast<void*>(static_cast<std::intptr_t>(socket) + 1) : nullptr;
  taskhandler::PostEvent(owner_address, owner_sid, owner_address, owner_sid, taskhandler::evt_Connected, error, data,
                         &ReleaseConnectedSocket);
}

CClientConnectMan& GetClientConnectMan() {
  static CClientConnectMan pacer;
  return pacer;
}
