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

#include "streaming/rtsp/rtp_packetizer.h"
#include "streaming/server/server_component.h"
#include "streaming/vod/file_session.h"

class CVODMan;

// One playback: its file session, its packetiser and the RTSP session that
// asked for it (the owner).
class CVODSession : public taskhandler::CTask, public CVodSessionCallback, public QWRTSP::CRtpPacketizerCallback {
 public:
  CVODSession();
  ~CVODSession() override;

  // The file session of an MP4 file below the server's folders.
  int CreateMp4Session(const std::string& path, int flags, DWORD owner_addr, DWORD owner_sid);
  // On an opener thread: 1 when the file is open and its codecs can be sent.
  int Open(std::uint32_t skip_size);
  void Pace();

  void OnEvent(taskhandler::tEvent* ev) override;
  void OnTimer() override {}
  void GetInfoXml(CString& text) override;

  int SendFrame(int kind, const QWRTSP::tRtpParam& frame) override;
  void OnFileEvent(int, int, int) override {}
  int OnRtpPacket(int kind, const std::uint8_t* packet, int length, uintptr_t tag, int fragment) override;

  // Where the session posts before it is in a task table.
  void SetHome(int handler_index) { home_ = handler_index; }
  int home() const { return home_; }
  DWORD owner_addr() const { return owner_addr_; }
  DWORD owner_sid() const { return owner_sid_; }
  int flags() const { return flags_; }
  const std::string& name() const { return name_; }
  bool stopped() const { return stopped_; }

 private:
  void PostSelf(int code);
  void Seek(const taskhandler::tEvent* ev);
  int SendNalUnits(const QWRTSP::tRtpParam& frame);

  std::unique_ptr<CFileSession> file_;
  QWRTSP::CRtpPacketizer packetizer_{*this};
  std::string name_;
  DWORD owner_addr_ = 0;
  DWORD owner_sid_ = 0;
  int flags_ = 0;
  int home_ = 0;
  bool stopped_ = false;
  bool h264_ = false;
  DWORD created_tick_ = 0;
};

class CVODSessionHandler : public taskhandler::CTaskHandler {
 public:
  explicit CVODSessionHandler(CVODMan* manager);
  ~CVODSessionHandler() override;
  void OnAccept(taskhandler::tEvent* ev) override;
  void OnCloseSession(taskhandler::CTask* task) override;
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnIO(netengine::tagOverlapedCtx*) override {}
  void OnTick() override {}
  void OnIdle() override;
  // A step every millisecond while a session plays; none while idle.
  DWORD GetIdleWait() override;

 private:
  taskhandler::CTask* Addressed(const taskhandler::tEvent* ev) const;
  CVODMan* manager_;
  int sessions_ = 0;
};

// Opens queued sessions one after the other on its own thread.
class CVODOpener : public QWTHREAD::CQWThread {
 public:
  CVODOpener(CVODMan* manager, int index, int limit);
  ~CVODOpener() override;
  int Push(CVODSession* session);
  int GetCount();
  int Run() override;
  // Ends the thread; sessions still queued are answered as failed opens.
  void Shutdown();

 private:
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
  bool closing_ = false;
};

class CVODMan : public CTaskServer {
 public:
  CVODMan();
  ~CVODMan() override;
  int StartServer() override;
  void StopServer() override;

  int SelectOpener();
  // Admission counts: a session is counted from its creation to its close.
  int SessionCount() const { return __atomic_load_n(&count_, __ATOMIC_SEQ_CST); }
  bool TryCount(int max_sessions);
  void Uncount() { __atomic_sub_fetch(&count_, 1, __ATOMIC_SEQ_CST); }
  CVODOpener* Opener(int index) { return openers_[index].get(); }
  std::uint32_t SkipSize() const { return skip_size_; }
  int TimeoutMs() const { return timeout_ms_; }

 protected:
  std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index) override;

 private:
  std::vector<std::unique_ptr<CVODOpener>> openers_;
  int count_ = 0;
  std::uint32_t skip_size_ = 0;
  int timeout_ms_ = 5000;
};

// The factory the streaming server builds its kind-4 server with.
std::unique_ptr<CTaskServer> MakeVodMan();
