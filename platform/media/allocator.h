// Media samples and the fixed-pool memory allocator. The pool holds a fixed
// number of equal buffers; GetBuffer waits for a free one and is woken by
// Decommit, so a streaming thread never stays blocked across a Stop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/unknown.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
 public:
  CMediaSample(CBaseAllocator* allocator, BYTE* buffer, long length);
  virtual ~CMediaSample();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  long GetSize() override { return m_cbBuffer; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  long GetActualDataLength() override { return m_lActual; }
  HRESULT SetActualDataLength(long length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  // Back to a clean state when the pool takes it back.
  void ResetForReuse();
  void SetPointer(BYTE* buffer, long length);

 protected:
  friend class CBaseAllocator;
  enum : DWORD {
    kSyncPoint = 0x1,
    kPreroll = 0x2,
    kDiscontinuity = 0x4,
    kTypeChanged = 0x8,
    kTimeValid = 0x10,
    kMediaTimeValid = 0x20,
    kStopValid = 0x100,
  };
  DWORD m_dwFlags = 0;
  BYTE* m_pBuffer;
  long m_lActual = 0;
  long m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  std::atomic<long> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CBaseAllocator() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  // Samples handed out and not yet back.
  long OutstandingCount();

 protected:
  virtual HRESULT Alloc() = 0;
  virtual void Free() = 0;

  std::mutex m_lock;
  std::condition_variable m_freed;
  std::vector<CMediaSample*> m_lFree;
  long m_lAllocated = 0;
  long m_lCount = 0;
  long m_lSize = 0;
  long m_lAlignment = 0;
  long m_lPrefix = 0;
  bool m_bChanged = false;
  bool m_bCommitted = false;
  bool m_bDecommitInProgress = false;
};

// The fixed pool in one block of memory.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CMemAllocator() override;
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  // The largest pool one allocator will hold; bigger requests fail.
  static constexpr long long kMaxPoolBytes = 512LL * 1024 * 1024;

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  std::vector<BYTE> m_block;
};
