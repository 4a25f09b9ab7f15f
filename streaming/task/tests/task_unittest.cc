/*
 * Runs events, sockets and timed duties through the task layer and checks where each one arrives
 * and that its memory is given back. Test handlers, tasks and workers record what they receive in
 * a shared Journal, on which the test thread waits. A test registers a route for its kind, adds
 * tasks, starts the handlers, posts, and stops the handlers before it counts completions. The
 * timed tests use a Times log instead and move an installed test clock step by step, so that the
 * expected times are exact.
 */
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/net/tcp_socket.h"
#include "streaming/task/packet_handler.h"
#include "streaming/task/task_handler.h"

namespace taskhandler {
namespace {

// Must stay below 100, even after the + 1 the event worker adds: posting to kind 100 ends the
// process, as a death test below shows.
constexpr int kTestKind = 50;
constexpr DWORD kWaitMs = 5000;

// A positive slot is the receiving task's; 0 means the handler took the event itself, -1 an I/O
// completion and -2 a tick.
struct Delivery {
  int handler;
  int slot;
  int code;
  int param;
};

// What the handlers saw, for the test thread.
class Journal {
 public:
  // An auto-reset event, initially unset. Several Add calls before a wait leave only one signal,
  // so WaitFor counts the items after each wake instead of counting signals.
  Journal() { signal_ = CreateEventA(nullptr, FALSE, FALSE, nullptr); }
  ~Journal() { CloseHandle(signal_); }
  void Add(const Delivery& d) {
    {
      std::lock_guard<std::mutex> g(mu_);
      items_.push_back(d);
    }
    // Signalled after the lock is released, so the woken thread does not at once block on mu_.
    SetEvent(signal_);
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> g(mu_);
    return items_.size();
  }
  // Looks at the count before it waits, so items added earlier are not missed. On a timeout it
  // returns what there is, and the caller's size assertion then fails instead of the test hanging.
  // The timeout starts anew after each signal.
  std::vector<Delivery> WaitFor(std::size_t n) {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (items_.size() >= n) return items_;
      }
      if (WaitForSingleObject(signal_, kWaitMs) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> g(mu_);
        return items_;
      }
    }
  }

 private:
  std::mutex mu_;
  std::vector<Delivery> items_;
  HANDLE signal_;
};

// Records the handler index the test gave it beside the slot the table gave it, so a wrong route
// shows as a mismatched pair.
class TestTask : public CTask {
 public:
  TestTask(Journal* j, int handler) : CTask(kTestKind), journal_(j), handler_(handler) {}
  void OnEvent(tEvent* ev) override { journal_->Add({handler_, GetSlot(), ev->code, ev->param}); }
  void OnTimer() override {}
  void GetInfoXml(CString& text) override { text.AppendFormat("<t slot='%d'/>", GetSlot()); }

 private:
  Journal* journal_;
  int handler_;
};

class TestHandler : public CTaskHandler {
 public:
  TestHandler(Journal* j, int index) : journal_(j) { SetOwnerId(index); }
  // Done in this destructor, not left to the base class: after it, the overrides and journal_ are
  // gone, and a worker still running must not reach them.
  ~TestHandler() override { StopAndRelease(); }
  void OnAccept(tEvent*) override {}
  void OnCloseSession(CTask*) override {}
  // An event whose sid names no task, such as slot 0, counts as the handler's own and is recorded
  // with slot 0.
  void OnProcessEvnet(tEvent* ev) override {
    if (CTask* task = GetTask(SlotOf(ev->dst_sid))) task->OnEvent(ev);
    else journal_->Add({GetOwnerId(), 0, ev->code, ev->param});
  }
  // The slot -1 tells a completion handed straight to the handler from an event with code 23 that
  // came through a task.
  void OnIO(netengine::tagOverlapedCtx* ctx) override { journal_->Add({GetOwnerId(), -1, 23, ctx->kind}); }
  void OnTick() override { journal_->Add({GetOwnerId(), -2, 0, 0}); }

 private:
  Journal* journal_;
};

// Routes by the handler index in the destination address.
class TestManager : public CTHMInterface {
 public:
  // Each handler's owner id equals its position in handlers_, which PostEvent relies on when it
  // indexes by the address.
  TestManager(Journal* j, int handlers) {
    for (int i = 0; i < handlers; ++i) handlers_.push_back(std::make_unique<TestHandler>(j, i));
  }
  // The route is removed before the member handlers_ is destroyed, so no event is routed to a
  // handler that is going away.
  ~TestManager() override { UnregisterServer(kTestKind, this); }
  // With two handlers, index 2 returns false; the posting call then reports 0 and the event's data
  // is still released.
  bool PostEvent(tEvent* ev) override {
    const int index = HandlerIndexOf(ev->dst_addr);
    if (index >= static_cast<int>(handlers_.size())) return false;
    return handlers_[static_cast<std::size_t>(index)]->PostEvent(ev) != 0;
  }
  int SelectHandler() override { return 0; }
  void StartAll() {
    // ASSERT_EQ needs a function returning void, and a failure here leaves StartAll only, not the
    // test that called it.
    for (auto& h : handlers_) ASSERT_EQ(1, h->Start(-1));
  }
  TestHandler& operator[](int i) { return *handlers_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<std::unique_ptr<TestHandler>> handlers_;
};

int g_completions = 0;
// Releases the text that Post duplicated for the event. The counter is a plain int, so tests read
// it before any event is delivered or after the worker has stopped.
void CountCompletion(tEvent* ev) {
  ++g_completions;
  delete[] static_cast<char*>(ev->data);
}

class TaskFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    g_completions = 0;
    events_base_ = EventPool().InUse();
  }
  // Runs after the test body's local managers and workers are destroyed, so an event still held by
  // then is a leak.
  void TearDown() override { EXPECT_EQ(events_base_, EventPool().InUse()); }
  // Returns 1 when the event was accepted and 0 when it was refused. The data goes through
  // CountCompletion in both cases, so each call adds one to g_completions in the end.
  int Post(DWORD addr, DWORD sid, int code, int param) {
    return PostEvent(0, 0, addr, sid, code, param, DupEventText("data"), &CountCompletion);
  }
  // A fixture member, so it outlives the handlers and tasks in a test's body that hold a pointer
  // to it.
  Journal journal_;
  int events_base_ = 0;
};

TEST_F(TaskFramework, EventsAreRoutedByAddressAndSid) {
  TestManager mgr(&journal_, 2);
  ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
  EXPECT_FALSE(RegisterServer(kTestKind, &mgr));  // the first keeps the entry
  TestTask a(&journal_, 0), b(&journal_, 1), c(&journal_, 1);
  ASSERT_EQ(1, mgr[0].AddTask(&a));
  ASSERT_EQ(1, mgr[1].AddTask(&b));
  ASSERT_EQ(1, mgr[1].AddTask(&c));
  EXPECT_EQ(MakeAddress(1, kTestKind), c.GetAddress());
  // c is the second task of handler 1, hence slot 2, and the first occupant of that slot, hence
  // generation 1.
  EXPECT_EQ(MakeSid(1, 2), c.GetSid());
  mgr.StartAll();
  EXPECT_EQ(1, Post(c.GetAddress(), c.GetSid(), evt_Packet, 3));
  EXPECT_EQ(1, Post(a.GetAddress(), a.GetSid(), evt_Control, 1));
  EXPECT_EQ(1, Post(b.GetAddress(), b.GetSid(), evt_Control, 2));
  EXPECT_EQ(1, Post(MakeAddress(1, kTestKind), 0, evt_Report, 4));  // the handler itself
  EXPECT_EQ(0, Post(MakeAddress(2, kTestKind), 0, evt_Report, 5));  // no such handler
  // Refused for its slot, which holds no task. Generation 0 alone would not be a reason, as the
  // next test shows.
  EXPECT_EQ(0, Post(c.GetAddress(), MakeSid(0, 501), evt_Report, 6));
  auto seen = journal_.WaitFor(4);
  ASSERT_EQ(4u, seen.size());
  int found = 0;
  // Two handlers run side by side, so the order of arrival is open. Entries are matched by param,
  // and each can add at most one to found.
  for (const auto& d : seen) {
    if (d.param == 3) found += d.handler == 1 && d.slot == 2 && d.code == evt_Packet;
    if (d.param == 1) found += d.handler == 0 && d.slot == 1;
    if (d.param == 2) found += d.handler == 1 && d.slot == 1;
    if (d.param == 4) found += d.handler == 1 && d.slot == 0;
  }
  EXPECT_EQ(4, found);
  // An entry is written while its event is being handled, so the last completion may come after
  // WaitFor returns. Stopping first makes the count final: four delivered and two refused.
  mgr[0].Stop();
  mgr[1].Stop();
  EXPECT_EQ(6, g_completions);  // every event's data freed, delivered or not
}

// A sid pairs a slot with a generation. The first task gets generation 1 in slot 1; after its
// removal the second gets the same slot with generation 2, so the old sid no longer matches.
TEST_F(TaskFramework, GenerationsRejectStaleSessions) {
  TestManager mgr(&journal_, 1);
  ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
  TestTask first(&journal_, 0), second(&journal_, 0);
  ASSERT_EQ(1, mgr[0].AddTask(&first));
  const DWORD old_sid = first.GetSid();
  mgr[0].RemoveTask(&first);
  EXPECT_EQ(0, first.GetSlot());
  ASSERT_EQ(1, mgr[0].AddTask(&second));
  EXPECT_EQ(1, second.GetSlot());
  EXPECT_EQ(2, second.GetGeneration());
  mgr.StartAll();
  EXPECT_EQ(0, Post(second.GetAddress(), old_sid, evt_Packet, 1));
  EXPECT_EQ(1, g_completions);  // refused at once, data freed
  // Generation 0 matches whichever task holds the slot.
  EXPECT_EQ(1, Post(second.GetAddress(), MakeSid(0, 1), evt_Packet, 2));
  EXPECT_EQ(1, Post(second.GetAddress(), second.GetSid(), evt_Packet, 3));
  auto seen = journal_.WaitFor(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(2, seen[0].param);
  EXPECT_EQ(3, seen[1].param);
  mgr[0].Stop();
}

// The event with code 0 is dropped while it is posted: the call returns 1 and the data is already
// freed.
TEST_F(TaskFramework, CodeZeroIsAcceptedButNeverDelivered) {
  TestManager mgr(&journal_, 1);
  ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
  mgr.StartAll();
  EXPECT_EQ(1, Post(MakeAddress(0, kTestKind), 0, evt_dummy, 0));
  EXPECT_EQ(1, g_completions);
  // A second event proves the absence of the first: had code 0 been queued, its param 0 would come
  // before this 9.
  EXPECT_EQ(1, Post(MakeAddress(0, kTestKind), 0, evt_Report, 9));
  auto seen = journal_.WaitFor(1);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(9, seen[0].param);
  mgr[0].Stop();
}

TEST_F(TaskFramework, EmptyRouteRefusesAndFreesTheData) {
  // Kind 99 is within the allowed range but has no registered server, so the event is refused and
  // the process goes on.
  EXPECT_EQ(0, Post(MakeAddress(0, 99), 0, evt_Report, 0));
  EXPECT_EQ(1, g_completions);
}

// The table grows as tasks come, in slot order, up to the last 16-bit slot
// number; the task past that is refused, and an event reaches the last.
TEST_F(TaskFramework, TheTableGrowsToItsLastSlotAndRefusesTheNext) {
  TestManager mgr(&journal_, 1);
  ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
  std::vector<std::unique_ptr<TestTask>> tasks;
  for (int i = 0; i < kMaxTasks; ++i) {
    tasks.push_back(std::make_unique<TestTask>(&journal_, 0));
    ASSERT_EQ(1, mgr[0].AddTask(tasks.back().get()));
    ASSERT_EQ(i + 1, tasks.back()->GetSlot());
  }
  EXPECT_EQ(65535, tasks.back()->GetSlot());
  EXPECT_EQ(0, mgr[0].GetFreeCount());
  TestTask extra(&journal_, 0);
  EXPECT_EQ(0, mgr[0].AddTask(&extra));
  EXPECT_EQ(0, extra.GetSlot());
  // A slot freed in the middle is the next one taken.
  mgr[0].RemoveTask(tasks[700].get());
  EXPECT_EQ(1, mgr[0].AddTask(&extra));
  // Slots count from 1, so tasks[700] held slot 701. The removal raised that slot's generation
  // from 1 to 2.
  EXPECT_EQ(701, extra.GetSlot());
  EXPECT_EQ(2, extra.GetGeneration());
  mgr.StartAll();
  EXPECT_EQ(1, Post(tasks.back()->GetAddress(), tasks.back()->GetSid(), evt_Packet, 500));
  // The earlier occupant of the reused slot is not reached any more.
  EXPECT_EQ(0, Post(tasks[700]->GetAddress(), MakeSid(1, 701), evt_Packet, 1));
  auto seen = journal_.WaitFor(1);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(65535, seen[0].slot);
  mgr[0].Stop();
  // The tasks are destroyed before mgr, which was declared first, so they leave the table while
  // they still exist.
  mgr[0].RemoveTask(&extra);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // tasks[700] left the table earlier, and extra, which took its slot, has just been removed.
    if (i != 700) mgr[0].RemoveTask(tasks[i].get());
  }
  EXPECT_EQ(kMaxTasks, mgr[0].GetFreeCount());
}

// Each removal advances the slot's generation. The loop makes 65534 rounds, so the next occupant
// gets 65535, and its removal leads to 1. Zero is skipped because a sid with generation 0 matches
// any occupant.
TEST(CBaseTaskMan, GenerationWrapsFrom65535To1) {
  CBaseTaskMan table;
  Journal j;
  TestTask t(&j, 0);
  for (int i = 1; i < 65535; ++i) {
    ASSERT_EQ(1, table.AddTask(&t));
    table.RemoveTask(&t);
  }
  ASSERT_EQ(1, table.AddTask(&t));
  EXPECT_EQ(65535, t.GetGeneration());
  table.RemoveTask(&t);
  EXPECT_EQ(1, table.GetGeneration(1));
  table.RemoveTask(&t);  // no longer in a table: nothing happens
}

TEST(CBaseTaskManDeathTest, RemovingAForeignTaskEndsTheProcess) {
  // The whole setup lives in the lambda, so it is built in the child process that EXPECT_EXIT
  // starts, and the exit leaves the test run alive.
  auto remove_foreign = [] {
    CBaseTaskMan a;
    CBaseTaskMan b;
    b.SetOwnerId(1);
    Journal j;
    TestTask t(&j, 0);
    b.AddTask(&t);
    // t holds a slot in b, so this is not the harmless removal of a task that is in no table.
    a.RemoveTask(&t);
  };
  EXPECT_EXIT(remove_foreign(), ::testing::ExitedWithCode(1), "");
}

TEST(PostEventDeathTest, ServerKindOf100EndsTheProcess) {
  EXPECT_EXIT(PostEvent(0, 0, MakeAddress(0, 100), 0, evt_Report, 0, nullptr, nullptr),
              ::testing::ExitedWithCode(1), "");
}

// Codes 0 to 22 have names; the first code past them gives an empty string, not null. The address
// checks also fix the packing: the first argument goes to the high 16 bits, the second to the low
// ones.
TEST(EventNames, TableOfCodes) {
  EXPECT_STREQ("evt_dummy", EventName(0));
  EXPECT_STREQ("evt_SrcOpened", EventName(7));
  EXPECT_STREQ("evt_CheckSession", EventName(22));
  EXPECT_STREQ("", EventName(23));
  EXPECT_TRUE(IsSameAddress({MakeAddress(1, 2), MakeSid(3, 4)}, {0x00010002u, 0x00030004u}));
  EXPECT_FALSE(IsSameAddress({MakeAddress(1, 2), MakeSid(3, 4)}, {0x00010002u, 0x00030005u}));
}

TEST_F(TaskFramework, TickAndStatusOnTheLayersClock) {
  platform::TestClock clock;
  clock.install();
  {
    TestManager mgr(&journal_, 1);
    TestTask t(&journal_, 0);
    ASSERT_EQ(1, mgr[0].AddTask(&t));
    mgr.StartAll();
    // One millisecond short of the one-second tick, so nothing may be recorded yet.
    clock.advance(999);
    EXPECT_EQ(0u, journal_.Size());
    // The handler's one-millisecond waits end only as the clock moves.
    for (int i = 0; i < 5000 && journal_.Size() == 0; ++i) {
      clock.advance(1);
      usleep(200);
    }
    auto seen = journal_.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(-2, seen[0].slot);
    // The status is rebuilt right after the tick, on the handler's thread.
    std::string status;
    // The tick's journal entry comes before the status is rebuilt, so the text may still be empty;
    // this polls in real time for at least half a second.
    for (int i = 0; i < 500 && status.empty(); ++i) {
      status = mgr[0].GetStatus(true).GetString();
      if (status.empty()) usleep(1000);
    }
    // How far the loop moved the clock varies, so the tick's value is checked against a lower
    // bound and then cut out, which leaves a fixed text to compare. The 6 is the length of tick='.
    const std::size_t at = status.find("tick='");
    ASSERT_NE(std::string::npos, at);
    const std::size_t end = status.find('\'', at + 6);
    EXPECT_GE(std::stoul(status.substr(at + 6, end - at - 6)), 2000u);
    EXPECT_EQ("<TaskHander idx='0' tick='' use='1' free='65534' eventQ='0' event='0' socket='0'><t slot='1'/></TaskHander>",
              status.erase(at + 6, end - at - 6));
    // Without the task details the text lacks what GetInfoXml adds. The offsets still fit, because
    // the part before the tick's value is the same.
    EXPECT_EQ("<TaskHander idx='0' tick='' use='1' free='65534' eventQ='0' event='0' socket='0'></TaskHander>",
              std::string(mgr[0].GetStatus(false).GetString()).erase(at + 6, end - at - 6));
    clock.uninstall();  // lets the handler's last wait end on the real clock
    mgr[0].Stop();
    mgr[0].RemoveTask(&t);
  }
}

// A worker without tasks that is registered as the server itself, with no manager between. The 7
// only marks its entries in the journal.
class TestEventWorker : public CEventHandler {
 public:
  explicit TestEventWorker(Journal* j) : CEventHandler("worker"), journal_(j) {}
  ~TestEventWorker() override { StopAndRelease(); }
  int SelectHandler() override { return 0; }
  void OnProcessEvnet(tEvent* ev) override { journal_->Add({7, 0, ev->code, ev->param}); }
  void OnTick() override { journal_->Add({7, -2, 0, 0}); }

 private:
  Journal* journal_;
};

// One sender and one worker thread, so the params must come out as 0 to 19 in the order posted.
// The worker is unregistered by hand, since no TestManager does it.
TEST_F(TaskFramework, EventWorkerTakesEventsInOrder) {
  TestEventWorker worker(&journal_);
  ASSERT_TRUE(RegisterServer(kTestKind + 1, &worker));
  ASSERT_EQ(1, worker.Start(-1));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(1, Post(MakeAddress(0, kTestKind + 1), 0, evt_Session, i));
  auto seen = journal_.WaitFor(20);
  ASSERT_EQ(20u, seen.size());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(i, seen[static_cast<std::size_t>(i)].param);
  worker.Stop();
  UnregisterServer(kTestKind + 1, &worker);
  EXPECT_EQ(20, g_completions);
}

// The handler is never started, so all ten events stay queued. Its destructor must run their
// completions, which is why the count is read after the inner block.
TEST_F(TaskFramework, QueuedEventsAreReleasedWhenAHandlerStops) {
  {
    TestManager mgr(&journal_, 1);
    ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(1, Post(MakeAddress(0, kTestKind), 0, evt_Session, i));
    EXPECT_EQ(10, mgr[0].QueuedEvents());
  }  // never started: the destructor releases them
  EXPECT_EQ(10, g_completions);
}

TEST_F(TaskFramework, PacketHandlerTurnsCompletionsIntoEvents) {
  const int ctx_base = netengine::OLMan().InUse();
  const int mem_base = netengine::MemPool().InUse();
  {
    TestManager mgr(&journal_, 1);
    ASSERT_TRUE(RegisterServer(kTestKind, &mgr));
    TestTask t(&journal_, 0);
    ASSERT_EQ(1, mgr[0].AddTask(&t));
    mgr.StartAll();
    CPacketHandler poller;
    ASSERT_EQ(1, poller.Start());
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    // Declared after poller, so it is destroyed first, while the poller it is attached to still
    // exists.
    netengine::CIocpSocketObject sock;
    SOCKET s = static_cast<SOCKET>(fds[0]);
    ASSERT_EQ(1, sock.Attach(&poller, s, 1));
    // Carries no payload: the context is made for the address and sid it holds, which direct the
    // completed receive to the task in slot 1.
    auto* rx = netengine::MakeSendContext(nullptr, 0, t.GetAddress(), t.GetSid());
    ASSERT_EQ(0, sock.IocpRecv(rx));
    ASSERT_EQ(4, write(fds[1], "ping", 4));
    auto seen = journal_.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(23, seen[0].code);
    EXPECT_EQ(1, seen[0].slot);
    close(fds[1]);
    mgr[0].Stop();
    mgr[0].RemoveTask(&t);
  }
  // Checked after the block, when the socket, poller and manager are gone and must have given back
  // their contexts and buffers.
  EXPECT_EQ(ctx_base, netengine::OLMan().InUse());
  EXPECT_EQ(mem_base, netengine::MemPool().InUse());
}

// The timed duties of the workers on the layer's test clock, with no
// traffic at all: each runs exactly at its period, and a worker takes no
// step that has no duty (it sleeps on its port in between).
namespace timed {

constexpr std::uint64_t kStart = 1000;
constexpr int kPeriods = 4;

// Times (on the test clock) of what a worker did, for the test thread.
class Times {
 public:
  void Add(int what, DWORD at) {
    {
      std::lock_guard<std::mutex> g(mu_);
      items_.push_back({what, at});
    }
    cv_.notify_all();
  }
  // The times of that kind once there are n of them, or when the
  // real-time bound passed.
  std::vector<DWORD> WaitFor(int what, std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return Of(what).size() >= n; });
    return Of(what);
  }
  std::vector<DWORD> All(int what) {
    std::lock_guard<std::mutex> g(mu_);
    return Of(what);
  }

 private:
  // Takes no lock itself: the caller must hold mu_, which is not recursive.
  std::vector<DWORD> Of(int what) const {
    std::vector<DWORD> out;
    for (const auto& [kind, at] : items_) {
      if (kind == what) out.push_back(at);
    }
    return out;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<int, DWORD>> items_;
};

enum { kTick = 1, kTimer = 2, kStep = 3 };

class TimerTask : public CTask {
 public:
  explicit TimerTask(Times* t) : CTask(kTestKind), times_(t) {}
  void OnEvent(tEvent*) override {}
  void OnTimer() override { times_->Add(kTimer, GetTickCount()); }
  void GetInfoXml(CString&) override {}

 private:
  Times* times_;
};

// Runs its tasks' timers from its tick, as the server's handlers do, and
// may pace: an idle step every idle_period ms of its own schedule.
class TimedHandler : public CTaskHandler {
 public:
  // The idle schedule starts from GetTickCount, so the test clock must be installed before
  // construction. With INFINITE the sum wraps round, but OnIdle and GetIdleWait test for INFINITE
  // before they use it.
  TimedHandler(Times* t, DWORD idle_period)
      : times_(t), idle_period_(idle_period), next_idle_(GetTickCount() + idle_period) {}
  ~TimedHandler() override { StopAndRelease(); }
  void OnAccept(tEvent*) override {}
  void OnCloseSession(CTask*) override {}
  void OnProcessEvnet(tEvent*) override {}
  void OnIO(netengine::tagOverlapedCtx*) override {}
  void OnTick() override {
    times_->Add(kTick, GetTickCount());
    for (int slot = 1; slot <= SlotCount(); ++slot) {
      if (CTask* task = GetTask(slot)) task->OnTimer();
    }
  }
  // Missed periods are skipped, not made up: at 1250 with 1100 due and a period of 100, the next
  // step is at 1300. The record comes last, so a thread that sees it knows the schedule has moved
  // on.
  void OnIdle() override {
    const DWORD now = GetTickCount();
    while (idle_period_ != INFINITE && now >= next_idle_) next_idle_ += idle_period_;
    times_->Add(kStep, now);
  }
  // Gives the time left until the next idle step: 50 at 1050 when 1100 is due, and 0 once it is
  // due or late.
  DWORD GetIdleWait() override {
    if (idle_period_ == INFINITE) return INFINITE;
    const DWORD now = GetTickCount();
    return now >= next_idle_ ? 0 : next_idle_ - now;
  }

 private:
  Times* times_;
  DWORD idle_period_;
  DWORD next_idle_;
};

class TimedWorker : public CEventHandler {
 public:
  explicit TimedWorker(Times* t) : CEventHandler("timed"), times_(t) {}
  ~TimedWorker() override { StopAndRelease(); }
  int SelectHandler() override { return 0; }
  void OnProcessEvnet(tEvent*) override {}
  void OnTick() override { times_->Add(kTick, GetTickCount()); }

 private:
  Times* times_;
};

// Moves the clock in steps; whenever a step reaches the next due time,
// waits until the worker has recorded one more `what` (the last thing of
// its step) before moving on, so each duty sees the clock at its due time.
void AdvanceThrough(platform::TestClock& clock, Times& times, int what, DWORD first_due, DWORD period, DWORD step,
                    int count) {
  // Counts from what is already recorded, so a test can call this again on the same Times.
  const std::size_t base = times.All(what).size();
  DWORD due = first_due;
  for (int done = 0; done < count;) {
    // The worker's wait has begun (its deadline is taken from this clock).
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The step must divide the distance to the first due time and the period, or the clock jumps
    // past a due time and the recorded times differ from the expected ones.
    clock.advance(step);
    if (clock.now() >= due) {
      const std::size_t want = base + static_cast<std::size_t>(++done);
      // Compares for equality, so a surplus record fails as well as a missing one.
      ASSERT_EQ(want, times.WaitFor(what, want).size()) << "at " << clock.now();
      due += period;
    }
  }
}

std::vector<DWORD> Every(DWORD first, DWORD period, int count) {
  std::vector<DWORD> out;
  for (int i = 0; i < count; ++i) out.push_back(first + period * static_cast<DWORD>(i));
  return out;
}

TEST(TimedDuties, TaskHandlerTicksAndRunsTaskTimersEverySecondAndSleepsBetween) {
  platform::TestClock clock(kStart);
  clock.install();
  Times times;
  {
    TimedHandler handler(&times, INFINITE);
    TimerTask task(&times);
    ASSERT_EQ(1, handler.AddTask(&task));
    ASSERT_EQ(1, handler.Start(-1));
    // Sixteen steps of 250 ms take the clock from 1000 to 5000, with ticks due at 2000, 3000, 4000
    // and 5000. Waiting for kStep means that the tick and the timers of that round are already
    // recorded.
    AdvanceThrough(clock, times, kStep, kStart + 1000, 1000, 250, kPeriods);
    EXPECT_EQ(Every(kStart + 1000, 1000, kPeriods), times.All(kTick));
    EXPECT_EQ(Every(kStart + 1000, 1000, kPeriods), times.WaitFor(kTimer, kPeriods));
    // One step per tick: the clock moved 16 times, the handler woke 4 times.
    EXPECT_EQ(Every(kStart + 1000, 1000, kPeriods), times.All(kStep));
    handler.Stop();
    handler.RemoveTask(&task);
  }
  EXPECT_LE(times.All(kStep).size(), static_cast<std::size_t>(kPeriods) + 1);  // the stop's own step
}

TEST(TimedDuties, TaskHandlerTakesTheIdleStepsItsOwnerAsksFor) {
  platform::TestClock clock(kStart);
  clock.install();
  Times times;
  TimedHandler handler(&times, 100);
  ASSERT_EQ(1, handler.Start(-1));
  AdvanceThrough(clock, times, kStep, kStart + 100, 100, 50, 12);
  // The tick at 2000 falls together with the tenth idle step and must not cause a step of its own,
  // so there are 12 steps, from 1100 to 2200.
  EXPECT_EQ(Every(kStart + 100, 100, 12), times.All(kStep));
  EXPECT_EQ(Every(kStart + 1000, 1000, 1), times.All(kTick));
  handler.Stop();
}

TEST(TimedDuties, EventHandlerTicksAtItsPeriod) {
  platform::TestClock clock(kStart);
  clock.install();
  Times times;
  TimedWorker worker(&times);
  ASSERT_EQ(1, worker.Start(-1));
  AdvanceThrough(clock, times, kTick, kStart + 2000, 2000, 500, kPeriods);
  EXPECT_EQ(Every(kStart + 2000, 2000, kPeriods), times.All(kTick));
  // A shorter period takes effect while the worker sleeps.
  worker.SetTickPeriod(300);
  // The clock stands at 9000 after four periods of 2000, so the new period makes ticks due at 9300
  // and 9600, six in all.
  AdvanceThrough(clock, times, kTick, kStart + 2000 * kPeriods + 300, 300, 100, 2);
  EXPECT_EQ(static_cast<std::size_t>(kPeriods) + 2, times.All(kTick).size());
  worker.Stop();
}

}  // namespace timed

}  // namespace
}  // namespace taskhandler
