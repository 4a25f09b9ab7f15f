/*
 * Lends out a fixed pool of media samples and takes each back when its last reference goes.
 * SetProperties records the sizes, Commit builds the pool, GetBuffer hands out a free sample or
 * waits for one, and the sample's own Release returns it through ReleaseBuffer. Decommit stops the
 * lending, and the memory goes once every sample is home. The free list, the counts and the state
 * flags are guarded by the pool lock, while each sample out holds a reference on the allocator.
 */
#include "platform/media/allocator.h"

#include <cstring>

#include "platform/media/media_type.h"

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, long length)
    : m_pBuffer(buffer), m_cbBuffer(length), m_pAllocator(allocator) {}

// Frees only the media type; the buffer belongs to the allocator's block.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSample || riid == IID_IUnknown) {
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// The last release does not delete the sample but clears it and gives it back. The count is kept
// in a local because the pool may delete this sample during the call, so no member may be touched
// afterwards.
ULONG CMediaSample::Release() {
  long left = --m_cRef;
  if (left == 0) {
    ResetForReuse();
    // The pool takes the sample back; it may release the allocator too.
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

// Clearing the flags is enough to make the old times invalid, as the getters check the flags
// before they read the values.
void CMediaSample::ResetForReuse() {
  m_dwFlags = 0;
  m_lActual = 0;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}

void CMediaSample::SetPointer(BYTE* buffer, long length) {
  m_pBuffer = buffer;
  m_cbBuffer = length;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

// With a start but no stop, the end is given as start + 1 with a success code of its own: a start
// of 500 yields 500 and 501.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & kStopValid)) {
    if (!(m_dwFlags & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_Start;
    *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *start = m_Start;
  *end = m_End;
  return S_OK;
}

// A null start clears both times, so a stop is never valid without a start. A null end clears only
// the stop.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start) {
    m_dwFlags &= ~(kTimeValid | kStopValid);
    return S_OK;
  }
  m_Start = *start;
  m_dwFlags |= kTimeValid;
  if (end) {
    m_End = *end;
    m_dwFlags |= kStopValid;
  } else {
    m_dwFlags &= ~kStopValid;
  }
  return S_OK;
}

// S_FALSE is also a success code, so callers must compare with S_OK and not use SUCCEEDED. The two
// flag queries below work the same way.
HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & kSyncPoint) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  m_dwFlags = sync ? (m_dwFlags | kSyncPoint) : (m_dwFlags & ~kSyncPoint);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & kPreroll) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  m_dwFlags = preroll ? (m_dwFlags | kPreroll) : (m_dwFlags & ~kPreroll);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & kDiscontinuity) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL d) {
  m_dwFlags = d ? (m_dwFlags | kDiscontinuity) : (m_dwFlags & ~kDiscontinuity);
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(long length) {
  // The full buffer length is allowed; a refused length leaves the old one in place.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Hands out a fresh copy that the caller must free, or null with S_FALSE when the sample carries
// no type change.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  if (!(m_dwFlags & kTypeChanged) || !m_pMediaType) {
    *mt = nullptr;
    return S_FALSE;
  }
  *mt = CreateMediaType(m_pMediaType);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

// Keeps its own copy, so the caller's type may go afterwards. Null takes back an earlier change.
HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  if (!mt) {
    m_dwFlags &= ~kTypeChanged;
    return S_OK;
  }
  m_pMediaType = CreateMediaType(mt);
  if (!m_pMediaType) return E_OUTOFMEMORY;
  m_dwFlags |= kTypeChanged;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = m_MediaStart;
  *end = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    m_dwFlags &= ~kMediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a media time needs both ends; a missing end changes nothing.
  if (!end) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = *end;
  m_dwFlags |= kMediaTimeValid;
  return S_OK;
}

CBaseAllocator::CBaseAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr) : CUnknown(name, outer, phr) {}

CBaseAllocator::~CBaseAllocator() {
  for (CMediaSample* s : m_lFree) delete s;
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Allowed only while decommitted with every sample home, since it changes the layout that the next
// Commit builds. The values reported back can be larger than those asked for.
HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != static_cast<long>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cbAlign == 0) return VFW_E_BADALIGN;
  // A power of two has a single bit set, so it shares none with the number below it: 16 & 15 is 0,
  // but 24 & 23 is 16.
  if ((request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  long long size = request->cbBuffer + static_cast<long long>(request->cbPrefix);
  // Rounds prefix and buffer together up to the alignment, and the slack goes to the buffer. For
  // 100 bytes with prefix 4 and alignment 16, 104 becomes 112 and the buffer 108.
  size = (size + request->cbAlign - 1) / request->cbAlign * request->cbAlign;
  if (size - request->cbPrefix > 0x7FFFFFFF) return E_OUTOFMEMORY;
  m_lCount = request->cBuffers;
  m_lSize = static_cast<long>(size - request->cbPrefix);
  m_lAlignment = request->cbAlign;
  m_lPrefix = request->cbPrefix;
  m_bChanged = true;
  actual->cBuffers = m_lCount;
  actual->cbBuffer = m_lSize;
  actual->cbAlign = m_lAlignment;
  actual->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  props->cBuffers = m_lCount;
  props->cbBuffer = m_lSize;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

// Committing twice is harmless. The pool is rebuilt only after new properties or when none exists;
// otherwise the existing one is taken up again, even with samples still out from before a
// Decommit.
HRESULT CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bCommitted) return S_OK;
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  // Cleared so that a sample coming home late no longer frees the pool now going back into use.
  m_bDecommitInProgress = false;
  if (m_bChanged || m_lAllocated == 0) {
    // The pool can only be rebuilt when every sample is home.
    if (m_lAllocated != static_cast<long>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    // Reached only after a successful Alloc, so a failed Commit tries the build again next time.
    m_bChanged = false;
  }
  m_bCommitted = true;
  return S_OK;
}

// Frees the pool at once if every sample is home; otherwise the last ReleaseBuffer does it.
HRESULT CBaseAllocator::Decommit() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    m_bDecommitInProgress = true;
    if (m_lAllocated == static_cast<long>(m_lFree.size())) {
      Free();
      m_bDecommitInProgress = false;
    }
  }
  // Wakes every waiter in GetBuffer, since each must see that the pool is closed and give up.
  m_freed.notify_all();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CMediaSample* s = nullptr;
  {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      // Checked again after each wake, and before the free list, so a waiter woken by Decommit
      // leaves even if samples are free.
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_lFree.empty()) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Woken by ReleaseBuffer or Decommit.
      m_freed.wait(g);
    }
    s = m_lFree.back();
    m_lFree.pop_back();
  }
  // Each sample out keeps the allocator alive.
  AddRef();
  // Needs no lock: the sample has left the free list, so no other thread can get it.
  s->m_cRef = 1;
  *sample = s;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_lFree.push_back(static_cast<CMediaSample*>(sample));
    // The last sample home finishes a pending Decommit. Free deletes that sample as well.
    if (m_bDecommitInProgress && m_lAllocated == static_cast<long>(m_lFree.size())) {
      Free();
      m_bDecommitInProgress = false;
    }
  }
  // One returned sample can serve only one waiter.
  m_freed.notify_one();
  // Drops the reference GetBuffer took. It comes last and outside the lock because it may destroy
  // the allocator, whose destructor takes that lock.
  Release();
  return S_OK;
}

long CBaseAllocator::OutstandingCount() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lAllocated - static_cast<long>(m_lFree.size());
}

CMemAllocator::CMemAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr) : CBaseAllocator(name, outer, phr) {}

// Frees here because the block belongs to this class and the samples point into it; the base
// destructor then finds an empty list.
CMemAllocator::~CMemAllocator() {
  std::lock_guard<std::mutex> g(m_lock);
  Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return new CMemAllocator("CMemAllocator", outer, phr);
}

HRESULT CMemAllocator::Alloc() {
  // Called under the pool lock with every sample home.
  long long stride = m_lSize + static_cast<long long>(m_lPrefix);
  // Tested before Free, so a request that is too large leaves the old pool as it was.
  if (stride * m_lCount > kMaxPoolBytes) return E_OUTOFMEMORY;
  Free();
  try {
    // The extra alignment bytes leave room to move the start forward to an aligned address.
    m_block.assign(static_cast<std::size_t>(stride * m_lCount + m_lAlignment), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto base = reinterpret_cast<std::uintptr_t>(m_block.data());
  base = (base + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  for (long i = 0; i < m_lCount; ++i) {
    // The start of each prefix is aligned and the buffer follows it. With stride 112 and prefix 4,
    // the buffers begin at 4, 116 and 228 from the base.
    BYTE* p = reinterpret_cast<BYTE*>(base) + i * stride + m_lPrefix;
    m_lFree.push_back(new CMediaSample(this, p, m_lSize));
  }
  m_lAllocated = m_lCount;
  return S_OK;
}

void CMemAllocator::Free() {
  for (CMediaSample* s : m_lFree) delete s;
  m_lFree.clear();
  m_lAllocated = 0;
  m_block.clear();
  // clear alone keeps the capacity; this asks the vector to give the memory back.
  m_block.shrink_to_fit();
}
