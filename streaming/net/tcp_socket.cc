/*
 * Wraps one IPv4 TCP socket that the object owns, and reads back the local address of a socket.
 * Create comes first, as it closes whatever was held; Bind, Connect, BindAndListen and SetOptions
 * then act on that descriptor. Failed system calls here leave a Winsock error code translated from
 * errno. A failed bind or listen closes the socket, while a failed connect leaves it open. The
 * destructor closes what is still held, so Detach is the way to let a socket outlive its object.
 */
#include "streaming/net/tcp_socket.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "platform/core/sync.h"
#include "streaming/base/qwthread.h"

namespace netengine {

namespace {

bool ParseIpv4(const char* ip, in_addr* out) {
  if (!ip || !*ip) {
    out->s_addr = htonl(INADDR_ANY);
    return true;
  }
  return inet_pton(AF_INET, ip, out) == 1;
}

// Splits the milliseconds because tv_usec has to stay below a million: 1500 ms becomes 1 s and
// 500000 us.
bool SetTimeout(SOCKET s, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return setsockopt(static_cast<int>(s), SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

CTCPSocket::~CTCPSocket() { Close(); }

int CTCPSocket::Create() {
  Close();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    WSASetLastError(wsa_error_from_errno(errno));
    return 0;
  }
  m_hSocket = static_cast<SOCKET>(fd);
  return 1;
}

void CTCPSocket::Close() {
  if (m_hSocket == INVALID_SOCKET) return;
  closesocket(m_hSocket);
  m_hSocket = INVALID_SOCKET;
}

// Clearing the member is what keeps the destructor from closing the socket under its new owner.
SOCKET CTCPSocket::Detach() {
  SOCKET s = m_hSocket;
  m_hSocket = INVALID_SOCKET;
  return s;
}

int CTCPSocket::Bind(const char* ip) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (m_hSocket == INVALID_SOCKET || !ParseIpv4(ip, &addr.sin_addr) ||
      bind(static_cast<int>(m_hSocket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    WSASetLastError(wsa_error_from_errno(errno));
    Close();
    return 0;
  }
  return 1;
}

int CTCPSocket::Connect(int port, const char* host) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // A dotted address skips the resolver; other non-empty text is looked up as a name.
  if (!host || !*host || inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!host || !*host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
      WSASetLastError(WSAEINVAL);
      return -2;
    }
    // The hints ask for AF_INET only, so the cast holds. The address is copied out before the list
    // is freed.
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  if (connect(static_cast<int>(m_hSocket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    WSASetLastError(wsa_error_from_errno(errno));
    return -1;
  }
  return 0;
}

int CTCPSocket::BindAndListen(int port, const char* ip) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (m_hSocket == INVALID_SOCKET || !ParseIpv4(ip, &addr.sin_addr) ||
      bind(static_cast<int>(m_hSocket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    WSASetLastError(m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : wsa_error_from_errno(errno));
    Close();
    return 1;
  }
  if (listen(static_cast<int>(m_hSocket), SOMAXCONN) != 0) {
    WSASetLastError(wsa_error_from_errno(errno));
    Close();
    return 2;
  }
  return 0;
}

int CTCPSocket::SetOptions(int send_timeout_ms, int recv_timeout_ms) {
  if (m_hSocket == INVALID_SOCKET) return 0;
  if (send_timeout_ms && !SetTimeout(m_hSocket, SO_SNDTIMEO, send_timeout_ms)) return 0;
  if (recv_timeout_ms && !SetTimeout(m_hSocket, SO_RCVTIMEO, recv_timeout_ms)) return 0;
  return 1;
}

int GetLocalAddress(SOCKET s, char* address, int* port) {
  // Built once, on the first call, and not freed, so it stays usable while the process shuts down.
  static CRITICAL_SECTION* lock = [] {
    auto* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
  }();
  QWTHREAD::CZRDAutoLock guard(lock);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (s == INVALID_SOCKET || getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sin_family != AF_INET) {
    return 0;
  }
  // Either output may be null when the caller does not want it.
  if (address && !inet_ntop(AF_INET, &addr.sin_addr, address, INET_ADDRSTRLEN)) return 0;
  if (port) *port = ntohs(addr.sin_port);
  return 1;
}

}  // namespace netengine
