#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/dst_list.h"
#include "streaming/server/live_send_delay.h"
#include "streaming/server/server_events.h"
#include "streaming/server/session_id.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/status_registry.h"
#include "streaming/server/viewer_queue.h"
#include "streaming/task/task_router.h"

namespace {

using srvid::tAddress;
using taskhandler::MakeAddress;
using taskhandler::MakeSid;
using taskhandler::tEvent;

constexpr int kFakeKind = 61;
constexpr int kRefusingKind = 62;

tAddress Viewer(int slot) { return tAddress{MakeAddress(0, kFakeKind), MakeSid(1, slot)}; }

// An event target that keeps what it is given, so a test can look at the
// events and the packets' reference counts before releasing them.
class FakeTarget : public taskhandler::CTHMInterface {
 public:
  explicit FakeTarget(int kind, bool accept = true) : kind_(kind), accept_(accept) {
    EXPECT_TRUE(taskhandler::RegisterServer(kind, this));
  }
  ~FakeTarget() override {
    ReleaseAll();
    taskhandler::UnregisterServer(kind_, this);
  }
  bool PostEvent(tEvent* ev) override {
    if (accept_) events.push_back(ev);
    return accept_;
  }
  int SelectHandler() override { return 0; }
  void ReleaseAll() {
    for (tEvent* ev : events) taskhandler::ReleaseEvent(ev);
    events.clear();
  }
  std::vector<tEvent*> events;

 private:
  int kind_;
  bool accept_;
};

TEST(SessionId, TextRoundTrip) {
  const tAddress id{MakeAddress(0, 1), MakeSid(1, 1)};
  EXPECT_EQ("0001000000010001", srvid::SessionIdText(id));
  const tAddress wide{MakeAddress(31, 6), MakeSid(0xFFFF, 500)};
  EXPECT_EQ("0006001F01F4FFFF", srvid::SessionIdText(wide));
  for (const std::string& text : {std::string("0001000000010001"), std::string("0006001f01f4ffff"),
                                  std::string("0006001F01F4FFFF")}) {
    tAddress back{};
    ASSERT_TRUE(srvid::ParseSessionId(text, &back)) << text;
    EXPECT_EQ(text == "0001000000010001" ? srvid::SessionIdText(id) : srvid::SessionIdText(wide),
              srvid::SessionIdText(back));
  }
}

TEST(SessionId, HostileTextsAreRefused) {
  const char* hostile[] = {
      "",                    // empty
      "000100000001000",     // 15 characters
      "00010000000100011",   // 17 characters
      "0001000000010g01",    // not hexadecimal
      "0001 00000001001",    // blank
      "-001000000010001",    // sign
      "0000000000010001",    // server kind 0
      "0007000000010001",    // unknown server kind
      "0064000000010001",    // kind 100
      "FFFF000000010001",    // kind 65535
      "0001008000010001",    // handler index 128
      "0001FFFF00010001",    // handler index 65535
      "0001000000000001",    // slot 0
      "0001000000010000",    // generation 0
      "0001000000010001\n",  // trailing line feed
  };
  for (const char* text : hostile) {
    tAddress out{1, 1};
    EXPECT_FALSE(srvid::ParseSessionId(text, &out)) << '"' << text << '"';
    EXPECT_TRUE(srvid::IsNone(out)) << text;
  }
}

class DstListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events_base_ = taskhandler::EventPool().InUse();
    mem_base_ = netengine::MemPool().InUse();
  }
  void TearDown() override {
    target_.ReleaseAll();
    EXPECT_EQ(events_base_, taskhandler::EventPool().InUse());
    EXPECT_EQ(mem_base_, netengine::MemPool().InUse());
  }
  netengine::tMemObj* Packet(std::uint32_t len) {
    netengine::tMemObj* p = netengine::MemPool().Alloc();
    p->len = len;
    return p;
  }
  FakeTarget target_{kFakeKind};
  int events_base_ = 0;
  int mem_base_ = 0;
};

TEST_F(DstListTest, SilentUntilTheOwnerIsSet) {
  tDstList list;
  EXPECT_EQ(0, list.AddDst(Viewer(1)));
  netengine::tMemObj* p = Packet(100);
  EXPECT_FALSE(list.SendRtpBatch(p, 1));
  EXPECT_FALSE(list.SetSdp("v=0\r\n"));
  EXPECT_TRUE(target_.events.empty());
  netengine::MemPool().Release(p);
}

TEST_F(DstListTest, SdpReachesEarlyAndLateViewers) {
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  ASSERT_EQ(1, list.AddDst(Viewer(1)));
  EXPECT_TRUE(target_.events.empty());  // no SDP yet
  EXPECT_EQ(0, list.AddDst(Viewer(1)));  // a second add is refused
  EXPECT_FALSE(list.SetSdp(""));
  ASSERT_TRUE(list.SetSdp("v=0\r\n"));
  ASSERT_EQ(1u, target_.events.size());
  ASSERT_EQ(1, list.AddDst(Viewer(2)));
  ASSERT_EQ(2u, target_.events.size());
  for (std::size_t i = 0; i < 2; ++i) {
    tEvent* ev = target_.events[i];
    EXPECT_EQ(taskhandler::evt_SrcOpened, ev->code);
    EXPECT_STREQ("v=0\r\n", static_cast<const char*>(ev->data));
    EXPECT_EQ(MakeSid(1, 9), ev->src_sid);
    EXPECT_EQ(Viewer(static_cast<int>(i) + 1).sid, ev->dst_sid);
  }
  EXPECT_NE(target_.events[0]->data, target_.events[1]->data);  // each its own copy
  EXPECT_EQ(1, list.RemoveDst(Viewer(1)));
  EXPECT_EQ(0, list.RemoveDst(Viewer(1)));
  target_.ReleaseAll();
  list.CloseAll();
  ASSERT_EQ(1u, target_.events.size());
  EXPECT_EQ(taskhandler::evt_SrcClosed, target_.events[0]->code);
  EXPECT_EQ(Viewer(2).sid, target_.events[0]->dst_sid);
}

std::uint16_t SeqOf(const netengine::tMemObj* p) { return static_cast<std::uint16_t>(p->data[2] << 8 | p->data[3]); }

// The queue of one viewer on its own, driven as the source and the viewer
// drive it: what comes out, in which order, what is skipped and when the
// viewer is woken.
class ViewerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { mem_base_ = netengine::MemPool().InUse(); }
  void TearDown() override { EXPECT_EQ(mem_base_, netengine::MemPool().InUse()); }
  // Pushes one packet of `len` bytes numbered `seq` and drops our reference.
  CViewerQueue::PushResult Push(CViewerQueue& q, int seq, std::uint32_t len, int track = 1) {
    netengine::tMemObj* p = netengine::MemPool().Alloc();
    p->data[2] = static_cast<std::uint8_t>(seq >> 8);
    p->data[3] = static_cast<std::uint8_t>(seq);
    p->len = len;
    const CViewerQueue::PushResult r = q.Push(p, track);
    netengine::MemPool().Release(p);
    return r;
  }
  int mem_base_ = 0;
};

// Each row: the bounds, the packet sizes pushed while the viewer takes
// nothing, and what must come out: the sequence numbers kept (oldest
// first) and the number skipped.
TEST_F(ViewerQueueTest, KeepsTheOldestWithinBothBoundsAndCountsTheRest) {
  struct Case {
    const char* name;
    int max_packets;
    std::size_t max_bytes;
    std::vector<std::uint32_t> sizes;
    std::vector<int> kept;
    int skipped;
  };
  const Case cases[] = {
      {"under both bounds", 4, 10000, {100, 200, 300}, {0, 1, 2}, 0},
      {"packet bound", 3, 1 << 20, {10, 10, 10, 10, 10}, {0, 1, 2}, 2},
      {"byte bound", 100, 2500, {1000, 1000, 1000, 400}, {0, 1, 3}, 1},
      {"exactly at the byte bound", 100, 2000, {1000, 1000, 1}, {0, 1}, 1},
      {"one packet larger than the byte bound", 100, 1000, {1001, 10}, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CViewerQueue q(c.max_packets, c.max_bytes);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) Push(q, static_cast<int>(i), c.sizes[i]);
    std::vector<tQueuedPacket> taken;
    EXPECT_EQ(c.skipped, q.Take(&taken));
    std::vector<int> seqs;
    for (const tQueuedPacket& t : taken) seqs.push_back(SeqOf(t.packet));
    EXPECT_EQ(c.kept, seqs);
    EXPECT_EQ(0, q.Packets());
    EXPECT_EQ(0u, q.Bytes());
    ReleaseTaken(&taken);
    // The skip count is reported once; a taken queue has room again.
    EXPECT_EQ(CViewerQueue::kQueuedWake, Push(q, 99, 10));
    EXPECT_EQ(0, q.Take(&taken));
    ReleaseTaken(&taken);
  }
}

// One wake-up per batch: the push into an idle queue asks for it, the
// pushes behind it do not, and the take makes the queue idle again. A
// wake-up that could not be delivered is asked for again.
TEST_F(ViewerQueueTest, AsksForOneWakeUpPerBatch) {
  CViewerQueue q(10, 1 << 20);
  EXPECT_EQ(CViewerQueue::kQueuedWake, Push(q, 0, 10));
  EXPECT_EQ(CViewerQueue::kQueued, Push(q, 1, 10));
  EXPECT_EQ(CViewerQueue::kQueued, Push(q, 2, 10));
  std::vector<tQueuedPacket> taken;
  q.Take(&taken);
  EXPECT_EQ(3u, taken.size());
  EXPECT_EQ(CViewerQueue::kQueuedWake, Push(q, 3, 10));
  q.WakeLost();
  EXPECT_EQ(CViewerQueue::kQueuedWake, Push(q, 4, 10));
  // A take appends to what the caller holds, in order.
  q.Take(&taken);
  std::vector<int> seqs;
  for (const tQueuedPacket& t : taken) seqs.push_back(SeqOf(t.packet));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), seqs);
  ReleaseTaken(&taken);
  // Packets still queued when the queue goes are released with it.
  Push(q, 5, 10);
}

// A source on its own thread against a viewer that takes on another, as
// the server runs them: every packet comes out once, in order, or is
// counted as skipped; the references all come back.
TEST_F(ViewerQueueTest, SourceAndViewerOnTwoThreads) {
  constexpr int kSent = 20000;
  CViewerQueue q(64, 1 << 20);
  std::atomic<bool> done{false};
  std::atomic<int> wakes{0};
  std::thread source([&] {
    for (int seq = 0; seq < kSent; ++seq) {
      if (Push(q, seq & 0xFFFF, 100) == CViewerQueue::kQueuedWake) wakes.fetch_add(1);
    }
    done = true;
  });
  std::vector<tQueuedPacket> taken;
  int got = 0, skipped = 0, last = -1;
  bool in_order = true;
  for (;;) {
    const bool finished = done.load();
    skipped += q.Take(&taken);
    for (const tQueuedPacket& t : taken) {
      in_order = in_order && SeqOf(t.packet) > last;
      last = SeqOf(t.packet);
      ++got;
    }
    ReleaseTaken(&taken);
    if (finished) break;
    std::this_thread::yield();
  }
  source.join();
  skipped += q.Take(&taken);
  got += static_cast<int>(taken.size());
  ReleaseTaken(&taken);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(kSent, got + skipped);
  EXPECT_LE(wakes.load(), got);
}

// The list puts each RTP packet into every viewer's queue, sharing it (one
// reference per viewer, no copy), and wakes a viewer only when its queue
// was idle. A viewer that takes nothing while the source sends far more
// than its queue may hold keeps the oldest packets and has the rest
// skipped and counted; another viewer is not held up by it.
TEST_F(DstListTest, FanOutSharesPacketsAndWakesEachViewerOncePerBatch) {
  constexpr int kBound = tDstList::kMaxQueuedRtp;
  constexpr int kSent = 3 * kBound;
  std::vector<netengine::tMemObj*> mine;
  auto send = [&](tDstList& list, int seq) {
    netengine::tMemObj* p = Packet(100);
    p->data[2] = static_cast<std::uint8_t>(seq >> 8);
    p->data[3] = static_cast<std::uint8_t>(seq);
    EXPECT_TRUE(list.SendRtpBatch(p, 1));
    return p;
  };
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  list.AddDst(Viewer(1));  // slow: takes nothing until the end
  list.AddDst(Viewer(2));  // quick: takes at every wake-up
  netengine::tMemObj* first = send(list, 0);
  ASSERT_EQ(2u, target_.events.size());
  EXPECT_EQ(3, first->ref_count);  // ours and one per viewer's queue
  std::shared_ptr<CViewerQueue> slow, quick;
  for (tEvent* ev : target_.events) {
    EXPECT_EQ(srvevt::kRtpBatch, ev->code);
    auto* wake = static_cast<tRtpWake*>(ev->data);
    (ev->dst_sid == Viewer(1).sid ? slow : quick) = wake->queue;
  }
  ASSERT_TRUE(slow && quick && slow != quick);
  target_.ReleaseAll();
  netengine::MemPool().Release(first);

  std::vector<tQueuedPacket> taken;
  int quick_next = 0;
  for (int seq = 1; seq < kSent; ++seq) {
    netengine::MemPool().Release(send(list, seq));
    // The slow viewer was woken once and is not woken again.
    for (tEvent* ev : target_.events) EXPECT_EQ(Viewer(2).sid, ev->dst_sid);
    target_.ReleaseAll();
    if (seq % 7 == 0) {
      EXPECT_EQ(0, quick->Take(&taken));
      for (const tQueuedPacket& t : taken) EXPECT_EQ(quick_next++, SeqOf(t.packet));
      ReleaseTaken(&taken);
    }
  }
  EXPECT_EQ(0, quick->Take(&taken));
  for (const tQueuedPacket& t : taken) EXPECT_EQ(quick_next++, SeqOf(t.packet));
  ReleaseTaken(&taken);
  EXPECT_EQ(kSent, quick_next);
  EXPECT_EQ(static_cast<std::uint64_t>(kSent - kBound), list.DroppedTotal());
  // Skipped packets were freed: only the slow viewer's queue holds any.
  EXPECT_EQ(mem_base_ + kBound, netengine::MemPool().InUse());

  EXPECT_EQ(kSent - kBound, slow->Take(&taken));
  ASSERT_EQ(static_cast<std::size_t>(kBound), taken.size());
  for (int i = 0; i < kBound; ++i) EXPECT_EQ(i, SeqOf(taken[static_cast<std::size_t>(i)].packet));
  ReleaseTaken(&taken);
  // Once taken, the slow viewer is woken by the next packet again.
  netengine::MemPool().Release(send(list, kSent));
  EXPECT_EQ(2u, target_.events.size());
  target_.ReleaseAll();

  // A queue a wake-up still names when the viewer leaves is released
  // with the wake-up, packets and all.
  netengine::MemPool().Release(send(list, kSent + 1));
  EXPECT_EQ(0u, target_.events.size());
  list.RemoveDst(Viewer(1));
  list.RemoveDst(Viewer(2));
  slow.reset();
  quick.reset();
}

// The packets of one burst (a sample, a read) are held until the burst
// ends, then go into each viewer's queue in order with one wake-up per
// idle viewer. The bounds apply packet by packet within the burst: a viewer
// near its bound keeps the burst's first packets and has the rest skipped
// and counted, while another viewer gets all of them.
TEST_F(DstListTest, HeldBurstReachesEachViewerInOrderWithinItsBound) {
  constexpr int kBound = tDstList::kMaxQueuedRtp;
  constexpr int kBurst = 5;
  auto numbered = [&](int seq) {
    netengine::tMemObj* p = Packet(100);
    p->data[2] = static_cast<std::uint8_t>(seq >> 8);
    p->data[3] = static_cast<std::uint8_t>(seq);
    return p;
  };
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  list.AddDst(Viewer(1));  // near its bound when the burst comes
  // The slow viewer's queue is filled to two packets short of its bound.
  for (int seq = 0; seq < kBound - 2; ++seq) {
    netengine::tMemObj* p = numbered(seq);
    list.SendRtpBatch(p, 1);
    netengine::MemPool().Release(p);
  }
  list.AddDst(Viewer(2));
  ASSERT_EQ(1u, target_.events.size());
  std::shared_ptr<CViewerQueue> slow = static_cast<tRtpWake*>(target_.events[0]->data)->queue;
  target_.ReleaseAll();
  const std::uint64_t sent_before = list.SentTotal();
  std::vector<netengine::tMemObj*> burst;
  {
    tWakeBatch hold(list);
    for (int i = 0; i < kBurst; ++i) {
      burst.push_back(numbered(1000 + i));
      EXPECT_TRUE(list.SendRtpBatch(burst.back(), i % 2));
    }
    // Nothing is queued or woken before the burst ends.
    EXPECT_TRUE(target_.events.empty());
    EXPECT_EQ(kBound - 2, slow->Packets());
  }
  // Only the viewer whose queue was idle is woken.
  ASSERT_EQ(1u, target_.events.size());
  EXPECT_EQ(Viewer(2).sid, target_.events[0]->dst_sid);
  std::shared_ptr<CViewerQueue> quick = static_cast<tRtpWake*>(target_.events[0]->data)->queue;
  target_.ReleaseAll();
  // Ours, the quick viewer's, and the slow viewer's for the first two.
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(i < 2 ? 3 : 2, burst[static_cast<std::size_t>(i)]->ref_count) << i;
  EXPECT_EQ(static_cast<std::uint64_t>(kBurst - 2), list.DroppedTotal());
  EXPECT_EQ(sent_before + (kBurst + 2) * 100u, list.SentTotal());

  std::vector<tQueuedPacket> taken;
  EXPECT_EQ(0, quick->Take(&taken));
  ASSERT_EQ(static_cast<std::size_t>(kBurst), taken.size());
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(1000 + i, SeqOf(taken[static_cast<std::size_t>(i)].packet));
    EXPECT_EQ(i % 2, taken[static_cast<std::size_t>(i)].track);
  }
  ReleaseTaken(&taken);
  EXPECT_EQ(kBurst - 2, slow->Take(&taken));
  ASSERT_EQ(static_cast<std::size_t>(kBound), taken.size());
  EXPECT_EQ(kBound - 3, SeqOf(taken[kBound - 3].packet));
  EXPECT_EQ(1000, SeqOf(taken[kBound - 2].packet));
  EXPECT_EQ(1001, SeqOf(taken[kBound - 1].packet));
  ReleaseTaken(&taken);
  for (netengine::tMemObj* p : burst) netengine::MemPool().Release(p);

  // A burst still held when the list goes is released with it.
  auto* held = new tDstList;
  held->SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  held->AddDst(Viewer(1));
  netengine::tMemObj* p = numbered(7);
  held->HoldWakes();
  held->SendRtpBatch(p, 1);
  EXPECT_EQ(2, p->ref_count);
  delete held;
  EXPECT_EQ(1, p->ref_count);
  netengine::MemPool().Release(p);
  EXPECT_TRUE(target_.events.empty());
}

// A held burst wakes the idle viewers on RTSP session threads with one
// event per thread that names them all, and any other viewer with its own
// event as before. A viewer the thread did not take (its entry left in
// the event when it is released) gets its wake-up back: the next packet
// wakes it again rather than never.
TEST_F(DstListTest, HeldBurstWakesTheViewersOfAnRtspThreadWithOneEvent) {
  FakeTarget rtsp(taskhandler::kRtspServer);
  auto on_thread = [](int thread, int slot) {
    return tAddress{MakeAddress(thread, taskhandler::kRtspServer), MakeSid(1, slot)};
  };
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  const tAddress viewers[] = {on_thread(0, 1), on_thread(1, 2), on_thread(0, 3), Viewer(4)};
  for (const tAddress& v : viewers) list.AddDst(v);
  target_.ReleaseAll();
  rtsp.ReleaseAll();  // no SDP was set: nothing was posted
  auto burst = [&](int packets) {
    tWakeBatch hold(list);
    for (int i = 0; i < packets; ++i) {
      netengine::tMemObj* p = Packet(100);
      EXPECT_TRUE(list.SendRtpBatch(p, 1));
      netengine::MemPool().Release(p);
    }
  };
  burst(3);
  // Thread 0 hears of viewers 1 and 3 in one event, thread 1 of viewer 2.
  ASSERT_EQ(2u, rtsp.events.size());
  std::map<DWORD, std::vector<DWORD>> named;
  std::shared_ptr<CViewerQueue> third;
  for (tEvent* ev : rtsp.events) {
    EXPECT_EQ(srvevt::kRtpWakes, ev->code);
    EXPECT_EQ(0u, ev->dst_sid);
    for (const tRtpWakes::tEntry& e : static_cast<tRtpWakes*>(ev->data)->entries) {
      named[ev->dst_addr].push_back(e.sid);
      ASSERT_TRUE(e.queue);
      EXPECT_EQ(3, e.queue->Packets());
      if (e.sid == viewers[2].sid) third = e.queue;
    }
  }
  EXPECT_EQ((std::vector<DWORD>{viewers[0].sid, viewers[2].sid}), named[viewers[0].address]);
  EXPECT_EQ((std::vector<DWORD>{viewers[1].sid}), named[viewers[1].address]);
  ASSERT_EQ(1u, target_.events.size());
  EXPECT_EQ(srvevt::kRtpBatch, target_.events[0]->code);
  EXPECT_EQ(viewers[3].sid, target_.events[0]->dst_sid);
  target_.ReleaseAll();

  // Thread 0 takes viewer 1's entry only; viewer 3's is left in the event.
  for (tEvent* ev : rtsp.events) {
    for (tRtpWakes::tEntry& e : static_cast<tRtpWakes*>(ev->data)->entries)
      if (e.sid != viewers[2].sid) e.queue.reset();
  }
  rtsp.ReleaseAll();
  burst(1);
  // Only viewer 3 is woken again: the others' wake-ups are still theirs.
  ASSERT_EQ(1u, rtsp.events.size());
  const auto& again = static_cast<tRtpWakes*>(rtsp.events[0]->data)->entries;
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(viewers[2].sid, again[0].sid);
  EXPECT_EQ(4, third->Packets());
  EXPECT_TRUE(target_.events.empty());
  rtsp.ReleaseAll();
  third.reset();
  for (const tAddress& v : viewers) list.RemoveDst(v);
}

// A session thread's hold of live sends: every wake-up is due the same
// delay after it was heard, so they come out in the order heard, each once,
// when its time has come, also across the wrap of the millisecond tick.
TEST(LiveSendDelayTest, ViewersComeDueInOrderAfterTheDelay) {
  struct Case {
    const char* name;
    DWORD start;
  };
  const Case cases[] = {{"plain", 1000}, {"across the tick's wrap", 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLiveSendDelay delay(40);
    auto queue = std::make_shared<CViewerQueue>(10, 1000);
    std::vector<DWORD> flushed;
    auto flush = [&](DWORD sid, CViewerQueue& q) {
      EXPECT_EQ(queue.get(), &q);
      flushed.push_back(sid);
    };
    EXPECT_EQ(INFINITE, delay.Wait(c.start));
    delay.Add(1, queue, c.start);
    delay.Add(2, queue, c.start + 10);
    EXPECT_EQ(40u, delay.Wait(c.start));
    EXPECT_EQ(1u, delay.Wait(c.start + 39));
    delay.RunDue(c.start + 39, flush);
    EXPECT_TRUE(flushed.empty());
    // Due: the first only. A flush may hear the viewer again: due later.
    delay.RunDue(c.start + 40, [&](DWORD sid, CViewerQueue& q) {
      flush(sid, q);
      delay.Add(sid, queue, c.start + 40);
    });
    EXPECT_EQ(std::vector<DWORD>{1}, flushed);
    EXPECT_EQ(10u, delay.Wait(c.start + 40));
    // A thread that woke late finds everything due by then, in order.
    delay.RunDue(c.start + 500, flush);
    EXPECT_EQ((std::vector<DWORD>{1, 2, 1}), flushed);
    EXPECT_TRUE(delay.Empty());
    EXPECT_EQ(INFINITE, delay.Wait(c.start + 500));
  }
}

TEST_F(DstListTest, RtcpFanOutSharesThePacket) {
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  for (int slot = 1; slot <= 3; ++slot) list.AddDst(Viewer(slot));
  netengine::tMemObj* p = Packet(1200);
  list.SendRtcpBatch(p, 2);
  ASSERT_EQ(3u, target_.events.size());
  EXPECT_EQ(4, p->ref_count);  // ours and one per viewer
  for (tEvent* ev : target_.events) {
    EXPECT_EQ(srvevt::kRtcpBatch, ev->code);
    auto* batch = static_cast<tPacketBatch*>(ev->data);
    ASSERT_EQ(1, batch->count);
    EXPECT_EQ(p, batch->packet[0]);
    EXPECT_EQ(2, batch->track[0]);
  }
  EXPECT_EQ(3u * 1200u, list.SentTotal());
  target_.ReleaseAll();
  EXPECT_EQ(1, p->ref_count);

  // RTCP from viewer 2 goes to the others and the owner.
  list.ForwardRtcp(Viewer(2), p, 0);
  ASSERT_EQ(3u, target_.events.size());
  std::vector<DWORD> to;
  for (tEvent* ev : target_.events) to.push_back(ev->dst_sid);
  EXPECT_EQ((std::vector<DWORD>{Viewer(1).sid, Viewer(3).sid, MakeSid(1, 9)}), to);
  target_.ReleaseAll();
  netengine::MemPool().Release(p);
}

TEST_F(DstListTest, RefusedPostsReleaseTheirReference) {
  FakeTarget refusing(kRefusingKind, false);
  tDstList list;
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  list.AddDst(tAddress{MakeAddress(0, kRefusingKind), MakeSid(1, 1)});
  list.AddDst(tAddress{MakeAddress(0, 63), MakeSid(1, 1)});  // no target at all
  netengine::tMemObj* p = Packet(10);
  list.SendRtcpBatch(p, 0);
  EXPECT_EQ(1, p->ref_count);
  // RTP waits in the viewers' queues (bounded) until they leave the list.
  list.SendRtpBatch(p, 1);
  EXPECT_EQ(3, p->ref_count);
  list.RemoveDst(tAddress{MakeAddress(0, kRefusingKind), MakeSid(1, 1)});
  list.RemoveDst(tAddress{MakeAddress(0, 63), MakeSid(1, 1)});
  EXPECT_EQ(1, p->ref_count);
  netengine::MemPool().Release(p);
}

TEST_F(DstListTest, RelayedRtcpAndLinkReportsGoToTheOwner) {
  tDstList list;
  const tAddress self{MakeAddress(1, kFakeKind), MakeSid(3, 4)};
  list.SetOwner(MakeAddress(0, kFakeKind), MakeSid(1, 9));
  list.ReportToLink(srvevt::kLinkBytes, 7, self);
  EXPECT_TRUE(target_.events.empty());  // not relaying
  list.SetRelayTarget(self.address, self.sid);
  list.AddDst(Viewer(1));
  netengine::tMemObj* p = Packet(10);
  list.SendRtcpBatch(p, 0);
  list.ReportToLink(srvevt::kLinkBytes, 7, self);
  ASSERT_EQ(2u, target_.events.size());
  EXPECT_EQ(srvevt::kViewerRtcp, target_.events[0]->code);
  EXPECT_EQ(self.sid, target_.events[0]->src_sid);
  EXPECT_EQ(MakeSid(1, 9), target_.events[0]->dst_sid);
  EXPECT_EQ(srvevt::kLinkBytes, target_.events[1]->code);
  EXPECT_EQ(7, target_.events[1]->param);
  CString xml;
  list.DstListXml(xml);
  EXPECT_STREQ("<Sid value='003D000000010001'/>", xml.GetString());
  target_.ReleaseAll();
  netengine::MemPool().Release(p);
}

TEST(RtpInfoXml, NamesTheCastModeAndClearsCounters) {
  tTrackStat tracks[3];
  tracks[0].last_timestamp_ms = 1500;
  tracks[1].last_timestamp_ms = 1000;
  tracks[0].bytes32 = tracks[1].bytes32 = tracks[2].bytes32 = 9;
  CString text("x");
  const std::string expected = "<rtp castmode='RTPonRTSP' tcpdelay='1000' a_v='500'></rtp>";
  EXPECT_EQ(static_cast<int>(expected.size()), RtpInfoXml(2, text, tracks, 1000));
  EXPECT_EQ("x" + expected, text.GetString());
  EXPECT_EQ(0u, tracks[0].bytes32 + tracks[1].bytes32);
  EXPECT_EQ(9u, tracks[2].bytes32);
  EXPECT_STREQ("UnknownCast", CastModeName(7));
}

TEST(SetTrackClocks, TakesTheRatesOfNamedMedia) {
  QWRTSP::CSDP sdp;
  ASSERT_TRUE(sdp.Parse("v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=x\r\nt=0 0\r\n"
                        "m=VIDEO 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\n"));
  tTrackStat tracks[3];
  tracks[2].clock_rate = 1000;
  SetTrackClocks(tracks, sdp);
  EXPECT_EQ(44100, tracks[0].clock_rate);
  EXPECT_EQ(90000, tracks[1].clock_rate);
  EXPECT_EQ(1000, tracks[2].clock_rate);  // no metadata medium: kept
}

class UrlManTest : public DstListTest {};

TEST_F(UrlManTest, WaitingViewersJoinTheRelayOrHearItClosed) {
  CUrlMan man;
  const tAddress relay{MakeAddress(0, kFakeKind), MakeSid(2, 50)};
  EXPECT_EQ(0, man.JoinUrl(Viewer(1), "rtsp://a/x"));
  ASSERT_EQ(1, man.AddUrl("rtsp://a/x", Viewer(1)));
  EXPECT_EQ(0, man.AddUrl("rtsp://a/x", Viewer(2)));  // refused, not fatal
  EXPECT_EQ(1, man.JoinUrl(Viewer(2), "rtsp://a/x"));
  EXPECT_TRUE(target_.events.empty());
  ASSERT_EQ(1, man.SetUrlOwner("rtsp://a/x", relay));
  EXPECT_EQ(0, man.SetUrlOwner("rtsp://a/x", relay));
  ASSERT_EQ(2u, target_.events.size());
  for (tEvent* ev : target_.events) {
    EXPECT_EQ(taskhandler::evt_SrcJoin, ev->code);
    EXPECT_EQ(relay.sid, ev->dst_sid);
  }
  target_.ReleaseAll();
  EXPECT_EQ(1, man.JoinUrl(Viewer(3), "rtsp://a/x"));  // connected: at once
  ASSERT_EQ(1u, target_.events.size());
  target_.ReleaseAll();
  EXPECT_EQ(1, man.RemoveUrl("rtsp://a/x"));  // nobody waits: nothing posted
  EXPECT_TRUE(target_.events.empty());
  EXPECT_EQ(0, man.RemoveUrl("rtsp://a/x"));

  man.AddUrl("rtsp://b", Viewer(1));
  man.JoinUrl(Viewer(2), "rtsp://b");
  man.JoinUrl(Viewer(3), "rtsp://b");
  EXPECT_EQ(1, man.RemoveUrl("rtsp://b"));
  ASSERT_EQ(3u, target_.events.size());
  for (tEvent* ev : target_.events) EXPECT_EQ(taskhandler::evt_SrcClosed, ev->code);
  EXPECT_EQ(0u, man.Count());
}

TEST(LiveMan, FirstPublisherStaysAndXmlIsEscaped) {
  CLiveMan man;
  CString empty;
  man.LiveInfoXml(empty);
  EXPECT_STREQ("<LiveInfo count='0'></LiveInfo>", empty.GetString());
  const tAddress first{MakeAddress(0, 5), MakeSid(1, 1)}, second{MakeAddress(0, 5), MakeSid(1, 2)};
  EXPECT_EQ(1, man.AddLive("ch'<1>", first));
  EXPECT_EQ(0, man.AddLive("ch'<1>", second));
  tAddress found{};
  ASSERT_EQ(1, man.FindLive("ch'<1>", &found));
  EXPECT_EQ(first.sid, found.sid);
  CString xml;
  man.LiveInfoXml(xml);
  EXPECT_STREQ("<LiveInfo count='1'><Live url='ch&apos;&lt;1&gt;' srcsid='0005000000010001'/></LiveInfo>",
               xml.GetString());
  man.RemoveLive("ch'<1>");
  EXPECT_EQ(0, man.FindLive("ch'<1>", &found));
}

// The report, read back field by field.
struct ChannelRow {
  std::string host, channel;
  int sessions;
  std::uint64_t received, sent;
};
std::vector<ChannelRow> ReadReport(const std::vector<std::uint8_t>& r, std::uint16_t* count) {
  std::vector<ChannelRow> rows;
  std::memcpy(count, r.data(), 2);
  std::size_t at = 2;
  std::string host;
  while (at < r.size()) {
    const std::uint8_t tag = r[at];
    std::uint16_t n;
    std::memcpy(&n, &r[at + 1], 2);
    std::string text(r.begin() + static_cast<long>(at) + 3, r.begin() + static_cast<long>(at) + 3 + n);
    at += 3 + n;
    if (tag == 0x64) {
      host = text;
      continue;
    }
    ChannelRow row{host, text, 0, 0, 0};
    std::uint16_t sessions;
    std::memcpy(&sessions, &r[at], 2);
    row.sessions = sessions;
    std::memcpy(&row.received, &r[at + 2], 8);
    std::memcpy(&row.sent, &r[at + 10], 8);
    at += 18;
    rows.push_back(row);
  }
  return rows;
}

TEST(StatusRegistry, ReportsTrafficSinceTheLastReport) {
  CStatusRegistry reg;
  reg.SetReporting(true);
  reg.SetSessionCount(3);
  std::uint16_t count = 0;
  EXPECT_EQ((std::vector<std::uint8_t>{3, 0}), reg.BuildReport());
  reg.Update("h2", "ch", 1, 1000, 500);
  reg.Update("h1", "", 2, 10, 20);
  reg.Update("h1", "a", 3, 1, 2);
  auto rows = ReadReport(reg.BuildReport(), &count);
  EXPECT_EQ(3, count);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("h1", rows[0].host);
  EXPECT_EQ("a", rows[0].channel);
  EXPECT_EQ("blink", rows[1].channel);
  EXPECT_EQ(10u, rows[1].received);
  EXPECT_EQ("h2", rows[2].host);
  EXPECT_EQ(1000u, rows[2].received);
  EXPECT_EQ(500u, rows[2].sent);
  rows = ReadReport(reg.BuildReport(), &count);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(0u, rows[2].received + rows[2].sent);

  // A removed session is reported once more, then it goes with its
  // channel and host.
  reg.MarkRemoved("h2", "ch", 1, 1500, 900);
  rows = ReadReport(reg.BuildReport(), &count);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(500u, rows[2].received);
  EXPECT_EQ(400u, rows[2].sent);
  EXPECT_EQ(1, rows[2].sessions);
  EXPECT_EQ(2u, ReadReport(reg.BuildReport(), &count).size());
  EXPECT_EQ(1u, reg.HostCount());
}

TEST(StatusRegistry, CutReportKeepsTheRestForTheNext) {
  CStatusRegistry reg;
  reg.SetReporting(true);
  reg.Update("host", "one", 1, 100, 0);
  reg.Update("host", "two", 2, 200, 0);
  // Head 2 + host 7 + channel "one" 24 = 33 bytes: "two" does not fit.
  std::uint16_t count = 0;
  const auto first = reg.BuildReport(40);
  EXPECT_EQ(33u, first.size());
  auto rows = ReadReport(first, &count);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("one", rows[0].channel);
  rows = ReadReport(reg.BuildReport(), &count);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(0u, rows[0].received);
  EXPECT_EQ(200u, rows[1].received);  // kept, not lost
}

TEST(StatusRegistry, EndedSessionsGoAtOnceWithoutAReporter) {
  CStatusRegistry reg;
  for (std::uint64_t key = 0; key < 1000; ++key) {
    reg.Update("10.0.0." + std::to_string(key % 7), "ch" + std::to_string(key % 13), key, key, key);
    reg.MarkRemoved("10.0.0." + std::to_string(key % 7), "ch" + std::to_string(key % 13), key, key, key);
  }
  EXPECT_EQ(0u, reg.RecordCount());
  EXPECT_EQ(0u, reg.HostCount());
  EXPECT_EQ(2u, reg.BuildReport().size());
}

}  // namespace
