// The queue of RTP packets between a live source and one of its viewers.
// The source pushes on its own thread; the viewer's session takes
// everything queued at once on its thread. Packets are shared between the
// viewers by reference: a queue holds one reference per queued packet,
// never a copy. The queue is bounded in packets and in bytes: a packet
// that would pass either bound is skipped for this viewer (counted, and
// reported with the next batch the viewer takes), so a viewer that falls
// behind holds a bounded amount of the source's memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "streaming/net/mem_pool.h"

struct tQueuedPacket {
  int track;
  netengine::tMemObj* packet;  // one reference, owned by whoever holds the entry
};

class CViewerQueue {
 public:
  CViewerQueue(int max_packets, std::size_t max_bytes) : m_maxPackets(max_packets), m_maxBytes(max_bytes) {}
  ~CViewerQueue();
  CViewerQueue(const CViewerQueue&) = delete;
  CViewerQueue& operator=(const CViewerQueue&) = delete;

  enum PushResult {
    kQueued,     // queued; the viewer was already told there is work
    kQueuedWake, // queued into an idle queue: the caller wakes the viewer
    kSkipped,    // over a bound: skipped and counted
  };
  // Source thread: adds a reference to the packet and queues it.
  PushResult Push(netengine::tMemObj* packet, int track);
  // Source thread: Push for each of `count` packets in turn, under one
  // lock; adds to *skipped the packets skipped and to *bytes those queued.
  // kQueuedWake when the first packet queued found the queue idle,
  // kSkipped when none was queued.
  PushResult PushMany(const tQueuedPacket* packets, int count, int* skipped, std::uint64_t* bytes);
  // Viewer thread: moves every queued entry, oldest first, to the end of
  // `out` (the caller releases their references) and returns the packets
  // skipped since the last take. The next push wakes the viewer again.
  int Take(std::vector<tQueuedPacket>* out);
  // The wake-up that Push asked for was not delivered (the viewer is
  // gone): the next push asks again rather than never.
  void WakeLost();

  int Packets() const;
  std::size_t Bytes() const;

 private:
  // Queues one packet when it fits the bounds (m_mu held).
  bool PushLocked(netengine::tMemObj* packet, int track);

  mutable std::mutex m_mu;
  std::vector<tQueuedPacket> m_entries;
  std::size_t m_bytes = 0;
  int m_skipped = 0;
  bool m_woken = false;  // a wake-up is on its way and not yet taken
  const int m_maxPackets;
  const std::size_t m_maxBytes;
};

// Releases the references of taken entries (an entry whose reference a
// holder took over is null) and empties the vector.
void ReleaseTaken(std::vector<tQueuedPacket>* entries);
// An emptied list keeps room for a usual batch, not for the largest it
// ever held: after a backlog thousands of viewers would each keep room for
// a thousand entries.
constexpr std::size_t kKeptEntries = 16;
void TrimEntries(std::vector<tQueuedPacket>* entries);
