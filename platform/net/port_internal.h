// Internal: the completion port object and the per-socket state of sockets
// associated with a port.
#pragma once

#include <sys/uio.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/kernel.h"
#include "platform/net/winsock.h"

namespace platform::net::detail {

struct Packet {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* ov = nullptr;
  DWORD error = 0;  // 0 for success and for posted packets
};

// One overlapped operation the layer still has to finish.
struct Op {
  OVERLAPPED* ov = nullptr;
  std::vector<iovec> iov;  // what is left to transfer
  std::size_t done = 0;    // bytes transferred so far
  // Send-to: the destination. Receive-from: where the sender goes.
  sockaddr_storage to{};
  socklen_t to_len = 0;
  sockaddr* from = nullptr;
  int* from_len = nullptr;
  DWORD* flags = nullptr;
};

class CompletionPort;

// Lock order: SocketState::mu before CompletionPort::mu.
//
// A socket is registered with its port's epoll set once, edge-triggered,
// for as long as it is associated: posting an operation costs no epoll_ctl.
// Edges are remembered in `readable`, so a receive posted after an edge is
// tried at once, and one posted while the socket is known to be drained
// waits for the next edge without a read that could only fail.
struct SocketState {
  int fd = -1;
  std::uint64_t id = 0;
  bool datagram = false;
  std::mutex mu;
  CompletionPort* port = nullptr;  // null once detached or closed
  ULONG_PTR key = 0;
  bool recv_pending = false;
  Op recv;
  std::deque<Op> sends;
  // False only after a read found the socket drained (it would block, or a
  // stream read came back short); an edge or an error sets it again.
  bool readable = true;
  // The peer closed or the connection failed (an edge said so): a short
  // stream read then leaves the end of the stream behind, and the socket
  // stays readable, since no further edge will announce it.
  bool peer_closed = false;
  // EPOLLOUT is in the socket's epoll events. A stream socket keeps it; a
  // datagram socket has it only while a send waits for room, since every
  // datagram it sends frees room again and would wake the port for nothing.
  bool out_watched = true;
};

class CompletionPort : public platform::detail::KernelObject {
 public:
  CompletionPort();
  ~CompletionPort() override;
  bool ok() const { return epfd_ >= 0 && evfd_ >= 0; }
  bool signaled_locked() const override { return false; }

  bool associate(const std::shared_ptr<SocketState>& s, ULONG_PTR key);
  void forget(std::uint64_t id);
  void push(const Packet& p);
  bool pop(Packet* out, DWORD ms);
  void drain(const std::function<void(DWORD, ULONG_PTR, LPOVERLAPPED)>& fn);
  std::size_t pending_operations();
  // Under s.mu: takes the socket out of the epoll set (it is detached).
  void unregister_locked(SocketState& s);
  // Under s.mu: a datagram socket's sends start or stop waiting for room.
  void watch_writable_locked(SocketState& s, bool on);

 private:
  void wake_poller();
  void on_clock_moved();
  void count_sleeper_locked(std::uint64_t& counted_in);
  void uncount_sleeper_locked(std::uint64_t counted_in);
  void poll_once(int timeout_ms);
  // Under mu_ (released while polling): one look at the sockets.
  void poll_locked(std::unique_lock<std::mutex>& lock, int timeout_ms);
  // How long one wait of pop may block: the rest of its time-out, or
  // without one forever (-1), on the real clock; on an injected test clock
  // a short slice, so the wait re-reads that clock.
  static int wait_slice(bool infinite, std::uint64_t remaining_ms);
  void service(SocketState& s, std::uint32_t events);
  std::vector<std::shared_ptr<SocketState>> sockets_snapshot();

  int epfd_ = -1;
  int evfd_ = -1;
  int clock_listener_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Packet> done_;
  bool polling_ = false;
  // The eventfd was written and the poller has not looked since: further
  // packets need not write it again (one write wakes the poller for all).
  bool poller_woken_ = false;
  std::thread::id poller_;  // the thread in epoll_wait while polling_
  // Packets handed out since the sockets were last looked at.
  std::size_t since_poll_ = 0;
  // Timed waits counted as sleepers of the test clock, and the number of
  // times the clock moved (starts at 1: 0 means "not counted").
  int clock_sleepers_ = 0;
  std::uint64_t sleep_epoch_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<SocketState>> sockets_;
};

// Completes an operation under s.mu: fills the OVERLAPPED and queues the
// packet on the socket's port.
void complete_locked(SocketState& s, Op& op, DWORD error);
// Tries to finish the receive / the queued sends; under s.mu.
void try_receive_locked(SocketState& s);
int receive_now(SocketState& s);
std::vector<iovec> to_iovec(const WSABUF* buffers, DWORD count);
void consume(std::vector<iovec>& iov, std::size_t n);
bool would_block(int err);
std::size_t iov_length(const std::vector<iovec>& iov);
void try_send_locked(SocketState& s);
// Aborts every pending operation with the error; under s.mu.
void abort_all_locked(SocketState& s, DWORD error);

std::shared_ptr<SocketState> find_socket(SOCKET s);
void register_socket(const std::shared_ptr<SocketState>& s);
std::shared_ptr<SocketState> unregister_socket(SOCKET s);

}  // namespace platform::net::detail
