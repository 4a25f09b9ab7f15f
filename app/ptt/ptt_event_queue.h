// The PTT window's inbox. The session calls the window on its engine event
// thread, the lock worker and the watchdogs; those calls put a copy of the
// event here and post one wake-up (WM_PTT_EVENTS, no address in it) to the
// window, whose thread takes every queued copy and handles it. The queue
// belongs to the window object, so copies that were never delivered go with
// it. Bounded: a window whose thread no longer drains its inbox cannot make
// the process grow without end.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "app/records/channel_records.h"

struct PttEvent {
  enum Kind { kHistory, kChat, kSessionStarted, kStopReconnect, kGroupTimeout, kClipNotKept };
  Kind kind = kHistory;
  int code = 0;
  CString text1, text2, text3;
  int number = 0;
  // The channel status when the event was raised (history events), so the
  // window shows the talker of this lock even if the floor moved since.
  ChannelStatus status;
  bool hasStatus = false;
};

class PttEventQueue {
 public:
  static constexpr std::size_t kLimit = 10000;

  // False when the queue is full (the event is dropped). *wake is set when
  // the queue was empty, i.e. the caller must post the wake-up.
  bool Push(PttEvent event, bool* wake);
  std::deque<PttEvent> TakeAll();
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PttEvent> events_;
};
