// Tasks and the task table of a handler: 500 slots, each with a 16-bit
// generation that moves on whenever its task leaves, so events addressed
// to an earlier occupant of a slot are refused.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/task/event.h"

namespace taskhandler {

constexpr int kMaxTasks = 500;

class CTask {
 public:
  virtual ~CTask() = default;
  virtual void OnEvent(tEvent* ev) = 0;
  virtual void OnTimer() = 0;
  // Appends the task's status as an XML fragment.
  virtual void GetInfoXml(CString& text) = 0;

  DWORD GetAddress() const { return (static_cast<DWORD>(m_wOwnerId) << 16) | m_wServerKind; }
  DWORD GetSid() const { return (static_cast<DWORD>(m_wGeneration) << 16) | m_wSlot; }
  int GetSlot() const { return m_wSlot; }
  int GetGeneration() const { return m_wGeneration; }
  int GetOwnerId() const { return m_wOwnerId; }

 protected:
  explicit CTask(int server_kind) : m_wServerKind(static_cast<std::uint16_t>(server_kind)) {}

 private:
  friend class CBaseTaskMan;
  std::uint16_t m_wServerKind;
  std::uint16_t m_wOwnerId = 0;
  std::uint16_t m_wSlot = 0;  // slot index + 1; 0 while in no table
  std::uint16_t m_wGeneration = 0;
};

class CBaseTaskMan {
 public:
  CBaseTaskMan() { Init(); }
  virtual ~CBaseTaskMan() = default;

  void Init();
  // 1 with the task's address words written, 0 when all slots are taken.
  int AddTask(CTask* task);
  // Frees the task's slot and moves its generation on (65535 -> 1). A task
  // the table does not hold is a broken invariant and ends the process.
  void RemoveTask(CTask* task);

  CTask* GetTask(int slot) const { return slot >= 1 && slot <= kMaxTasks ? m_pTasks[slot - 1] : nullptr; }
  // May be read from other threads (event acceptance); written only on the
  // handler's thread.
  int GetGeneration(int slot) const;
  int GetFreeCount() const { return __atomic_load_n(&m_nFree, __ATOMIC_RELAXED); }
  void SetOwnerId(int id) { m_nOwnerId = id; }
  int GetOwnerId() const { return m_nOwnerId; }

 protected:
  CTask* m_pTasks[kMaxTasks];
  std::uint16_t m_wGeneration[kMaxTasks];
  std::uint16_t m_wFreeStack[kMaxTasks];
  int m_nFree = 0;
  int m_nOwnerId = 0;
};

}  // namespace taskhandler
