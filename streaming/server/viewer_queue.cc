#include "streaming/server/viewer_queue.h"

CViewerQueue::~CViewerQueue() { ReleaseTaken(&m_entries); }

CViewerQueue::PushResult CViewerQueue::Push(netengine::tMemObj* packet, int track) {
  std::lock_guard<std::mutex> lock(m_mu);
  if (static_cast<int>(m_entries.size()) >= m_maxPackets || m_bytes + packet->len > m_maxBytes) {
    ++m_skipped;
    return kSkipped;
  }
  netengine::MemPool().AddRef(packet);
  m_entries.push_back(tQueuedPacket{track, packet});
  m_bytes += packet->len;
  if (m_woken) return kQueued;
  m_woken = true;
  return kQueuedWake;
}

int CViewerQueue::Take(std::vector<tQueuedPacket>* out) {
  std::lock_guard<std::mutex> lock(m_mu);
  out->insert(out->end(), m_entries.begin(), m_entries.end());
  m_entries.clear();
  TrimEntries(&m_entries);
  m_bytes = 0;
  m_woken = false;
  const int skipped = m_skipped;
  m_skipped = 0;
  return skipped;
}

void CViewerQueue::WakeLost() {
  std::lock_guard<std::mutex> lock(m_mu);
  m_woken = false;
}

int CViewerQueue::Packets() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return static_cast<int>(m_entries.size());
}

std::size_t CViewerQueue::Bytes() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_bytes;
}

void ReleaseTaken(std::vector<tQueuedPacket>* entries) {
  for (const tQueuedPacket& e : *entries) netengine::MemPool().Release(e.packet);
  entries->clear();
  TrimEntries(entries);
}

void TrimEntries(std::vector<tQueuedPacket>* entries) {
  if (entries->empty() && entries->capacity() > kKeptEntries) std::vector<tQueuedPacket>().swap(*entries);
}
