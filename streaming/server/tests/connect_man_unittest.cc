// The relay sessions' connection pacer against a local socket that never
// answers: a listener whose accept queue is full drops every further SYN,
// so connects to it stay pending until they time out.
#include "streaming/server/connect_man.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"

namespace {

struct Result {
  DWORD sid;
  int socket;
  int error;
};

class RecordingConnectMan : public CConnectMan {
 public:
  ~RecordingConnectMan() override { StopPacing(); }
  std::vector<Result> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 protected:
  void OnConnectResult(DWORD, DWORD owner_sid, int socket, int error) override {
    if (socket >= 0) close(socket);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(Result{owner_sid, socket, error});
  }

 private:
  std::mutex mutex_;
  std::vector<Result> results_;
};

// A listener on 127.0.0.1 that never accepts, its accept queue filled.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Connections that complete (the queue takes one or two) fill it.
    for (int i = 0; i < 4; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
  }
  ~SilentListener() {
    for (int c : fillers_) close(c);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

void RaiseFileLimit() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

TEST(ConnectMan, PendingConnectsAreCappedAndEveryOneIsAnsweredAtStop) {
  RaiseFileLimit();
  SilentListener silent;
  RecordingConnectMan pacer;
  EXPECT_EQ(0, pacer.PushConnect("127.0.0.1", silent.port(), "", 1, 1));  // not started: refused
  pacer.StartPacing(1000);
  int started = 0;
  for (DWORD sid = 1; sid <= 1000; ++sid) started += pacer.PushConnect("127.0.0.1", silent.port(), "", 1, sid);
  ASSERT_EQ(1000, started);
  // The first connects may have been taken by the queue; the rest pend.
  const std::size_t done = pacer.Results().size();
  ASSERT_LE(done, 4u);
  EXPECT_EQ(static_cast<int>(done), pacer.PushConnect("127.0.0.1", silent.port(), "", 1, 1001)) << "the 1001st pends";
  pacer.StopPacing();
  const std::vector<Result> results = pacer.Results();
  ASSERT_EQ(1000u + (done ? 1 : 0), results.size());
  int stopped = 0;
  for (const Result& r : results) stopped += r.error == CConnectMan::kStoppedError && r.socket < 0;
  EXPECT_GE(stopped, 996);
  EXPECT_EQ(0, pacer.PushConnect("127.0.0.1", silent.port(), "", 1, 2000));  // stopped: refused
}

// Waits (for real, bounded) until the pacer has given n results.
bool WaitForResults(RecordingConnectMan& pacer, std::size_t n) {
  for (int i = 0; i < 5000; ++i) {
    if (pacer.Results().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ConnectMan, ConnectsThatNobodyAnswersTimeOutOnTheClock) {
  SilentListener silent;
  platform::TestClock clock;
  clock.install();
  RecordingConnectMan pacer;
  pacer.StartPacing(10);
  for (DWORD sid = 1; sid <= 8; ++sid) ASSERT_EQ(1, pacer.PushConnect("127.0.0.1", silent.port(), "", 1, sid));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(CConnectMan::kConnectTimeoutMs - 5);
  // A later connect has its own bound.
  ASSERT_EQ(1, pacer.PushConnect("127.0.0.1", silent.port(), "", 1, 9));
  clock.advance(10);
  ASSERT_TRUE(WaitForResults(pacer, 8));
  for (int i = 0; i < 3; ++i) {  // the pacer looks a few more times
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(5);
  }
  std::vector<Result> results = pacer.Results();
  ASSERT_EQ(8u, results.size()) << "the ninth connect is not yet due";
  for (const Result& r : results) {
    EXPECT_LE(r.sid, 8u);
    EXPECT_EQ(CConnectMan::kTimeoutError, r.error);
    EXPECT_LT(r.socket, 0);
  }
  pacer.StopPacing();
  results = pacer.Results();
  ASSERT_EQ(9u, results.size());
  EXPECT_EQ(9u, results.back().sid);
  EXPECT_EQ(CConnectMan::kStoppedError, results.back().error);
  clock.uninstall();
}

TEST(ConnectMan, NamesAreLookedUpOnThePacersThread) {
  // A listener that accepts: "localhost" reaches it; the caller is answered
  // 1 at once and hears the connected socket from the pacer.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, listen(listener, 4));
  socklen_t n = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  RecordingConnectMan pacer;
  pacer.StartPacing(10);
  ASSERT_EQ(1, pacer.PushConnect("localhost", ntohs(a.sin_port), "", 1, 7));
  ASSERT_TRUE(WaitForResults(pacer, 1));
  const Result r = pacer.Results().at(0);
  EXPECT_EQ(7u, r.sid);
  EXPECT_EQ(0, r.error);
  EXPECT_GE(r.socket, 0);
  EXPECT_EQ(0, pacer.PushConnect("", ntohs(a.sin_port), "", 1, 8));  // no host: refused at once
  pacer.StopPacing();
  close(listener);
}

}  // namespace
