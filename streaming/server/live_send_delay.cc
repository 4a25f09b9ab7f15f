/*
 * Queues viewers with wrapping tick deadlines and tells their thread how long it may sleep.
 */
#include "streaming/server/live_send_delay.h"

void CLiveSendDelay::Add(DWORD sid, std::shared_ptr<CViewerQueue> queue, DWORD now) {
  m_due.push_back(tEntry{sid, now + m_delay, std::move(queue)});
}

DWORD CLiveSendDelay::Wait(DWORD now) const {
  if (m_due.empty()) return INFINITE;
  // The signed difference survives tick wrap: due 0x10 at now 0xFFFFFFF0 leaves 32.
  const auto left = static_cast<std::int32_t>(m_due.front().due - now);
  return left > 0 ? static_cast<DWORD>(left) : 0;
}
