// The VOD manager driven by events as an RTSP server session drives it
// (create, seek, play, close, status): damaged and unusual MP4 files, the
// status element, the answer to an event for a gone session, and a session
// whose creation event is never delivered.
// PARSER: the sanitizer build runs it too, where every read of a file and
// every release is checked. (The same files through RTSP are in
// vod_server_unittest.)
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "streaming/server/server_config.h"
#include "streaming/server/server_events.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/task/event.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"
#include "streaming/vod/tests/hostile_media.h"
#include "streaming/vod/vod_man.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files
using taskhandler::tEvent;

// Stands in for the RTSP server (its kind): keeps every event sent to it.
class Requester : public taskhandler::CTHMInterface {
 public:
  Requester() { registered_ = taskhandler::RegisterServer(taskhandler::kRtspServer, this); }
  ~Requester() override {
    taskhandler::UnregisterServer(taskhandler::kRtspServer, this);
    for (tEvent* ev : events_) taskhandler::ReleaseEvent(ev);
  }
  bool registered() const { return registered_; }
  bool PostEvent(tEvent* ev) override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(ev);
    arrived_.notify_all();
    return true;
  }
  int SelectHandler() override { return 0; }

  // Sends an event from the requester (session id 1) to `to`.
  static void Send(DWORD to_addr, DWORD to_sid, int code, int param, const char* text = nullptr) {
    taskhandler::PostEvent(kAddress, kSid, to_addr, to_sid, code, param, text ? taskhandler::DupEventText(text) : nullptr,
                           text ? &taskhandler::ReleaseEventData : nullptr);
  }
  // The next event (released by the caller), or null after `ms` of quiet.
  tEvent* Next(int ms) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!arrived_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !events_.empty(); })) return nullptr;
    tEvent* ev = events_.front();
    events_.pop_front();
    return ev;
  }
  // Skips RTP until an event of one of two codes; its parameter and source.
  bool WaitFor(int a, int b, int* code, int* param, DWORD* src_addr, DWORD* src_sid) {
    for (;;) {
      tEvent* ev = Next(10000);
      if (ev == nullptr) return false;
      const bool hit = ev->code == a || ev->code == b;
      if (hit) {
        *code = ev->code;
        *param = ev->param;
        *src_addr = ev->src_addr;
        *src_sid = ev->src_sid;
      }
      taskhandler::ReleaseEvent(ev);
      if (hit) return true;
    }
  }

  static constexpr DWORD kAddress = (0u << 16) | taskhandler::kRtspServer;
  static constexpr DWORD kSid = 1;

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<tEvent*> events_;
  bool registered_ = false;
};

// Create, and when the session opens: seek to 0, play, count RTP until a
// quiet second (at most 200), close. 1 played (with *packets), 0 refused.
int PlayThroughManager(Requester* r, const std::string& path, int* packets) {
  *packets = 0;
  const DWORD vod = taskhandler::MakeAddress(0, taskhandler::kVodManager);
  Requester::Send(vod, 0, taskhandler::evt_Create, 3, path.c_str());
  int code = 0, param = 0;
  DWORD addr = 0, sid = 0;
  if (!r->WaitFor(taskhandler::evt_SrcOpened, taskhandler::evt_SrcClosed, &code, &param, &addr, &sid)) return -1;
  if (code == taskhandler::evt_SrcClosed) return 0;
  Requester::Send(addr, sid, srvevt::kCtrlPos, 0);
  if (!r->WaitFor(srvevt::kRtpInfo, srvevt::kRtpInfo, &code, &param, &addr, &sid)) return -1;
  if (param != 0) {
    Requester::Send(addr, sid, srvevt::kPlay, 1);
    for (tEvent* ev = r->Next(1000); ev != nullptr && *packets < 200; ev = r->Next(1000)) {
      *packets += ev->code == taskhandler::evt_Rtp;
      taskhandler::ReleaseEvent(ev);
    }
  }
  Requester::Send(addr, sid, taskhandler::evt_SrcClose, 0);
  return r->WaitFor(taskhandler::evt_SrcClosed, taskhandler::evt_SrcClosed, &code, &param, &addr, &sid) ? 1 : -1;
}

TEST(VodManager, HostileFilesAreRefusedOrPlayedWithoutHarm) {
  TempFolder root;
  ASSERT_TRUE(WriteHostileFiles(root.path())) << "ffmpeg could not make the media";
  GetServerConfig().Load(root.write("config.ini", "[SS_VOD]\ntaskthread=1\nopenerThread=1\n"));
  Requester requester;
  ASSERT_TRUE(requester.registered());
  CVODMan manager;
  ASSERT_EQ(manager.StartServer(), 0);
  for (const HostileFile& f : kHostileFiles) {
    SCOPED_TRACE(f.name);
    int packets = 0;
    const int result = PlayThroughManager(&requester, root.file(f.name), &packets);
    ASSERT_GE(result, 0) << "no answer";
    if (f.expect == Expect::kRefused) {
      EXPECT_EQ(result, 0);
    }
    if (f.expect == Expect::kPlayed) {
      EXPECT_EQ(result, 1);
      EXPECT_GT(packets, 0);
    }
  }
  int packets = 0;
  EXPECT_EQ(PlayThroughManager(&requester, root.file("good.mp4"), &packets), 1);
  EXPECT_GT(packets, 0);
  // Every session was closed and released its count.
  EXPECT_EQ(manager.SessionCount(), 0);
  manager.StopServer();
}

TEST(VodManager, TheStatusElementListsOpenersHandlersAndSessions) {
  TempFolder root;
  ASSERT_TRUE(WriteHostileFiles(root.path())) << "ffmpeg could not make the media";
  GetServerConfig().Load(
      root.write("config.ini", "[SS_VOD]\ntaskthread=1\nopenerThread=2\nwaitingLimit=20\nmaxSession=9\n"));
  Requester requester;
  ASSERT_TRUE(requester.registered());
  CVODMan manager;
  ASSERT_EQ(manager.StartServer(), 0);
  const DWORD vod = taskhandler::MakeAddress(0, taskhandler::kVodManager);
  Requester::Send(vod, 0, taskhandler::evt_Create, 3, root.file("good.mp4").c_str());
  int code = 0, param = 0;
  DWORD addr = 0, sid = 0;
  ASSERT_TRUE(requester.WaitFor(taskhandler::evt_SrcOpened, taskhandler::evt_SrcClosed, &code, &param, &addr, &sid));
  ASSERT_EQ(code, taskhandler::evt_SrcOpened);
  // The handlers rebuild their status once a second; a non-null data
  // pointer asks for the full one, with every session.
  std::string xml;
  for (int i = 0; i < 50 && xml.find("<vodsession") == std::string::npos; ++i) {
    Requester::Send(vod, 0, srvevt::kStatus, 5, "full");
    for (tEvent* ev = requester.Next(10000); ev != nullptr; ev = requester.Next(10000)) {
      const bool status = ev->code == srvevt::kStatus;
      if (status) {
        EXPECT_EQ(ev->param, 5);
        xml = static_cast<const char*>(ev->data);
      }
      taskhandler::ReleaseEvent(ev);
      if (status) break;
    }
    if (xml.find("<vodsession") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(xml.rfind("<vodserver max='9' cur='1'>\r\n<OpenerPool taskcount='2'><Opener idx='0' maxQ='20' Q='0'/>"
                      "<Opener idx='1' maxQ='20' Q='0'/></OpenerPool><taskMan task='1'>\r\n<TaskHander idx='0'", 0),
            0u) << xml;
  EXPECT_NE(xml.find("<vodsession filename='" + root.file("good.mp4") + "' ud='0' status='VOD_Opened' st='"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("ownersid='0001000000010000'"), std::string::npos) << xml;

  // Once closed, the session is gone from its handler's table: an event
  // that still reaches the handler for it (here one addressed to its empty
  // slot, which generation 0 reaches) is answered evt_InvalidSession,
  // naming the event.
  const DWORD session_addr = addr;
  const DWORD slot_sid = taskhandler::MakeSid(0, taskhandler::SlotOf(sid));
  Requester::Send(session_addr, sid, taskhandler::evt_SrcClose, 0);
  ASSERT_TRUE(requester.WaitFor(taskhandler::evt_SrcClosed, taskhandler::evt_SrcClosed, &code, &param, &addr, &sid));
  Requester::Send(session_addr, slot_sid, srvevt::kCtrlPos, 0);
  ASSERT_TRUE(
      requester.WaitFor(taskhandler::evt_InvalidSession, taskhandler::evt_InvalidSession, &code, &param, &addr, &sid));
  EXPECT_EQ(param, srvevt::kCtrlPos);
  EXPECT_EQ(addr, session_addr);
  EXPECT_EQ(sid, slot_sid);
  EXPECT_EQ(manager.SessionCount(), 0);
  manager.StopServer();
}

// The opener posts an opened session to its handler in evt_Created; when
// the handler is destroyed with that event still queued, releasing the
// event closes the session: the count comes back and nothing leaks.
TEST(VodManager, AQueuedCreationEventClosesItsSessionWhenItsHandlerGoes) {
  CVODMan manager;
  ASSERT_TRUE(manager.TryCount(4));
  auto* session = new CVODSession(&manager);
  session->CreateMp4Session("/nonexistent.mp4", 3, 0, 0);
  {
    CVODSessionHandler handler(&manager);  // its thread never runs
    tEvent* ev = taskhandler::EventPool().Alloc();
    ev->src_addr = ev->dst_addr = taskhandler::MakeAddress(0, taskhandler::kVodManager);
    ev->src_sid = ev->dst_sid = 0;
    ev->code = taskhandler::evt_Created;
    ev->param = 0;
    ev->data = session;
    ev->completion = &ReleaseCreatedSession;
    ASSERT_EQ(handler.PostEvent(ev), 1);
    EXPECT_EQ(manager.SessionCount(), 1);
  }
  EXPECT_EQ(manager.SessionCount(), 0);
}

}  // namespace
