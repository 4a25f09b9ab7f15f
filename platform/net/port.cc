// The completion port: epoll over the associated sockets, an eventfd that
// wakes the polling thread, and a locked queue of finished operations.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/clock_internal.h"
#include "platform/core/sync.h"
#include "platform/net/port_internal.h"

namespace platform::net::detail {

namespace {
// On an injected test clock a single wait never blocks longer than this
// (real time), so it re-reads that clock and notices the clock being
// installed or removed. On the real clock a wait blocks for as long as it
// was asked: an idle port costs no wake-ups.
constexpr int kTestClockSliceMs = 20;
// Packets handed out from the queue between two looks at the sockets: a
// socket waiting for readiness waits at most this many handlings for its
// turn, while a busy queue is not held up by a look every few packets.
constexpr std::size_t kPopsBetweenLooks = 256;
// The events a socket is registered for while it is associated; EPOLLOUT
// joins them as SocketState::out_watched says.
constexpr std::uint32_t kSocketEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;

std::uint32_t EventsOf(const SocketState& s) { return kSocketEvents | (s.out_watched ? EPOLLOUT : 0u); }
}  // namespace

CompletionPort::CompletionPort() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  evfd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epfd_ >= 0 && evfd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // socket ids start at 1
    epoll_ctl(epfd_, EPOLL_CTL_ADD, evfd_, &ev);
  }
  clock_listener_ = platform::add_clock_listener([this] { on_clock_moved(); });
}

CompletionPort::~CompletionPort() {
  platform::remove_clock_listener(clock_listener_);
  for (auto& s : sockets_snapshot()) {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->port == this) s->port = nullptr;  // the epoll set goes with the port
  }
  if (epfd_ >= 0) close(epfd_);
  if (evfd_ >= 0) close(evfd_);
}

std::vector<std::shared_ptr<SocketState>> CompletionPort::sockets_snapshot() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::shared_ptr<SocketState>> out;
  out.reserve(sockets_.size());
  for (auto& [id, s] : sockets_) out.push_back(s);
  return out;
}

bool CompletionPort::associate(const std::shared_ptr<SocketState>& s, ULONG_PTR key) {
  std::lock_guard<std::mutex> sg(s->mu);
  if (s->port) return false;
  s->out_watched = !s->datagram || !s->sends.empty();
  epoll_event ev{};
  ev.events = EventsOf(*s);
  ev.data.u64 = s->id;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, s->fd, &ev) != 0) return false;
  s->port = this;
  s->key = key;
  // Whatever arrived before the association is found by the first read.
  s->readable = true;
  std::lock_guard<std::mutex> g(mu_);
  sockets_[s->id] = s;
  return true;
}

void CompletionPort::unregister_locked(SocketState& s) {
  epoll_event ev{};
  epoll_ctl(epfd_, EPOLL_CTL_DEL, s.fd, &ev);
}

void CompletionPort::watch_writable_locked(SocketState& s, bool on) {
  if (!s.datagram || s.out_watched == on) return;
  s.out_watched = on;
  // Re-arming looks at the socket at once: room that freed since the send
  // found none is reported, not lost.
  epoll_event ev{};
  ev.events = EventsOf(s);
  ev.data.u64 = s.id;
  epoll_ctl(epfd_, EPOLL_CTL_MOD, s.fd, &ev);
}

void CompletionPort::forget(std::uint64_t id) {
  std::lock_guard<std::mutex> g(mu_);
  sockets_.erase(id);
}

void CompletionPort::wake_poller() {
  std::uint64_t one = 1;
  ssize_t n = write(evfd_, &one, sizeof one);
  (void)n;  // a full counter already wakes the poller
}

void CompletionPort::push(const Packet& p) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(mu_);
    done_.push_back(p);
    // The polling thread itself finds the packet when its wait returns.
    wake = polling_ && poller_ != std::this_thread::get_id() && !poller_woken_;
    if (wake) poller_woken_ = true;
  }
  cv_.notify_one();
  if (wake) wake_poller();
}

void CompletionPort::service(SocketState& s, std::uint32_t events) {
  std::lock_guard<std::mutex> g(s.mu);
  if (s.port != this) return;
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) s.readable = true;
  if (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) s.peer_closed = true;
  if (s.recv_pending && s.readable) try_receive_locked(s);
  if (!s.sends.empty() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) try_send_locked(s);
}

void CompletionPort::poll_once(int timeout_ms) {
  epoll_event events[64];
  int n = epoll_wait(epfd_, events, 64, timeout_ms);
  for (int i = 0; i < n; ++i) {
    // epoll_event is packed: copy its fields before anything binds a
    // reference to them.
    const std::uint64_t key = events[i].data.u64;
    const std::uint32_t mask = events[i].events;
    if (key == 0) {
      std::uint64_t v;
      while (read(evfd_, &v, sizeof v) > 0) {
      }
      continue;
    }
    std::shared_ptr<SocketState> s;
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = sockets_.find(key);
      if (it != sockets_.end()) s = it->second;
    }
    if (s) service(*s, mask);
  }
}

bool CompletionPort::pop(Packet* out, DWORD ms) {
  // The time-out runs on whichever clock is installed; when the test clock
  // is installed or removed meanwhile, it starts again on the new one
  // (times of the two clocks cannot be compared).
  bool on_test_clock = platform::detail::test_clock_active();
  std::uint64_t start = platform::now_ms();
  const bool infinite = ms == INFINITE;
  std::unique_lock<std::mutex> lock(mu_);
  std::uint64_t counted_in = 0;  // the sleep epoch this wait was counted in; 0: not counted
  for (;;) {
    if (!done_.empty() && since_poll_ >= kPopsBetweenLooks && !polling_) {
      // Operations that finish at once keep the queue full while a socket
      // has data in hand; a look at the other sockets now and then, without
      // waiting, lets those that wait for readiness take their turn.
      poll_locked(lock, 0);
    }
    if (!done_.empty()) {
      uncount_sleeper_locked(counted_in);
      *out = done_.front();
      done_.pop_front();
      ++since_poll_;
      return true;
    }
    if (platform::detail::test_clock_active() != on_test_clock) {
      on_test_clock = !on_test_clock;
      start = platform::now_ms();
    }
    const std::uint64_t now = platform::now_ms();
    const std::uint64_t elapsed = now >= start ? now - start : 0;
    if (!infinite && elapsed >= ms) {
      uncount_sleeper_locked(counted_in);
      return false;
    }
    if (!infinite) count_sleeper_locked(counted_in);
    const int slice = wait_slice(infinite, infinite ? 0 : ms - elapsed);
    if (!polling_) {
      poll_locked(lock, slice);
    } else if (slice < 0) {
      cv_.wait(lock);  // woken by a packet or when the polling thread leaves
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(slice));
    }
  }
}

void CompletionPort::poll_locked(std::unique_lock<std::mutex>& lock, int timeout_ms) {
  polling_ = true;
  poller_ = std::this_thread::get_id();
  lock.unlock();
  poll_once(timeout_ms);
  lock.lock();
  polling_ = false;
  // A write not yet read leaves the eventfd readable: the next poll
  // returns at once and reads it, so nothing is lost by clearing here.
  poller_woken_ = false;
  poller_ = std::thread::id();
  since_poll_ = 0;
  cv_.notify_all();  // another waiter may take over polling
}

// A timed wait on the test clock counts as one of its sleepers while it
// blocks (TestClock::wait_for_sleepers), as the layer's other timed waits
// do. Moving the clock uncounts every such wait at once, before advance
// returns, and a wait that goes on counts itself again: a test that waits
// for a sleeper after moving the clock knows the worker has looked at the
// new time and either acted or gone back to sleep.
void CompletionPort::count_sleeper_locked(std::uint64_t& counted_in) {
  if (counted_in == sleep_epoch_ || !platform::detail::test_clock_active()) return;
  ++clock_sleepers_;
  counted_in = sleep_epoch_;
  std::lock_guard<std::mutex> g(platform::detail::kernel_lock());
  platform::detail::sleepers_changed_locked(+1);
}

void CompletionPort::uncount_sleeper_locked(std::uint64_t counted_in) {
  if (counted_in != sleep_epoch_ || clock_sleepers_ == 0) return;
  --clock_sleepers_;
  std::lock_guard<std::mutex> g(platform::detail::kernel_lock());
  platform::detail::sleepers_changed_locked(-1);
}

void CompletionPort::on_clock_moved() {
  {
    std::lock_guard<std::mutex> g(mu_);
    ++sleep_epoch_;
    if (clock_sleepers_ > 0) {
      std::lock_guard<std::mutex> k(platform::detail::kernel_lock());
      platform::detail::sleepers_changed_locked(-clock_sleepers_);
      clock_sleepers_ = 0;
    }
  }
  cv_.notify_all();
  wake_poller();
}

int CompletionPort::wait_slice(bool infinite, std::uint64_t remaining_ms) {
  if (platform::detail::test_clock_active()) {
    return infinite ? kTestClockSliceMs : static_cast<int>(std::min<std::uint64_t>(remaining_ms, kTestClockSliceMs));
  }
  if (infinite) return -1;
  return static_cast<int>(std::min<std::uint64_t>(remaining_ms, 0x7FFFFFFF));
}

void CompletionPort::drain(const std::function<void(DWORD, ULONG_PTR, LPOVERLAPPED)>& fn) {
  for (auto& s : sockets_snapshot()) {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->port != this) continue;
    abort_all_locked(*s, WSA_OPERATION_ABORTED);
    unregister_locked(*s);
    s->port = nullptr;
  }
  std::deque<Packet> left;
  {
    std::lock_guard<std::mutex> g(mu_);
    sockets_.clear();
    left.swap(done_);
  }
  for (auto& p : left) fn(p.bytes, p.key, p.ov);
}

std::size_t CompletionPort::pending_operations() {
  std::size_t n = 0;
  for (auto& s : sockets_snapshot()) {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->port != this) continue;
    n += s->sends.size() + (s->recv_pending ? 1 : 0);
  }
  return n;
}

}  // namespace platform::net::detail

using platform::net::detail::CompletionPort;
using platform::net::detail::Packet;

namespace {

CompletionPort* port_from(HANDLE h) {
  auto* obj = platform::detail::from_handle(h);
  if (!obj) return nullptr;
  auto* port = dynamic_cast<CompletionPort*>(obj);
  if (!port) platform::detail::release(obj);
  return port;
}

// Holds the reference port_from took for the length of a call.
struct PortRef {
  explicit PortRef(HANDLE h) : port(port_from(h)) {}
  ~PortRef() {
    if (port) platform::detail::release(port);
  }
  CompletionPort* port;
};

}  // namespace

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD) {
  if (file == INVALID_HANDLE_VALUE) {
    if (existing_port) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto* port = new CompletionPort();
    if (!port->ok()) {
      delete port;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return platform::detail::to_handle(port);
  }
  PortRef ref(existing_port);
  if (!ref.port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const SOCKET s = reinterpret_cast<SOCKET>(file);
  auto state = platform::net::detail::find_socket(s);
  if (!state) {
    state = std::make_shared<platform::net::detail::SocketState>();
    state->fd = static_cast<int>(s);
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(state->fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    state->datagram = type == SOCK_DGRAM;
    platform::net::detail::register_socket(state);
  }
  if (!ref.port->associate(state, key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return existing_port;
}

BOOL GetQueuedCompletionStatus(HANDLE port_handle, DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* ov, DWORD ms) {
  if (ov) *ov = nullptr;
  PortRef ref(port_handle);
  if (!ref.port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Packet p;
  if (!ref.port->pop(&p, ms)) {
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  if (bytes) *bytes = p.bytes;
  if (key) *key = p.key;
  if (ov) *ov = p.ov;
  if (p.error != 0) {
    SetLastError(p.error);
    return FALSE;
  }
  return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE port_handle, DWORD bytes, ULONG_PTR key, LPOVERLAPPED ov) {
  PortRef ref(port_handle);
  if (!ref.port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ref.port->push(Packet{bytes, key, ov, 0});
  return TRUE;
}

namespace platform::net {

void drain_port(HANDLE port_handle, const std::function<void(DWORD, ULONG_PTR, LPOVERLAPPED)>& fn) {
  PortRef ref(port_handle);
  if (ref.port) ref.port->drain(fn);
}

std::size_t pending_operations(HANDLE port_handle) {
  PortRef ref(port_handle);
  return ref.port ? ref.port->pending_operations() : 0;
}

}  // namespace platform::net
