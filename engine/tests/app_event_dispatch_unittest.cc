/*
 * Checks how dispatch_app_event turns an event record into a call on one of two interfaces. Each
 * case pairs a record with the text lines a recorder should hold afterwards, and an empty list
 * means that no call may be made. The three table tests cover player events, Kvr events and relay
 * messages, and the last one covers an interface that is not set.
 */
#include "engine/app_event_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/recording_events.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// A relay event as the relay handler posts it: the message's texts and
// numbers in the order of its layout.
app_event relay_event(int type, std::vector<std::string> texts, std::vector<std::uint32_t> values = {},
                      int value1 = 0, std::uint8_t flag = 0) {
  app_event e;
  e.type = type;
  e.value1 = value1;
  e.flag = flag;
  e.relay_texts = std::move(texts);
  e.relay_values = std::move(values);
  return e;
}

// The name is printed with a mismatch, the one sign of which row of a table failed.
struct dispatch_case {
  const char* name;
  app_event event;
  std::vector<std::string> expected;
};

// Fills the numeric fields and the payload but none of the texts; a test that needs code, text or
// extra sets them on the returned record.
app_event simple(int type, int value1 = 0, int value2 = 0, float value = 0.0f, std::uint8_t flag = 0,
                 bytes payload = {}) {
  app_event e;
  e.type = type;
  e.value1 = value1;
  e.value2 = value2;
  e.value = value;
  e.flag = flag;
  e.payload = std::move(payload);
  return e;
}

// A new recorder for each case keeps calls from leaking into the next. It stands in for both
// interfaces, so where both have a method of the same name, the recorded line carries a prefix:
// type 3 gives Player.OnReserved2 and type 29 gives Kvr.OnReserved2.
void run_cases(const std::vector<dispatch_case>& cases) {
  for (const dispatch_case& c : cases) {
    recording_events events;
    dispatch_app_event(c.event, &events, &events);
    EXPECT_EQ(events.lines(), c.expected) << c.name;
  }
}

TEST(AppEventDispatch, PlayerEvents) {
  app_event error = simple(APP_EVENT_ERROR);
  error.code = "E0026";
  error.text = "Video handle is invalid";
  // Several rows pin down what is dropped or derived. The position 42 of a sought event does not
  // reach the call, and a missing payload is passed as null with size 0. For decoded media, kind 2
  // yields 25 as the second argument and kind 1 yields 0. The float value acts as a switch there:
  // 1.0 and 0.0 arrive as a final 1 or 0, while 0.5 matches neither and makes no call. A size
  // change likewise accepts flags 0 and 1 but not 2.
  run_cases({
      {"connected", simple(1), {"OnConnected()"}},
      {"started", simple(2), {"OnStarted(0,0,0,0,0)"}},
      {"reserved 2", simple(3, 5), {"Player.OnReserved2(5)"}},
      {"reserved 3", simple(4, 6), {"OnReserved3(6)"}},
      {"paused", simple(5), {"OnPaused()"}},
      {"forwarded has no call", simple(6), {}},
      {"stopped", simple(7), {"OnStopped()"}},
      {"completed", simple(8), {"OnCompleted()"}},
      {"error", error, {"OnError(E0026,Video handle is invalid)"}},
      {"sought drops the position", simple(11, 42), {"OnSought(0,0,0)"}},
      {"10 dropped", simple(10), {}},
      {"12 dropped", simple(12), {}},
      {"13 dropped", simple(13), {}},
      {"reception quality", simple(15, 0, 0, 87.5f), {"OnReceptionQuality(87.5)"}},
      {"received live", simple(16, 2, 90, 1.0f, 0, {1, 2}), {"OnMediaReceived(2,90,2,0102,1)"}},
      {"received from a receiver", simple(16, 1, 7, 0.0f, 0, {9}), {"OnMediaReceived(1,7,1,09,0)"}},
      {"received without payload", simple(16, 9, 1, 1.0f), {"OnMediaReceived(9,1,0,null,1)"}},
      {"decoded video", simple(17, 2, 5, 1.0f, 0, {0xAA}), {"OnMediaDecoded(2,25,aa,0,1,5,1)"}},
      {"decoded audio", simple(17, 1, 5, 0.0f, 0, {0xBB}), {"OnMediaDecoded(1,0,bb,0,1,5,0)"}},
      {"decoded with value 0.5", simple(17, 2, 5, 0.5f, 0, {0xAA}), {}},
      {"size changed live", simple(18, 0, 0, 0.0f, 1), {"OnVideoSizeChanged(0,0,1)"}},
      {"size changed receiver", simple(18, 0, 0, 0.0f, 0), {"OnVideoSizeChanged(0,0,0)"}},
      {"size changed flag 2", simple(18, 0, 0, 0.0f, 2), {}},
      {"kvr4 decoded", simple(43, 2, 3, 0.0f, 0, {1}), {"OnKVR4Decoded(2,0,01,0,1,3,0)"}},
      {"kvr4 decoded value 1.0", simple(43, 2, 3, 1.0f, 0, {1}), {}},
  });
}

TEST(AppEventDispatch, KvrEventsFromRecords) {
  app_event msg = simple(26);
  msg.code = "a";
  msg.text = "b";
  msg.extra = "c";
  // The custom type travels as the single character of code. Where char is signed, 225 is stored
  // as a negative value, so the expected 225 also proves that the dispatcher reads it back as
  // unsigned.
  auto custom = [](int type) {
    app_event e = simple(27, 0, 0, 0.0f, 0, {0xDE, 0xAD});
    e.code = std::string(1, static_cast<char>(type));
    return e;
  };
  // The custom rows sit on the edges of a gap: 191 and 208 are delivered, while 192, 200 and 207
  // are dropped. In the captured rows the number after the payload is its size, followed by the
  // record's second value.
  run_cases({
      {"packet loss", simple(14, 0, 0, 12.5f), {"OnPacketLoss(12.5)"}},
      {"captured video", simple(19, 2, 8, 0.0f, 0, {1}), {"OnCaptured(2,25,01,1,8)"}},
      {"captured audio", simple(19, 1, 8, 0.0f, 0, {1}), {"OnCaptured(1,0,01,1,8)"}},
      {"capture encoded", simple(20, 1, 9, 0.0f, 0, {2, 3}), {"OnCaptureEncoded(1,0203,2,9)"}},
      {"reserved 9", simple(21), {"OnReserved9(0,0)"}},
      {"message", msg, {"OnMessageReceived(a,b,c)"}},
      {"custom 225", custom(225), {"OnCoustomMessageReceived(225,dead,2)"}},
      {"custom 191", custom(191), {"OnCoustomMessageReceived(191,dead,2)"}},
      {"custom 208", custom(208), {"OnCoustomMessageReceived(208,dead,2)"}},
      {"custom 200 dropped", custom(200), {}},
      {"custom 192 dropped", custom(192), {}},
      {"custom 207 dropped", custom(207), {}},
      {"reserved 7", simple(28, 4), {"OnReserved7(4)"}},
      {"reserved 2", simple(29), {"Kvr.OnReserved2()"}},
  });
}

// Texts and numbers are matched to arguments by position alone, so nearly every row uses distinct
// letters and numbers to make a swapped field visible. In the ack row, texts a to e and numbers 1
// and 2 must interleave as a,b,c,1,d,2,e. The rows with "skip" hold a text that must not reach the
// call.
TEST(AppEventDispatch, RelayFieldsByTheirPlaceInTheMessage) {
  // The joined numbers are 0x01020304 and 0x05060708 in decimal; as all their bytes differ, a
  // change in byte order would show.
  run_cases({
      {"locked passes the fourth and fifth texts", relay_event(22, {"id", "nm", "sdp", "d", "e"}, {0}, 1, 1),
       {"OnChannelLocked(id,nm,d,e,1,0,0,1)"}},
      {"locked without optionals", relay_event(22, {"id", "nm", "sdp", "", ""}), {"OnChannelLocked(id,nm,,,0,0,0,0)"}},
      {"unlocked", relay_event(23, {"id", "nm"}, {}, 0, 1), {"OnChannelUnLocked(id,nm,1)"}},
      {"joined", relay_event(24, {"a", "b"}, {16909060, 84281096}), {"OnChannelJoined(a,b,16909060,84281096)"}},
      {"leaved", relay_event(25, {"a", "b"}, {7, 0}), {"OnChannelLeaved(a,b,7,0)"}},
      {"keep alive", relay_event(30, {"k1", "k2"}), {"OnKeepAliveReceived(k1,k2)"}},
      {"duplicated login", relay_event(31, {"x", "y"}), {"OnLeavedByDuplicatedChannelLogin(x,y)"}},
      {"create group", relay_event(32, {"a", "b", "c"}, {1, 2}), {"OnCreateGroupResponse(a,b,1,2,c)"}},
      {"invite group", relay_event(33, {"a", "b", "c"}, {3, 4}), {"OnInviteGroupResponse(a,b,3,4,c)"}},
      {"invited", relay_event(34, {"a", "b", "c"}, {5}), {"OnInvitedGroup(a,b,c,5)"}},
      {"ack", relay_event(35, {"a", "b", "c", "d", "e"}, {1, 2}), {"OnAckGroup(a,b,c,1,d,2,e)"}},
      {"bye", relay_event(36, {"a", "b"}, {9}), {"OnByeGroupResponse(a,b,9)"}},
      {"cancel response skips the third text", relay_event(37, {"a", "b", "skip", "d"}, {1, 2}),
       {"OnCancelGroupResponse(a,b,1,2,d)"}},
      {"canceled", relay_event(38, {"a", "b", "c"}, {6}), {"OnCanceledGroup(a,b,c,6)"}},
      {"notify", relay_event(39, {"a", "b"}, {1, 2}), {"OnNotifyGroup(a,1,2,b)"}},
      {"locked group skips the SDP", relay_event(40, {"a", "b", "c", "skip", "eeeee", "f"}, {77}, 0, 1),
       {"OnLockedGroup(a,b,c,eeeee,f,77,1,0,0,0)"}},
      {"unlocked group", relay_event(41, {"a", "b", "c"}, {3}, 0, 1), {"OnUnlockedGroup(a,b,c,3,1)"}},
      {"group lock info skips the fourth text", relay_event(42, {"a", "b", "c", "d", "e", "f"}, {1, 2}),
       {"OnGroupLockInfo(a,b,c,e,f,1,2)"}},
      // A record with fewer fields than its type has places reads "" and 0.
      {"short record", relay_event(35, {"a"}), {"OnAckGroup(a,,,0,,0,)"}},
  });
}

// Each call leaves out just the interface its event belongs to and supplies the other. An empty
// recorder shows both that the null pointer is tolerated and that the event is not diverted to the
// remaining interface.
TEST(AppEventDispatch, UnsetInterfaceIsSkipped) {
  recording_events events;
  dispatch_app_event(simple(1), nullptr, &events);
  dispatch_app_event(relay_event(30, {"a", "b"}), &events, nullptr);
  EXPECT_TRUE(events.lines().empty());
}

}  // namespace
