/*
 * Posts overlapped sends and receives on one socket, whose completions go to the owner it was
 * attached to. Attach must come first: it registers the socket with the owner and finds out
 * whether it is TCP or UDP, which later selects the call for each post. Once posted, a context
 * belongs to the pending operation. If posting fails, IocpSend releases the context itself, while
 * IocpRecv leaves it with the caller.
 */
#include "streaming/net/iocp_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace netengine {

CIocpSocketObject::~CIocpSocketObject() { Close(); }

void CIocpSocketObject::Close() {
  if (m_hSocket == INVALID_SOCKET) return;
  closesocket(m_hSocket);
  m_hSocket = INVALID_SOCKET;
}

// Closing a TCP socket with unread input makes the kernel send a reset, which can cost the peer
// data still on its way. So this ends the sending side, discards input until the peer closes or
// wait_ms has passed, and then closes. It blocks the caller meanwhile; UDP is closed at once.
void CIocpSocketObject::CloseInOrder(int wait_ms) {
  if (m_hSocket == INVALID_SOCKET) return;
  if (m_nProtocol == kProtoTcp) {
    const int fd = static_cast<int>(m_hSocket);
    ::shutdown(fd, SHUT_WR);
    // Real time, as poll waits it (not a test clock).
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    char scrap[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;  // the peer's end
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      // More input may be waiting, so it reads again without polling; the deadline check above
      // still stops a peer that keeps sending.
      if (n > 0) continue;
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }
  Close();
}

int CIocpSocketObject::Attach(CIocpSocketCallback* owner, SOCKET& s, DWORD user_value) {
  if (m_hSocket != INVALID_SOCKET || s == INVALID_SOCKET || !owner) {
    platform::fatal_invariant("CIocpSocketObject::Attach: bad arguments");
  }
  // Registration comes before any member changes, so on failure the object stays unattached and
  // the caller still owns s. On success s is set to INVALID_SOCKET to show that ownership moved.
  if (!owner->AttachToIocp(s)) return 0;
  int type = SOCK_STREAM;
  socklen_t len = sizeof type;
  getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &len);
  m_pOwner = owner;
  m_dwUser = user_value;
  m_nProtocol = type == SOCK_DGRAM ? kProtoUdp : kProtoTcp;
  m_hSocket = s;
  s = INVALID_SOCKET;
  return 1;
}

// Takes over the context in either case, so the caller must not use it afterwards. A result of 1
// means posted, not delivered.
int CIocpSocketObject::IocpSend(tagOverlapedCtx* ctx) {
  if (!ctx) platform::fatal_invariant("CIocpSocketObject::IocpSend: null context");
  // Counted before posting: the completion may release the context on the
  // owner's thread before the post returns.
  std::uint64_t bytes = 0;
  const WSABUF* bufs = SendBuffers(ctx);
  for (DWORD i = 0; i < ctx->buf_count; ++i) bytes += bufs[i].len;
  if (m_hSocket != INVALID_SOCKET && PostWSASend(ctx) == 0) {
    __atomic_add_fetch(&m_nBytesSent, bytes, __ATOMIC_RELAXED);
    return 1;
  }
  OLMan().Release(ctx);
  return 0;
}

int CIocpSocketObject::PostWSASend(tagOverlapedCtx* ctx) {
  ctx->kind = kCtxSend;
  ctx->protocol = m_nProtocol;
  ctx->sock = m_hSocket;
  // The OVERLAPPED part may hold values from an earlier operation and has to be cleared before
  // each post.
  std::memset(&ctx->ol, 0, sizeof ctx->ol);
  DWORD sent = 0;
  int r;
  if (m_nProtocol == kProtoUdp) {
    r = WSASendTo(m_hSocket, SendBuffers(ctx), ctx->buf_count, &sent, 0, reinterpret_cast<sockaddr*>(&ctx->peer),
                  sizeof ctx->peer, &ctx->ol, nullptr);
  } else {
    r = WSASend(m_hSocket, SendBuffers(ctx), ctx->buf_count, &sent, 0, &ctx->ol, nullptr);
  }
  // Pending counts as success: the result arrives with the completion.
  if (r == 0 || WSAGetLastError() == WSA_IO_PENDING) return 0;
  ctx->error = static_cast<DWORD>(WSAGetLastError());
  CountFailure();
  return -1;
}

// On -1 the caller still owns the context and has to release it.
int CIocpSocketObject::IocpRecv(tagOverlapedCtx* ctx) {
  if (!ctx) platform::fatal_invariant("CIocpSocketObject::IocpRecv: null context");
  ctx->kind = kCtxRecv;
  // The receive overwrites this length, so it is set again each time. Like the flags, it lives in
  // the context because a pending operation can write to it after this method has returned.
  ctx->peer_len = sizeof ctx->peer;
  ctx->sock = m_hSocket;
  ctx->protocol = m_nProtocol;
  ctx->flags = 0;
  std::memset(&ctx->ol, 0, sizeof ctx->ol);
  DWORD got = 0;
  int r;
  if (m_nProtocol == kProtoUdp) {
    ctx->flags = MSG_PARTIAL;
    r = WSARecvFrom(m_hSocket, ctx->bufs, 1, &got, &ctx->flags, reinterpret_cast<sockaddr*>(&ctx->peer),
                    &ctx->peer_len, &ctx->ol, nullptr);
  } else {
    r = WSARecv(m_hSocket, ctx->bufs, 1, &got, &ctx->flags, &ctx->ol, nullptr);
  }
  if (r == 0 || WSAGetLastError() == WSA_IO_PENDING) return 0;
  ctx->error = static_cast<DWORD>(WSAGetLastError());
  CountFailure();
  return -1;
}

}  // namespace netengine
