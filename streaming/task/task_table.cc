/*
 * Gives tasks numbered slots and writes their addresses into them. AddTask pops an index from the
 * free stack, adding a chunk when the stack is empty; RemoveTask pushes it back and advances the
 * generation. Task pointers are plain and belong to the handler's thread, while chunk pointers,
 * generations and counts are atomic for posting threads. Tasks are not owned: the table drops
 * their pointers without deleting them.
 */
#include "streaming/task/task_table.h"

#include <algorithm>
#include <new>

#include "platform/core/fatal.h"

namespace taskhandler {

CBaseTaskMan::~CBaseTaskMan() {
  for (auto& chunk : m_chunks) delete chunk.exchange(nullptr);
}

void CBaseTaskMan::Init() {
  // Generations stay as they are: an event for a slot's earlier occupant
  // is still refused after the table was cleared.
  const int slots = SlotCount();
  for (int i = 0; i < slots; ++i) m_chunks[i / kSlotChunk].load()->tasks[i % kSlotChunk] = nullptr;
  m_freeStack.clear();
  for (int i = slots - 1; i >= 0; --i) m_freeStack.push_back(static_cast<std::uint16_t>(i));
  // Counts the slots not made yet as free, too.
  m_nFree.store(kMaxTasks, std::memory_order_relaxed);
}

bool CBaseTaskMan::Grow() {
  const int made = SlotCount();
  if (made >= kMaxTasks) return false;
  auto* chunk = new (std::nothrow) tChunk;
  if (!chunk) return false;
  for (int i = 0; i < kSlotChunk; ++i) {
    chunk->tasks[i] = nullptr;
    // Starts at 1 because PostEvent lets generation 0 match whatever task holds the slot; the wrap
    // in RemoveTask skips 0 for the same reason.
    chunk->generation[i].store(1, std::memory_order_relaxed);
  }
  // Stored before the slot count, so a thread that sees the new count also finds the chunk.
  m_chunks[made / kSlotChunk].store(chunk, std::memory_order_release);
  // The last chunk yields 255 slots: made is 65280 and the end is capped at 65535, as slot number
  // 65536 would not fit 16 bits.
  const int end = std::min(made + kSlotChunk, kMaxTasks);
  // Popped from the top: the lowest new index first.
  for (int i = end - 1; i >= made; --i) m_freeStack.push_back(static_cast<std::uint16_t>(i));
  m_nSlots.store(end, std::memory_order_release);
  return true;
}

CTask* CBaseTaskMan::GetTask(int slot) const {
  const tChunk* chunk = ChunkOf(slot - 1);
  return chunk ? chunk->tasks[(slot - 1) % kSlotChunk] : nullptr;
}

int CBaseTaskMan::GetGeneration(int slot) const {
  const tChunk* chunk = ChunkOf(slot - 1);
  return chunk ? chunk->generation[(slot - 1) % kSlotChunk].load(std::memory_order_relaxed) : 0;
}

int CBaseTaskMan::AddTask(CTask* task) {
  if (!task) return 0;
  if (m_freeStack.empty() && !Grow()) return 0;
  const std::uint16_t index = m_freeStack.back();
  m_freeStack.pop_back();
  m_nFree.fetch_sub(1, std::memory_order_relaxed);
  tChunk* chunk = m_chunks[index / kSlotChunk].load(std::memory_order_relaxed);
  chunk->tasks[index % kSlotChunk] = task;
  task->m_wOwnerId = static_cast<std::uint16_t>(m_nOwnerId);
  // Index 4 becomes slot 5; with generation 3 the sid is 0x00030005.
  task->m_wSlot = static_cast<std::uint16_t>(index + 1);
  task->m_wGeneration = chunk->generation[index % kSlotChunk].load(std::memory_order_relaxed);
  return 1;
}

void CBaseTaskMan::RemoveTask(CTask* task) {
  // A removed task has slot 0, so removing it again does nothing.
  if (!task || task->m_wSlot == 0) return;
  const int index = task->m_wSlot - 1;
  tChunk* chunk = index < SlotCount() ? m_chunks[index / kSlotChunk].load(std::memory_order_relaxed) : nullptr;
  if (task->m_wOwnerId != m_nOwnerId || !chunk || chunk->tasks[index % kSlotChunk] != task) {
    platform::fatal_invariant("CBaseTaskMan::RemoveTask: task not in this table");
  }
  m_freeStack.push_back(static_cast<std::uint16_t>(index));
  std::atomic<std::uint16_t>& generation = chunk->generation[index % kSlotChunk];
  const std::uint16_t now = generation.load(std::memory_order_relaxed);
  generation.store(now == 0xFFFF ? 1 : static_cast<std::uint16_t>(now + 1), std::memory_order_relaxed);
  chunk->tasks[index % kSlotChunk] = nullptr;
  task->m_wSlot = 0;
  m_nFree.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace taskhandler
