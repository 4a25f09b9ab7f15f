// Relay messages through the PTT relay server stand-in (written apart from
// this code): a join sent with RTSPClient_SendMessage is answered with a
// joined message that comes back through the message callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streaming/client/tests/player_session.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

TEST(RelayPeerTest, JoinIsAnsweredWithJoined) {
  peers::RelayStandInProcess relay(PTT_RELAY_SCRIPT, 30);
  ASSERT_GT(relay.port(), 0);
  client_test::PlayerSession session(relay.Url("ch1"));
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, 10000), 4);
  ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  ASSERT_EQ(session.WaitForState({5, 0}, 10000), 5);

  // Message 97: type, flag 0, big-endian body length, id and name texts.
  const std::string body = std::string("u1\0Tester\0", 10);
  const std::string join = std::string("\x61\x00", 2) + static_cast<char>(body.size() >> 8) +
                           static_cast<char>(body.size() & 0xFF) + body;
  ASSERT_NE(RTSPClient_SendMessage(session.handle(), static_cast<int>(join.size()), join.data()), 0);
  ASSERT_TRUE(session.observer().WaitMessages(1, 10000));
  const std::string joined = session.observer().Messages()[0];
  ASSERT_GE(joined.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(joined[0]), 99);
  const std::size_t length = (static_cast<uint8_t>(joined[2]) << 8) | static_cast<uint8_t>(joined[3]);
  EXPECT_EQ(joined.size(), 4 + length);
  EXPECT_EQ(joined.substr(4, 3), std::string("u1\0", 3));

  // The relay's live audio reaches the audio queue.
  std::vector<uint8_t> buffer(4096);
  int got = 0;
  const uint64_t end = platform::now_ms() + 10000;
  while (got == 0 && platform::now_ms() < end) {
    int n = static_cast<int>(buffer.size());
    int64_t time = 0;
    unsigned rtp = 0;
    int flag = 0;
    got = RTSPClient_GetSample(session.handle(), 0, buffer.data(), &n, &time, &rtp, &flag);
    if (got == 0) Sleep(5);
  }
  EXPECT_EQ(got, 1);
}

}  // namespace
