// The Infinite Pin Tee: one input, as many outputs as are connected plus one
// free output. Every output passes the input's samples on (shared, read
// only) through its own queue and thread, so a renderer holding a paused
// frame does not hold up its siblings. Seeking goes upstream through
// output 0.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/media/filter.h"
#include "platform/media/seeking.h"

class CInfTee;

class CTeeInputPin : public CBaseInputPin {
 public:
  CTeeInputPin(CInfTee* tee, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CInfTee* m_pTee;
};

class CTeeOutputPin : public CBaseOutputPin {
 public:
  CTeeOutputPin(CInfTee* tee, HRESULT* phr, LPCWSTR name, int index);
  ~CTeeOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override;
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Queued: the pin's thread hands them on in order.
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // Immediate: a flush drops what is queued and wakes the downstream wait.
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;

 private:
  struct Item {
    enum Kind { kSample, kEndOfStream, kNewSegment } kind;
    IMediaSample* sample;  // counted
    REFERENCE_TIME start, stop;
    double rate;
  };
  static DWORD ThreadProc(LPVOID self);
  void DeliverLoop();  // the pin thread: hands queued items downstream
  void Push(const Item& item);
  void DropQueued();

  CInfTee* m_pTee;
  int m_index;
  CPosPassThru* m_pPosition = nullptr;
  std::mutex queue_lock_;
  std::deque<Item> queue_;
  std::mutex deliver_lock_;  // held while one item goes downstream
  std::atomic<bool> flushing_{false};
  std::atomic<bool> exit_{false};
  HANDLE wake_;
  std::atomic<HANDLE> thread_{nullptr};
};

class CInfTee : public CBaseFilter {
 public:
  CInfTee(LPUNKNOWN outer, HRESULT* phr);
  ~CInfTee() override;
  static HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv);

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  CTeeInputPin* Input() { return m_pInput; }
  // Makes a new free output once every output is connected.
  void EnsureFreeOutput();
  // Applies fn to every connected output, under the filter lock.
  template <class Fn>
  HRESULT ForEachConnected(Fn fn);

 private:
  CCritSec m_Lock;
  CTeeInputPin* m_pInput;
  std::vector<CTeeOutputPin*> m_outputs;
  int m_nextIndex = 0;
};
