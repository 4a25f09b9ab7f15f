/*
 * Turns a playback request into a counted session, has an opener thread open it, and lets a
 * handler thread run it until it closes. OnAccept counts and builds the session, picks its home
 * handler and pushes it to the least loaded opener. The opener posts evt_Created to that home,
 * whose param decides whether the session enters the handler's table or is closed. Ownership moves
 * with each step, so a session belongs to one thread at a time, while the session count and the
 * opener queues are shared between threads.
 */
#include "streaming/vod/vod_man.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/format.h"
#include "platform/core/clock.h"
#include "streaming/server/server_config.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"
#include "streaming/vod/vod_ids.h"

using taskhandler::tEvent;

namespace {

// The requester hears that no source opened: a DESCRIBE waiting for it is
// answered 404.
void AnswerClosed(DWORD from_addr, DWORD from_sid, DWORD owner_addr, DWORD owner_sid) {
  taskhandler::PostEvent(from_addr, from_sid, owner_addr, owner_sid, taskhandler::evt_SrcClosed, 0, nullptr, nullptr);
}

// Uses the reentrant time calls, since opener and handler threads format times concurrently. The
// text is 17 characters, so the 32-byte buffer holds it with its terminator.
std::string TimeText(std::time_t t, bool utc) {
  std::tm tm{};
  if (utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  char text[32];
  std::strftime(text, sizeof text, "%y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

// The handler takes the session out of the event when it delivers it.
void ReleaseCreatedSession(tEvent* ev) {
  auto* session = static_cast<CVODSession*>(ev->data);
  ev->data = nullptr;
  // This session never got a slot, so its close is announced with session id 0 from the address of
  // the handler chosen for it.
  if (session != nullptr && session->manager() != nullptr) {
    session->manager()->CloseSession(session, taskhandler::MakeAddress(session->home(), taskhandler::kVodManager), 0);
  } else {
    delete session;
  }
}

// ---- CVODSessionHandler ----

namespace {

void OpenLog(CVodLog* log, const tLogSettings& s) {
  log->SetEnabled(s.enable != 0);
  log->Init(s.partition, s.fileName.c_str(), s.path.c_str(), s.level, 0, static_cast<std::uint64_t>(s.cycle));
}

}  // namespace

CVODSessionHandler::CVODSessionHandler(CVODMan* manager) : manager_(manager) { m_pName = "VODMan"; }

// The work is done in this destructor because virtual calls still reach this class's overrides
// here; in the base destructor they no longer would.
CVODSessionHandler::~CVODSessionHandler() {
  StopAndRelease();
  // Sessions still playing are answered and closed.
  CloseAll();
}

void CVODSessionHandler::OnAccept(tEvent* ev) {
  const int max_sessions = GetServerConfig().Get().vod.maxSession;
  const char* text = static_cast<const char*>(ev->data);
  // The text is tested first, so a request without one takes no count. Past this point every
  // failure branch has to call Uncount, delete the session and answer the requester.
  if (!text || !manager_->TryCount(max_sessions)) {
    AnswerClosed(ev->dst_addr, 0, ev->src_addr, ev->src_sid);
    return;
  }
  auto* session = new CVODSession(manager_);
  std::printf("create vodman count=%d\r\n", manager_->SessionCount());
  // The home must be set before Push: the opener thread reads it to address evt_Created.
  session->SetHome(manager_->SelectHandler());
  if (ev->code == srvevt::kCreateRecList) {
    // No list, no playback: answered at once, as a refusal is.
    if (!session->CreateListSession(text, ev->param, ev->src_addr, ev->src_sid)) {
      manager_->Uncount();
      delete session;
      AnswerClosed(ev->dst_addr, 0, ev->src_addr, ev->src_sid);
      return;
    }
  } else {
    session->CreateMp4Session(text, ev->param, ev->src_addr, ev->src_sid);
  }
  // A refused Push leaves ownership here, hence the delete. After an accepted one the opener may
  // already be working on the session, so it must not be touched again.
  if (!manager_->Opener(manager_->SelectOpener())->Push(session)) {
    manager_->Uncount();
    delete session;
    AnswerClosed(ev->dst_addr, 0, ev->src_addr, ev->src_sid);
  }
}

// Also for a session the table never took (its open failed, or no slot was
// free): the owner hears the close from this handler's address.
void CVODSessionHandler::OnCloseSession(taskhandler::CTask* task) {
  auto* session = static_cast<CVODSession*>(task);
  // evt_Destroy passes on whatever Find returned, so a session that is already gone arrives as
  // null and is ignored.
  if (!session) return;
  // Slot 0 means the session is in no table. Otherwise it has to leave the table before
  // CloseSession deletes it, or the table would keep a dangling pointer.
  if (session->GetSlot() != 0) RemoveTask(session);
  manager_->CloseSession(session, taskhandler::MakeAddress(GetOwnerId(), taskhandler::kVodManager), session->GetSid());
}

void CVODSessionHandler::OnProcessEvnet(tEvent* ev) {
  CVODSession* session = Find(ev->dst_sid);
  switch (ev->code) {
    case taskhandler::evt_Create:
    case srvevt::kCreateRecList:
      // Only a create event addressed to no session is a new request; one with a session id is
      // routed on like any other event.
      if (ev->dst_sid == 0) {
        OnAccept(ev);
        return;
      }
      break;
    case taskhandler::evt_Created:
      // An opener hands back every session it took: one whose open failed
      // (param not 0) only to be closed.
      if (ev->param == 0) TakeCreated(ev);
      else OnCloseSession(Created(ev));
      return;
    case taskhandler::evt_Destroy:
      OnCloseSession(session);
      return;
    case srvevt::kStatus:
      // Without a session the status of the whole server is meant, and any data in the event asks
      // for the full form.
      if (!session) {
        AnswerStatus(ev, manager_->GetInfoXml(ev->data != nullptr));
        return;
      }
      break;
    default:
      break;
  }
  ToSession(session, ev, taskhandler::kVodManager);
}

void CVODSessionHandler::OnIdle() {
  if (Playing()) ForEachSession([](CVODSession* session) { session->Pace(); });
}

DWORD CVODSessionHandler::GetIdleWait() { return Playing() ? m_dwStepWait : INFINITE; }

// ---- CVODOpener ----

CVODOpener::CVODOpener(CVODMan* manager, int index, int limit) : manager_(manager), index_(index), limit_(limit) {
  m_pName = "VODOpener";
}

CVODOpener::~CVODOpener() { Shutdown(); }

// Returns 0 when closing or full, and the caller then still owns the session. The limit covers
// waiting entries only: with a limit of 2, one session can be opening while two more wait.
int CVODOpener::Push(CVODSession* session) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closing_ || static_cast<int>(queue_.size()) >= limit_) return 0;
  queue_.push_back({session, GetTickCount()});
  wake_.notify_one();
  return 1;
}

int CVODOpener::GetCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(queue_.size());
}

int CVODOpener::GetLoad() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(queue_.size()) + (opening_ ? 1 : 0);
}

// Handles at most one session per call. It returns 0 only once closing_ is set; a wait that ends
// with an empty queue returns 1.
int CVODOpener::Run() {
  Entry entry{};
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Bounded, so that a stop is seen even without a wake-up.
    wake_.wait_for(hold, std::chrono::milliseconds(200), [this] { return closing_ || !queue_.empty(); });
    // Closing wins over a filled queue: the entries stay where they are for Shutdown to answer.
    if (closing_ || queue_.empty()) return !closing_;
    entry = queue_.front();
    queue_.pop_front();
    // Set under the same lock as the pop, so GetLoad cannot catch the session in neither place.
    opening_ = true;
  }
  CVODSession* session = entry.session;
  const DWORD started = GetTickCount();
  int result = 2;  // waited too long
  // The unsigned difference stays right when the tick counter wraps: queued at 0xFFFFFF00 and
  // started at 0x100 gives 512 ms. With a timeout of 5000, a wait of 4999 ms is still opened,
  // while 5000 ms gives result 2 without trying.
  if (started - entry.queued_at < static_cast<DWORD>(manager_->TimeoutMs())) {
    result = session->Open(manager_->SkipSize()) ? 0 : 1;
  }
  if (result == 0) {
    std::printf("open mp4 file=%u\r\n", static_cast<unsigned>(__atomic_add_fetch(&opened_, 1, __ATOMIC_SEQ_CST)));
  } else {
    __atomic_add_fetch(&failed_, 1, __ATOMIC_SEQ_CST);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    opening_ = false;
  }
  // Logged before the post, because once evt_Created is out the handler may close and delete the
  // session.
  WriteOpenLine(session, started, result);
  // A refused post hands the session to ReleaseCreatedSession at once.
  const DWORD home = taskhandler::MakeAddress(session->home(), taskhandler::kVodManager);
  taskhandler::PostEvent(home, 0, home, 0, taskhandler::evt_Created, result, session, &ReleaseCreatedSession);
  return 1;
}

// The result indexes kResults, so it must be 0 to 2. The time logged runs from the start of the
// open and leaves out the wait in the queue. GetCount takes lock_, so this must be called without
// holding it.
void CVODOpener::WriteOpenLine(CVODSession* session, DWORD started, int result) {
  static const char* const kResults[] = {"ok", "fail", "timeout"};
  const std::string line = zelbase::format(
      "%s, %d, %d, %s, %d, %s, %d, %s, %d\r\n", TimeText(std::time(nullptr), true).c_str(), index_,
      static_cast<int>(GetTickCount() - started), session->name().c_str(), session->flags(),
      VodIdText(session->owner_addr(), session->owner_sid()).c_str(), result, kResults[result], GetCount());
  manager_->open_log().WriteLog(line.c_str());
}

// closing_ is set first, so Push adds nothing more while the thread ends. A second call, such as
// the destructor's, finds the queue empty.
void CVODOpener::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    wake_.notify_all();
  }
  Stop();
  std::deque<Entry> left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    left.swap(queue_);
  }
  // The entries were swapped out so that the closes, which log and post events, run without lock_
  // held.
  for (const Entry& e : left) {
    manager_->CloseSession(e.session, taskhandler::MakeAddress(e.session->home(), taskhandler::kVodManager), 0);
  }
}

// ---- CVODMan ----

CVODMan::CVODMan() : CTaskServer(taskhandler::kVodManager, "VODMan", ServerPart::kVod) {
  // Both logs write only once the start has configured them.
  vod_log_.SetEnabled(false);
  open_log_.SetEnabled(false);
}

CVODMan::~CVODMan() { StopServer(); }

// Checks and raises the count in one atomic step, as several handlers may accept at once. A failed
// exchange reloads now, so the limit is tested again: with a limit of 10 and a count of 9, one of
// two callers gets the place and the other then reads 10 and is refused.
bool CVODMan::TryCount(int max_sessions) {
  int now = __atomic_load_n(&count_, __ATOMIC_SEQ_CST);
  do {
    if (now >= max_sessions) return false;
  } while (!__atomic_compare_exchange_n(&count_, &now, now + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return true;
}

// Loads of 2, 0 and 0 select index 1, as only a strictly smaller load replaces the best so far.
int CVODMan::SelectOpener() {
  int best = 0;
  int best_count = 0;
  for (std::size_t i = 0; i < openers_.size(); ++i) {
    const int n = openers_[i]->GetLoad();
    if (i == 0 || n < best_count) {
      best = static_cast<int>(i);
      best_count = n;
    }
  }
  return best;
}

void CVODMan::CloseSession(CVODSession* session, DWORD from_addr, DWORD from_sid) {
  // Read before Uncount, so the log line and the console show the count with this session still in
  // it.
  const int count = SessionCount();
  const CFileSession* file = session->file();
  const std::string line = zelbase::format(
      "%s, %u, %u, %s, %s, %u\r\n", TimeText(std::time(nullptr), true).c_str(), static_cast<unsigned>(count), 0u,
      file != nullptr ? file->name().c_str() : session->name().c_str(),
      TimeText(session->created_time(), false).c_str(), (GetTickCount() - session->created_tick()) / 1000);
  vod_log_.Log(5, "%s", line.c_str());
  // The count is released before the owner hears of the close, so an owner
  // that asks again at once is not refused for a session already gone.
  Uncount();
  AnswerClosed(from_addr, from_sid, session->owner_addr(), session->owner_sid());
  delete session;
  std::printf("destroy vodman count=%d\r\n", count);
}

std::string CVODMan::GetInfoXml(bool full) {
  std::string handlers;
  ForEachHandler([&](taskhandler::CTaskHandler& h) { handlers += h.GetStatus(full).GetString(); });
  std::string openers;
  for (std::size_t i = 0; i < openers_.size(); ++i) {
    openers += zelbase::format("<Opener idx='%d' maxQ='%d' Q='%d'/>", static_cast<int>(i), openers_[i]->limit(),
                               openers_[i]->GetCount());
  }
  return zelbase::format(
      "<vodserver max='%d' cur='%d'>\r\n<OpenerPool taskcount='%d'>%s</OpenerPool><taskMan task='%d'>\r\n%s"
      "</taskMan>\r\n</vodserver>\r\n",
      max_sessions_, SessionCount(), static_cast<int>(openers_.size()), openers.c_str(), HandlerCount(),
      handlers.c_str());
}

int CVODMan::StartServer() {
  const tVodSettings v = GetServerConfig().Get().vod;
  max_sessions_ = v.maxSession;
  OpenLog(&open_log_, v.vodOpenlog);
  OpenLog(&vod_log_, v.vodlog);
  // A negative setting counts as no skip, rather than becoming a huge unsigned size.
  skip_size_ = v.skipbyte > 0 ? static_cast<std::uint32_t>(v.skipbyte) : 0;
  timeout_ms_ = v.timeout;
  // At least one opener, at most 16.
  const int openers = v.openerThread < 1 ? 1 : v.openerThread > 16 ? 16 : v.openerThread;
  for (int i = 0; i < openers; ++i) {
    auto opener = std::make_unique<CVODOpener>(this, i, v.waitingLimit);
    // An opener that fails to start is not yet in openers_; StopServer ends the earlier ones and
    // its own destructor ends this one.
    if (!opener->Start(-1)) {
      StopServer();
      m_status = "Fail Opener Thread";
      return 1;
    }
    openers_.push_back(std::move(opener));
  }
  // The openers are in place before the handlers start, because OnAccept needs one for its first
  // request. If the handlers fail, the openers are removed again so that a later start begins with
  // an empty list.
  const int result = CTaskServer::StartServer();
  if (result != 0) {
    for (auto& o : openers_) o->Shutdown();
    openers_.clear();
  }
  return result;
}

void CVODMan::StopServer() {
  for (auto& o : openers_) o->Shutdown();
  openers_.clear();
  DestroyHandlers();
}

std::unique_ptr<taskhandler::CTaskHandler> CVODMan::MakeHandler(int) {
  return std::make_unique<CVODSessionHandler>(this);
}

std::unique_ptr<CTaskServer> MakeVodMan() { return std::make_unique<CVODMan>(); }

namespace {
// Linked into the library, the playback half builds the server of kind 4.
const bool kRegistered = (SetVodManagerFactory(&MakeVodMan), true);
}  // namespace
