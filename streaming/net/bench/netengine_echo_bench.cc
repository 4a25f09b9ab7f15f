// Echo over loopback: clients stream bytes and read the echo back, against
// (a) an echo server on the network engine (acceptor, CNetManager, pooled
// contexts) and (b) a plain single-thread epoll echo server written here.
// Each round runs both, one after the other, and prints throughput,
// completions (or read/write calls) per second and the CPU time of the
// server's thread per megabyte (from the kernel's run time of that thread,
// so it holds on a shared machine); then the engine's ratios to the plain
// server, median over the rounds.
//   ostrix_net_bench [megabytes per run, default 512] [connections, default 4] [rounds, default 3]
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "streaming/net/accepter.h"
#include "streaming/net/bench/child_process.h"
#include "streaming/net/net_manager.h"
#include "streaming/net/tcp_socket.h"

namespace {

// Size of the engine server's socket table, and the upper limit main accepts for the connection
// count.
constexpr int kMaxConnections = 64;
// The plain server's read size and the clients' largest write both follow the engine's memory
// object size, so the two runs move data in comparable pieces.
constexpr std::size_t kChunk = netengine::kMemObjSize;


// Echo server on the engine. OnAccept gives each connection a slot in socks_ and posts its first
// receive; OnPacket sends received data back and posts the next receive. With one receive
// outstanding per connection, the echo keeps the byte order. The slot index travels with the
// contexts and links a completion to its socket.
class EngineEcho : public netengine::CNetManager, public netengine::CAccepterCallback {
 public:
  // Measure looks up the server's CPU time under this same name, so the two strings must match.
  EngineEcho() : accepter_(this, "bench-accept") { m_pName = "engine-echo"; }
  ~EngineEcho() override {
    // The acceptor ends first so that no new socket is attached while the manager drains. Both
    // happen in this body because OnPacket still needs the members.
    accepter_.Stop();
    StopAndDrain();
  }
  int Listen() {
    // The manager has to run before the acceptor, since a connection may arrive at once and is
    // attached to the manager.
    if (!Start()) return 0;
    if (!accepter_.Start(0, "127.0.0.1")) return 0;
    return accepter_.GetPort();
  }
  int OnAccept(SOCKET s, const sockaddr_in&) override {
    // Slots are not reused: the counter only grows, so one server object takes at most 64
    // connections in its lifetime. Returning 0 makes the acceptor close the socket.
    const int index = count_++;
    if (index >= kMaxConnections || !socks_[index].Attach(this, s, static_cast<DWORD>(index))) return 0;
    PostReceive(index);
    return 1;
  }
  void OnAcceptError() override {}
  void ProcessPerSec() override {}
  void OnPacket(netengine::tagOverlapedCtx* ctx) override {
    // Counts completions of sends and receives alike, whatever their result.
    completions_.fetch_add(1, std::memory_order_relaxed);
    const int index = static_cast<int>(ctx->user_tag);
    // Zero bytes on a TCP receive mean the peer has finished; no further receive is posted then,
    // and the context is just released.
    if (ctx->kind == netengine::kCtxRecv && ctx->error == 0 && ctx->bytes > 0) {
      // The received memory object itself goes into the send context, with no copy made here.
      // IocpSend releases that context if it can't post it, so its result needs no handling.
      socks_[index].IocpSend(netengine::MakeSendContext(ctx->mem[0], ctx->user_tag, 0, 0));
      PostReceive(index);
    }
    netengine::OLMan().Release(ctx);
  }
  long Completions() const { return completions_.load(); }

 private:
  void PostReceive(int index) {
    auto* rx = netengine::MakeSendContext(nullptr, static_cast<DWORD>(index), 0, 0);
    // Unlike IocpSend, IocpRecv leaves a context it could not post to its caller, so it is
    // released here.
    if (socks_[index].IocpRecv(rx) != 0) netengine::OLMan().Release(rx);
  }

  netengine::CAccepter accepter_;
  netengine::CIocpSocketObject socks_[kMaxConnections];
  std::atomic<int> count_{0};
  std::atomic<long> completions_{0};
};

// Baseline server: one thread with level-triggered epoll. A connection waits either for input or,
// while part of its echo is unsent, for room to write. Listen fills the descriptors before
// starting the thread, and the destructor touches the connection list only after joining it.
class EpollEcho {
 public:
  int Listen() {
    // Non-blocking, so an accept whose connection has vanished can't stall the loop that serves
    // all the others.
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(lfd_, 64);
    socklen_t len = sizeof addr;
    // The bind left the port at 0, so the kernel chose one; addr is filled again to learn it.
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&addr), &len);
    ep_ = epoll_create1(0);
    evfd_ = eventfd_stop();
    Add(lfd_, EPOLLIN);
    Add(evfd_, EPOLLIN);
    thread_ = std::thread([this] {
      platform::set_thread_name("plain-echo");
      Loop();
    });
    return ntohs(addr.sin_port);
  }
  ~EpollEcho() {
    std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes epoll_wait and lets Loop return. The descriptors are
    // closed after the join because the loop uses them until then.
    if (write(evfd_, &one, sizeof one) < 0) std::perror("eventfd");
    thread_.join();
    for (auto& c : conns_) close(c.fd);
    close(lfd_);
    close(ep_);
    close(evfd_);
  }
  long Calls() const { return calls_.load(); }

 private:
  struct Conn {
    int fd;
    // Bytes read but not yet echoed; Loop reads no more from the connection until this is empty.
    std::vector<char> pending;
  };
  // Only declared here; the definition follows the include of sys/eventfd.h further down.
  static int eventfd_stop();
  void Add(int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
  }
  // The pointer refers into conns_ and is valid only until the next push_back, so Loop looks it up
  // anew for each event.
  Conn* Find(int fd) {
    for (auto& c : conns_) {
      if (c.fd == fd) return &c;
    }
    return nullptr;
  }
  // Writes what is pending; false while some is left.
  bool Flush(Conn& c) {
    while (!c.pending.empty()) {
      ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
      calls_.fetch_add(1, std::memory_order_relaxed);
      // A full socket buffer and a real error are treated alike: the rest stays in pending.
      if (n <= 0) return false;
      c.pending.erase(c.pending.begin(), c.pending.begin() + n);
    }
    return true;
  }
  void Loop() {
    std::vector<char> buf(kChunk);
    epoll_event events[64];
    for (;;) {
      // An interrupted wait gives -1; the inner loop then does nothing and the wait is repeated.
      const int n = epoll_wait(ep_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == evfd_) return;
        if (fd == lfd_) {
          int c = accept4(lfd_, nullptr, nullptr, SOCK_NONBLOCK);
          if (c >= 0) {
            // The socket options the engine's acceptor sets, so the two
            // servers differ only in how they drive their sockets.
            int on = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            conns_.push_back({c, {}});
            Add(c, EPOLLIN);
          }
          continue;
        }
        Conn* c = Find(fd);
        if (!c) continue;
        // The backlog is gone, so the connection goes back to waiting for input. Staying on
        // EPOLLOUT would wake the loop continually, as an idle socket is nearly always writable.
        if ((events[i].events & EPOLLOUT) && Flush(*c)) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = fd;
          epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
        }
        // Not reading while an echo is unsent bounds the memory per connection to one chunk and
        // passes the slowness back to the sender.
        if ((events[i].events & EPOLLIN) && c->pending.empty()) {
          ssize_t r = recv(fd, buf.data(), buf.size(), 0);
          calls_.fetch_add(1, std::memory_order_relaxed);
          if (r <= 0) continue;
          c->pending.assign(buf.data(), buf.data() + r);
          // If 10000 bytes were read and the socket takes 6000, the next send fails, 4000 stay
          // pending, and the connection now waits for EPOLLOUT instead of EPOLLIN.
          if (!Flush(*c)) {
            epoll_event ev{};
            ev.events = EPOLLOUT;
            ev.data.fd = fd;
            epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
          }
        }
      }
    }
  }
  int lfd_ = -1, ep_ = -1, evfd_ = -1;
  std::thread thread_;
  std::vector<Conn> conns_;
  std::atomic<long> calls_{0};
};

}  // namespace

#include <sys/eventfd.h>
int EpollEcho::eventfd_stop() { return eventfd(0, 0); }

namespace {

// Streams total bytes over each connection and reads them back; seconds.
double Drive(int port, int connections, std::size_t per_connection) {
  std::vector<int> fds;
  for (int i = 0; i < connections; ++i) {
    netengine::CTCPSocket s;
    if (!s.Create() || s.Connect(port, "127.0.0.1") != 0) return -1;
    // Detach takes the descriptor out of s, which goes out of scope at the end of this pass.
    fds.push_back(static_cast<int>(s.Detach()));
  }
  // Taken after all connects, so only the transfer is timed. The clock counts whole milliseconds,
  // and a tiny transfer may come out as 0, which main treats as failed.
  const std::uint64_t start = platform::now_ms();
  std::vector<std::thread> threads;
  for (int fd : fds) {
    threads.emplace_back([fd, per_connection] {
      std::vector<char> chunk(kChunk, 'e');
      for (std::size_t sent = 0; sent < per_connection;) {
        ssize_t n = send(fd, chunk.data(), std::min(kChunk, per_connection - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    });
    threads.emplace_back([fd, per_connection] {
      std::vector<char> buf(65536);
      // Only the number of bytes is checked, not their content.
      for (std::size_t got = 0; got < per_connection;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = static_cast<double>(platform::now_ms() - start) / 1000.0;
  for (int fd : fds) close(fd);
  return seconds;
}

struct Run {
  double seconds;      // wall time of the transfer
  long events;         // completions, or read and write calls
  double cpu_seconds;  // run time of the server's thread
};

// One transfer through a server whose thread is named `thread`.
template <typename Server>
Run Measure(Server& server, const char* thread, int connections, std::size_t per_connection) {
  const int port = server.Listen();
  if (!port) return {-1, 0, 0};
  const int64_t cpu0 = bench::ThreadsCpuNs(getpid(), thread);
  const double seconds = Drive(port, connections, per_connection);
  const int64_t cpu1 = bench::ThreadsCpuNs(getpid(), thread);
  return {seconds, 0, static_cast<double>(cpu1 - cpu0) / 1e9};
}

// Needs at least one value, which main ensures with a minimum of one round. For an even count it
// takes the upper of the middle two: of four values, the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 512;
  int connections = argc > 2 ? std::atoi(argv[2]) : 4;
  // Text that is not a number gives 0 from atoi and so falls back to 4 as well.
  if (connections < 1 || connections > kMaxConnections) connections = 4;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::size_t per_connection = megabytes * 1024 * 1024 / static_cast<std::size_t>(connections);
  // Recomputed from the rounded share: 512 MB over 3 connections is 178956970 bytes each, 2 bytes
  // short of the full amount.
  const double total_mb = static_cast<double>(per_connection) * connections / (1024.0 * 1024.0);

  std::printf("echo of %.0f MB over %d loopback connections, %d rounds\n", total_mb, connections, rounds);
  std::printf("%-6s %-15s %10s %14s %14s\n", "round", "server", "MB/s", "events/s", "CPU ms per MB");
  std::vector<double> throughput_ratios, cpu_ratios;
  for (int round = 1; round <= rounds; ++round) {
    // Each server lives in its own block, so its thread is gone before the other is measured; the
    // counter must be read inside that block.
    Run engine, plain;
    {
      EngineEcho server;
      engine = Measure(server, "engine-echo", connections, per_connection);
      engine.events = server.Completions();
    }
    {
      EpollEcho server;
      plain = Measure(server, "plain-echo", connections, per_connection);
      plain.events = server.Calls();
    }
    if (engine.seconds <= 0 || plain.seconds <= 0) return 1;
    for (const auto& [name, r] : {std::pair<const char*, Run>{"network engine", engine}, {"plain epoll", plain}}) {
      // For example, 0.5 s of CPU over 512 MB prints as 0.977 ms per MB.
      std::printf("%-6d %-15s %10.1f %14.0f %14.3f\n", round, name, total_mb / r.seconds, r.events / r.seconds,
                  r.cpu_seconds * 1000 / total_mb);
    }
    // Both moved the same bytes, so the throughput ratio is the inverse ratio of times: engine 2 s
    // and plain 3 s give 1.5, above 1 when the engine is faster.
    throughput_ratios.push_back(plain.seconds / engine.seconds);
    cpu_ratios.push_back(plain.cpu_seconds / engine.cpu_seconds);
  }
  std::printf("throughput ratio engine/plain (median): %.2f\n", Median(throughput_ratios));
  std::printf("CPU efficiency ratio engine/plain (plain's CPU per MB / the engine's, median): %.2f\n",
              Median(cpu_ratios));
  // The servers of all rounds are destroyed by now, so a count above 0 means that something still
  // holds pool objects.
  std::printf("pools after the run: memory objects in use %d, contexts in use %d\n", netengine::MemPool().InUse(),
              netengine::OLMan().InUse());
  return 0;
}
