// Tasks and the task table of a handler: slots that each carry a 16-bit
// generation that moves on whenever its task leaves, so events addressed
// to an earlier occupant of a slot are refused. The table grows in chunks
// of slots as tasks come, up to the 16-bit slot numbers' limit, and keeps
// what it grew (a slot's generation must outlive its task).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/core/cstring.h"
#include "streaming/task/event.h"

namespace taskhandler {

// Slot numbers are 16 bits, 0 meaning none.
constexpr int kMaxTasks = 65535;
constexpr int kSlotChunk = 256;
constexpr int kMaxSlotChunks = (kMaxTasks + kSlotChunk - 1) / kSlotChunk;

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
  virtual ~CBaseTaskMan();
  CBaseTaskMan(const CBaseTaskMan&) = delete;
  CBaseTaskMan& operator=(const CBaseTaskMan&) = delete;

  void Init();
  // 1 with the task's address words written, 0 when all kMaxTasks slots
  // are taken (or memory for more is not to be had).
  int AddTask(CTask* task);
  // Frees the task's slot and moves its generation on (65535 -> 1). A task
  // the table does not hold is a broken invariant and ends the process.
  void RemoveTask(CTask* task);

  CTask* GetTask(int slot) const;
  // The slots made so far: every task's slot is at most this.
  int SlotCount() const { return m_nSlots.load(std::memory_order_acquire); }
  // May be read from other threads (event acceptance); written only on the
  // handler's thread.
  int GetGeneration(int slot) const;
  // kMaxTasks less the tasks held.
  int GetFreeCount() const { return m_nFree.load(std::memory_order_relaxed); }
  void SetOwnerId(int id) { m_nOwnerId = id; }
  int GetOwnerId() const { return m_nOwnerId; }

 private:
  struct tChunk {
    CTask* tasks[kSlotChunk];
    std::atomic<std::uint16_t> generation[kSlotChunk];
  };
  // One more chunk of slots on the free stack; false when none can be made.
  bool Grow();
  const tChunk* ChunkOf(int index) const {
    return index >= 0 && index < kMaxTasks ? m_chunks[index / kSlotChunk].load(std::memory_order_acquire) : nullptr;
  }

  std::atomic<tChunk*> m_chunks[kMaxSlotChunks] = {};
  std::vector<std::uint16_t> m_freeStack;  // slot indexes, the lowest on top
  std::atomic<int> m_nSlots{0};
  std::atomic<int> m_nFree{kMaxTasks};
  int m_nOwnerId = 0;
};

}  // namespace taskhandler
