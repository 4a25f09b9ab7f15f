// The live session's option blocks (exact bytes) and its reading of open
// failures into the errors the application sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event_thread.h"
#include "engine/player_impl.h"
#include "engine/tests/recording_events.h"
#include "plugins/interface/codes.h"

namespace {

// A literal's bytes, zeros included.
template <std::size_t N>
std::vector<std::uint8_t> bytes(const char (&s)[N]) {
  return {s, s + N - 1};
}

class PlayerImplTest : public ::testing::Test {
 protected:
  PlayerImplTest() { events_.set_player_event(&delivered_); }
  // Every record posted, once the event thread is stopped: the ones it
  // delivered (to delivered_), then the ones it had not reached yet. Which
  // of the two holds a record depends on how far the thread got before the
  // stop, so both are read.
  std::vector<std::string> records() {
    std::vector<std::string> out = delivered_.lines();
    while (auto e = events_.pop())
      out.push_back(e->type == APP_EVENT_ERROR ? "OnError(" + e->code + "," + e->text + ")"
                                               : "record " + std::to_string(e->type));
    return out;
  }
  recording_events delivered_;  // outlives the thread that calls it
  EventThread events_;
  player_Impl player_{&events_, nullptr, nullptr};
};

TEST_F(PlayerImplTest, LiveBlockWithDefaults) {
  // Receive time-out 0 is sent; no port, no address, no keys.
  EXPECT_EQ(player_.live_options("rtsp:x", "", 0, "", "", ""),
            bytes("scpc\x04\x00\x02\x00\x00\x00"
                  "scrt\x04\x00\x00\x00\x00\x00"
                  "scu1\x06\x00" "rtsp:x"
                  "scbt\x04\x00\x00\x00\x00\x00"));
  EXPECT_EQ(player_.file_options("rtsp:x", ""), bytes("scpc\x04\x00\x02\x00\x00\x00"
                                                      "scu1\x06\x00" "rtsp:x"
                                                      "scbt\x04\x00\x00\x00\x00\x00"));
}

TEST_F(PlayerImplTest, LiveBlockWithEverySetting) {
  player_.socket_timeout_ms_ = -1;
  player_.start_text_ = "S";
  player_.buffering_ms_ = 2000;
  player_.connection_timeout_ms_ = 5;
  player_.video_on_ = 0;
  player_.audio_on_ = 0;
  player_.developer_mode_ = 1;
  player_.developer_text_ = "D";
  player_.developer_value_ = 70000;
  // No "scrt" for a negative time-out; 70000 goes out as its low 16 bits.
  EXPECT_EQ(player_.live_options("U", "A", 554, "K", "k1", "k2"), bytes("scpc\x04\x00\x02\x00\x00\x00"
                                                                         "scu1\x01\x00" "U"
                                                                         "sccs\x01\x00" "S"
                                                                         "scck\x01\x00" "K"
                                                                         "scbt\x04\x00\xd0\x07\x00\x00"
                                                                         "scct\x04\x00\x05\x00\x00\x00"
                                                                         "sca1\x01\x00" "A"
                                                                         "scp1\x04\x00\x2a\x02\x00\x00"
                                                                         "sck1\x02\x00" "k1"
                                                                         "sck2\x02\x00" "k2"
                                                                         "scev\x04\x00\x00\x00\x00\x00"
                                                                         "scea\x04\x00\x00\x00\x00\x00"
                                                                         "scdm\x01\x00" "D"
                                                                         "scdt\x02\x00\x70\x11"));
}

TEST_F(PlayerImplTest, RendererFollowsTheModelString) {
  const std::pair<const char*, const char*> table[] = {
      {"KVR1", "Velloc"}, {"KVR2", "Velloc"}, {"KVR4", "Fennet"}, {"KVR4-x", "Fennet"}, {"KVR", "Velloc"}};
  for (auto [model, renderer] : table) {
    player_.set_identity("ua", model);
    EXPECT_STREQ(player_.renderer_module(), renderer) << model;
  }
}

TEST_F(PlayerImplTest, RelayMessagesNeedAnInitialisedSession) {
  const unsigned char message[4] = {1, 2, 3, 4};
  events_.start();
  EXPECT_FALSE(player_.send_relay_message(4, message));
  player_.initialised_ = 1;
  EXPECT_FALSE(player_.send_relay_message(4, message));  // no graph: nothing sent
  events_.stop();
  EXPECT_EQ(records(), (std::vector<std::string>{"OnError(E0042,call initialize)"}));
}

TEST_F(PlayerImplTest, SmallOrOddNotificationsAreIgnored) {
  events_.start();
  const unsigned char two[2] = {0, 0};
  player_.on_graph_event(EVENT_RECEPTION_QUALITY, 0, 2, two);
  player_.on_graph_event(EVENT_SOURCE_DISCONNECTED, 0, 0, nullptr);
  events_.stop();
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// A live source that lost its connection ends a running session at once,
// as an abort; one that is not running (stopped) ends nothing, and stored
// content ends with its stream. Stored content whose source told of the
// end of its content ends with the graph's end too, marked so that the
// end path reports the completion; the session posts nothing itself, so
// the completion cannot be reported twice or after the session stopped.
TEST(PlayerImplEnd, ALostConnectionEndsTheRunningSessionAtOnce) {
  recording_events delivered;  // outlives the thread that calls it
  EventThread events;
  events.set_player_event(&delivered);
  ASSERT_TRUE(events.start());
  std::vector<int> ends;
  player_Impl player{&events, nullptr, [&ends](int code, const char*, std::uint32_t) { ends.push_back(code); }};
  player.on_graph_event(EVENT_SOURCE_DISCONNECTED, 0, 0, nullptr);
  EXPECT_TRUE(ends.empty());
  player.running_ = 1;
  player.on_graph_event(EVENT_SOURCE_DISCONNECTED, 0, 0, nullptr);
  EXPECT_EQ(ends, (std::vector<int>{EVENT_GRAPH_ABORT}));
  // Stored content plays out what it holds: its stream's end ends it.
  ends.clear();
  player.stored_content_ = true;
  player.on_graph_event(EVENT_SOURCE_DISCONNECTED, 0, 0, nullptr);
  EXPECT_TRUE(ends.empty());
  player.on_graph_event(EVENT_GRAPH_COMPLETE, 0, 0, nullptr);
  EXPECT_EQ(ends, (std::vector<int>{EVENT_GRAPH_COMPLETE}));
  ends.clear();
  player.on_graph_event(EVENT_SOURCE_COMPLETED, 0, 0, nullptr);
  EXPECT_TRUE(ends.empty()) << "the renderers still play";
  player.on_graph_event(EVENT_GRAPH_COMPLETE, 0, 0, nullptr);
  player.on_graph_event(EVENT_GRAPH_COMPLETE, 0, 0, nullptr);
  EXPECT_EQ(ends, (std::vector<int>{EVENT_SOURCE_COMPLETED, EVENT_GRAPH_COMPLETE}));
  events.stop();
  EXPECT_TRUE(delivered.lines().empty()) << testing::PrintToString(delivered.lines());
  EXPECT_EQ(events.pop(), nullptr);
}

}  // namespace
