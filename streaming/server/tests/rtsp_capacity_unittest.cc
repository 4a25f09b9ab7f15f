// The RTSP server with one session thread and more sessions than a fixed
// table of 500 would hold (its own process: one streaming server per
// process).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "streaming/server/server_api.h"
#include "streaming/server/streaming_server.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"

namespace {

// Polls the server's session count until it is `want` (bounded).
bool WaitForSessions(int want) {
  for (int i = 0; i < 500; ++i) {
    if (GetStreamingServer().Rtsp().SessionCount() == want) return true;
    Sleep(20);
  }
  return GetStreamingServer().Rtsp().SessionCount() == want;
}

// One session thread takes every session up to rtsp.maxsession (its table
// grows); the client past that limit is answered 503, and the sessions
// that fit keep being served.
TEST(RtspCapacity, OneThreadServesUpToTheSessionLimit) {
  constexpr int kLimit = 600;
  TempFolder dir;
  const std::string config =
      dir.write("config.ini", "[SS_RTSPSVR]\ntaskthread=1\ntimeout=0\nrtsp.maxsession=" + std::to_string(kLimit) + "\n");
  int port = 0;
  ASSERT_TRUE(StartTestServer(0x11, config, &port)) << streamserver_GetLastErrorMsg();

  std::vector<std::unique_ptr<RtspPeer>> held;
  for (int i = 0; i < kLimit; ++i) {
    held.push_back(std::make_unique<RtspPeer>(port));
    ASSERT_TRUE(held.back()->connected());
  }
  ASSERT_TRUE(WaitForSessions(kLimit));

  RtspPeer late(port);
  ASSERT_TRUE(late.connected());
  late.Request("DESCRIBE", "rtsp://127.0.0.1:" + std::to_string(port) + "/live/none", "User-Agent: x\r\n");
  EXPECT_EQ(503, late.NextReply().status);

  // The first and the last session that fit still answer.
  for (RtspPeer* peer : {held.front().get(), held.back().get()}) {
    peer->Request("OPTIONS", "rtsp://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(200, peer->NextReply().status);
  }
  // A slot set free takes the next client as usual: it is answered by a
  // session (OPTIONS, with its CSeq), not refused.
  held.pop_back();
  ASSERT_TRUE(WaitForSessions(kLimit - 1));
  {
    RtspPeer next(port);
    next.Request("OPTIONS", "rtsp://127.0.0.1:" + std::to_string(port) + "/");
    const RtspPeer::Reply reply = next.NextReply();
    EXPECT_EQ(200, reply.status);
    EXPECT_NE(std::string::npos, reply.head.find("CSeq:"));
  }
  held.clear();
  EXPECT_TRUE(WaitForSessions(0));
  streamserver_Stop();
}

}  // namespace
