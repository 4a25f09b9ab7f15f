/*
 * Holds reference-counted packets for one viewer, bounded by packet count and bytes, between
 * threads that push and one that takes. The first push that queues something asks its caller for a
 * wake; later ones stay quiet until Take empties the queue. References move out with the entries,
 * and ReleaseTaken gives them back.
 */
#include "streaming/server/viewer_queue.h"

CViewerQueue::~CViewerQueue() { ReleaseTaken(&m_entries); }

bool CViewerQueue::PushLocked(netengine::tMemObj* packet, int track) {
  // The new packet gives way, not those waiting; one larger than m_maxBytes is refused even by an
  // empty queue.
  if (static_cast<int>(m_entries.size()) >= m_maxPackets || m_bytes + packet->len > m_maxBytes) {
    ++m_skipped;
    return false;
  }
  netengine::MemPool().AddRef(packet);
  m_entries.push_back(tQueuedPacket{track, packet});
  m_bytes += packet->len;
  return true;
}

CViewerQueue::PushResult CViewerQueue::Push(netengine::tMemObj* packet, int track) {
  int skipped = 0;
  std::uint64_t bytes = 0;
  const tQueuedPacket one{track, packet};
  return PushMany(&one, 1, &skipped, &bytes);
}

CViewerQueue::PushResult CViewerQueue::PushMany(const tQueuedPacket* packets, int count, int* skipped,
                                                std::uint64_t* bytes) {
  std::lock_guard<std::mutex> lock(m_mu);
  bool queued = false;
  for (int i = 0; i < count; ++i) {
    if (PushLocked(packets[i].packet, packets[i].track)) {
      queued = true;
      *bytes += packets[i].packet->len;
    } else {
      // The loop goes on after a refusal, since a smaller packet may still fit.
      ++*skipped;
    }
  }
  if (!queued) return kSkipped;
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
  // Cleared under the lock that empties the queue, so a packet pushed right after gets its own
  // wake.
  m_woken = false;
  const int skipped = m_skipped;
  m_skipped = 0;
  return skipped;
}

void CViewerQueue::WakeLost() {
  std::lock_guard<std::mutex> lock(m_mu);
  // The packets stay queued; the next push that succeeds returns kQueuedWake again.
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
  for (const tQueuedPacket& e : *entries)
    if (e.packet) netengine::MemPool().Release(e.packet);
  entries->clear();
  TrimEntries(entries);
}

void TrimEntries(std::vector<tQueuedPacket>* entries) {
  // clear() keeps the capacity, so swapping with an empty vector is what frees a burst's storage.
  if (entries->empty() && entries->capacity() > kKeptEntries) std::vector<tQueuedPacket>().swap(*entries);
}
