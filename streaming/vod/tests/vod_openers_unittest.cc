// The VOD manager's openers through the whole server: a viewer's file is
// opened by an opener that is free while others are held by slow opens, a
// request waits its turn when every opener is busy, and one that waits
// longer than the wait limit is answered "not found".
//
// A slow open is a named pipe in the VOD folder: opening it for reading
// blocks the opener until the test opens it for writing, and the open then
// fails (a pipe is no MP4 file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files

constexpr int kOpeners = 2;
constexpr int kWaitLimitMs = 3000;

class VodOpeners : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    std::filesystem::create_directories(root_->file("logs"));
    const std::string small = H264Aac();
    if (small.empty()) return;
    std::filesystem::copy_file(small, vod + "/small.mp4");
    for (int i = 0; i < kOpeners; ++i) {
      if (mkfifo(Pipe(i).c_str(), 0600) != 0) return;
    }
    StartServer(0x5 | kHttpServer,
                "[SS_RTSPSVR]\ntaskthread=2\n[SS_VOD]\ntaskthread=2\nopenerThread=" + std::to_string(kOpeners) +
                    "\ntimeout=" + std::to_string(kWaitLimitMs) + "\nvodOpenlog.enable=1\nvodOpenlog.path=" +
                    root_->file("logs") + "\n[SS_HTTP]\ntaskthread=1\n[publish]\nname=vod\n[vod]\ntype=2\npath=" +
                    vod + "\n");
  }
  void SetUp() override {
    VodServerSuite::SetUp();
    if (IsSkipped()) return;
    // The viewers of the test before have left.
    ASSERT_TRUE(VodCountsAre(0, 0));
  }
  // An opener still held by a pipe would hold the server's stop.
  void TearDown() override {
    for (int i = 0; i < kOpeners; ++i) Release(i, 0);
  }

  static std::string Pipe(int i) { return root_->file("vod/slow" + std::to_string(i) + ".mp4"); }

  // Lets the opener held by pipe i go on: waits (at most `wait_ms`) for the
  // opener to stand in the pipe's open, then opens its other end.
  static bool Release(int i, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      const int fd = open(Pipe(i).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The answer to a viewer's request, once it comes (30 s at most; status 0
  // when none came).
  static RtspPeer::Reply AnswerTo(RtspPeer& viewer) {
    return viewer.Readable(30000) ? viewer.NextReply() : RtspPeer::Reply();
  }
  static int StatusOf(RtspPeer& viewer) { return AnswerTo(viewer).status; }
  static void Describe(RtspPeer& viewer, const std::string& name) {
    viewer.Request("DESCRIBE", Url(name), "User-Agent: test\r\nAccept: application/sdp\r\n");
  }

  // Holds the first `n` openers on pipes: each pipe's viewer has asked,
  // and its request has left the queue.
  void Hold(std::vector<std::unique_ptr<RtspPeer>>* viewers, int n) {
    for (int i = 0; i < n; ++i) {
      viewers->push_back(std::make_unique<RtspPeer>(port_));
      Describe(*viewers->back(), "slow" + std::to_string(i) + ".mp4");
      ASSERT_TRUE(VodCountsAre(i + 1, 0));
    }
  }
  // Holds every opener, then the viewer asks for the small file: its
  // request waits in a queue.
  void QueueBehindEveryOpener(std::vector<std::unique_ptr<RtspPeer>>* held, RtspPeer* viewer) {
    ASSERT_NO_FATAL_FAILURE(Hold(held, kOpeners));
    Describe(*viewer, "small.mp4");
    ASSERT_TRUE(VodCountsAre(kOpeners + 1, 1));
    EXPECT_FALSE(viewer->Readable(0));
  }
  // Lets the held openers go: their viewers are answered "not found".
  void LetGo(std::vector<std::unique_ptr<RtspPeer>>* viewers) {
    for (std::size_t i = 0; i < viewers->size(); ++i) {
      EXPECT_TRUE(Release(static_cast<int>(i), 20000)) << "no opener stood in pipe " << i;
      EXPECT_EQ(StatusOf(*(*viewers)[i]), 404);
    }
  }
};

// A viewer's small file is described while another opener is still held by
// a slow open: the request goes to the free opener, not behind the open.
TEST_F(VodOpeners, ASmallFileIsDescribedWhileAnotherOpenIsSlow) {
  std::vector<std::unique_ptr<RtspPeer>> held;
  ASSERT_NO_FATAL_FAILURE(Hold(&held, kOpeners - 1));
  RtspPeer viewer(port_);
  Describe(viewer, "small.mp4");
  const RtspPeer::Reply d = AnswerTo(viewer);
  EXPECT_EQ(d.status, 200) << "described only once the slow open ends, or not at all";
  EXPECT_NE(d.body.find("m=video"), std::string::npos);
  LetGo(&held);
}

// Every opener held: the request waits in a queue (it is not refused), and
// is opened when an opener is free within the wait limit.
TEST_F(VodOpeners, WithEveryOpenerBusyARequestWaitsItsTurn) {
  std::vector<std::unique_ptr<RtspPeer>> held;
  RtspPeer viewer(port_);
  ASSERT_NO_FATAL_FAILURE(QueueBehindEveryOpener(&held, &viewer));
  LetGo(&held);
  EXPECT_EQ(StatusOf(viewer), 200);
}

// A request that waited in the queue past the wait limit is not opened:
// the viewer is answered "not found", and the open log says why.
TEST_F(VodOpeners, ARequestWaitingPastTheLimitIsAnsweredNotFound) {
  std::vector<std::unique_ptr<RtspPeer>> held;
  RtspPeer viewer(port_);
  ASSERT_NO_FATAL_FAILURE(QueueBehindEveryOpener(&held, &viewer));
  // The limit is the server's own clock: the openers are held past it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kWaitLimitMs + 500));
  LetGo(&held);
  EXPECT_EQ(StatusOf(viewer), 404);
  int timed_out = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_->file("logs"))) {
    std::istringstream log(TempFolder::read(e.path().string()));
    for (std::string line; std::getline(log, line);) {
      timed_out += line.find("small.mp4") != std::string::npos && line.find(", 2, timeout, ") != std::string::npos;
    }
  }
  EXPECT_EQ(timed_out, 1);
}

}  // namespace
