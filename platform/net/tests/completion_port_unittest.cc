#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/net/winsock.h"

namespace {

struct TcpPair {
  SOCKET a = INVALID_SOCKET;  // associated with the port in the tests
  SOCKET b = INVALID_SOCKET;  // the plain peer
};

TcpPair MakeTcpPair() {
  TcpPair p;
  int lst = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, bind(lst, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  EXPECT_EQ(0, listen(lst, 4));
  socklen_t len = sizeof addr;
  getsockname(lst, reinterpret_cast<sockaddr*>(&addr), &len);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(0, connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  int s = accept(lst, nullptr, nullptr);
  close(lst);
  p.a = static_cast<SOCKET>(s);
  p.b = static_cast<SOCKET>(c);
  return p;
}

std::string ReadExactly(SOCKET s, std::size_t n) {
  std::string out;
  std::vector<char> buf(65536);
  while (out.size() < n) {
    ssize_t r = recv(static_cast<int>(s), buf.data(), std::min(buf.size(), n - out.size()), 0);
    if (r <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(r));
  }
  return out;
}

class CompletionPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(nullptr, port_);
  }
  void TearDown() override { CloseHandle(port_); }

  void Attach(SOCKET s, ULONG_PTR key = 7) {
    ASSERT_EQ(port_, CreateIoCompletionPort(socket_as_handle(s), port_, key, 0));
  }

  // Waits (boundedly) for the next packet.
  BOOL Next(DWORD* bytes, OVERLAPPED** ov, ULONG_PTR* key = nullptr) {
    ULONG_PTR k = 0;
    BOOL ok = GetQueuedCompletionStatus(port_, bytes, key ? key : &k, ov, 5000);
    return ok;
  }

  HANDLE port_ = nullptr;
};

TEST_F(CompletionPortTest, PostedPacketsComeBackInOrder) {
  for (DWORD i = 0; i < 5; ++i) {
    ASSERT_TRUE(PostQueuedCompletionStatus(port_, i * 10, 100 + i, reinterpret_cast<OVERLAPPED*>(i)));
  }
  for (DWORD i = 0; i < 5; ++i) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port_, &bytes, &key, &ov, 0));
    EXPECT_EQ(i * 10, bytes);
    EXPECT_EQ(100 + i, key);
    EXPECT_EQ(reinterpret_cast<OVERLAPPED*>(i), ov);
  }
}

TEST_F(CompletionPortTest, EmptyPortTimesOutOnTheLayersClock) {
  platform::TestClock clock;
  clock.install();
  std::atomic<bool> returned{false};
  // The wait ends only as the test moves the clock past its deadline.
  std::thread advancer([&] {
    for (int i = 0; i < 5000 && !returned; ++i) {
      clock.advance(10);
      usleep(1000);
    }
  });
  const std::uint64_t start = clock.now();
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* ov = reinterpret_cast<OVERLAPPED*>(1);
  EXPECT_FALSE(GetQueuedCompletionStatus(port_, &bytes, &key, &ov, 100));
  returned = true;
  EXPECT_GE(clock.now() - start, 100u);
  EXPECT_EQ(nullptr, ov);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), GetLastError());
  advancer.join();
}

TEST_F(CompletionPortTest, BadPortIsRefused) {
  DWORD bytes;
  ULONG_PTR key;
  OVERLAPPED* ov;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(GetQueuedCompletionStatus(event, &bytes, &key, &ov, 0));
  EXPECT_FALSE(PostQueuedCompletionStatus(event, 0, 0, nullptr));
  CloseHandle(event);
}

TEST_F(CompletionPortTest, PendingReceiveCompletesWhenDataArrives) {
  TcpPair p = MakeTcpPair();
  Attach(p.a, 42);
  char buf[64];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0, got = 0;
  ASSERT_EQ(SOCKET_ERROR, WSARecv(p.a, &wb, 1, &got, &flags, &ov, nullptr));
  ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
  // A second receive while one is pending is refused.
  OVERLAPPED ov2{};
  EXPECT_EQ(SOCKET_ERROR, WSARecv(p.a, &wb, 1, &got, &flags, &ov2, nullptr));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());

  ASSERT_EQ(5, send(static_cast<int>(p.b), "hello", 5, 0));
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* done = nullptr;
  ASSERT_TRUE(Next(&bytes, &done, &key));
  EXPECT_EQ(&ov, done);
  EXPECT_EQ(5u, bytes);
  EXPECT_EQ(42u, key);
  EXPECT_EQ("hello", std::string(buf, 5));
  closesocket(p.a);
  closesocket(p.b);
}

TEST_F(CompletionPortTest, ImmediateResultsStillQueueAPacket) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  ASSERT_EQ(3, send(static_cast<int>(p.b), "abc", 3, 0));
  usleep(0);
  char buf[8];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0, got = 0;
  // The data may or may not be there yet; either way one packet follows.
  int r = WSARecv(p.a, &wb, 1, &got, &flags, &ov, nullptr);
  EXPECT_TRUE(r == 0 || WSAGetLastError() == WSA_IO_PENDING);
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  ASSERT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&ov, done);
  EXPECT_EQ(3u, bytes);
  DWORD more = 0;
  EXPECT_FALSE(GetQueuedCompletionStatus(port_, &more, nullptr, &done, 0));
  closesocket(p.a);
  closesocket(p.b);
}

TEST_F(CompletionPortTest, GatherSendWritesEveryBufferInOrder) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  char a[] = "$\x01\x00\x03", b[] = "xyz", c[] = "tail";
  WSABUF bufs[3] = {{4, a}, {3, b}, {4, c}};
  OVERLAPPED ov{};
  DWORD sent = 0;
  int r = WSASend(p.a, bufs, 3, &sent, 0, &ov, nullptr);
  EXPECT_TRUE(r == 0 || WSAGetLastError() == WSA_IO_PENDING);
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  ASSERT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&ov, done);
  EXPECT_EQ(11u, bytes);
  EXPECT_EQ(std::string("$\x01\x00\x03xyztail", 11), ReadExactly(p.b, 11));
  closesocket(p.a);
  closesocket(p.b);
}

TEST_F(CompletionPortTest, LargeSendsCompleteWholeAndInOrder) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  std::vector<char> first(kSize), second(kSize / 2);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 7);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 13 + 1);
  WSABUF b1{static_cast<ULONG>(first.size()), first.data()};
  WSABUF b2{static_cast<ULONG>(second.size()), second.data()};
  OVERLAPPED ov1{}, ov2{};
  // The peer reads nothing yet: the kernel takes only part of the data.
  ASSERT_EQ(SOCKET_ERROR, WSASend(p.a, &b1, 1, nullptr, 0, &ov1, nullptr));
  ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
  ASSERT_EQ(SOCKET_ERROR, WSASend(p.a, &b2, 1, nullptr, 0, &ov2, nullptr));
  ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
  EXPECT_EQ(2u, platform::net::pending_operations(port_));

  std::string received;
  std::thread reader([&] { received = ReadExactly(p.b, kSize + kSize / 2); });
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  ASSERT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&ov1, done);
  EXPECT_EQ(kSize, bytes);
  ASSERT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&ov2, done);
  EXPECT_EQ(kSize / 2, bytes);
  reader.join();
  ASSERT_EQ(kSize + kSize / 2, received.size());
  EXPECT_EQ(0, std::memcmp(received.data(), first.data(), kSize));
  EXPECT_EQ(0, std::memcmp(received.data() + kSize, second.data(), kSize / 2));
  closesocket(p.a);
  closesocket(p.b);
}

TEST_F(CompletionPortTest, PeerClosingMidSendGivesAnErrorCompletion) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  std::vector<char> big(16 * 1024 * 1024, 'x');
  WSABUF b{static_cast<ULONG>(big.size()), big.data()};
  OVERLAPPED ov{};
  ASSERT_EQ(SOCKET_ERROR, WSASend(p.a, &b, 1, nullptr, 0, &ov, nullptr));
  ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
  // Closing with unread data makes the peer reset the connection.
  ReadExactly(p.b, 1000);
  close(static_cast<int>(p.b));
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  EXPECT_FALSE(Next(&bytes, &done));
  EXPECT_EQ(&ov, done);
  EXPECT_NE(0u, ov.Internal);
  EXPECT_LT(bytes, big.size());
  DWORD got = 0;
  EXPECT_FALSE(WSAGetOverlappedResult(p.a, &ov, &got, FALSE, nullptr));
  EXPECT_NE(0, WSAGetLastError());
  // A send on the broken connection fails at once; no SIGPIPE ends us.
  OVERLAPPED ov2{};
  EXPECT_EQ(SOCKET_ERROR, WSASend(p.a, &b, 1, nullptr, 0, &ov2, nullptr));
  EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
  closesocket(p.a);
}

TEST_F(CompletionPortTest, ClosingASocketAbortsItsPendingOperations) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  char buf[16];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0;
  ASSERT_EQ(SOCKET_ERROR, WSARecv(p.a, &wb, 1, nullptr, &flags, &ov, nullptr));
  ASSERT_EQ(0, closesocket(p.a));
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  EXPECT_FALSE(Next(&bytes, &done));
  EXPECT_EQ(&ov, done);
  EXPECT_EQ(static_cast<DWORD>(WSA_OPERATION_ABORTED), GetLastError());
  closesocket(p.b);
}

TEST_F(CompletionPortTest, PeerClosingCompletesAReceiveWithZeroBytes) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  char buf[16];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0;
  WSARecv(p.a, &wb, 1, nullptr, &flags, &ov, nullptr);
  closesocket(p.b);
  DWORD bytes = 1;
  OVERLAPPED* done = nullptr;
  EXPECT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&ov, done);
  EXPECT_EQ(0u, bytes);
  closesocket(p.a);
}

// The peer sends and closes at once: the data and the end of the stream
// are both there when the port first looks, and one readiness announces
// both. The read that takes the data does not fill its buffer, yet the end
// still waits behind it: the next receive reports it (0 bytes) instead of
// waiting for news that never comes.
TEST_F(CompletionPortTest, AnEndThatArrivesWithTheLastDataIsReported) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  char buf[64];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0;
  ASSERT_EQ(SOCKET_ERROR, WSARecv(p.a, &wb, 1, nullptr, &flags, &ov, nullptr));
  ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
  ASSERT_EQ(10, send(static_cast<int>(p.b), "0123456789", 10, 0));
  closesocket(p.b);
  // Both have arrived before the port looks (poll takes nothing away).
  pollfd end{static_cast<int>(p.a), POLLRDHUP, 0};
  ASSERT_EQ(1, poll(&end, 1, 5000));
  DWORD bytes = 0;
  OVERLAPPED* done = nullptr;
  ASSERT_TRUE(Next(&bytes, &done));
  ASSERT_EQ(&ov, done);
  ASSERT_EQ(10u, bytes);
  OVERLAPPED again{};
  const int r = WSARecv(p.a, &wb, 1, nullptr, &flags, &again, nullptr);
  ASSERT_TRUE(r == 0 || WSAGetLastError() == WSA_IO_PENDING);
  bytes = 1;
  ASSERT_TRUE(Next(&bytes, &done));
  EXPECT_EQ(&again, done);
  EXPECT_EQ(0u, bytes);
  closesocket(p.a);
}

TEST_F(CompletionPortTest, DatagramsCarryThePeerAddress) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, bind(tx, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  sockaddr_in rx_addr{}, tx_addr{};
  socklen_t len = sizeof rx_addr;
  getsockname(rx, reinterpret_cast<sockaddr*>(&rx_addr), &len);
  len = sizeof tx_addr;
  getsockname(tx, reinterpret_cast<sockaddr*>(&tx_addr), &len);
  Attach(static_cast<SOCKET>(rx));
  Attach(static_cast<SOCKET>(tx));

  char buf[64];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED rov{};
  sockaddr_in from{};
  int from_len = sizeof from;
  DWORD flags = MSG_PARTIAL;
  WSARecvFrom(static_cast<SOCKET>(rx), &wb, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&from), &from_len,
              &rov, nullptr);
  char payload[] = "datagram";
  WSABUF sb{8, payload};
  OVERLAPPED sov{};
  WSASendTo(static_cast<SOCKET>(tx), &sb, 1, nullptr, 0, reinterpret_cast<sockaddr*>(&rx_addr), sizeof rx_addr,
            &sov, nullptr);
  bool got_send = false, got_recv = false;
  for (int i = 0; i < 2; ++i) {
    DWORD bytes = 0;
    OVERLAPPED* done = nullptr;
    ASSERT_TRUE(Next(&bytes, &done));
    EXPECT_EQ(8u, bytes);
    if (done == &sov) got_send = true;
    if (done == &rov) got_recv = true;
  }
  EXPECT_TRUE(got_send && got_recv);
  EXPECT_EQ("datagram", std::string(buf, 8));
  EXPECT_EQ(16, from_len);
  EXPECT_EQ(tx_addr.sin_port, from.sin_port);
  EXPECT_EQ(tx_addr.sin_addr.s_addr, from.sin_addr.s_addr);
  closesocket(static_cast<SOCKET>(rx));
  closesocket(static_cast<SOCKET>(tx));
}

// A datagram socket is watched for room only while a send waits for it: a
// send that finds the peer's queue full completes once the peer reads, the
// first time and again after the socket went back to not being watched.
TEST_F(CompletionPortTest, ADatagramSendWaitingForRoomCompletesWhenThePeerReads) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM, 0, fds));
  const SOCKET tx = static_cast<SOCKET>(fds[0]);
  Attach(tx);
  char payload[256] = {};
  WSABUF sb{sizeof payload, payload};
  for (int round = 0; round < 2; ++round) {
    // Fills the peer's queue with sends that finish at once.
    int immediate = 0;
    OVERLAPPED ov[4096] = {};
    int posted = 0;
    for (; posted < 4096; ++posted) {
      if (WSASendTo(tx, &sb, 1, nullptr, 0, nullptr, 0, &ov[posted], nullptr) != 0) break;
      ++immediate;
    }
    ASSERT_LT(posted, 4096);
    ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
    for (int i = 0; i < immediate; ++i) {
      DWORD bytes = 0;
      OVERLAPPED* done = nullptr;
      ASSERT_TRUE(Next(&bytes, &done));
      EXPECT_EQ(&ov[i], done);
    }
    // Nothing more until the peer makes room.
    DWORD bytes = 0;
    OVERLAPPED* done = nullptr;
    ULONG_PTR key = 0;
    EXPECT_FALSE(GetQueuedCompletionStatus(port_, &bytes, &key, &done, 50));
    char sink[sizeof payload];
    while (recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ASSERT_TRUE(Next(&bytes, &done));
    EXPECT_EQ(&ov[posted], done);
    EXPECT_EQ(sizeof payload, bytes);
  }
  closesocket(tx);
  close(fds[1]);
}

// Data already in the socket when a receive is posted is read at once, also
// when the readiness that announced it was taken by an earlier wait while
// no receive was pending, and when one read left more behind: no receive
// waits for news of data that has already arrived.
struct WaitingData {
  const char* name;
  bool datagram;
  std::vector<std::size_t> writes;  // sent before the receives are posted
  bool wait_first;                  // a wait on the port sees them first
  std::size_t buffer;               // size of each receive
};

void PrintTo(const WaitingData& c, std::ostream* os) { *os << c.name; }

class WaitingDataTest : public CompletionPortTest, public ::testing::WithParamInterface<WaitingData> {};

TEST_P(WaitingDataTest, EveryByteIsReadWithoutNewTraffic) {
  const WaitingData& c = GetParam();
  SOCKET rx, tx;
  sockaddr_in rx_addr{};
  if (c.datagram) {
    rx = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
    tx = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
    rx_addr.sin_family = AF_INET;
    rx_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(static_cast<int>(rx), reinterpret_cast<sockaddr*>(&rx_addr), sizeof rx_addr));
    socklen_t len = sizeof rx_addr;
    getsockname(static_cast<int>(rx), reinterpret_cast<sockaddr*>(&rx_addr), &len);
  } else {
    TcpPair p = MakeTcpPair();
    rx = p.a;
    tx = p.b;
  }
  Attach(rx);
  // A first receive drains the socket, so the data below comes as news.
  const char probe = 'p';
  ASSERT_EQ(1, sendto(static_cast<int>(tx), &probe, 1, 0, c.datagram ? reinterpret_cast<sockaddr*>(&rx_addr) : nullptr,
                      c.datagram ? sizeof rx_addr : 0));
  std::vector<char> buf(c.buffer);
  WSABUF wb{static_cast<ULONG>(buf.size()), buf.data()};
  OVERLAPPED ov{};
  DWORD flags = 0, bytes = 0;
  OVERLAPPED* done = nullptr;
  WSARecv(rx, &wb, 1, nullptr, &flags, &ov, nullptr);
  ASSERT_TRUE(Next(&bytes, &done));
  ASSERT_EQ(1u, bytes);

  std::size_t total = 0;
  for (std::size_t n : c.writes) {
    const std::string data(n, 'd');
    ASSERT_EQ(static_cast<ssize_t>(n), sendto(static_cast<int>(tx), data.data(), n, 0,
                                              c.datagram ? reinterpret_cast<sockaddr*>(&rx_addr) : nullptr,
                                              c.datagram ? sizeof rx_addr : 0));
    total += n;
  }
  if (c.wait_first) {
    EXPECT_FALSE(GetQueuedCompletionStatus(port_, &bytes, nullptr, &done, 1));
  }
  std::vector<std::size_t> got;
  for (std::size_t received = 0; received < total;) {
    OVERLAPPED rov{};
    const int r = WSARecv(rx, &wb, 1, nullptr, &flags, &rov, nullptr);
    ASSERT_TRUE(r == 0 || WSAGetLastError() == WSA_IO_PENDING);
    ASSERT_TRUE(Next(&bytes, &done)) << "after " << received << " of " << total << " bytes";
    ASSERT_EQ(&rov, done);
    ASSERT_GT(bytes, 0u);
    received += bytes;
    got.push_back(bytes);
  }
  if (c.datagram) {
    EXPECT_EQ(c.writes, got);  // one receive per datagram
  }
  closesocket(rx);
  closesocket(tx);
}

INSTANTIATE_TEST_SUITE_P(
    CompletionPortTest, WaitingDataTest,
    ::testing::Values(WaitingData{"StreamLongerThanOneBuffer", false, {25000}, false, 10240},
                      WaitingData{"StreamSeenByAnEarlierWait", false, {5}, true, 64},
                      WaitingData{"StreamLongerThanOneBufferSeenByAnEarlierWait", false, {4000, 4000}, true, 3000},
                      WaitingData{"QueuedDatagrams", true, {8, 9, 10}, false, 64},
                      WaitingData{"QueuedDatagramsSeenByAnEarlierWait", true, {8, 9, 10}, true, 64}),
    [](const ::testing::TestParamInfo<WaitingData>& info) { return std::string(info.param.name); });

// A socket whose receives all finish at once (it holds plenty of data)
// keeps the queue full; a socket that waits for news of its data still
// gets its turn long before the busy one runs dry.
TEST_F(CompletionPortTest, ASocketWaitingForDataIsServedWhileAnotherKeepsTheQueueFull) {
  TcpPair busy = MakeTcpPair();
  TcpPair quiet = MakeTcpPair();
  // As much as the busy socket takes without the writer blocking (up to
  // 256 KB), all there before the first receive.
  const int big = 1 << 20;
  setsockopt(static_cast<int>(busy.a), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  const std::string bulk(256 * 1024, 'b');
  std::size_t busy_bytes = 0;
  while (busy_bytes < bulk.size()) {
    const ssize_t n =
        send(static_cast<int>(busy.b), bulk.data() + busy_bytes, bulk.size() - busy_bytes, MSG_DONTWAIT);
    if (n <= 0) break;
    busy_bytes += static_cast<std::size_t>(n);
  }
  ASSERT_GE(busy_bytes, 64u * 1024);  // 512 receives of 128 bytes at least
  Attach(busy.a, 1);
  Attach(quiet.a, 2);
  char quiet_buf[16];
  WSABUF qb{sizeof quiet_buf, quiet_buf};
  OVERLAPPED qov{};
  DWORD flags = 0;
  ASSERT_EQ(SOCKET_ERROR, WSARecv(quiet.a, &qb, 1, nullptr, &flags, &qov, nullptr));
  ASSERT_EQ(1, send(static_cast<int>(quiet.b), "q", 1, 0));

  char busy_buf[128];  // many more receives than the port hands out between looks
  WSABUF bb{sizeof busy_buf, busy_buf};
  OVERLAPPED bov{};
  std::size_t busy_read = 0;
  WSARecv(busy.a, &bb, 1, nullptr, &flags, &bov, nullptr);
  for (;;) {
    DWORD bytes = 0;
    OVERLAPPED* done = nullptr;
    ASSERT_TRUE(Next(&bytes, &done));
    if (done == &qov) break;
    ASSERT_EQ(&bov, done);
    busy_read += bytes;
    ASSERT_LT(busy_read, busy_bytes) << "the waiting socket was served only once the busy one ran dry";
    WSARecv(busy.a, &bb, 1, nullptr, &flags, &bov, nullptr);
  }
  EXPECT_EQ('q', quiet_buf[0]);
  for (SOCKET s : {busy.a, busy.b, quiet.a, quiet.b}) closesocket(s);
}

TEST_F(CompletionPortTest, DrainAbortsPendingIoAndHandsOverEveryPacket) {
  TcpPair p = MakeTcpPair();
  Attach(p.a);
  char buf[16];
  WSABUF wb{sizeof buf, buf};
  OVERLAPPED ov{};
  DWORD flags = 0;
  WSARecv(p.a, &wb, 1, nullptr, &flags, &ov, nullptr);
  PostQueuedCompletionStatus(port_, 1, 2, reinterpret_cast<OVERLAPPED*>(3));
  std::vector<OVERLAPPED*> seen;
  platform::net::drain_port(port_, [&](DWORD, ULONG_PTR, OVERLAPPED* o) { seen.push_back(o); });
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(reinterpret_cast<OVERLAPPED*>(3), seen[0]);
  EXPECT_EQ(&ov, seen[1]);
  EXPECT_EQ(static_cast<ULONG_PTR>(WSA_OPERATION_ABORTED), ov.Internal);
  // Detached: further overlapped calls fail instead of going nowhere.
  EXPECT_EQ(SOCKET_ERROR, WSARecv(p.a, &wb, 1, nullptr, &flags, &ov, nullptr));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  EXPECT_EQ(0u, platform::net::pending_operations(port_));
  closesocket(p.a);
  closesocket(p.b);
}

TEST(WinsockErrors, MapFromErrno) {
  const struct {
    int err;
    int wsa;
  } kCases[] = {{ECONNRESET, WSAECONNRESET}, {EPIPE, WSAECONNRESET},     {ECONNREFUSED, WSAECONNREFUSED},
                {EAGAIN, WSAEWOULDBLOCK},    {EADDRINUSE, WSAEADDRINUSE}, {ENOTSOCK, WSAENOTSOCK},
                {0, 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.wsa, wsa_error_from_errno(c.err)) << c.err;
}

}  // namespace
