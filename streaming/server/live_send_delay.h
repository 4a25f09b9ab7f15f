// The short hold of a session thread's live sends. A live source wakes a
// viewer when its queue goes from empty to not empty; the viewer's thread
// does not send at once but notes the viewer here, due a fixed delay later.
// Everything the source queues meanwhile (the rest of a video frame, the
// audio around it) stays in the viewer's queue without another wake-up, and
// goes out in one gather send when the viewer is due. One send per viewer
// per delay, rather than one per sample, is what the thread saves: on
// loopback and on a network card alike, most of a send's cost is per call
// and per segment, not per byte.
//
// Every entry waits the same delay, so the list is in due order as it is
// filled: a FIFO, no heap. Used only on the owning handler's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/core/win32_types.h"
#include "streaming/server/viewer_queue.h"

class CLiveSendDelay {
 public:
  // The hold: at most a frame period of 25 frames per second, so that the
  // frames of a live channel reach a viewer no later than the next one.
  static constexpr DWORD kDelayMs = 40;

  explicit CLiveSendDelay(DWORD delay_ms = kDelayMs) : m_delay(delay_ms) {}

  // A wake-up of the viewer `sid` for `queue`, heard at `now`.
  void Add(DWORD sid, std::shared_ptr<CViewerQueue> queue, DWORD now);
  // Calls flush(sid, queue) for every entry due at `now`, oldest first.
  // flush may add entries (they are due later).
  template <class F>
  void RunDue(DWORD now, F flush) {
    while (!m_due.empty() && static_cast<std::int32_t>(now - m_due.front().due) >= 0) {
      tEntry e = std::move(m_due.front());
      m_due.pop_front();
      flush(e.sid, *e.queue);
    }
  }
  // Milliseconds until the oldest entry is due (0 when it is), INFINITE
  // with none.
  DWORD Wait(DWORD now) const;
  bool Empty() const { return m_due.empty(); }
  DWORD Delay() const { return m_delay; }

 private:
  struct tEntry {
    DWORD sid;
    DWORD due;
    std::shared_ptr<CViewerQueue> queue;
  };
  const DWORD m_delay;
  std::deque<tEntry> m_due;
};
