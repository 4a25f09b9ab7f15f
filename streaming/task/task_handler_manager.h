// The event target of a server made of several task handlers: it owns the
// handler threads, routes each event to the handler named by the high 16
// bits of its destination address and picks the handler for a new task.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/sync.h"
#include "streaming/base/qwthread.h"
#include "streaming/task/task_handler.h"
#include "streaming/task/task_router.h"

namespace taskhandler {

template <class Handler>
class CTaskHandlerManager : public CTHMInterface {
 public:
  CTaskHandlerManager() { InitializeCriticalSection(&m_csManager); }
  ~CTaskHandlerManager() override {
    DestroyHandlers();
    DeleteCriticalSection(&m_csManager);
  }
  CTaskHandlerManager(const CTaskHandlerManager&) = delete;
  CTaskHandlerManager& operator=(const CTaskHandlerManager&) = delete;

  // False when no handlers exist or the index names none (an address from
  // an old run of the server); otherwise the handler's own answer.
  bool PostEvent(tEvent* ev) override {
    QWTHREAD::CZRDAutoLock lock(&m_csManager);
    const auto index = static_cast<std::size_t>(HandlerIndexOf(ev->dst_addr));
    if (index >= m_handlers.size()) return false;
    return m_handlers[index]->PostEvent(ev) != 0;
  }

  // 0 with one handler; else the handler with the most free task slots,
  // the first of equal ones, and 1 when none has a free slot.
  int SelectHandler() override {
    QWTHREAD::CZRDAutoLock lock(&m_csManager);
    if (m_handlers.size() <= 1) return m_handlers.empty() ? 1 : 0;
    int best = 1;
    int best_free = 0;
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
      const int free_slots = m_handlers[i]->GetFreeCount();
      if (free_slots > best_free) {
        best_free = free_slots;
        best = static_cast<int>(i);
      }
    }
    return best;
  }

  // Makes `count` handlers with make(index) and starts their threads; an
  // existing array stays as it is. False when count is not above 0 or a
  // handler could not be made or started (the ones made are kept, as a
  // later DestroyHandlers ends them).
  bool CreateHandlers(int count, const std::function<std::unique_ptr<Handler>(int)>& make) {
    QWTHREAD::CZRDAutoLock lock(&m_csManager);
    if (!m_handlers.empty()) return true;
    if (count <= 0) return false;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<Handler> handler = make(i);
      if (!handler) return false;
      handler->SetOwnerId(i);
      handler->SetManager(this);
      if (!handler->Start(-1)) return false;
      m_handlers.push_back(std::move(handler));
    }
    return true;
  }

  // Stops every handler thread and deletes the handlers. The array is taken
  // out under the lock and the threads are joined outside it, since a
  // handler may be posting to this manager while it ends.
  void DestroyHandlers() {
    std::vector<std::unique_ptr<Handler>> gone;
    {
      QWTHREAD::CZRDAutoLock lock(&m_csManager);
      gone.swap(m_handlers);
    }
    gone.clear();
  }

  int HandlerCount() {
    QWTHREAD::CZRDAutoLock lock(&m_csManager);
    return static_cast<int>(m_handlers.size());
  }

  // Runs fn on every handler in index order under the manager lock.
  template <class Fn>
  void ForEachHandler(Fn fn) {
    QWTHREAD::CZRDAutoLock lock(&m_csManager);
    for (auto& h : m_handlers) fn(*h);
  }

 protected:
  CRITICAL_SECTION m_csManager;
  std::vector<std::unique_ptr<Handler>> m_handlers;
};

}  // namespace taskhandler
