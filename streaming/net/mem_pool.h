// Reference-counted object pools of the network engine. Objects are handed
// out with one reference, zeroed through unless their type says how it is
// readied (tPoolReset); every holder releases once, and the last
// release gives the object back (up to the pool's capacity of free ones).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/core/fatal.h"
#include "platform/core/sync.h"
#include "streaming/base/qwthread.h"

namespace netengine {

constexpr int kMemObjSize = 10240;

// A pooled packet buffer.
struct tMemObj {
  std::uint8_t data[kMemObjSize];
  std::uint32_t len;    // bytes of data in use
  std::int32_t user;    // a value the producer attaches (an RTP frame's tag)
  volatile LONG ref_count;
};

// How a pool readies an object for its next holder: zeroed through. A
// type whose bulk is written before it is read (a packet buffer) resets
// only its header fields instead.
template <typename T>
struct tPoolReset {
  static void Reset(T* obj) { std::memset(static_cast<void*>(obj), 0, sizeof(T)); }
};
// A packet's bytes are written by its producer before anyone reads them
// (up to len): only the header fields start over, not the 10 KB buffer.
template <>
struct tPoolReset<tMemObj> {
  static void Reset(tMemObj* obj) {
    obj->len = 0;
    obj->user = 0;
  }
};

// Pooled types carry a LONG ref_count.
template <typename T>
class CMemObjPool {
 public:
  static constexpr int kCapacity = 5000;

  CMemObjPool() {
    InitializeCriticalSection(&cs_);
    free_ = new (std::nothrow) T*[kCapacity]();
    if (!free_) platform::fatal_invariant("CMemObjPool: no free list");
  }
  virtual ~CMemObjPool() {
    // Objects still handed out at this point are not freed.
    for (int i = 0; i < free_count_; ++i) delete free_[i];
    delete[] free_;
    DeleteCriticalSection(&cs_);
  }
  CMemObjPool(const CMemObjPool&) = delete;
  CMemObjPool& operator=(const CMemObjPool&) = delete;

  T* Alloc() {
    T* obj = nullptr;
    {
      QWTHREAD::CZRDAutoLock lock(&cs_);
      if (free_count_ > 0) obj = free_[--free_count_];
      ++in_use_;
    }
    if (!obj) obj = new (std::nothrow) T;
    if (!obj) platform::fatal_invariant("CMemObjPool: allocation failed");
    tPoolReset<T>::Reset(obj);
    obj->ref_count = 1;
    return obj;
  }

  static void AddRef(T* obj) { InterlockedIncrement(&obj->ref_count); }

  void Release(T* obj) {
    if (!obj) platform::fatal_invariant("CMemObjPool: release of null");
    const LONG left = InterlockedDecrement(&obj->ref_count);
    if (left < 0) platform::fatal_invariant("CMemObjPool: released twice");
    if (left > 0) return;
    OnRelease(obj);
    bool kept = false;
    {
      QWTHREAD::CZRDAutoLock lock(&cs_);
      if (free_count_ < kCapacity) {
        free_[free_count_++] = obj;
        kept = true;
      }
      --in_use_;
    }
    if (!kept) delete obj;
  }

  int InUse() {
    QWTHREAD::CZRDAutoLock lock(&cs_);
    return in_use_;
  }
  int FreeCount() {
    QWTHREAD::CZRDAutoLock lock(&cs_);
    return free_count_;
  }

 protected:
  // Called when an object's last reference goes, before it is recycled.
  virtual void OnRelease(T*) {}

 private:
  CRITICAL_SECTION cs_;
  T** free_ = nullptr;
  int free_count_ = 0;
  int in_use_ = 0;
};

// The process-wide memory-object pool.
CMemObjPool<tMemObj>& MemPool();

}  // namespace netengine
