#include "streaming/task/task_table.h"

#include "platform/core/fatal.h"

namespace taskhandler {

void CBaseTaskMan::Init() {
  for (int i = 0; i < kMaxTasks; ++i) {
    m_pTasks[i] = nullptr;
    __atomic_store_n(&m_wGeneration[i], std::uint16_t{1}, __ATOMIC_RELAXED);
    // Popped from the top: slot index 0 first.
    m_wFreeStack[i] = static_cast<std::uint16_t>(kMaxTasks - 1 - i);
  }
  __atomic_store_n(&m_nFree, kMaxTasks, __ATOMIC_RELAXED);
}

int CBaseTaskMan::GetGeneration(int slot) const {
  if (slot < 1 || slot > kMaxTasks) return 0;
  return __atomic_load_n(&m_wGeneration[slot - 1], __ATOMIC_RELAXED);
}

int CBaseTaskMan::AddTask(CTask* task) {
  if (m_nFree == 0 || !task) return 0;
  const std::uint16_t index = m_wFreeStack[m_nFree - 1];
  __atomic_store_n(&m_nFree, m_nFree - 1, __ATOMIC_RELAXED);
  m_pTasks[index] = task;
  task->m_wOwnerId = static_cast<std::uint16_t>(m_nOwnerId);
  task->m_wSlot = static_cast<std::uint16_t>(index + 1);
  task->m_wGeneration = m_wGeneration[index];
  return 1;
}

void CBaseTaskMan::RemoveTask(CTask* task) {
  if (!task || task->m_wSlot == 0) return;
  const int index = task->m_wSlot - 1;
  if (task->m_wOwnerId != m_nOwnerId || index >= kMaxTasks || m_pTasks[index] != task) {
    platform::fatal_invariant("CBaseTaskMan::RemoveTask: task not in this table");
  }
  m_wFreeStack[m_nFree] = static_cast<std::uint16_t>(index);
  const std::uint16_t next = m_wGeneration[index] == 0xFFFF ? 1 : static_cast<std::uint16_t>(m_wGeneration[index] + 1);
  __atomic_store_n(&m_wGeneration[index], next, __ATOMIC_RELAXED);
  m_pTasks[index] = nullptr;
  task->m_wSlot = 0;
  __atomic_store_n(&m_nFree, m_nFree + 1, __ATOMIC_RELAXED);
}

}  // namespace taskhandler
