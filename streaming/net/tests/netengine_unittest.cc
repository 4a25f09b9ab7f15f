/*
 * Exercises the network engine's pools, contexts, loops, acceptor and sockets, mostly over real
 * loopback connections, checking both what the peer reads and what the manager is handed.
 * RecordingManager stores completions and messages on the loop's thread, and the test thread takes
 * them with a time-out. The fixture's tests compare pool use with its starting value after an
 * inner block has closed, because the destructors of managers and sockets have to run before a
 * leaked context can be told from a pending one. DutyManager checks the timing of steps against a
 * test clock that the test moves by hand.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/net/accepter.h"
#include "streaming/net/net_engine_starter.h"
#include "streaming/net/net_loop.h"
#include "streaming/net/net_manager.h"
#include "streaming/net/tcp_socket.h"

namespace netengine {
namespace {

// Limits one wait, so that a missing event fails a test instead of hanging it. The takers below
// begin a new wait after each signal, so it bounds the silence between events rather than the
// total time.
constexpr DWORD kWaitMs = 5000;

// Collects completions and messages for the test thread.
class RecordingManager : public CNetManager {
 public:
  // `shared`: a member of the process's shared loop.
  explicit RecordingManager(bool shared = false) {
    // Auto-reset: several events can fold into one signal, which is why the takers go by the
    // list's size and not by the number of wake-ups.
    signal_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (shared) ShareLoop();
  }
  ~RecordingManager() override {
    // The order matters. A call held in OnMsg is let go first, so that the drain need not sit out
    // its time-out. The drain then runs while this class's lists, mutex and events still exist,
    // since the loop's calls use them. Only after that are the contexts nobody took released and
    // the handles closed.
    SetEvent(release_);
    StopAndDrain();
    for (auto* ctx : packets_) OLMan().Release(ctx);
    CloseHandle(signal_);
    CloseHandle(held_);
    CloseHandle(release_);
  }
  void ProcessPerSec() override {}
  void OnPacket(tagOverlapedCtx* ctx) override {
    {
      // The context now belongs to packets_, until TakePackets hands it on or the destructor
      // releases it.
      std::lock_guard<std::mutex> g(mu_);
      NoteCaller();
      packets_.push_back(ctx);
    }
    SetEvent(signal_);
  }
  int OnMsg(DWORD p1, ULONG_PTR p2, int id) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      NoteCaller();
      messages_.push_back({p1, p2, id});
    }
    // Signalled outside the lock, so the woken thread does not run straight into it. The hold
    // below is outside it too, which lets the test read the lists while the call is blocked.
    SetEvent(signal_);
    if (id == kHoldId) {
      // Holds the call until the test lets it go.
      SetEvent(held_);
      WaitForSingleObject(release_, kWaitMs);
    }
    // A zero asks the loop to end; 99 is the id the tests use for that.
    return id == 99 ? 0 : 1;
  }
  static constexpr int kHoldId = 77;
  // Both events are manual-reset, so a set made before the other side waits is not lost, and
  // release_ lets through later holds as well.
  HANDLE held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The threads that called the manager.
  std::vector<std::thread::id> Callers() {
    std::lock_guard<std::mutex> g(mu_);
    return callers_;
  }
  std::size_t PacketCount() {
    std::lock_guard<std::mutex> g(mu_);
    return packets_.size();
  }
  // Waits until n completions arrived; takes them.
  std::vector<tagOverlapedCtx*> TakePackets(std::size_t n) {
    // Looks before it waits, because the completions may already be there and their signal already
    // used up. A time-out gives an empty vector, which the callers notice by its size.
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (packets_.size() >= n) {
          // Takes the oldest n and leaves later ones for the next call. The caller has to release
          // the contexts it gets.
          std::vector<tagOverlapedCtx*> out(packets_.begin(), packets_.begin() + static_cast<std::ptrdiff_t>(n));
          packets_.erase(packets_.begin(), packets_.begin() + static_cast<std::ptrdiff_t>(n));
          return out;
        }
      }
      if (WaitForSingleObject(signal_, kWaitMs) != WAIT_OBJECT_0) return {};
    }
  }
  struct Msg {
    DWORD p1;
    ULONG_PTR p2;
    int id;
  };
  // Waits for at least n messages, then returns a copy of the whole list without removing
  // anything. A caller that compares the size with n therefore also notices surplus messages. It
  // shares signal_ with TakePackets; a signal used up by the other taker does no harm, as the size
  // is checked before each wait.
  std::vector<Msg> TakeMessages(std::size_t n) {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (messages_.size() >= n) return messages_;
      }
      if (WaitForSingleObject(signal_, kWaitMs) != WAIT_OBJECT_0) return {};
    }
  }
  bool Finished() const { return m_bFinished != 0; }

 private:
  // Needs mu_ held by the caller. Keeps one entry per thread, so a size of 1 in Callers means that
  // a single thread made the calls.
  void NoteCaller() {
    if (std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()) == callers_.end())
      callers_.push_back(std::this_thread::get_id());
  }
  std::mutex mu_;
  std::vector<tagOverlapedCtx*> packets_;
  std::vector<Msg> messages_;
  std::vector<std::thread::id> callers_;
  HANDLE signal_;
};

// Accepts one connection and keeps the socket.
class OneAccept : public CAccepterCallback {
 public:
  OneAccept() { accepted_ = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~OneAccept() override {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
    CloseHandle(accepted_);
  }
  int OnAccept(SOCKET s, const sockaddr_in& peer) override {
    // The socket and peer are written before the event is set, and Take reads the socket only
    // after its wait succeeds. That order makes the hand-over work without a mutex.
    peer_ = peer;
    sock_ = s;
    SetEvent(accepted_);
    return 1;
  }
  void OnAcceptError() override { ++errors_; }
  // Passes ownership to the caller; the destructor closes only a socket that was not taken.
  // INVALID_SOCKET means that no connection came in time.
  SOCKET Take() {
    if (WaitForSingleObject(accepted_, kWaitMs) != WAIT_OBJECT_0) return INVALID_SOCKET;
    SOCKET s = sock_;
    sock_ = INVALID_SOCKET;
    return s;
  }
  sockaddr_in peer_{};
  std::atomic<int> errors_{0};

 private:
  HANDLE accepted_;
  SOCKET sock_ = INVALID_SOCKET;
};

// Stops early when the peer closes or the read fails, so callers compare the length or the
// content. The size asked for is capped at what is still missing, which leaves bytes past n in the
// socket for a later read.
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

// Returns an object with one reference, which the caller must release or hand over. The bytes have
// to fit the object's buffer, as the copy does not check.
tMemObj* MemWith(const std::string& bytes) {
  tMemObj* m = MemPool().Alloc();
  std::memcpy(m->data, bytes.data(), bytes.size());
  m->len = static_cast<std::uint32_t>(bytes.size());
  return m;
}

// The pools serve the whole process, so objects may be out before a test begins. SetUp notes both
// counts, and ExpectPoolsIdle compares with those instead of with zero.
class NetEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_base_ = MemPool().InUse();
    ctx_base_ = OLMan().InUse();
  }
  // Connects a plain client to a loopback acceptor; the server side is
  // attached to the manager.
  void Connect(RecordingManager& mgr, CIocpSocketObject& server_side, SOCKET* client) {
    OneAccept owner;
    CAccepter acc(&owner, "test-acc");
    // Port 0 lets the system pick a free port, which GetPort then tells the client, so parallel
    // runs do not collide.
    ASSERT_EQ(1, acc.Start(0, "127.0.0.1")) << acc.GetStatus();
    CTCPSocket c;
    ASSERT_EQ(1, c.Create());
    ASSERT_EQ(0, c.Connect(acc.GetPort(), "127.0.0.1"));
    SOCKET s = owner.Take();
    ASSERT_NE(INVALID_SOCKET, s);
    ASSERT_EQ(1, server_side.Attach(&mgr, s, 1));
    // Attach takes the socket over and clears the caller's variable, leaving one owner to close
    // it.
    EXPECT_EQ(INVALID_SOCKET, s);
    *client = c.Detach();
    acc.Stop();
    // Stopping the acceptor ends its loop with one error call, so one error is the normal count
    // here.
    EXPECT_EQ(1, owner.errors_.load());
  }
  void ExpectPoolsIdle() {
    EXPECT_EQ(mem_base_, MemPool().InUse());
    EXPECT_EQ(ctx_base_, OLMan().InUse());
  }
  int mem_base_ = 0;
  int ctx_base_ = 0;
};

// The statement runs in a child process. Exit code 1 tells a deliberate end from a crash by a
// signal.
TEST(MemObjPool, ReleasingTwiceEndsTheProcess) {
  EXPECT_EXIT(
      {
        tMemObj* m = MemPool().Alloc();
        MemPool().Release(m);
        MemPool().Release(m);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(MemObjPool, KeepsAtMostItsCapacityOfFreeObjects) {
  struct Small {
    int v;
    volatile LONG ref_count;
  };
  CMemObjPool<Small> pool;
  std::vector<Small*> objs;
  // One more than the pool keeps: of the 5001 objects given back, 5000 stay on the free list and
  // one does not.
  for (int i = 0; i < 5001; ++i) objs.push_back(pool.Alloc());
  EXPECT_EQ(5001, pool.InUse());
  for (Small* s : objs) pool.Release(s);
  EXPECT_EQ(5000, pool.FreeCount());
  EXPECT_EQ(0, pool.InUse());
  Small* again = pool.Alloc();
  // An object handed out again starts with one reference and a zero value, like a new one.
  EXPECT_EQ(1, again->ref_count);
  EXPECT_EQ(0, again->v);
  pool.Release(again);
}

TEST(MemObjPool, SharedObjectsReturnAtTheLastRelease) {
  const int base = MemPool().InUse();
  tMemObj* m = MemWith("abc");
  tagOverlapedCtx* ctx = MakeSendContext(m, 5, 1, 2);
  // One reference is the test's and one the context's. After the test's release the object is
  // still in use, and it goes back to the pool with the context.
  EXPECT_EQ(2, m->ref_count);
  EXPECT_EQ(3u, ctx->bufs[0].len);
  MemPool().Release(m);
  EXPECT_EQ(base + 1, MemPool().InUse());
  OLMan().Release(ctx);  // the context's reference goes with it
  EXPECT_EQ(base, MemPool().InUse());
}

TEST(Contexts, InterleavedContextGathersHeadersAndData) {
  tMemObj* mems[2] = {MemWith("RTP1"), MemWith("RTCP-2")};
  const std::uint8_t headers[2][4] = {{'$', 0, 0, 4}, {'$', 1, 0, 6}};
  tagOverlapedCtx* ctx = MakeInterleavedSendContext(9, 1, 2, mems, headers, 2);
  // Two buffers per object, header and data: 4 + 4 + 4 + 6 = 18 bytes.
  EXPECT_EQ(4u, ctx->buf_count);
  EXPECT_EQ(18u, ctx->total);
  EXPECT_EQ(1, mems[0]->ref_count);  // the caller's references were taken over
  std::string joined;
  for (DWORD i = 0; i < ctx->buf_count; ++i) joined.append(ctx->bufs[i].buf, ctx->bufs[i].len);
  // The length is given explicitly because the headers contain zero bytes, which would end a plain
  // C string early.
  EXPECT_EQ(std::string("$\0\0\4RTP1$\1\0\6RTCP-2", 18), joined);
  OLMan().Release(ctx);
}

// A finished receive's context takes the next receive only while nothing
// else holds it or its buffer: a buffer still shared (for example handed on
// to a send) must not be overwritten.
TEST(Contexts, AReceiveContextIsRecycledOnlyWhenUnshared) {
  struct Case {
    const char* name;
    bool share_context, share_buffer, recycled;
  };
  for (const Case& c : {Case{"sole holder", false, false, true}, Case{"buffer shared", false, true, false},
                        Case{"context shared", true, false, false}}) {
    SCOPED_TRACE(c.name);
    const int mem_base = MemPool().InUse();
    // Without a memory object the context gets a full-size new one. The fields set below make it
    // look like a receive that finished with 3 bytes and an error, so the test can see whether
    // recycling clears them.
    tagOverlapedCtx* ctx = MakeSendContext(nullptr, 4, 0x10001, 0x20003);
    tMemObj* mem = ctx->mem[0];
    std::memcpy(mem->data, "old", 3);
    mem->len = 3;
    ctx->kind = kCtxRecv;
    ctx->bytes = 3;
    ctx->error = WSAECONNRESET;
    // Raising a count by hand stands for a second holder of the context or of the buffer.
    if (c.share_context) InterlockedIncrement(&ctx->ref_count);
    if (c.share_buffer) CMemObjPool<tMemObj>::AddRef(mem);
    EXPECT_EQ(c.recycled, RecycleReceiveContext(ctx));
    EXPECT_EQ(mem, ctx->mem[0]);
    if (c.recycled) {
      EXPECT_EQ(0u, ctx->error);
      EXPECT_EQ(0u, ctx->bytes);
      EXPECT_EQ(0u, mem->len);
      // The buffer must cover the whole object again, not the 3 bytes of the last receive, while
      // the owner and tag stay for the next completion.
      EXPECT_EQ(static_cast<ULONG>(kMemObjSize), ctx->bufs[0].len);
      EXPECT_EQ(reinterpret_cast<char*>(mem->data), ctx->bufs[0].buf);
      EXPECT_EQ(0x10001u, ctx->owner_addr);
      EXPECT_EQ(0x20003u, ctx->owner_sid);
      EXPECT_EQ(4u, ctx->user_tag);
    } else {
      EXPECT_EQ(3u, mem->len);  // left as it was
      EXPECT_EQ(static_cast<DWORD>(WSAECONNRESET), ctx->error);
    }
    // Gives back the extra references first, so that the last release below is the final one and
    // takes the buffer along.
    if (c.share_context) OLMan().Release(ctx);
    if (c.share_buffer) MemPool().Release(mem);
    OLMan().Release(ctx);
    EXPECT_EQ(mem_base, MemPool().InUse());
  }
}

TEST(ContextsDeathTest, BadInterleavedCountsEndTheProcess) {
  tMemObj* mems[4] = {};
  const std::uint8_t headers[4][4] = {};
  // Counts of 0 and 4 lie just outside the accepted range of 1 to 3. The third call has a valid
  // count but a null memory object.
  EXPECT_EXIT(MakeInterleavedSendContext(0, 0, 0, mems, headers, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MakeInterleavedSendContext(0, 0, 0, mems, headers, 4), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MakeInterleavedSendContext(0, 0, 0, mems, headers, 1), ::testing::ExitedWithCode(1), "");
}

TEST(CNetManager, MessagesArriveInOrderAndZeroEndsTheThread) {
  RecordingManager mgr;
  ASSERT_EQ(1, mgr.Start());
  ASSERT_EQ(1, mgr.Start());  // already running
  ASSERT_TRUE(mgr.PostMsg(0, 5, 7));
  ASSERT_TRUE(mgr.PostMsg(3, 1, 2));
  // RecordingManager answers this id with 0, which ends the thread after the two messages before
  // it.
  ASSERT_TRUE(mgr.PostMsg(99, 0, 0));
  auto msgs = mgr.TakeMessages(3);
  ASSERT_EQ(3u, msgs.size());
  // PostMsg takes the id first and OnMsg takes it last: PostMsg(0, 5, 7) arrives as p1 = 5, p2 = 7
  // and id = 0.
  EXPECT_EQ(5u, msgs[0].p1);
  EXPECT_EQ(7u, msgs[0].p2);
  EXPECT_EQ(0, msgs[0].id);
  EXPECT_EQ(3, msgs[1].id);
  EXPECT_EQ(99, msgs[2].id);
  mgr.Stop();
  EXPECT_TRUE(mgr.Finished());
  // Once stopped, the manager refuses messages instead of queueing them for nobody.
  EXPECT_FALSE(mgr.PostMsg(0x10000, 0, 0));
}

TEST(CNetManagerDeathTest, AttachingAnInvalidSocketEndsTheProcess) {
  EXPECT_EXIT(
      {
        RecordingManager mgr;
        mgr.AttachToIocp(INVALID_SOCKET);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(NetEngineTest, SendsCompleteInOrderAndArriveWhole) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(mgr, sock, &client);
    EXPECT_EQ(kProtoTcp, sock.GetProtocol());
    std::string expected;
    for (DWORD i = 0; i < 200; ++i) {
      std::string payload = "packet-" + std::to_string(i) + ";";
      expected += payload;
      tMemObj* m = MemWith(payload);
      ASSERT_EQ(1, sock.IocpSend(MakeSendContext(m, i, 0, 0)));
      // The context holds its own reference, so the test can drop its one right after posting,
      // whether or not the bytes have left.
      MemPool().Release(m);
    }
    // Checked before the client reads. The payloads come to 10 * 9 + 90 * 10 + 100 * 11 = 2090
    // bytes, little enough for the socket buffers to take at once.
    EXPECT_EQ(expected.size(), sock.GetBytesSent());
    EXPECT_EQ(expected, ReadExactly(client, expected.size()));
    auto done = mgr.TakePackets(200);
    ASSERT_EQ(200u, done.size());
    // The tag is the posting index, so equal values show that completions come back in the order
    // of the sends.
    for (DWORD i = 0; i < 200; ++i) {
      EXPECT_EQ(i, done[i]->user_tag);
      EXPECT_EQ(static_cast<DWORD>(kCtxSend), static_cast<DWORD>(done[i]->kind));
      EXPECT_EQ(done[i]->total, done[i]->bytes);
      EXPECT_EQ(0u, done[i]->error);
      OLMan().Release(done[i]);
    }
    closesocket(client);
  }
  ExpectPoolsIdle();
}

TEST_F(NetEngineTest, ReceiveFillsTheMemoryObject) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(mgr, sock, &client);
    // MakeSendContext without a memory object also serves for receives: it supplies an empty
    // buffer of full size.
    tagOverlapedCtx* rx = MakeSendContext(nullptr, 0, 0x10001, 0x20003);
    ASSERT_EQ(kMemObjSize, static_cast<int>(rx->bufs[0].len));
    // Success is 0 for IocpRecv but 1 for IocpSend.
    ASSERT_EQ(0, sock.IocpRecv(rx));
    ASSERT_EQ(6, send(static_cast<int>(client), "RTSP/1", 6, 0));
    auto done = mgr.TakePackets(1);
    ASSERT_EQ(1u, done.size());
    // The completion hands back the very context that was posted, with the received length written
    // to both the context and its memory object, and the owner's address unchanged.
    EXPECT_EQ(rx, done[0]);
    EXPECT_EQ(6u, rx->bytes);
    EXPECT_EQ(6u, rx->mem[0]->len);
    EXPECT_EQ(0x10001u, rx->owner_addr);
    EXPECT_EQ(0, std::memcmp(rx->mem[0]->data, "RTSP/1", 6));
    OLMan().Release(rx);
    closesocket(client);
  }
  ExpectPoolsIdle();
}

// Members of the shared loop: one thread calls them all, each with its own
// sockets' completions and its own messages in order.
TEST_F(NetEngineTest, SharedLoopMembersGetTheirOwnTrafficOnOneThread) {
  {
    RecordingManager a(true), b(true);
    ASSERT_EQ(1, a.Start());
    ASSERT_EQ(1, b.Start());
    CIocpSocketObject sock_a, sock_b;
    SOCKET client_a = INVALID_SOCKET, client_b = INVALID_SOCKET;
    Connect(a, sock_a, &client_a);
    Connect(b, sock_b, &client_b);
    tagOverlapedCtx* rx_a = MakeSendContext(nullptr, 0, 0, 0);
    tagOverlapedCtx* rx_b = MakeSendContext(nullptr, 0, 0, 0);
    ASSERT_EQ(0, sock_a.IocpRecv(rx_a));
    ASSERT_EQ(0, sock_b.IocpRecv(rx_b));
    for (int i = 0; i < 20; ++i) {
      // The ids run from 0 to 19 for one member and from 50 to 69 for the other, so a message
      // given to the wrong member shows. Both ranges avoid 77 and 99, which OnMsg treats
      // specially.
      ASSERT_TRUE(a.PostMsg(i, static_cast<DWORD>(i), 100 + i));
      ASSERT_TRUE(b.PostMsg(50 + i, 0, 0));
    }
    // Data is sent in the opposite order to the posted receives, and with different lengths, so a
    // completion matched by posting order alone would not pass.
    ASSERT_EQ(2, send(static_cast<int>(client_b), "to", 2, 0));
    ASSERT_EQ(3, send(static_cast<int>(client_a), "one", 3, 0));
    auto got_a = a.TakePackets(1);
    auto got_b = b.TakePackets(1);
    ASSERT_EQ(1u, got_a.size());
    ASSERT_EQ(1u, got_b.size());
    EXPECT_EQ(rx_a, got_a[0]);
    EXPECT_EQ(std::string("one"), std::string(reinterpret_cast<char*>(rx_a->mem[0]->data), rx_a->bytes));
    EXPECT_EQ(rx_b, got_b[0]);
    EXPECT_EQ(std::string("to"), std::string(reinterpret_cast<char*>(rx_b->mem[0]->data), rx_b->bytes));
    const auto msgs_a = a.TakeMessages(20);
    const auto msgs_b = b.TakeMessages(20);
    ASSERT_EQ(20u, msgs_a.size());
    ASSERT_EQ(20u, msgs_b.size());
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(i, msgs_a[static_cast<std::size_t>(i)].id);
      EXPECT_EQ(static_cast<DWORD>(i), msgs_a[static_cast<std::size_t>(i)].p1);
      EXPECT_EQ(static_cast<ULONG_PTR>(100 + i), msgs_a[static_cast<std::size_t>(i)].p2);
      EXPECT_EQ(50 + i, msgs_b[static_cast<std::size_t>(i)].id);
    }
    // Each member saw a single thread, the same one for both, and it is not the thread running the
    // test.
    ASSERT_EQ(1u, a.Callers().size());
    EXPECT_EQ(a.Callers(), b.Callers());
    EXPECT_NE(std::this_thread::get_id(), a.Callers()[0]);
    OLMan().Release(rx_a);
    OLMan().Release(rx_b);
    closesocket(client_a);
    closesocket(client_b);
  }
  ExpectPoolsIdle();
}

// A member that left is called no more, while the others go on; the
// receive its closed socket aborts is released by the loop, not leaked.
TEST_F(NetEngineTest, ASharedLoopMemberThatLeftIsCalledNoMore) {
  {
    // This member keeps the shared loop running after the other one has left.
    RecordingManager stays(true);
    ASSERT_EQ(1, stays.Start());
    {
      RecordingManager leaves(true);
      ASSERT_EQ(1, leaves.Start());
      auto sock = std::make_unique<CIocpSocketObject>();
      SOCKET client = INVALID_SOCKET;
      Connect(leaves, *sock, &client);
      // Left pending on purpose: the context is still with the engine when its manager stops, so
      // nobody on the test's side can release it.
      ASSERT_EQ(0, sock->IocpRecv(MakeSendContext(nullptr, 0, 0, 0)));
      leaves.Stop();
      EXPECT_FALSE(leaves.PostMsg(1, 0, 0));
      // Data that arrives after Stop must not reach the member, even though its socket is still
      // open.
      ASSERT_EQ(4, send(static_cast<int>(client), "late", 4, 0));
      sock->Close();  // aborts the pending receive
      EXPECT_EQ(0u, leaves.PacketCount());
      EXPECT_TRUE(leaves.Callers().empty());
      closesocket(client);
    }
    // The loop goes on for the member that stayed.
    ASSERT_TRUE(stays.PostMsg(3, 0, 0));
    // Getting an answer here shows that the loop survived the other member's departure and the
    // aborted receive.
    ASSERT_EQ(1u, stays.TakeMessages(1).size());
    // The aborted receive's context went back to the pool.
    for (int i = 0; i < 500 && OLMan().InUse() != ctx_base_; ++i) Sleep(10);
  }
  ExpectPoolsIdle();
}

// Stop from another thread returns only once a call of that member on the
// loop's thread has ended; a member's own stop from inside its call does
// not wait for itself.
TEST(CNetLoop, StopWaitsForTheMembersCallInProgress) {
  RecordingManager mgr(true);
  ASSERT_EQ(1, mgr.Start());
  ASSERT_TRUE(mgr.PostMsg(RecordingManager::kHoldId, 0, 0));
  // From here on the member's call is known to be in progress on the loop's thread, blocked until
  // release_ is set.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mgr.held_, kWaitMs));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    mgr.Stop();
    stopped = true;
  });
  // Gives the stopper time to reach Stop and return if it were going to. A slow start of that
  // thread cannot make the check fail wrongly.
  Sleep(100);
  EXPECT_FALSE(stopped.load());
  SetEvent(mgr.release_);
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(mgr.PostMsg(1, 0, 0));
}

TEST(CNetLoop, AMemberStoppingItselfInsideItsCallEndsCleanly) {
  struct SelfStopping : RecordingManager {
    SelfStopping() : RecordingManager(true) {}
    int OnMsg(DWORD p1, ULONG_PTR p2, int id) override {
      if (id == 5) StopAndDrain();  // from the loop's thread, inside its own call
      return RecordingManager::OnMsg(p1, p2, id);
    }
  };
  SelfStopping mgr;
  ASSERT_EQ(1, mgr.Start());
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0));
  // The message is recorded after StopAndDrain has returned inside the same call, so its arrival
  // shows that the stop did not block on its own call.
  ASSERT_EQ(1u, mgr.TakeMessages(1).size());
  EXPECT_FALSE(mgr.PostMsg(6, 0, 0));
  // The loop starts again for the next member.
  RecordingManager next(true);
  ASSERT_EQ(1, next.Start());
  ASSERT_TRUE(next.PostMsg(7, 0, 0));
  ASSERT_EQ(1u, next.TakeMessages(1).size());
}

// A member that stops itself inside its call, as the loop's last hold,
// tells the thread to end; until that call returns, a stop of the member
// from another thread waits for it, and a member that starts meanwhile
// takes the thread back rather than being called by a second one beside it.
TEST(CNetLoop, AMemberThatStoppedItselfIsWaitedForUntilItsCallEnds) {
  struct SelfStopping : RecordingManager {
    SelfStopping() : RecordingManager(true) {}
    int OnMsg(DWORD p1, ULONG_PTR p2, int id) override {
      // The stop comes before the hold, so the member has already left the loop while its call is
      // still running.
      if (id == kHoldId) StopAndDrain();
      return RecordingManager::OnMsg(p1, p2, id);  // holds the call
    }
  };
  SelfStopping mgr;
  ASSERT_EQ(1, mgr.Start());
  ASSERT_TRUE(mgr.PostMsg(RecordingManager::kHoldId, 0, 0));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mgr.held_, kWaitMs));
  // held_ is set after the member's own stop, so a refusal is certain to be due here, although the
  // call has not ended.
  EXPECT_FALSE(mgr.PostMsg(6, 0, 0));
  RecordingManager next(true);
  ASSERT_EQ(1, next.Start());
  // Accepted while the thread is still blocked in the first member's call; it waits in the queue
  // until that call returns.
  ASSERT_TRUE(next.PostMsg(7, 0, 0));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    mgr.Stop();
    stopped = true;
  });
  Sleep(100);
  EXPECT_FALSE(stopped.load());
  // With one thread for the loop, the new member cannot have been called yet. A second thread
  // beside the held one would have delivered the message by now.
  EXPECT_TRUE(next.Callers().empty());
  SetEvent(mgr.release_);
  stopper.join();
  ASSERT_EQ(1u, next.TakeMessages(1).size());
  // The same thread id for both members shows that the old thread was taken back and not replaced.
  EXPECT_EQ(mgr.Callers(), next.Callers());
}

TEST_F(NetEngineTest, InterleavedGatherSendOnTheWire) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(mgr, sock, &client);
    // The context takes over these three references, so the test does not release the objects
    // itself.
    tMemObj* mems[3] = {MemWith("aa"), MemWith("bbb"), MemWith("c")};
    const std::uint8_t headers[3][4] = {{'$', 0, 0, 2}, {'$', 1, 0, 3}, {'$', 2, 0, 1}};
    ASSERT_EQ(1, sock.IocpSend(MakeInterleavedSendContext(1, 0, 0, mems, headers, 3)));
    // Three headers of 4 bytes and 2 + 3 + 1 bytes of data make 18, in the order header, data,
    // header, data. The single completion below counts them all.
    EXPECT_EQ(std::string("$\0\0\2aa$\1\0\3bbb$\2\0\1c", 18), ReadExactly(client, 18));
    auto done = mgr.TakePackets(1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(18u, done[0]->bytes);
    OLMan().Release(done[0]);
    closesocket(client);
  }
  ExpectPoolsIdle();
}

TEST_F(NetEngineTest, ManyFullBuffersCompleteWholeWhileThePeerReadsSlowly) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(mgr, sock, &client);
    constexpr int kCount = 1500;  // about 15 MB: far more than the socket buffers
    for (int i = 0; i < kCount; ++i) {
      tMemObj* m = MemPool().Alloc();
      // Fills each buffer with one letter chosen by its index, so that a lost, repeated or
      // misplaced buffer shifts the letters found at the buffer boundaries.
      std::memset(m->data, 'a' + i % 26, kMemObjSize);
      m->len = kMemObjSize;
      ASSERT_EQ(1, sock.IocpSend(MakeSendContext(m, static_cast<DWORD>(i), 0, 0)));
      MemPool().Release(m);
    }
    // Reading starts only after the last post, so sends that did not fit had to wait and continue
    // from where they stopped.
    std::string got = ReadExactly(client, static_cast<std::size_t>(kCount) * kMemObjSize);
    ASSERT_EQ(static_cast<std::size_t>(kCount) * kMemObjSize, got.size());
    // A step of 97 shares no factor with 26, so the samples go through different letters: buffer
    // 97 holds 'a' + 19.
    for (int i = 0; i < kCount; i += 97) EXPECT_EQ('a' + i % 26, got[static_cast<std::size_t>(i) * kMemObjSize]);
    auto done = mgr.TakePackets(kCount);
    ASSERT_EQ(static_cast<std::size_t>(kCount), done.size());
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(static_cast<DWORD>(i), done[static_cast<std::size_t>(i)]->user_tag);
      // However many writes a buffer needed, it gives one completion with its full length.
      EXPECT_EQ(static_cast<DWORD>(kMemObjSize), done[static_cast<std::size_t>(i)]->bytes);
      OLMan().Release(done[static_cast<std::size_t>(i)]);
    }
    closesocket(client);
  }
  ExpectPoolsIdle();
}

TEST_F(NetEngineTest, PeerClosingMidSendGivesErrorCompletions) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(mgr, sock, &client);
    constexpr int kCount = 2000;
    int posted = 0;
    for (int i = 0; i < kCount; ++i) {
      tMemObj* m = MemPool().Alloc();
      m->len = kMemObjSize;
      posted += sock.IocpSend(MakeSendContext(m, static_cast<DWORD>(i), 0, 0));
      MemPool().Release(m);
    }
    // The posts are accepted although 2000 * 10240 bytes, about 20 MB, cannot all fit in the
    // socket: the rest is queued.
    ASSERT_EQ(kCount, posted);
    ReadExactly(client, 1000);
    closesocket(client);  // unread data: the connection is reset
    // Sends caught by the reset still complete, one completion per post, so their contexts can be
    // released.
    auto done = mgr.TakePackets(kCount);
    ASSERT_EQ(static_cast<std::size_t>(kCount), done.size());
    // Only the last one is sure to have failed; early sends may have gone into the socket buffers
    // before the reset.
    EXPECT_NE(0u, done.back()->error);
    for (auto* ctx : done) OLMan().Release(ctx);
    // A send on the dead connection is refused at once and released.
    tMemObj* m = MemWith("late");
    // The failure count belongs to the whole process, so the test compares the difference.
    const LONG fails = GetFailCount();
    // A refused send gives no completion and releases its context itself; the test is left with
    // just its own reference to the memory object.
    EXPECT_EQ(0, sock.IocpSend(MakeSendContext(m, 0, 0, 0)));
    EXPECT_EQ(fails + 1, GetFailCount());
    MemPool().Release(m);
  }
  ExpectPoolsIdle();
}

TEST_F(NetEngineTest, StopWithIoPendingReleasesEveryContext) {
  {
    // Held by pointer so that the manager can be destroyed before the socket object, the reverse
    // of their usual order here.
    auto mgr = std::make_unique<RecordingManager>();
    ASSERT_EQ(1, mgr->Start());
    CIocpSocketObject sock;
    SOCKET client = INVALID_SOCKET;
    Connect(*mgr, sock, &client);
    ASSERT_EQ(0, sock.IocpRecv(MakeSendContext(nullptr, 0, 0, 0)));
    for (int i = 0; i < 1500; ++i) {
      tMemObj* m = MemPool().Alloc();
      m->len = kMemObjSize;
      sock.IocpSend(MakeSendContext(m, 0, 0, 0));
      MemPool().Release(m);
    }
    // Makes sure that something is really pending, without which the check after the reset would
    // prove nothing.
    EXPECT_GT(OLMan().InUse(), ctx_base_);
    // The manager goes first; the socket object outlives it.
    mgr.reset();
    // No waiting here: by the time the manager's destructor returns, the receive and the queued
    // sends must have given their contexts back, with the socket not yet closed by the test.
    ExpectPoolsIdle();
    closesocket(client);
  }
  ExpectPoolsIdle();
}

TEST_F(NetEngineTest, DatagramReceiveCarriesTheSender) {
  {
    RecordingManager mgr;
    ASSERT_EQ(1, mgr.Start());
    int rx_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(rx_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    socklen_t len = sizeof addr;
    // The bind used port 0, so the chosen port has to be read back before anything can be sent to
    // it.
    getsockname(rx_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    CIocpSocketObject rx;
    SOCKET s = static_cast<SOCKET>(rx_fd);
    // The last argument is 2 for a datagram socket and gives kProtoUdp, where the fixture passes 1
    // for a stream.
    ASSERT_EQ(1, rx.Attach(&mgr, s, 2));
    EXPECT_EQ(kProtoUdp, rx.GetProtocol());
    tagOverlapedCtx* ctx = MakeSendContext(nullptr, 0, 0, 0);
    ASSERT_EQ(0, rx.IocpRecv(ctx));

    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in tx_addr{};
    tx_addr.sin_family = AF_INET;
    tx_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(tx, reinterpret_cast<sockaddr*>(&tx_addr), sizeof tx_addr);
    len = sizeof tx_addr;
    getsockname(tx, reinterpret_cast<sockaddr*>(&tx_addr), &len);
    const std::string datagram(1234, 'u');
    sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    auto done = mgr.TakePackets(1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(1234u, ctx->mem[0]->len);
    // The size of an IPv4 socket address, filled in together with the sender's port.
    EXPECT_EQ(16, ctx->peer_len);
    EXPECT_EQ(tx_addr.sin_port, ctx->peer.sin_port);
    EXPECT_EQ(static_cast<DWORD>(kProtoUdp), static_cast<DWORD>(ctx->protocol));

    // And back to the sender through a send-to context.
    tMemObj* m = MemWith("reply");
    tagOverlapedCtx* out = MakeSendContext(m, 0, 0, 0);
    MemPool().Release(m);
    // A datagram send takes its destination from the context's peer, so it has to be set before
    // posting.
    out->peer = tx_addr;
    ASSERT_EQ(1, rx.IocpSend(out));
    char buf[16];
    EXPECT_EQ(5, recv(tx, buf, sizeof buf, 0));
    auto sent = mgr.TakePackets(1);
    ASSERT_EQ(1u, sent.size());
    OLMan().Release(sent[0]);
    OLMan().Release(ctx);
    close(tx);
  }
  ExpectPoolsIdle();
}

// A poller whose owner has a duty every 500 ms of its own schedule; it
// records the time of every step it takes.
class DutyManager : public CNetManager {
 public:
  static constexpr DWORD kPeriod = 500;
  explicit DutyManager(bool shared) : next_(GetTickCount() + kPeriod) {
    if (shared) ShareLoop();
  }
  ~DutyManager() override { StopAndDrain(); }
  void ProcessPerSec() override {}
  void OnPacket(tagOverlapedCtx* ctx) override { OLMan().Release(ctx); }
  // A private thread's step, and the shared loop's call after each step.
  int Run() override {
    // The base step's result must be returned as it is, since it decides whether the thread goes
    // on. Our own step follows it, so that a duty is noted after the wait that led to it.
    const int go_on = CNetManager::Run();
    Step();
    return go_on;
  }
  void OnStepDone() override { Step(); }
  void Step() {
    // Moves the next duty past the present in whole periods, which skips missed duties and keeps
    // the rhythm: with next_ at 1500 and the time at 1600 it becomes 2000, not 2100.
    const DWORD now = GetTickCount();
    while (now >= next_) next_ += kPeriod;
    {
      std::lock_guard<std::mutex> g(mu_);
      steps_.push_back(now);
    }
    cv_.notify_all();
  }
  DWORD GetStepWait() override {
    const DWORD now = GetTickCount();
    // Tests for a due duty first because the difference is unsigned and would wrap round. At 1125
    // with the next duty at 1500 the wait is 375 ms.
    return now >= next_ ? 0 : next_ - now;
  }
  std::vector<DWORD> WaitSteps(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    // Returns the full list even after a time-out, so the caller's comparison shows both missing
    // and surplus steps.
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return steps_.size() >= n; });
    return steps_;
  }

 private:
  DWORD next_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DWORD> steps_;
};

TEST(CNetManager, SleepsUntilItsOwnersNextDutyOnTheLayersClock) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared loop" : "own thread");
    // Installed before the manager is made, because its constructor reads the time: starting at
    // 1000 puts the first duty at 1500.
    platform::TestClock clock(1000);
    clock.install();
    DutyManager mgr(shared);
    ASSERT_EQ(1, mgr.Start());
    // The clock moves in quarter periods; the poller steps only at its duties.
    std::size_t duties = 0;
    for (int quarter = 1; quarter <= 16; ++quarter) {
      // The clock may move only once the loop is asleep. Otherwise the loop could work out its
      // wait from the time after the move, and the steps would land on other times.
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      clock.advance(DutyManager::kPeriod / 4);
      if (quarter % 4 == 0) {
        ++duties;
        // The size has to match exactly: a wake-up at one of the quarters in between would have
        // added a step of its own.
        ASSERT_EQ(duties, mgr.WaitSteps(duties).size()) << "at " << clock.now();
      }
    }
    // Sixteen quarters of 125 ms take the clock from 1000 to 3000, which covers four duties.
    EXPECT_EQ((std::vector<DWORD>{1500, 2000, 2500, 3000}), mgr.WaitSteps(4));
    // A message still wakes it at once, between duties.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // At 3100 the next duty, at 3500, is still ahead, so a step recorded now can only come from
    // the message.
    clock.advance(100);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    ASSERT_TRUE(mgr.PostMsg(1, 0, 0));
    EXPECT_EQ((std::vector<DWORD>{1500, 2000, 2500, 3000, 3100}), mgr.WaitSteps(5));
    mgr.Stop();
  }
}

// A member joining a shared loop asleep with no duty in sight (its only
// member has none) has its first duty run when due, not at the next packet.
TEST(CNetManager, AMemberJoiningAnIdleSharedLoopHasItsDutyRunWhenDue) {
  platform::TestClock clock(1000);
  clock.install();
  RecordingManager idle(true);
  ASSERT_EQ(1, idle.Start());
  // Having this message answered shows that the shared loop is running before the second member
  // joins.
  ASSERT_TRUE(idle.PostMsg(1, 0, 0));
  ASSERT_EQ(1u, idle.TakeMessages(1).size());
  DutyManager mgr(true);
  ASSERT_EQ(1, mgr.Start());
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Joining at 1000 makes the first duty due at 1500. No message or packet is sent to the new
  // member, so only its own schedule can wake the loop.
  clock.advance(DutyManager::kPeriod);
  EXPECT_EQ((std::vector<DWORD>{1500}), mgr.WaitSteps(1));
  mgr.Stop();
}

TEST(CTCPSocket, ConnectAndBindFailures) {
  CTCPSocket s;
  ASSERT_EQ(1, s.Create());
  // An empty host fails before any lookup or connect, so the socket stays open for the bind below.
  EXPECT_EQ(-2, s.Connect(554, ""));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  EXPECT_EQ(0, s.Bind("not an address"));
  // A failed bind closes the socket, even when the address could not be parsed.
  EXPECT_EQ(INVALID_SOCKET, s.Get());
  CTCPSocket t;
  ASSERT_EQ(1, t.Create());
  EXPECT_EQ(1, t.Bind("127.0.0.1"));
  EXPECT_EQ(1, t.SetOptions(1000, 2000));
  char address[16];
  int port = 0;
  EXPECT_EQ(1, GetLocalAddress(t.Get(), address, &port));
  EXPECT_STREQ("127.0.0.1", address);
  // Bind asks for port 0, so a port other than zero shows that the system has assigned one.
  EXPECT_NE(0, port);
}

TEST(CAccepter, BindingToAForeignAddressFailsWithStatus) {
  OneAccept owner;
  CAccepter acc(&owner, "acc");
  // The address lies in a block reserved for documentation, so no local interface should have it
  // and the bind fails.
  EXPECT_EQ(0, acc.Start(0, "192.0.2.1"));
  EXPECT_EQ("Fail tcp.Listen err=1, winec=" + std::to_string(WSAEADDRNOTAVAIL), acc.GetStatus());
}

TEST(CAccepter, StopEndsTheLoopWithOneErrorCall) {
  OneAccept owner;
  CAccepter acc(&owner, "acc");
  ASSERT_EQ(1, acc.Start(0, ""));
  EXPECT_EQ("return ok!", acc.GetStatus());
  acc.Stop();
  // A second stop is harmless and adds no further error call.
  acc.Stop();
  EXPECT_EQ(1, owner.errors_.load());
}

TEST(CNetEngineStarter, KnowsTheHostName) {
  char name[256] = {};
  // The array is zeroed and its last byte held back, so the name stays terminated even if the
  // system cuts it short.
  gethostname(name, sizeof name - 1);
  EXPECT_EQ(std::string(name), NetEngine().HostName());
}

}  // namespace
}  // namespace netengine
