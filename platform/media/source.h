// CSource and CSourceStream: a source filter whose output pins each run one
// streaming thread (FillBuffer, Deliver, end of stream, new segment), and the
// one restart every seeking pin uses. README.md in this folder states the
// states, flushing, seeking and which thread may wait on what.
#pragma once

#include <atomic>
#include <vector>

#include "platform/media/filter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCSTR name, LPUNKNOWN outer, CLSID clsid, HRESULT* phr = nullptr);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // Pins add themselves when made and are deleted with the filter.
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);
  int FindPinNumber(IPin* pin);
  CCritSec* pStateLock() { return &m_cStateLock; }

 protected:
  int m_iPins = 0;
  std::vector<CSourceStream*> m_paStreams;
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCSTR object_name, HRESULT* phr, CSource* filter, LPCWSTR name);
  ~CSourceStream() override;

  // Fills one sample. S_OK delivers it; S_FALSE ends the stream (end of
  // stream goes downstream and the thread waits for the next command); an
  // error ends it too and reports EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  virtual HRESULT GetMediaType(CMediaType* mt);
  HRESULT QueryId(LPWSTR* id) override;

  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
  using CBasePin::Run;

  // Starts play again from the pin's current start: flushes downstream,
  // stops the thread, ends the flush and runs the thread, which calls
  // OnThreadStartPlay anew. Does nothing while the pin has no thread. Called
  // from a seek on any thread but the pin's own, with no filter or seeking
  // lock held; restarts, Active and Inactive take turns.
  HRESULT RestartStream();

 protected:
  // Called by RestartStream before the flush, on the seeking thread with no
  // lock held: wake whatever FillBuffer or OnThreadStartPlay may be waiting
  // for, so that the thread reaches the stop promptly.
  virtual void OnRestartBegin() {}
  // Called once the thread is stopped and the flush ended, before it runs
  // again: undo what OnRestartBegin did.
  virtual void OnRestartEnd() {}
  // True from the start of a restart until the thread is told to run again.
  // The thread fills no sample meanwhile; a FillBuffer that waits long gives
  // up its wait when it sees this.
  bool IsRestarting() const { return m_bRestarting.load(); }

  DWORD ThreadProc() override;
  virtual HRESULT DoBufferProcessing();
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* com);

  CSource* m_pFilter;

 private:
  // Held while the thread is made, stopped for a restart, or ended: one of
  // these at a time. Taken after the filter's state lock (Active and
  // Inactive run under it); never taken by the streaming thread.
  CCritSec m_ThreadLock;
  std::atomic<bool> m_bRestarting{false};
};
