// The video-on-demand manager: the server of kind 4. A playback request
// from an RTSP server session becomes one CVODSession on a handler thread;
// an opener thread opens its file off the handler threads, and the handler
// then routes the session's events and paces its RTP output.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "streaming/base/qwlog.h"
#include "streaming/server/server_component.h"
#include "streaming/server/session_handler.h"
#include "streaming/vod/vod_session.h"

class CVODMan;

class CVODSessionHandler : public CSessionHandler<CVODSession> {
 public:
  explicit CVODSessionHandler(CVODMan* manager);
  ~CVODSessionHandler() override;
  void OnAccept(taskhandler::tEvent* ev) override;
  void OnCloseSession(taskhandler::CTask* task) override;
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override {}
  void OnIdle() override;
  // A step every millisecond while a session plays; none while idle.
  DWORD GetIdleWait() override;

 private:
  bool Playing() const { return GetFreeCount() < taskhandler::kMaxTasks; }
  CVODMan* manager_;
};

// Opens queued sessions one after the other on its own thread.
class CVODOpener : public QWTHREAD::CQWThread {
 public:
  CVODOpener(CVODMan* manager, int index, int limit);
  ~CVODOpener() override;
  int Push(CVODSession* session);
  // Requests waiting in the queue.
  int GetCount();
  // The queue plus the open in progress: what a new request waits behind.
  int GetLoad();
  int Run() override;
  // Ends the thread; sessions still queued are answered as failed opens.
  void Shutdown();
  int limit() const { return limit_; }
  std::uint64_t opened() const { return __atomic_load_n(&opened_, __ATOMIC_SEQ_CST); }
  std::uint64_t failed() const { return __atomic_load_n(&failed_, __ATOMIC_SEQ_CST); }

 private:
  void WriteOpenLine(CVODSession* session, DWORD started, int result);

  struct Entry {
    CVODSession* session;
    DWORD queued_at;
  };
  CVODMan* manager_;
  int index_;
  int limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  bool opening_ = false;  // a session taken from the queue is being opened
  bool closing_ = false;
  std::uint64_t opened_ = 0;
  std::uint64_t failed_ = 0;
};

class CVODMan : public CTaskServer {
 public:
  CVODMan();
  ~CVODMan() override;
  int StartServer() override;
  void StopServer() override;

  // The opener a new request waits least behind: one that is free when
  // there is one (an open in progress counts as a request ahead), the first
  // of equals.
  int SelectOpener();
  // Admission counts: a session is counted from its creation to its close.
  int SessionCount() const { return __atomic_load_n(&count_, __ATOMIC_SEQ_CST); }
  bool TryCount(int max_sessions);
  void Uncount() { __atomic_sub_fetch(&count_, 1, __ATOMIC_SEQ_CST); }
  CVODOpener* Opener(int index) { return openers_[index].get(); }
  std::uint32_t SkipSize() const { return skip_size_; }
  int TimeoutMs() const { return timeout_ms_; }
  // The server's status element; full: with every session's element.
  std::string GetInfoXml(bool full);
  // Answers the owner, writes the VOD log line, releases the count and
  // deletes the session (which must be in no task table).
  void CloseSession(CVODSession* session, DWORD from_addr, DWORD from_sid);
  CVodLog& open_log() { return open_log_; }

 protected:
  std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index) override;

 private:
  std::vector<std::unique_ptr<CVODOpener>> openers_;
  int count_ = 0;
  int max_sessions_ = 0;
  CVodLog vod_log_;   // one line per closed session
  CVodLog open_log_;  // one line per open attempt, from every opener
  std::uint32_t skip_size_ = 0;
  int timeout_ms_ = 5000;
};

// The completion of the evt_Created an opener posts with an opened
// session: a session still in the event was never delivered (the handler
// went away, or refused it) and is closed here.
void ReleaseCreatedSession(taskhandler::tEvent* ev);

// The factory the streaming server builds its kind-4 server with.
std::unique_ptr<CTaskServer> MakeVodMan();
