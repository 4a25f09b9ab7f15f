#include "streaming/net/net_manager.h"

namespace netengine {

namespace {
constexpr ULONG_PTR kMaxMessageId = 0xFFFF;
// A step waits this long on the port, so Stop is noticed at once.
constexpr DWORD kStepWaitMs = 1;
}  // namespace

CNetManager::~CNetManager() { StopAndDrain(); }

void CNetManager::StopAndDrain() {
  Stop();
  if (!m_hIocp) return;
  platform::net::drain_port(m_hIocp, [](DWORD, ULONG_PTR, LPOVERLAPPED ov) {
    if (reinterpret_cast<ULONG_PTR>(ov) >= kMaxMessageId) OLMan().Release(CtxFromOverlapped(ov));
  });
  CloseHandle(m_hIocp);
  m_hIocp = nullptr;
}

int CNetManager::Start() {
  if (m_hIocp) return 1;
  m_hIocp = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!m_hIocp) return 0;
  return QWTHREAD::CQWThread::Start(-1);
}

int CNetManager::AttachToIocp(SOCKET s) {
  if (s == INVALID_SOCKET) platform::fatal_invariant("CNetManager::AttachToIocp: invalid socket");
  if (!m_hIocp) return 0;
  return CreateIoCompletionPort(socket_as_handle(s), m_hIocp, 0, 0) == m_hIocp ? 1 : 0;
}

BOOL CNetManager::PostMsg(int id, DWORD p1, ULONG_PTR p2) {
  if (!m_hIocp || id < 0 || static_cast<ULONG_PTR>(id) >= kMaxMessageId) return FALSE;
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
  const BOOL ok = GetQueuedCompletionStatus(m_hIocp, &bytes, &key, &ov, kStepWaitMs);
  if (!ok && !ov) return 1;
  const auto id = reinterpret_cast<ULONG_PTR>(ov);
  if (id < kMaxMessageId) return OnMsg(bytes, key, static_cast<int>(id));
  tagOverlapedCtx* ctx = CtxFromOverlapped(ov);
  FinishContext(ctx, ok, bytes);
  OnPacket(ctx);
  return 1;
}

}  // namespace netengine
