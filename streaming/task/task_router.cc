/*
 * Keeps one event target per server kind in a table of atomic pointers. PostEvent fills a pooled
 * record, finds the target by the low 16 bits of the destination address, and releases the record
 * itself when there is no target or it refuses.
 */
#include "streaming/task/task_router.h"

#include <atomic>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"

namespace taskhandler {

namespace {
std::atomic<CTHMInterface*> g_routes[kMaxServerKind];
volatile LONG g_serial = 0;
}  // namespace

bool RegisterServer(int kind, CTHMInterface* target) {
  if (kind < 0 || kind >= kMaxServerKind || !target) return false;
  CTHMInterface* empty = nullptr;
  return g_routes[kind].compare_exchange_strong(empty, target);
}

void UnregisterServer(int kind, CTHMInterface* target) {
  if (kind < 0 || kind >= kMaxServerKind) return;
  CTHMInterface* expected = target;
  // The exchange fails when another target holds the entry, so a server whose registration was
  // refused cannot remove the one in place.
  g_routes[kind].compare_exchange_strong(expected, nullptr);
}

int PostEvent(DWORD src_addr, DWORD src_sid, DWORD dst_addr, DWORD dst_sid, int code, int param, void* data,
              EventCompletion completion) {
  const int kind = ServerKindOf(dst_addr);
  if (kind >= kMaxServerKind) platform::fatal_invariant("PostEvent: server kind out of range");
  tEvent* ev = EventPool().Alloc();
  ev->tick = GetTickCount();
  ev->serial = static_cast<DWORD>(InterlockedIncrement(&g_serial));
  ev->src_addr = src_addr;
  ev->src_sid = src_sid;
  ev->dst_addr = dst_addr;
  ev->dst_sid = dst_sid;
  ev->code = code;
  ev->param = param;
  ev->data = data;
  ev->completion = completion;
  CTHMInterface* target = g_routes[kind].load();
  // Once accepted, the event may already be handled and released by its worker, so ev is not
  // touched again.
  if (target && target->PostEvent(ev)) return 1;
  ReleaseEvent(ev);
  return 0;
}

}  // namespace taskhandler
