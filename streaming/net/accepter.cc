/*
 * Opens a listening TCP socket and passes accepted connections to an owner callback, from a
 * separate thread or, with m_bThreadMode off, from the caller's own. Start prepares the socket in
 * a local CTCPSocket, moves it into m_hListen and gets AcceptLoop running. Stop raises m_bStop,
 * wakes the blocked accept with a shutdown, joins the thread and only then closes the socket.
 * Start leaves its outcome as text in m_strStatus.
 */
#include "streaming/net/accepter.h"

#include <unistd.h>

#include <cstdio>

#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "streaming/net/tcp_socket.h"

namespace netengine {

// A std::string must not be built from a null pointer, so a null name becomes "", which ThreadBody
// takes as "leave the thread unnamed".
CAccepter::CAccepter(CAccepterCallback* owner, const char* name) : m_pOwner(owner), m_strName(name ? name : "") {}

// Joins the accept thread, so the owner must stay able to take callbacks until this returns.
CAccepter::~CAccepter() { Stop(); }

// Both numbers are passed whatever the format uses, as printf ignores surplus arguments; text
// beyond 127 characters is cut.
void CAccepter::SetStatus(const char* format, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  m_strStatus = text;
}

int CAccepter::Start(int port, const char* bind_address) {
  m_strStatus = "ok";
  m_strStatus = "tcp.Create";
  CTCPSocket tcp;
  if (!tcp.Create()) {
    SetStatus("Fail tcp.create ec=%d", WSAGetLastError());
    return 0;
  }
  int on = 1;
  // Has to come before the bind to have an effect there; it lets a restarted server take a port
  // whose old connections are still in TIME_WAIT.
  if (setsockopt(static_cast<int>(tcp.Get()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    SetStatus("Fail SetReuseSocket ec=%d", wsa_error_from_errno(errno));
    return 0;
  }
  if (int r = tcp.BindAndListen(port, bind_address)) {
    SetStatus("Fail tcp.Listen err=%d, winec=%d", r, WSAGetLastError());
    return 0;
  }
  m_hListen = tcp.Detach();
  // An earlier Stop leaves the flag at 1, and the new loop would end before its first accept.
  m_bStop = 0;
  if (m_bThreadMode) {
    m_strStatus = "CreateThread";
    if (m_hThread) {
      m_strStatus = "Fail Thread is already Existed";
      return 0;
    }
    // Set before the thread exists: the loop clears it on ending, and setting it afterwards could
    // overwrite the 0 of a loop that ended at once.
    m_bRunning = 1;
    m_hThread = CreateThread(nullptr, 0, &CAccepter::ThreadBody, this, 0, &m_dwThreadId);
    if (!m_hThread) {
      m_bRunning = 0;
      SetStatus("Fail CreateThread ec=%d", static_cast<int>(GetLastError()));
      closesocket(m_hListen);
      m_hListen = INVALID_SOCKET;
      return 0;
    }
  } else {
    m_bRunning = 1;
    // Without a thread, Start blocks here until the loop ends.
    AcceptLoop();
  }
  m_strStatus = "return ok!";
  return 1;
}

int CAccepter::GetPort() const {
  int port = 0;
  return GetLocalAddress(m_hListen, nullptr, &port) ? port : 0;
}

DWORD CAccepter::ThreadBody(LPVOID self) {
  auto* acc = static_cast<CAccepter*>(self);
  if (!acc->m_strName.empty()) platform::set_thread_name(acc->m_strName.c_str());
  acc->AcceptLoop();
  return 0;
}

void CAccepter::AcceptLoop() {
  // The descriptor number stays valid for the whole loop in thread mode, because Stop closes it
  // only after joining the thread.
  const int lfd = static_cast<int>(m_hListen);
  while (!__atomic_load_n(&m_bStop, __ATOMIC_ACQUIRE)) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal or a peer that gave up before being accepted leaves the listener usable. Other
      // errors end the loop, among them the one that Stop's shutdown provokes.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // The system's buffer sizes are kept; small writes go out at once.
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      close(fd);
      continue;
    }
    if (!m_pOwner || !m_pOwner->OnAccept(static_cast<SOCKET>(fd), peer)) close(fd);
  }
  __atomic_store_n(&m_bRunning, 0, __ATOMIC_RELEASE);
  if (m_pOwner) m_pOwner->OnAcceptError();
}

void CAccepter::Stop() {
  __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
  if (m_hListen != INVALID_SOCKET) {
    // Closing alone does not wake a thread blocked in accept on Linux.
    shutdown(static_cast<int>(m_hListen), SHUT_RDWR);
  }
  if (m_hThread) {
    // The owner's callbacks run on this thread, so calling Stop from one of them would wait for
    // itself forever.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
  }
  if (m_hListen != INVALID_SOCKET) {
    closesocket(m_hListen);
    m_hListen = INVALID_SOCKET;
  }
}

}  // namespace netengine
