#include "platform/media/source.h"

#include <algorithm>
#include <cwchar>

#include "platform/core/thread.h"

CSource::CSource(LPCSTR name, LPUNKNOWN outer, CLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

CSource::~CSource() {
  // Pins remove themselves from the list as they are deleted.
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  // A number names the pin by position, as the original does.
  wchar_t* end = nullptr;
  long n = std::wcstol(id, &end, 10);
  if (end && *end == 0 && end != id) {
    CBasePin* p = GetPin(static_cast<int>(n) - 1);
    *pin = p;
    if (!p) return VFW_E_NOT_FOUND;
    p->AddRef();
    return S_OK;
  }
  return CBaseFilter::FindPin(id, pin);
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  m_paStreams.push_back(pin);
  m_iPins = static_cast<int>(m_paStreams.size());
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  m_iPins = static_cast<int>(m_paStreams.size());
  IncrementPinVersion();
  return S_OK;
}

int CSource::FindPinNumber(IPin* pin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i)
    if (static_cast<IPin*>(m_paStreams[i]) == pin) return i;
  return -1;
}

CSourceStream::CSourceStream(LPCSTR object_name, HRESULT* phr, CSource* filter, LPCWSTR name)
    : CBaseOutputPin(object_name, filter, filter->pStateLock(), phr, name), m_pFilter(filter) {
  filter->AddPin(this);
}

CSourceStream::~CSourceStream() {
  // A pin deleted while streaming (filter released while running) still
  // stops its thread first.
  CAutoLock lock(&m_ThreadLock);
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  int n = m_pFilter->FindPinNumber(this);
  if (n < 0) return VFW_E_NOT_FOUND;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(12 * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::swprintf(*id, 12, L"%d", n + 1);
  return S_OK;
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return NOERROR;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  CAutoLock thread(&m_ThreadLock);
  if (ThreadExists()) return S_FALSE;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  if (!IsConnected()) return NOERROR;
  // Decommitting first wakes a thread waiting for a buffer; the downstream
  // filters are already stopped, so a blocked Deliver has returned.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  // A restart in progress finishes first; the thread it ran finds the pool
  // decommitted and waits for our stop.
  CAutoLock thread(&m_ThreadLock);
  if (ThreadExists()) {
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return NOERROR;
}

HRESULT CSourceStream::RestartStream() {
  CAutoLock thread(&m_ThreadLock);
  if (!ThreadExists()) return S_OK;
  // From here the thread fills nothing: a sample taken from the source now
  // would only be thrown away by the flush.
  m_bRestarting = true;
  OnRestartBegin();
  // The flush frees a Deliver blocked downstream and the buffers held
  // there, so the thread comes back to its commands and takes the stop.
  DeliverBeginFlush();
  Stop();
  DeliverEndFlush();
  // The thread is parked on its commands: nothing fills between here and
  // the run, and the run's first act is the new segment.
  m_bRestarting = false;
  OnRestartEnd();
  return Run();
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* mt) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mine;
  if (FAILED(GetMediaType(&mine))) return E_FAIL;
  return mine == *mt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* mt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(mt);
}

HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

BOOL CSourceStream::CheckRequest(Command* com) {
  DWORD param = 0;
  BOOL r = CAMThread::CheckRequest(&param);
  if (r && com) *com = static_cast<Command>(param);
  return r;
}

DWORD CSourceStream::ThreadProc() {
  platform::set_thread_name("source stream");
  Command com;
  do {
    com = GetRequest();
    if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (com != CMD_INIT);
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(NOERROR);
  Command cmd;
  do {
    cmd = GetRequest();
    switch (cmd) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(NOERROR);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        Reply(NOERROR);
        DoBufferProcessing();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (cmd != CMD_EXIT);
  hr = OnThreadDestroy();
  return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessing() {
  Command com;
  OnThreadStartPlay();
  do {
    while (!CheckRequest(&com)) {
      if (m_bRestarting) {
        // A restart is on its way with a stop: wait for it.
        WaitForSingleObject(GetRequestHandle(), INFINITE);
        continue;
      }
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: a stop is on its way. Wait for it rather than spin.
        WaitForSingleObject(GetRequestHandle(), INFINITE);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK && m_bRestarting) {
        // Filled while a restart began (its hook woke a waiting FillBuffer
        // before the flush): the sample belongs to the old segment.
        sample->Release();
        continue;
      }
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // Downstream refused (flushing, stopping or failed): wait for a command.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (com == CMD_RUN || com == CMD_PAUSE) {
      Reply(NOERROR);
    } else if (com != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (com != CMD_STOP);
  return S_FALSE;
}
