#include "streaming/vod/vod_man.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "common/format.h"
#include "platform/core/clock.h"
#include "platform/core/fatal.h"
#include "streaming/net/mem_pool.h"
#include "streaming/rtsp/sdp.h"
#include "streaming/server/server_config.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"
#include "streaming/vod/mp4_session.h"

using taskhandler::tEvent;

namespace {

void ReleasePacket(tEvent* ev) {
  if (ev->data) netengine::MemPool().Release(static_cast<netengine::tMemObj*>(ev->data));
}

void ReleasePlayInfo(tEvent* ev) { delete static_cast<QWRTSP::tPlayInfo*>(ev->data); }

// The requester hears that no source opened: a DESCRIBE waiting for it is
// answered 404.
void AnswerClosed(DWORD from_addr, DWORD from_sid, DWORD owner_addr, DWORD owner_sid) {
  taskhandler::PostEvent(from_addr, from_sid, owner_addr, owner_sid, taskhandler::evt_SrcClosed, 0, nullptr, nullptr);
}

std::string IdText(DWORD addr, DWORD sid) {
  return zelbase::format("%04X%04X%04X%04X", addr & 0xFFFF, addr >> 16, sid & 0xFFFF, sid >> 16);
}

// Closes a session that is in no task table (a failed or refused open).
void DropSession(CVODMan* manager, CVODSession* session) {
  AnswerClosed(taskhandler::MakeAddress(session->home(), taskhandler::kVodManager), 0, session->owner_addr(),
               session->owner_sid());
  manager->Uncount();
  delete session;
}

}  // namespace

// ---- CVODSession ----

CVODSession::CVODSession() : CTask(taskhandler::kVodManager), created_tick_(GetTickCount()) {}

CVODSession::~CVODSession() {
  if (file_) file_->Close();
}

int CVODSession::CreateMp4Session(const std::string& path, int flags, DWORD owner_addr, DWORD owner_sid) {
  file_ = std::make_unique<QWVODSESION::CMp4Session>();
  file_->SetCallback(this);
  name_ = path;
  flags_ = flags;
  owner_addr_ = owner_addr;
  owner_sid_ = owner_sid;
  packetizer_.generated_timestamps_ = (flags & 0x10) != 0;
  return 1;
}

int CVODSession::Open(std::uint32_t skip_size) {
  file_->SetSkipSize(skip_size);
  file_->CreateVODSession(name_);
  int result = 0;
  if (file_->OpenFile(flags_) == 0) {
    file_->BuildSdp(0, 0, false);
    result = 1;
  }
  std::string text;
  file_->GetSdp(&text);
  if (text.empty()) return 0;
  QWRTSP::CSDP sdp;
  if (!sdp.Parse(CString(text.c_str()))) return 0;
  // A track whose codec the packetiser cannot send fails the open.
  if (const QWRTSP::tMediaDesc* v = sdp.FindTrackByControl(sdp.GetVideoControl())) {
    if (v->payload_type != 0 || !v->encoding_name.IsEmpty()) {
      if (!packetizer_.SetVideoCodec(v->encoding_name, v->width, v->height)) return 0;
      h264_ = v->encoding_name.CompareNoCase("H264") == 0;
    }
  }
  if (const QWRTSP::tMediaDesc* a = sdp.FindTrackByControl(sdp.GetAudioControl())) {
    if (a->payload_type != 0 || !a->encoding_name.IsEmpty()) {
      if (!packetizer_.SetAudioCodec(a->encoding_name)) return 0;
    }
  }
  return result;
}

void CVODSession::Pace() {
  if (stopped_ || !file_) return;
  file_->OnTick();
  file_->IsEnd();
}

void CVODSession::PostSelf(int code) {
  taskhandler::PostEvent(GetAddress(), GetSid(), GetAddress(), GetSid(), code, 0, nullptr, nullptr);
}

void CVODSession::OnEvent(tEvent* ev) {
  switch (ev->code) {
    case taskhandler::evt_InvalidSession:
      if (ev->src_addr == owner_addr_ && ev->src_sid == owner_sid_) PostSelf(taskhandler::evt_Destroy);
      break;
    case taskhandler::evt_Created: {
      std::string text;
      file_->GetSdp(&text);
      if (text.empty() ||
          !taskhandler::PostEvent(GetAddress(), GetSid(), owner_addr_, owner_sid_, taskhandler::evt_SrcOpened, 0,
                                  taskhandler::DupEventText(text.c_str()), &taskhandler::ReleaseEventData)) {
        PostSelf(taskhandler::evt_Destroy);
      }
      break;
    }
    case taskhandler::evt_SrcClose:
    case taskhandler::evt_SrcClosed:
      PostSelf(taskhandler::evt_Destroy);
      break;
    case srvevt::kCtrlPos:
    case srvevt::kCtrlPosNoInfo:
      Seek(ev);
      break;
    case srvevt::kCtrlScale: {
      const double scale = ev->param / 100.0;
      file_->SetScale(scale, scale < 0);
      break;
    }
    case srvevt::kPlay:
      file_->Play(static_cast<std::uint32_t>(ev->param), 0);
      break;
    case srvevt::kPause:
      file_->Pause();
      break;
    default:
      break;
  }
}

void CVODSession::Seek(const tEvent* ev) {
  file_->Pause();
  std::uint32_t position = static_cast<std::uint32_t>(ev->param);
  if (file_->SetPlayTime(&position) == 1) {
    auto* info = new QWRTSP::tPlayInfo();
    file_->GetRTPInfo(info);
    taskhandler::PostEvent(GetAddress(), GetSid(), ev->src_addr, ev->src_sid, srvevt::kRtpInfo,
                           ev->code == srvevt::kCtrlPos ? 2 : 1, info, &ReleasePlayInfo);
  } else {
    taskhandler::PostEvent(GetAddress(), GetSid(), ev->src_addr, ev->src_sid, srvevt::kRtpInfo, 0, nullptr, nullptr);
  }
}

int CVODSession::SendFrame(int kind, const QWRTSP::tRtpParam& frame) {
  if (frame.length == 0 || (frame.length == 1 && (frame.data[0] & 0x04))) return packetizer_.SendPacket(frame);
  if (kind == 1 && h264_) return SendNalUnits(frame);
  if (kind == 1) return packetizer_.PacketizeVideo(frame);
  if (kind == 0) return packetizer_.PacketizeAudio(frame);
  return 0;
}

// An MP4 H.264 sample holds its NAL units each behind a 4-byte length; the
// packetiser takes one unit at a time (behind 4 bytes it skips), so a key
// frame with its SEI leaves as two units rather than one broken one.
int CVODSession::SendNalUnits(const QWRTSP::tRtpParam& frame) {
  int result = 0;
  int at = 0;
  while (at + 4 < frame.length) {
    const std::uint32_t n = (static_cast<std::uint32_t>(frame.data[at]) << 24) | (frame.data[at + 1] << 16) |
                            (frame.data[at + 2] << 8) | frame.data[at + 3];
    if (n == 0 || n > static_cast<std::uint32_t>(frame.length - at - 4)) break;
    QWRTSP::tRtpParam unit = frame;
    unit.data = frame.data + at;
    unit.length = static_cast<int>(n) + 4;
    result = packetizer_.PacketizeVideo(unit);
    if (result == 0) return 0;
    at += unit.length;
  }
  // A sample that is not a list of units goes as one.
  return at == 0 ? packetizer_.PacketizeVideo(frame) : result;
}

int CVODSession::OnRtpPacket(int kind, const std::uint8_t* packet, int length, uintptr_t tag, int) {
  if (stopped_) return 0;
  if (length <= 0 || length > netengine::kMemObjSize) return 0;
  netengine::tMemObj* obj = netengine::MemPool().Alloc();
  std::memcpy(obj->data, packet, static_cast<std::size_t>(length));
  obj->len = static_cast<std::uint32_t>(length);
  obj->user = static_cast<std::int32_t>(tag);
  if (!taskhandler::PostEvent(GetAddress(), GetSid(), owner_addr_, owner_sid_, taskhandler::evt_Rtp, kind, obj,
                              &ReleasePacket)) {
    // The owner is gone: no further packet is made.
    stopped_ = true;
    PostSelf(taskhandler::evt_Destroy);
    return 0;
  }
  return 1;
}

void CVODSession::GetInfoXml(CString& text) {
  const std::string xml = zelbase::format(
      "<vodsession filename='%s' status='%s' dur='%u' sid='%s' ownersid='%s'></vodsession>", name_.c_str(),
      CFileSession::GetStateName(file_ ? file_->state() : VOD_Close), (GetTickCount() - created_tick_) / 1000,
      IdText(GetAddress(), GetSid()).c_str(), IdText(owner_addr_, owner_sid_).c_str());
  text += xml.c_str();
}

// ---- CVODSessionHandler ----

CVODSessionHandler::CVODSessionHandler(CVODMan* manager) : manager_(manager) { m_pName = "VODMan"; }

CVODSessionHandler::~CVODSessionHandler() {
  StopAndRelease();
  // Sessions still playing are answered and closed.
  for (int slot = 1; slot <= taskhandler::kMaxTasks; ++slot) {
    if (taskhandler::CTask* task = GetTask(slot)) OnCloseSession(task);
  }
}

taskhandler::CTask* CVODSessionHandler::Addressed(const tEvent* ev) const {
  if (ev->dst_sid == 0) return nullptr;
  taskhandler::CTask* task = GetTask(taskhandler::SlotOf(ev->dst_sid));
  return task && task->GetSid() == ev->dst_sid ? task : nullptr;
}

void CVODSessionHandler::OnAccept(tEvent* ev) {
  const int max_sessions = GetServerConfig().Get().vod.maxSession;
  const char* text = static_cast<const char*>(ev->data);
  // Recording-list playback is not served by this server yet.
  if (ev->code != taskhandler::evt_Create || !text || !manager_->TryCount(max_sessions)) {
    AnswerClosed(ev->dst_addr, 0, ev->src_addr, ev->src_sid);
    return;
  }
  auto* session = new CVODSession();
  session->SetHome(manager_->SelectHandler());
  session->CreateMp4Session(text, ev->param, ev->src_addr, ev->src_sid);
  if (!manager_->Opener(manager_->SelectOpener())->Push(session)) {
    manager_->Uncount();
    delete session;
    AnswerClosed(ev->dst_addr, 0, ev->src_addr, ev->src_sid);
  }
}

void CVODSessionHandler::OnCloseSession(taskhandler::CTask* task) {
  auto* session = static_cast<CVODSession*>(task);
  if (!session) return;
  AnswerClosed(session->GetAddress(), session->GetSid(), session->owner_addr(), session->owner_sid());
  RemoveTask(session);
  --sessions_;
  manager_->Uncount();
  delete session;
}

void CVODSessionHandler::OnProcessEvnet(tEvent* ev) {
  taskhandler::CTask* task = Addressed(ev);
  switch (ev->code) {
    case taskhandler::evt_Create:
    case srvevt::kCreateRecList:
      if (ev->dst_sid == 0) {
        OnAccept(ev);
        return;
      }
      break;
    case taskhandler::evt_Created: {
      auto* session = static_cast<CVODSession*>(ev->data);
      if (!session) platform::fatal_invariant("CVODSessionHandler: evt_Created without a session");
      if (ev->param == 0 && AddTask(session)) {
        ++sessions_;
        session->OnEvent(ev);
      } else {
        DropSession(manager_, session);
      }
      return;
    }
    case taskhandler::evt_Destroy:
      if (task) OnCloseSession(task);
      return;
    case srvevt::kStatus:
      if (!task) {
        const std::string xml = zelbase::format("<vodserver max='%d' cur='%d'></vodserver>\r\n",
                                                GetServerConfig().Get().vod.maxSession, manager_->SessionCount());
        taskhandler::PostEvent(ev->dst_addr, ev->dst_sid, ev->src_addr, ev->src_sid, srvevt::kStatus, ev->param,
                               taskhandler::DupEventText(xml.c_str()), &taskhandler::ReleaseEventData);
        return;
      }
      break;
    default:
      break;
  }
  if (task) {
    task->OnEvent(ev);
  } else if (ev->code != taskhandler::evt_InvalidSession && (ev->src_addr & 0xFFFF) != 0) {
    taskhandler::PostEvent(ev->dst_addr, ev->dst_sid, ev->src_addr, ev->src_sid, taskhandler::evt_InvalidSession,
                           ev->code, nullptr, nullptr);
  }
}

void CVODSessionHandler::OnIdle() {
  if (sessions_ == 0) return;
  for (int slot = 1; slot <= taskhandler::kMaxTasks; ++slot) {
    if (taskhandler::CTask* task = GetTask(slot)) static_cast<CVODSession*>(task)->Pace();
  }
}

DWORD CVODSessionHandler::GetIdleWait() { return sessions_ > 0 ? m_dwStepWait : INFINITE; }

// ---- CVODOpener ----

CVODOpener::CVODOpener(CVODMan* manager, int index, int limit) : manager_(manager), index_(index), limit_(limit) {
  m_pName = "VODOpener";
}

CVODOpener::~CVODOpener() { Shutdown(); }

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

int CVODOpener::Run() {
  Entry entry{};
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Bounded, so that a stop is seen even without a wake-up.
    wake_.wait_for(hold, std::chrono::milliseconds(200), [this] { return closing_ || !queue_.empty(); });
    if (closing_ || queue_.empty()) return !closing_;
    entry = queue_.front();
    queue_.pop_front();
  }
  CVODSession* session = entry.session;
  int result = 2;  // waited too long
  if (GetTickCount() - entry.queued_at < static_cast<DWORD>(manager_->TimeoutMs())) {
    result = session->Open(manager_->SkipSize()) ? 0 : 1;
  }
  const DWORD home = taskhandler::MakeAddress(session->home(), taskhandler::kVodManager);
  if (!taskhandler::PostEvent(home, 0, home, 0, taskhandler::evt_Created, result, session, nullptr)) {
    DropSession(manager_, session);
  }
  return 1;
}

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
  for (const Entry& e : left) DropSession(manager_, e.session);
}

// ---- CVODMan ----

CVODMan::CVODMan() : CTaskServer(taskhandler::kVodManager, "VODMan", ServerPart::kVod) {}

CVODMan::~CVODMan() { StopServer(); }

bool CVODMan::TryCount(int max_sessions) {
  int now = __atomic_load_n(&count_, __ATOMIC_SEQ_CST);
  do {
    if (now >= max_sessions) return false;
  } while (!__atomic_compare_exchange_n(&count_, &now, now + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return true;
}

int CVODMan::SelectOpener() {
  int best = 0;
  int best_count = 0;
  for (std::size_t i = 0; i < openers_.size(); ++i) {
    const int n = openers_[i]->GetCount();
    if (i == 0 || n < best_count) {
      best = static_cast<int>(i);
      best_count = n;
    }
  }
  return best;
}

int CVODMan::StartServer() {
  const tVodSettings v = GetServerConfig().Get().vod;
  skip_size_ = v.skipbyte > 0 ? static_cast<std::uint32_t>(v.skipbyte) : 0;
  timeout_ms_ = v.timeout;
  // At least one opener, at most 16.
  const int openers = v.openerThread < 1 ? 1 : v.openerThread > 16 ? 16 : v.openerThread;
  for (int i = 0; i < openers; ++i) {
    auto opener = std::make_unique<CVODOpener>(this, i, v.waitingLimit);
    if (!opener->Start(-1)) {
      StopServer();
      m_status = "Fail Opener Thread";
      return 1;
    }
    openers_.push_back(std::move(opener));
  }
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
