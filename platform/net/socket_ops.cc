// Overlapped sends and receives on sockets associated with a completion
// port, closesocket, and the registry of associated sockets.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/net/port_internal.h"

namespace platform::net::detail {

namespace {

std::mutex& registry_lock() {
  // Allocated once and never deleted, so the lock and the map below it stay usable for code that
  // still runs while static objects are being destroyed.
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<int, std::shared_ptr<SocketState>>& registry() {
  static auto* r = new std::unordered_map<int, std::shared_ptr<SocketState>>;
  return *r;
}
// Starts at 1 because 0 in the epoll data marks the port's eventfd. Events carry this id and not
// the descriptor: descriptor numbers are reused after a close, while an event with an old id finds
// nothing in the port's map.
std::atomic<std::uint64_t> g_next_id{1};

}  // namespace

std::vector<iovec> to_iovec(const WSABUF* buffers, DWORD count) {
  std::vector<iovec> v;
  v.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // Empty buffers are dropped, so that an empty list can mean "nothing left to transfer", the
    // test the send code uses for a finished operation.
    if (buffers[i].len == 0) continue;
    v.push_back(iovec{buffers[i].buf, buffers[i].len});
  }
  return v;
}

// Drops n transferred bytes from the front of the list.
void consume(std::vector<iovec>& iov, std::size_t n) {
  std::size_t i = 0;
  // An entry used up exactly is removed too, so a complete transfer leaves the list empty. With
  // entries of 100 and 50 bytes and n = 120, the first goes, n becomes 20, and the second then
  // starts 20 bytes later with 30 left.
  while (i < iov.size() && n >= iov[i].iov_len) {
    n -= iov[i].iov_len;
    ++i;
  }
  iov.erase(iov.begin(), iov.begin() + static_cast<std::ptrdiff_t>(i));
  if (n > 0 && !iov.empty()) {
    iov.front().iov_base = static_cast<char*>(iov.front().iov_base) + n;
    iov.front().iov_len -= n;
  }
}

// These errors leave an operation pending; the callers treat every other errno as its failure.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

std::size_t iov_length(const std::vector<iovec>& iov) {
  std::size_t n = 0;
  for (const iovec& v : iov) n += v.iov_len;
  return n;
}

std::shared_ptr<SocketState> find_socket(SOCKET s) {
  std::lock_guard<std::mutex> g(registry_lock());
  auto it = registry().find(static_cast<int>(s));
  // The caller shares ownership, so the state outlives a closesocket on another thread. Whether
  // the socket is still attached has to be checked afterwards, through port under the state's mu.
  return it == registry().end() ? nullptr : it->second;
}

void register_socket(const std::shared_ptr<SocketState>& s) {
  // The id has to be set before the port associates the socket, since associate stores it in the
  // epoll data and uses it as the map key.
  s->id = g_next_id.fetch_add(1);
  // Overlapped operations never block the caller.
  int fl = fcntl(s->fd, F_GETFL, 0);
  if (fl >= 0) fcntl(s->fd, F_SETFL, fl | O_NONBLOCK);
  std::lock_guard<std::mutex> g(registry_lock());
  registry()[s->fd] = s;
}

// Hands the state back so the caller can abort its operations after the registry lock is released.
std::shared_ptr<SocketState> unregister_socket(SOCKET s) {
  std::lock_guard<std::mutex> g(registry_lock());
  auto it = registry().find(static_cast<int>(s));
  if (it == registry().end()) return nullptr;
  auto state = it->second;
  registry().erase(it);
  return state;
}

void complete_locked(SocketState& s, Op& op, DWORD error) {
  // The result is written before the push: once the packet is queued, another thread may take it
  // and reuse or free the OVERLAPPED, so nothing here touches it afterwards.
  op.ov->Internal = error;
  op.ov->InternalHigh = op.done;
  if (s.port) s.port->push(Packet{static_cast<DWORD>(op.done), s.key, op.ov, error});
}

// One attempt at the pending receive: 1 finished (op.done filled), 0 nothing
// there yet, or minus the Winsock error.
int receive_now(SocketState& s) {
  Op& op = s.recv;
  msghdr msg{};
  msg.msg_iov = op.iov.data();
  msg.msg_iovlen = op.iov.size();
  sockaddr_storage from{};
  if (op.from) {
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
  }
  ssize_t n = recvmsg(s.fd, &msg, MSG_DONTWAIT);
  if (n < 0 && would_block(errno)) {
    s.readable = false;
    return 0;
  }
  if (n < 0) return -wsa_error_from_errno(errno);
  // Zero bytes also count as finished: that is how the end of a stream reaches the caller, as a
  // successful packet with a count of 0.
  op.done = static_cast<std::size_t>(n);
  // A stream read that did not fill its buffers emptied the socket; the
  // next data brings an edge. Not so once the peer closed: the end of the
  // stream is still to be read, and its edge has come already. A datagram
  // socket may hold more datagrams.
  if (!s.datagram && !s.peer_closed && n > 0 && op.done < iov_length(op.iov)) s.readable = false;
  if (op.from && op.from_len) {
    // Copies no more of the address than the caller has room for, but reports its full length.
    // With room for 16 bytes and a 28-byte IPv6 address, 16 are copied and *from_len becomes 28.
    const int room = *op.from_len;
    const int len = static_cast<int>(msg.msg_namelen);
    std::memcpy(op.from, &from, static_cast<std::size_t>(std::max(0, std::min(room, len))));
    *op.from_len = len;
  }
  if (op.flags) *op.flags = (msg.msg_flags & MSG_TRUNC) ? MSG_PARTIAL : 0;
  return 1;
}

void try_receive_locked(SocketState& s) {
  const int r = receive_now(s);
  if (r == 0) return;
  // Expects a pending receive and s.mu held. The lock keeps a new receive from reusing s.recv
  // before complete_locked has read it.
  s.recv_pending = false;
  complete_locked(s, s.recv, r > 0 ? 0 : static_cast<DWORD>(-r));
}

void try_send_locked(SocketState& s) {
  while (!s.sends.empty()) {
    Op& op = s.sends.front();
    ssize_t n = 0;
    if (!op.iov.empty()) {
      msghdr msg{};
      msg.msg_iov = op.iov.data();
      msg.msg_iovlen = op.iov.size();
      if (op.to_len) {
        msg.msg_name = &op.to;
        msg.msg_namelen = op.to_len;
      }
      // Without MSG_NOSIGNAL, writing to a stream whose peer is gone would raise SIGPIPE, which
      // ends the process by default; this way it comes back as EPIPE.
      n = sendmsg(s.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      // The front operation keeps its remaining buffers and its count in done, and service resumes
      // it at the next EPOLLOUT.
      if (n < 0 && would_block(errno)) return;
      if (n < 0) {
        // The connection is gone: this send and every one behind it fail.
        abort_all_locked(s, static_cast<DWORD>(wsa_error_from_errno(errno)));
        // The abort has removed the element op refers to, so op must not be used past this point.
        // A pending receive has failed with the same error.
        return;
      }
      op.done += static_cast<std::size_t>(n);
      // A datagram goes out as a whole or not at all, so there is never a rest to send.
      if (s.datagram) op.iov.clear();
      else consume(op.iov, static_cast<std::size_t>(n));
    }
    if (!op.iov.empty()) continue;  // partial write: the rest goes next
    // Copied because pop_front destroys the element op refers to.
    Op finished = op;
    s.sends.pop_front();
    complete_locked(s, finished, 0);
  }
  if (s.port) s.port->watch_writable_locked(s, false);
}

// Needs s.port still set, or the operations end without packets. Each packet keeps the bytes
// already transferred: a 150-byte send aborted after 120 reports 120 together with the error.
void abort_all_locked(SocketState& s, DWORD error) {
  if (s.recv_pending) {
    s.recv_pending = false;
    complete_locked(s, s.recv, error);
  }
  while (!s.sends.empty()) {
    Op op = s.sends.front();
    s.sends.pop_front();
    complete_locked(s, op, error);
  }
}

}  // namespace platform::net::detail

using platform::net::detail::Op;
using platform::net::detail::SocketState;

namespace {

// One value per thread, so an error has to be read on the thread whose call failed.
thread_local int t_wsa_error = 0;

int fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

// Queues a send and starts it when nothing is ahead of it. 0 when it
// finished at once (its packet is queued all the same), SOCKET_ERROR with
// WSA_IO_PENDING while it goes on, SOCKET_ERROR with the error otherwise.
int post_send(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* sent, const sockaddr* to, int to_len,
              LPWSAOVERLAPPED ov) {
  auto state = platform::net::detail::find_socket(s);
  if (!state || !ov || (count && !buffers)) return fail(state ? WSAEFAULT : WSAENOTSOCK);
  Op op;
  op.ov = ov;
  // The WSABUF array is copied, the data is not: the buffers must stay valid until the operation
  // completes.
  op.iov = platform::net::detail::to_iovec(buffers, count);
  if (to && to_len > 0) {
    // Capped at the size of op.to so the copy cannot overrun it. The caller's address is no longer
    // needed once the call returns.
    op.to_len = static_cast<socklen_t>(std::min<std::size_t>(static_cast<std::size_t>(to_len), sizeof op.to));
    std::memcpy(&op.to, to, op.to_len);
  }
  // Set before the operation is queued; written later, it could overwrite the result of a
  // completion on another thread.
  ov->Internal = WSA_IO_PENDING;
  ov->InternalHigh = 0;
  std::lock_guard<std::mutex> g(state->mu);
  // The port is null when the socket was closed or its port drained after find_socket returned the
  // state.
  if (!state->port) return fail(WSAEINVAL);
  // With sends already waiting, writing now would put these bytes ahead of theirs.
  const bool idle = state->sends.empty();
  state->sends.push_back(op);
  if (idle) {
    // A connection already broken is reported at once, without a packet.
    Op& front = state->sends.front();
    if (!front.iov.empty()) {
      msghdr msg{};
      msg.msg_iov = front.iov.data();
      msg.msg_iovlen = front.iov.size();
      if (front.to_len) {
        msg.msg_name = &front.to;
        msg.msg_namelen = front.to_len;
      }
      ssize_t n = sendmsg(state->fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && !platform::net::detail::would_block(errno)) {
        const int err = wsa_error_from_errno(errno);
        state->sends.pop_front();
        ov->Internal = static_cast<ULONG_PTR>(err);
        return fail(err);
      }
      if (n > 0) {
        // If 60 of 100 bytes were taken, done is 60 and the other 40 stay at the front of the
        // queue for try_send_locked.
        front.done = static_cast<std::size_t>(n);
        if (state->datagram) front.iov.clear();
        else platform::net::detail::consume(front.iov, static_cast<std::size_t>(n));
      }
    }
    if (front.iov.empty()) {
      Op finished = front;
      state->sends.pop_front();
      if (sent) *sent = static_cast<DWORD>(finished.done);
      platform::net::detail::complete_locked(*state, finished, 0);
      return 0;
    }
  }
  // The rest goes when the socket reports room again (its edge follows the
  // write that found it full).
  state->port->watch_writable_locked(*state, true);
  return fail(WSA_IO_PENDING);
}

int post_recv(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
              int* from_len, LPWSAOVERLAPPED ov) {
  auto state = platform::net::detail::find_socket(s);
  if (!state || !ov || !buffers || count == 0) return fail(state ? WSAEFAULT : WSAENOTSOCK);
  ov->Internal = WSA_IO_PENDING;
  ov->InternalHigh = 0;
  std::lock_guard<std::mutex> g(state->mu);
  // There is a single receive slot per socket, so a second receive is refused while one is
  // pending.
  if (!state->port || state->recv_pending) return fail(WSAEINVAL);
  Op& op = state->recv;
  // Clears what the previous receive left behind, such as its byte count.
  op = Op{};
  op.ov = ov;
  op.iov = platform::net::detail::to_iovec(buffers, count);
  op.from = from;
  op.from_len = from_len;
  op.flags = flags;
  // A socket known to be drained is not read again before its next edge.
  const int r = state->readable ? platform::net::detail::receive_now(*state) : 0;
  if (r < 0) {
    // Failed at once: reported to the caller only, without a packet.
    ov->Internal = static_cast<ULONG_PTR>(-r);
    return fail(-r);
  }
  if (r > 0) {
    if (received) *received = static_cast<DWORD>(op.done);
    platform::net::detail::complete_locked(*state, op, 0);
    return 0;
  }
  // The attempt and this flag share one hold of mu, so no edge is lost between them: service waits
  // for the lock, then sees the flag and reads.
  state->recv_pending = true;
  return fail(WSA_IO_PENDING);
}

}  // namespace

int WSAStartup(WORD version, LPWSADATA data) {
  if (data) {
    std::memset(data, 0, sizeof *data);
    // Any requested version is accepted and echoed; there is nothing to start, so WSACleanup has
    // nothing to balance.
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
  }
  return 0;
}

int WSACleanup() { return 0; }
int WSAGetLastError() { return t_wsa_error; }
void WSASetLastError(int error) { t_wsa_error = error; }

int wsa_error_from_errno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value on Linux, so a case of its own would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // An unlisted errno must not become 0: receive_now returns the negated code, and its callers
    // read 0 as "nothing there yet".
    default: return WSAEINVAL;
  }
}

int closesocket(SOCKET s) {
  if (s == INVALID_SOCKET) return fail(WSAENOTSOCK);
  // Leaving the registry first keeps new operations from finding the socket. The pending ones are
  // aborted while the port is still set, so their packets arrive there.
  if (auto state = platform::net::detail::unregister_socket(s)) {
    std::lock_guard<std::mutex> g(state->mu);
    platform::net::detail::abort_all_locked(*state, WSA_OPERATION_ABORTED);
    if (state->port) {
      state->port->unregister_locked(*state);
      state->port->forget(state->id);
      // A thread that already holds the state now sees it detached: posting fails with WSAEINVAL
      // and service returns.
      state->port = nullptr;
    }
  }
  // Closed last, because removal from the epoll set needs the open descriptor, and its number may
  // be reused as soon as it is closed.
  if (close(static_cast<int>(s)) != 0) return fail(wsa_error_from_errno(errno));
  return 0;
}

// In this and the next three calls the unnamed parameters are ignored; completion is reported
// through the port, not through a routine.
int WSASend(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD, LPWSAOVERLAPPED ov,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return post_send(s, buffers, count, sent, nullptr, 0, ov);
}

int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD, const sockaddr* to, int to_len,
              LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return post_send(s, buffers, count, sent, to, to_len, ov);
}

int WSARecv(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags, LPWSAOVERLAPPED ov,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return post_recv(s, buffers, count, received, flags, nullptr, nullptr, ov);
}

int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* from_len, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return post_recv(s, buffers, count, received, flags, from, from_len, ov);
}

BOOL WSAGetOverlappedResult(SOCKET, LPWSAOVERLAPPED ov, DWORD* bytes, BOOL, DWORD* flags) {
  if (!ov) {
    WSASetLastError(WSAEFAULT);
    return FALSE;
  }
  if (bytes) *bytes = static_cast<DWORD>(ov->InternalHigh);
  if (flags) *flags = 0;
  // Does not wait: until complete_locked stores the result, Internal holds WSA_IO_PENDING, and
  // that is the error returned here.
  if (ov->Internal != 0) {
    WSASetLastError(static_cast<int>(ov->Internal));
    return FALSE;
  }
  return TRUE;
}
