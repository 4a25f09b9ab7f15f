#include "streaming/net/net_manager.h"

#include "streaming/net/net_loop.h"

namespace netengine {

namespace {
constexpr ULONG_PTR kMaxMessageId = 0xFFFF;
// The message Stop posts so that a thread asleep on the port sees its stop
// flag; never handed to OnMsg.
constexpr ULONG_PTR kWakeId = 0xFFFE;
}  // namespace

CNetManager::~CNetManager() { StopAndDrain(); }

void CNetManager::StopAndDrain() {
  Stop();
  if (m_bShared) {
    if (m_hIocp) CNetLoop::Instance().Release();
    m_hIocp = nullptr;
    return;
  }
  if (!m_hIocp) return;
  platform::net::drain_port(m_hIocp, [](DWORD, ULONG_PTR, LPOVERLAPPED ov) {
    if (reinterpret_cast<ULONG_PTR>(ov) >= kMaxMessageId) OLMan().Release(CtxFromOverlapped(ov));
  });
  CloseHandle(m_hIocp);
  m_hIocp = nullptr;
}

void CNetManager::Stop() {
  if (m_bShared) {
    CNetLoop& loop = CNetLoop::Instance();
    // A leave from inside the member's own call ends with that call; a stop
    // from another thread waits for it, as for any call in progress.
    if (m_nLeavingKey && loop.Leave(m_nLeavingKey)) m_nLeavingKey = 0;
    if (m_nLoopKey && !loop.Leave(m_nLoopKey)) m_nLeavingKey = m_nLoopKey;
    m_nLoopKey = 0;
    return;
  }
  if (m_hThread && m_hIocp) {
    // The flag first, then the wake-up: the woken step ends the loop.
    __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
    PostQueuedCompletionStatus(m_hIocp, 0, 0, reinterpret_cast<LPOVERLAPPED>(kWakeId));
  }
  QWTHREAD::CQWThread::Stop();
}

int CNetManager::Start() {
  if (m_bShared) {
    if (m_nLoopKey) return 1;
    if (!m_hIocp) m_hIocp = CNetLoop::Instance().Acquire(m_pName);
    if (!m_hIocp) return 0;
    m_nLoopKey = CNetLoop::Instance().Join(this);
    return 1;
  }
  if (m_hIocp) return 1;
  m_hIocp = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!m_hIocp) return 0;
  return QWTHREAD::CQWThread::Start(-1);
}

int CNetManager::AttachToIocp(SOCKET s) {
  if (s == INVALID_SOCKET) platform::fatal_invariant("CNetManager::AttachToIocp: invalid socket");
  if (!m_hIocp || (m_bShared && !m_nLoopKey)) return 0;
  return CreateIoCompletionPort(socket_as_handle(s), m_hIocp, m_nLoopKey, 0) == m_hIocp ? 1 : 0;
}

BOOL CNetManager::PostMsg(int id, DWORD p1, ULONG_PTR p2) {
  if (!m_hIocp || id < 0 || static_cast<ULONG_PTR>(id) >= kWakeId) return FALSE;
  if (m_bShared) return m_nLoopKey ? CNetLoop::Instance().Post(m_nLoopKey, id, p1, p2) : FALSE;
  return PostQueuedCompletionStatus(m_hIocp, p1, p2, reinterpret_cast<LPOVERLAPPED>(static_cast<ULONG_PTR>(id)));
}

int CNetManager::OnMsg(DWORD, ULONG_PTR, int) { return 1; }

void FinishContext(tagOverlapedCtx* ctx, BOOL ok, DWORD bytes) {
  if (!ok) {
    DWORD b = 0;
    if (!WSAGetOverlappedResult(ctx->sock, &ctx->ol, &b, FALSE, nullptr)) {
      ctx->error = static_cast<DWORD>(WSAGetLastError());
    }
  }
  if (ctx->kind == kCtxRecv && ctx->mem[0]) ctx->mem[0]->len = bytes;
  ctx->bytes = bytes;
}

int CNetManager::Run() {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED ov = nullptr;
  const BOOL ok = GetQueuedCompletionStatus(m_hIocp, &bytes, &key, &ov, GetStepWait());
  if (!ok && !ov) return 1;
  const auto id = reinterpret_cast<ULONG_PTR>(ov);
  if (id == kWakeId) return 1;
  if (id < kMaxMessageId) return OnMsg(bytes, key, static_cast<int>(id));
  tagOverlapedCtx* ctx = CtxFromOverlapped(ov);
  FinishContext(ctx, ok, bytes);
  OnPacket(ctx);
  return 1;
}

}  // namespace netengine
