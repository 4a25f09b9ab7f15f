#include "engine/app_event_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/relay_body_reader.h"
#include "engine/tests/recording_events.h"
#include "platform/core/codepage.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Body builders: texts with their terminator, 32-bit values in network
// order or as stored (little-endian here).
bytes T(const std::string& text) {
  bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}
bytes N(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
bytes H(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A relay message with its body length already in host order.
bytes message(std::uint8_t type, const bytes& body) {
  bytes m = {type, 0, 0, 0};
  const auto length = static_cast<std::uint16_t>(body.size());
  std::memcpy(m.data() + 2, &length, 2);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

app_event relay_event(int type, const bytes& body, int value1 = 0, std::uint8_t flag = 0) {
  app_event e;
  e.type = type;
  e.value1 = value1;
  e.flag = flag;
  e.payload = message(18, body);
  return e;
}

struct dispatch_case {
  const char* name;
  app_event event;
  std::vector<std::string> expected;
};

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
  auto custom = [](int type) {
    app_event e = simple(27, 0, 0, 0.0f, 0, {0xDE, 0xAD});
    e.code = std::string(1, static_cast<char>(type));
    return e;
  };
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

TEST(AppEventDispatch, RelayBodies) {
  run_cases({
      {"locked", relay_event(22, cat({T("id"), T("nm"), T("sdp"), T("d"), T("e")}), 1, 1),
       {"OnChannelLocked(id,nm,d,e,1,0,0,1)"}},
      {"locked without optionals", relay_event(22, cat({T("id"), T("nm"), T("sdp")})),
       {"OnChannelLocked(id,nm,,,0,0,0,0)"}},
      {"unlocked", relay_event(23, cat({T("id"), T("nm")}), 0, 1), {"OnChannelUnLocked(id,nm,1)"}},
      {"joined, two bytes after the texts", relay_event(24, cat({T("a"), T("b"), {1, 2}})),
       {"OnChannelJoined(a,b,0,0)"}},
      {"joined, both values", relay_event(24, cat({T("a"), T("b"), N(0x01020304), H(0x05060708)})),
       {"OnChannelJoined(a,b,16909060,84281096)"}},
      {"leaved", relay_event(25, cat({T("a"), T("b"), N(7)})), {"OnChannelLeaved(a,b,7,0)"}},
      {"keep alive", relay_event(30, cat({T("k1"), T("k2")})), {"OnKeepAliveReceived(k1,k2)"}},
      {"duplicated login", relay_event(31, cat({T("x"), T("y")})), {"OnLeavedByDuplicatedChannelLogin(x,y)"}},
      {"create group", relay_event(32, cat({T("a"), T("b"), N(1), N(2), T("c")})),
       {"OnCreateGroupResponse(a,b,1,2,c)"}},
      {"invite group", relay_event(33, cat({T("a"), T("b"), N(3), N(4), T("c")})),
       {"OnInviteGroupResponse(a,b,3,4,c)"}},
      {"invited", relay_event(34, cat({T("a"), T("b"), T("c"), N(5)})), {"OnInvitedGroup(a,b,c,5)"}},
      {"ack", relay_event(35, cat({T("a"), T("b"), T("c"), N(1), T("d"), N(2), T("e")})),
       {"OnAckGroup(a,b,c,1,d,2,e)"}},
      {"bye", relay_event(36, cat({T("a"), T("b"), N(9)})), {"OnByeGroupResponse(a,b,9)"}},
      {"cancel response", relay_event(37, cat({T("a"), T("b"), N(1), T("skip"), N(2), T("d")})),
       {"OnCancelGroupResponse(a,b,1,2,d)"}},
      {"canceled", relay_event(38, cat({T("a"), T("b"), T("c"), N(6)})), {"OnCanceledGroup(a,b,c,6)"}},
      {"notify", relay_event(39, cat({T("a"), N(1), N(2), T("b")})), {"OnNotifyGroup(a,1,2,b)"}},
      {"locked group, optionals of different lengths",
       relay_event(40, cat({T("a"), T("b"), T("c"), T("skip"), T("eeeee"), T("f"), N(77)}), 0, 1),
       {"OnLockedGroup(a,b,c,eeeee,f,77,1,0,0,0)"}},
      {"unlocked group", relay_event(41, cat({T("a"), T("b"), T("c"), N(3)}), 0, 1),
       {"OnUnlockedGroup(a,b,c,3,1)"}},
      {"group lock info", relay_event(42, cat({T("a"), T("b"), T("c"), T("d"), T("e"), T("f"), N(1), N(2)})),
       {"OnGroupLockInfo(a,b,c,e,f,1,2)"}},
  });
}

TEST(AppEventDispatch, BadRelayBodiesAreDropped) {
  app_event short_payload = simple(23, 0, 0, 0.0f, 0, {1, 0});
  app_event length_past_end = relay_event(23, cat({T("a"), T("b")}));
  length_past_end.payload.pop_back();
  run_cases({
      {"text not terminated", relay_event(23, cat({T("a"), {'b', 'c'}})), {}},
      {"mandatory text missing", relay_event(30, T("only")), {}},
      {"empty body", relay_event(24, {}), {}},
      {"payload shorter than the header", short_payload, {}},
      {"declared length past the payload", length_past_end, {}},
      {"optional text not terminated", relay_event(22, cat({T("a"), T("b"), T("c"), {'d'}})), {}},
  });
}

TEST(AppEventDispatch, BodyEndsAtDeclaredLength) {
  // Bytes after the declared body belong to nothing: a text must end inside.
  bytes m = message(23, cat({T("a"), {'b'}}));
  m.push_back(0);
  app_event e = simple(23);
  e.payload = m;
  recording_events events;
  dispatch_app_event(e, &events, &events);
  EXPECT_TRUE(events.lines().empty());
}

TEST(AppEventDispatch, UnsetInterfaceIsSkipped) {
  recording_events events;
  dispatch_app_event(simple(1), nullptr, &events);
  dispatch_app_event(relay_event(30, cat({T("a"), T("b")})), &events, nullptr);
  EXPECT_TRUE(events.lines().empty());
}

TEST(AppEventDispatch, RelayTextsReachTheAnsiCodePage) {
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  recording_events events;
  // U+D55C U+AE00 in UTF-8; C7 D1 B1 DB in code page 949.
  dispatch_app_event(relay_event(30, cat({T("\xED\x95\x9C\xEA\xB8\x80"), T("x")})), &events, &events);
  platform::set_ansi_code_page("UTF-8");
  ASSERT_EQ(events.lines().size(), 1u);
  EXPECT_EQ(events.lines()[0], "OnKeepAliveReceived(\xC7\xD1\xB1\xDB,x)");
}

}  // namespace
