// What the relay server says, injected through the live source as 4001:
// the events each message raises (none for malformed ones), the lock
// scenarios with what the engine sends and starts, reception feedback, and
// received chat under an encryption key.
#include "engine/tests/relay_test_support.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/encoding.h"
#include "common/frame_cipher.h"
#include "platform/core/codepage.h"
#include "engine/kvr_player_impl.h"
#include "engine/streamer_impl.h"

namespace relay_test {
namespace {

// The session description used as the third text of lock grants. It is 46 bytes long and has to
// stay below 256, because the receiver test builds its expected option block with the length in a
// single byte.
const std::string kTalkerSdp = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n";

// One injected message and the exact event lines it must raise, in order. An empty list means that
// no event at all may appear.
struct received_case {
  const char* name;
  bytes message;
  std::vector<std::string> events;
};

// Cuts a finished message from the end. The header is not touched, so it still announces the full
// body length, and the engine sees less than was promised. size must not exceed the message, or
// resize would pad it with zeros instead.
bytes truncated(bytes m, std::size_t size) {
  m.resize(size);
  return m;
}

// All cases go through one running engine in this order, so a case must not leave state behind
// that changes the events of a later one. The only lock grant here is cut short and must leave the
// lock free.
std::vector<received_case> received_cases() {
  const bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The 4100 characters alone already exceed the limit of 4096 bytes for a body.
  bytes oversized = wire(99).t(std::string(4100, 'x')).t("n");
  bytes length_past_end = wire(99).t("u").t("n");
  // Byte 3 is the low end of the length in the header. Raising it by one announces a byte that
  // does not follow.
  length_past_end[3] += 1;
  // Events do not always carry every field. For type 34 the first two texts are left out, for 139
  // the text between the two numbers, and for 150 the description. Absent numbers at the end of 99
  // are reported as 0, even when three stray bytes remain, while a message lacking a text its
  // callback needs raises nothing. Type 117 raises no event on its own; its figure shows up later,
  // in a loss report.
  return {
      {"keep-alive request", wire(1).t("srv").t("now"), {"OnKeepAliveReceived(srv,now)"}},
      {"joined with both values", wire(99).t("u2").t("Bob").b32(3).l32(4), {"OnChannelJoined(u2,Bob,3,4)"}},
      {"joined without values", wire(99).t("u2").t("Bob"), {"OnChannelJoined(u2,Bob,0,0)"}},
      {"joined with a value cut short", wire(99).t("u2").t("Bob").raw(bytes{0, 0, 1}),
       {"OnChannelJoined(u2,Bob,0,0)"}},
      {"leaved", wire(100).t("u2").t("Bob").b32(1).l32(2), {"OnChannelLeaved(u2,Bob,1,2)"}},
      {"message to all", wire(33).t("u2").t("Bob").b32(0).t("hello"), {"OnMessageReceived(u2,Bob,hello)"}},
      {"message", wire(34).t("a").t("b").t("u2").t("Bob").l32(1).t("hi"), {"OnMessageReceived(u2,Bob,hi)"}},
      {"duplicated login", wire(102).t("u1").t("Ann"), {"OnLeavedByDuplicatedChannelLogin(u1,Ann)"}},
      {"create group response", wire(130).t("u1").t("G").b32(200).b32(1).t("OK"),
       {"OnCreateGroupResponse(u1,G,200,1,OK)"}},
      {"invite group response", wire(132).t("u1").t("G").b32(200).b32(2).t("OK"),
       {"OnInviteGroupResponse(u1,G,200,2,OK)"}},
      {"invited group", wire(133).t("u2").t("G").t("Bob").b32(5), {"OnInvitedGroup(u2,G,Bob,5)"}},
      {"ack group", wire(135).t("u2").t("G").t("Invited").b32(200).t("OK").b32(4).t("z"),
       {"OnAckGroup(u2,G,Invited,200,OK,4,z)"}},
      {"bye group response", wire(137).t("u1").t("G").b32(7), {"OnByeGroupResponse(u1,G,7)"}},
      {"cancel group response", wire(139).t("u1").t("G").b32(1).t("s").b32(2).t("t"),
       {"OnCancelGroupResponse(u1,G,1,2,t)"}},
      {"canceled group", wire(140).t("u2").t("G").t("Bob").b32(6), {"OnCanceledGroup(u2,G,Bob,6)"}},
      {"notify group", wire(142).t("G").b32(1).b32(2).t("t"), {"OnNotifyGroup(G,1,2,t)"}},
      {"group lock info", wire(150).t("G").t("u2").t("Bob").t("sdp").t("e").t("f").b32(1).b32(2),
       {"OnGroupLockInfo(G,u2,Bob,e,f,1,2)"}},
      {"custom 208 with 10 bytes", wire(208).raw(ten), {"OnCoustomMessageReceived(208,00010203040506070809,10)"}},
      {"custom 161", wire(161).raw(bytes{0xAB}), {"OnCoustomMessageReceived(161,ab,1)"}},
      {"peer quality: no event", wire(117).t("u2").t("Bob").b32(2550), {}},
      {"own request types are ignored", wire(17).t("u").t("n").t("").t("").t("").b32(0).b32(0), {}},
      {"unlisted type", wire(250).t("x"), {}},
      {"type 50", wire(50).raw(bytes{1, 2, 3}), {}},
      {"video information of another kind", wire(113).raw(std::string("1")).b32(0).b32(1).b32(2).b32(3).t("x"), {}},
      // Malformed: dropped whole, nothing raised.
      {"text without its end", wire(99).t("u2").raw(std::string("Bob")), {}},
      {"body length past the end", length_past_end, {}},
      {"shorter than a header", bytes{99, 0, 0}, {}},
      {"body over 4096 bytes", oversized, {}},
      {"chat without the four bytes", wire(33).t("u2").t("Bob").raw(bytes{0, 0}), {}},
      {"chat text without its end", wire(33).t("u2").t("Bob").b32(0).raw(std::string("hi")), {}},
      {"lock grant cut after two texts", truncated(wire(18).t("u2").t("Bob").t(kTalkerSdp), 12), {}},
      {"video information cut in its numbers", wire(113).raw(std::string("0")).b32(0).b32(1), {}},
      {"frame list past the body", wire(38).b32(0).b16(40).b16(0).raw(bytes(10, 1)), {}},
      {"quality without its number", wire(117).t("u2").t("Bob").raw(bytes{0, 1}), {}},
      // Taken, but without what the callback needs: nothing raised.
      {"create group response without its last text", wire(130).t("u1").t("G").b32(200).b32(1), {}},
      {"ack group with its fourth text cut", wire(135).t("u2").t("G").t("Invited").b32(200).raw(std::string("OK")),
       {}},
      {"notify group without its text", wire(142).t("G").b32(1), {}},
  };
}

// Adds nothing to the fixture; it gives these tests their own suite name and the default set-up.
// Each test calls start() itself, so it can configure the player first.
class RelayReceived : public RelayEngine {};

TEST_F(RelayReceived, EachMessageRaisesItsEventsOrNone) {
  start();
  for (const received_case& c : received_cases()) {
    // An injection that fails ends the test, since the comparison after it would mean nothing. A
    // wrong event list is only noted, so the remaining cases still run.
    ASSERT_TRUE(inject(c.message)) << c.name;
    EXPECT_EQ(events_until_fence(), c.events) << c.name;
  }
  // None of the malformed lock messages touched the lock state.
  EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::channel_lock(e).held; }));
}

// Every type the server sends, in an order in which each one acts: the
// event it raises with the fields read from it, or none.
class EveryReceivedType : public RelayEngine {
 protected:
  // The table mixes channel and group messages, and the group lock cases in this file run under
  // model 4.
  void SetUp() override { SetUpEngine(KVR_MODEL_4); }
};

TEST_F(EveryReceivedType, RaisesItsEventWithTheMessagesFields) {
  const bytes media_36 = wire(36).t("G").t("u2").b32(0).b32(160).b16(3).b16(0).raw(bytes{1, 2, 3});
  // The leading "0" is the kind of video information that is taken here; the other table sends "1"
  // as a kind that is not.
  const bytes video_size = wire(113).raw(std::string("0")).b32(90).b32(320).b32(240).b32(0).t(kTalkerSdp);
  // The order carries the state. Refusal 19 uses up the request made before the loop, 18 then
  // gives the floor to u2, and the media and size messages arrive while u2 holds it. Release 23
  // has to precede 66, which is ignored while a lock is held, and a second 23 clears the floor
  // before the group grant 146, its media 36 and its release 149. Moving a row can change the
  // events of those after it.
  const std::vector<received_case> cases = {
      {"1 keep-alive request", wire(1).t("srv").t("now"), {"OnKeepAliveReceived(srv,now)"}},
      {"19 refuses the pending request", wire(19).t("u2").t("Bob").t(kTalkerSdp).t("t4").t("t5"),
       {"OnChannelLocked(u2,Bob,t4,t5,0,1,1,0)"}},
      {"18 grants another member", wire(18).t("u2").t("Bob").t(kTalkerSdp).t("t4").t("t5").l32(0),
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)"}},
      {"37 audio", wire(37).b32(160).raw(bytes(20, 7)), {}},
      {"38 audio frames", wire(38).b32(320).b16(2).b16(0).raw(bytes{1, 2}), {}},
      {"39 video fragment", wire(39, 1).b32(480).raw(bytes{0x65, 0x88}), {}},
      {"113 video size", video_size, {}},
      {"23 releases", wire(23).t("u2").t("Bob"), {"OnChannelUnLocked(u2,Bob,1)"}},
      {"66 names the holder", wire(66).t("u3").t("Cy").t(kTalkerSdp).t("d").t("e"),
       {"OnChannelLocked(u3,Cy,d,e,1,1,1,0)"}},
      {"23 releases again", wire(23).t("u3").t("Cy"), {"OnChannelUnLocked(u3,Cy,1)"}},
      {"146 grants a group", wire(146).t("G").t("u2").t("Bob").t(kTalkerSdp).t("e").t("f").b32(3),
       {"OnLockedGroup(G,u2,Bob,e,f,3,1,1,1,0)"}},
      {"36 group audio", media_36, {}},
      {"149 releases the group", wire(149).t("G").t("u2").t("Bob").b32(4), {"OnUnlockedGroup(G,u2,Bob,4,1)"}},
      {"33 message to all", wire(33).t("u2").t("Bob").b32(0).t("hello"), {"OnMessageReceived(u2,Bob,hello)"}},
      {"34 message", wire(34).t("a").t("b").t("u2").t("Bob").l32(1).t("hi"), {"OnMessageReceived(u2,Bob,hi)"}},
      {"49 ready answer", wire(49).raw(std::string("1")), {}},
      {"50", wire(50).raw(bytes{1}), {}},
      {"51", wire(51), {}},
      {"81", wire(81).t("x"), {}},
      {"99 joined", wire(99).t("u2").t("Bob").b32(3).l32(4), {"OnChannelJoined(u2,Bob,3,4)"}},
      {"100 leaved", wire(100).t("u2").t("Bob").b32(2).l32(5), {"OnChannelLeaved(u2,Bob,2,5)"}},
      {"117 quality", wire(117).t("u2").t("Bob").b32(2550), {}},
      {"130 create group response", wire(130).t("u1").t("G").b32(200).b32(1).t("OK"),
       {"OnCreateGroupResponse(u1,G,200,1,OK)"}},
      {"132 invite group response", wire(132).t("u1").t("G").b32(200).b32(2).t("OK"),
       {"OnInviteGroupResponse(u1,G,200,2,OK)"}},
      {"133 invited group", wire(133).t("u2").t("G").t("Bob").b32(5), {"OnInvitedGroup(u2,G,Bob,5)"}},
      {"135 ack group", wire(135).t("u2").t("G").t("Invited").b32(200).t("OK").b32(4).t("z"),
       {"OnAckGroup(u2,G,Invited,200,OK,4,z)"}},
      {"137 bye group response", wire(137).t("u1").t("G").b32(7), {"OnByeGroupResponse(u1,G,7)"}},
      {"139 cancel group response", wire(139).t("u1").t("G").b32(1).t("s").b32(2).t("t"),
       {"OnCancelGroupResponse(u1,G,1,2,t)"}},
      {"140 canceled group", wire(140).t("u2").t("G").t("Bob").b32(6), {"OnCanceledGroup(u2,G,Bob,6)"}},
      {"142 notify group", wire(142).t("G").b32(1).b32(2).t("t"), {"OnNotifyGroup(G,1,2,t)"}},
      {"150 group lock info", wire(150).t("G").t("u2").t("Bob").t("sdp").t("e").t("f").b32(1).b32(2),
       {"OnGroupLockInfo(G,u2,Bob,e,f,1,2)"}},
      {"161 custom", wire(161).raw(bytes{0xAB}), {"OnCoustomMessageReceived(161,ab,1)"}},
      {"102 duplicated login", wire(102).t("u1").t("Ann"), {"OnLeavedByDuplicatedChannelLogin(u1,Ann)"}},
  };
  start();
  // Gives the first case, refusal 19, a pending request to end, and makes u1 the own identity, so
  // that u2 and u3 count as other members (last flag 0). It has to follow start(), because a lock
  // request is refused while the session is not running.
  ASSERT_TRUE(player_->RequestChannelLock("u1", "Ann", "", ""));
  for (const received_case& c : cases) {
    ASSERT_TRUE(inject(c.message)) << c.name;
    EXPECT_EQ(events_until_fence(), c.events) << c.name;
  }
}

TEST_F(RelayReceived, TextsReachTheCallbackInTheAnsiCodePage) {
  start();
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  // U+D55C U+AE00 in UTF-8; C7 D1 B1 DB in code page 949.
  ASSERT_TRUE(inject(wire(99).t("\xED\x95\x9C\xEA\xB8\x80").t("x")));
  // Collected before the code page is switched back, so that the message is handled while CP949 is
  // still in force.
  const auto events = events_until_fence();
  // The code page is set through a free function and not on the player, so it is put back for the
  // tests that follow, which expect UTF-8 text to pass unchanged.
  platform::set_ansi_code_page("UTF-8");
  EXPECT_EQ(events, (std::vector<std::string>{"OnChannelJoined(\xC7\xD1\xB1\xDB,x,0,0)"}));
}

// No lock is requested or granted in this test: decrypting chat depends on the key alone, not on
// who is talking.
TEST_F(RelayReceived, ChatIsDecryptedWithTheKeyWhoeverHoldsTheFloor) {
  const std::string key = "00112233445566778899AABBCCDDEEFF";
  player_->SetEncryptionKey(key.c_str());
  start();
  zelbase::frame_cipher cipher;
  cipher.set_key(key);
  // "sixteen bytes!!!" in two steps of the cipher, carried as Base64.
  std::string sealed = "sixteen bytes!!!";
  // Encrypts in place, first half then second half, 8 bytes each. The receiving side has to go
  // through the text in the same steps to get it back.
  cipher.encrypt_header(reinterpret_cast<std::uint8_t*>(sealed.data()), 8);
  cipher.encrypt_header(reinterpret_cast<std::uint8_t*>(sealed.data()) + 8, 8);
  // Encrypted bytes may include zeros, which would end a text early. Base64 avoids that and turns
  // the 16 bytes into 24 characters.
  const std::string wire_text = zelbase::base64_encode(sealed.data(), sealed.size());
  ASSERT_TRUE(inject(wire(33).t("u2").t("Bob").b32(0).t(wire_text)));
  // A member without the key sends plain text: it is shown as it came.
  ASSERT_TRUE(inject(wire(33).t("u3").t("Cy").b32(0).t("plain words")));
  EXPECT_EQ(events_until_fence(), (std::vector<std::string>{"OnMessageReceived(u2,Bob,sixteen bytes!!!)",
                                                            "OnMessageReceived(u3,Cy,plain words)"}));
}

TEST_F(RelayReceived, ReceptionFiguresAreReportedAndSteerTheFrameRate) {
  player_->EnableVBR(1);
  // Called before start(), so the join itself is not sent, and the 117 below is the only message
  // expected. The identity u1/Ann is kept all the same and appears in that 117.
  player_->JoinChannel("u1", "Ann");
  start();
  // 4211 with 12.345 %: 117 with the own identity and 1234.
  float q = 12.345f;
  bytes data(4);
  // The source codes 4210 and 4211 carry a bare float, copied here in the machine's own byte
  // order.
  std::memcpy(data.data(), &q, 4);
  ASSERT_TRUE(inject_code(4211, data));
  // The events are of no interest here; the call makes sure the report was handled before the sent
  // messages are read.
  events_until_fence();
  auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], bytes(wire(117).t("u1").t("Ann").b32(1234)));
  // A peer's 117 of 25.5 % outweighs a loss of 20 %: 2 x 10 / 25.5.
  inspect([](BrivonPlayer::impl& e) { return access::sending_session(e)->frame_rate_ = 10.0f; });
  // 2550 hundredths are 25.5 %. The message only stores the figure, and the next loss report uses
  // it.
  ASSERT_TRUE(inject(wire(117).t("u2").t("Bob").b32(2550)));
  float loss = 20.0f;
  std::memcpy(data.data(), &loss, 4);
  ASSERT_TRUE(inject_code(4210, data));
  // The larger of the two figures is reported: 25.5 from the peer against the own 20.
  EXPECT_EQ(events_until_fence(), (std::vector<std::string>{"OnPacketLoss(25.5)"}));
  auto send_fps = [this] {
    return inspect([](BrivonPlayer::impl& e) { return access::sending_session(e)->frame_rate_; });
  };
  // Starting from 10 frames per second, 2 x 10 / 25.5 gives about 0.78.
  EXPECT_FLOAT_EQ(send_fps(), 20.0f / 25.5f);
  // The peer figure was used up: loss 40 % alone sets 0.
  loss = 40.0f;
  std::memcpy(data.data(), &loss, 4);
  ASSERT_TRUE(inject_code(4210, data));
  EXPECT_EQ(events_until_fence(), (std::vector<std::string>{"OnPacketLoss(40)"}));
  // A loss of 40 % sets the rate to zero outright. The formula used above would have given about
  // 0.04 from the current 0.78, so the exact comparison tells the two paths apart.
  EXPECT_EQ(send_fps(), 0.0f);
}

// Lock scenarios: steps of requests and server messages, then the events
// raised, the message types the engine sent, and what runs.
struct step {
  // When this is set the step calls it and ignores message; when it is empty the message is
  // injected.
  std::function<bool(BrivonPlayer&)> request;  // or
  bytes message;
};

// The events and sent types are collected over all steps and compared in order, while the last
// four fields describe the engine after the final step.
struct lock_case {
  const char* name;
  _KVRModel model;
  std::vector<step> steps;
  std::vector<std::string> events;
  // First byte of each message handed to the live source, for instance 17 for a lock request and
  // 22 for an unlock.
  std::vector<int> sent_types;
  bool sending;           // the sending session's graph exists
  bool receiver_running;  // the relay-model receiver (model 4: group receiver)
  // Concerns the channel lock only. A group lock is not entered here, so the case where another
  // member holds the group still expects false.
  bool held;              // the channel lock record
  bool requested;
};

// The two helpers fill exactly one half of a step, which is how the test loop tells requests from
// server messages.
step ask(std::function<bool(BrivonPlayer&)> r) { return step{std::move(r), {}}; }
step says(bytes m) { return step{nullptr, std::move(m)}; }

// The common body of a grant (18) and a refusal (19). The texts t4 and t5 come back in the event,
// whereas the 66 messages below are built without them and their events show two empty fields.
bytes grant(std::uint8_t type, const std::string& id, const std::string& name) {
  return wire(type).t(id).t(name).t(kTalkerSdp).t("t4").t("t5").l32(0);
}

// The table is made before any fixture or player exists, so requests are stored as functions that
// receive the player when the step runs. All of them act as u1/Ann, the identity that makes a
// message "our own".
std::vector<lock_case> lock_cases() {
  auto lock = [](BrivonPlayer& p) { return p.RequestChannelLock("u1", "Ann", "", ""); };
  auto emergency = [](BrivonPlayer& p) { return p.RequestChannelEmergencyLock("u1", "Ann", "", ""); };
  auto unlock = [](BrivonPlayer& p) { return p.RequestChannelUnlock("u1", "Ann"); };
  auto join = [](BrivonPlayer& p) { return p.JoinChannel("u1", "Ann"); };
  auto group_lock = [](BrivonPlayer& p) { return p.RequestLockGroup("u1", "Ann", "", "", 1, 2); };
  auto group_unlock = [](BrivonPlayer& p) { return p.RequestUnlockGroup("u1", "Ann", 0); };
  // Audio that names no talker. Arriving while nobody holds the lock, it makes the engine ask with
  // type 65, once, however many such messages follow.
  const bytes media = wire(37).b32(160).raw(bytes(20, 7));
  const bytes own_group_grant = wire(146).t("G").t("u1").t("Ann").t(kTalkerSdp).t("e").t("f").b32(3);
  // Example, the emergency case: the lock sends 17, and 18 gives the floor to u2. The emergency
  // request sends 24, 23 frees the floor, and 66 naming u1 starts sending, so the sent types are
  // 17, 24 and the receiver is closed. Whether a grant naming us starts sending depends on a
  // pending request: after a mere join the same 18 opens the receiver instead, although its event
  // still carries the own flag 1.
  return {
      {"own grant starts sending", KVR_MODEL_2, {ask(lock), says(grant(18, "u1", "Ann"))},
       {"OnChannelLocked(u1,Ann,t4,t5,1,1,1,1)"}, {17}, true, false, true, false},
      {"another member's grant opens the receiver", KVR_MODEL_2, {ask(join), says(grant(18, "u2", "Bob"))},
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)"}, {97}, false, true, true, false},
      {"grant naming us with no request pending is another talker's", KVR_MODEL_2,
       {ask(join), says(grant(18, "u1", "Ann"))}, {"OnChannelLocked(u1,Ann,t4,t5,1,1,1,1)"}, {97}, false, true, true,
       false},
      {"refusal 19 ends the request", KVR_MODEL_2, {ask(lock), says(grant(19, "u2", "Bob"))},
       {"OnChannelLocked(u2,Bob,t4,t5,0,1,1,0)"}, {17}, false, false, false, false},
      {"19 without its third text ends the request but raises nothing", KVR_MODEL_2,
       {ask(lock), says(wire(19).t("u2").t("Bob"))}, {}, {17}, false, false, false, false},
      {"19 naming us does nothing", KVR_MODEL_2, {ask(lock), says(wire(19).t("u1").t("Bob"))}, {}, {17}, false,
       false, false, true},
      {"emergency grant 66 starts sending", KVR_MODEL_2,
       {ask(lock), says(grant(18, "u2", "Bob")), ask(emergency), says(wire(23).t("u2").t("Bob")),
        says(wire(66).t("u1").t("Ann").t(kTalkerSdp))},
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)", "OnChannelUnLocked(u2,Bob,1)", "OnChannelLocked(u1,Ann,,,1,1,1,1)"},
       {17, 24}, true, false, true, false},
      {"unlock answer 23 stops sending", KVR_MODEL_2,
       {ask(lock), says(grant(18, "u1", "Ann")), ask(unlock), says(wire(23).t("u1").t("Ann"))},
       {"OnChannelLocked(u1,Ann,t4,t5,1,1,1,1)", "OnChannelUnLocked(u1,Ann,1)"}, {17, 22}, false, false, false,
       false},
      {"an unanswered lock withdrawn by the unlock lets the next lock go out", KVR_MODEL_2,
       {ask(lock), ask(unlock), ask(lock), says(grant(18, "u1", "Ann"))}, {"OnChannelLocked(u1,Ann,t4,t5,1,1,1,1)"},
       {17, 22, 17}, true, false, true, false},
      {"the release answering the withdrawal of an unanswered lock is passed on", KVR_MODEL_2,
       {ask(lock), ask(unlock), says(wire(23).t("u1").t("Ann"))}, {"OnChannelUnLocked(u1,Ann,1)"}, {17, 22}, false,
       false, false, false},
      {"a release naming us while another member holds is passed on as nothing released", KVR_MODEL_2,
       {ask(join), says(grant(18, "u2", "Bob")), says(wire(23).t("u1").t("Ann"))},
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)", "OnChannelUnLocked(u1,Ann,0)"}, {97}, false, true, true, false},
      {"23 from another holder does nothing", KVR_MODEL_2,
       {ask(join), says(grant(18, "u2", "Bob")), says(wire(23).t("u3").t("Cy"))},
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)"}, {97}, false, true, true, false},
      {"media with no holder asks once, 66 opens the receiver", KVR_MODEL_2,
       {says(media), says(media), says(wire(66).t("u2").t("Bob").t(kTalkerSdp)), says(media)},
       {"OnChannelLocked(u2,Bob,,,1,1,1,0)"}, {65}, false, true, true, false},
      {"66 while a lock is held is ignored", KVR_MODEL_2,
       {ask(join), says(grant(18, "u2", "Bob")), says(wire(66).t("u3").t("Cy").t(kTalkerSdp))},
       {"OnChannelLocked(u2,Bob,t4,t5,1,1,1,0)"}, {97}, false, true, true, false},
      {"own group lock and unlock", KVR_MODEL_4,
       {ask(join), ask(group_lock), says(own_group_grant), says(wire(149).t("G").t("u1").t("Ann").b32(0))},
       {"OnLockedGroup(G,u1,Ann,e,f,3,1,1,1,1)", "OnUnlockedGroup(G,u1,Ann,0,1)"}, {97, 145}, false, false, false,
       false},
      {"own group talk released: the release goes out after the talk and its answer ends the sending",
       KVR_MODEL_4,
       {ask(join), ask(group_lock), says(own_group_grant), ask(group_unlock),
        says(wire(149).t("G").t("u1").t("Ann").b32(0))},
       {"OnLockedGroup(G,u1,Ann,e,f,3,1,1,1,1)", "OnUnlockedGroup(G,u1,Ann,0,1)"}, {97, 145, 148}, false, false,
       false, false},
      {"the group release answering the withdrawal of an unanswered group lock is passed on", KVR_MODEL_4,
       {ask(join), ask(group_lock), says(wire(149).t("G").t("u1").t("Ann").b32(0))},
       {"OnUnlockedGroup(G,u1,Ann,0,1)"}, {97, 145}, false, false, false, false},
      {"another member's group lock opens the group receiver", KVR_MODEL_4,
       {ask(join), says(wire(146).t("G").t("u2").t("Bob").t(kTalkerSdp).t("e").t("f").b32(3))},
       {"OnLockedGroup(G,u2,Bob,e,f,3,1,1,1,0)"}, {97}, false, true, false, false},
  };
}

// GoogleTest finds this by argument type and prints the case name; otherwise it would dump the raw
// bytes of the struct.
void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }

class LockScenario : public RelayEngine, public ::testing::WithParamInterface<lock_case> {
 protected:
  // The model has to be known when the engine is created, so it is taken from the parameter here
  // and not in the test body.
  void SetUp() override { SetUpEngine(GetParam().model); }
};

TEST_P(LockScenario, EventsSendsAndSessions) {
  const lock_case& c = GetParam();
  start();
  // Each fence returns only the lines since the one before, so they are gathered here over all
  // steps.
  std::vector<std::string> events;
  for (const step& s : c.steps) {
    if (s.request) {
      // What was injected before is handled before the request is made.
      for (auto& e : events_until_fence()) events.push_back(e);
      EXPECT_TRUE(s.request(*player_));
      // A release while sending goes out once the end of the talk has:
      // the relay answers only what reached it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // The wait is bounded to five seconds. A release that never goes out then fails the check
      // below instead of hanging the test.
      while (inspect([](BrivonPlayer::impl& e) { return access::unlock_held(e); }) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::unlock_held(e); }));
    } else {
      ASSERT_TRUE(inject(s.message));
    }
  }
  // This last fence also makes sure every injected message was handled before the sent types and
  // the engine's state are read.
  for (auto& e : events_until_fence()) events.push_back(e);
  EXPECT_EQ(events, c.events);
  std::vector<int> types;
  for (const bytes& m : sent_messages()) types.push_back(m[0]);
  EXPECT_EQ(types, c.sent_types);
  inspect([&c](BrivonPlayer::impl& e) {
    EXPECT_EQ(access::sending_session(e)->graph() != nullptr, c.sending);
    // Model 4 is judged by its group receiver, the others by the channel receiver. The cast gives
    // both branches the same base pointer type.
    kvr_player_base* receiver = c.model == KVR_MODEL_4 ? static_cast<kvr_player_base*>(access::group_receiver(e))
                                                       : access::channel_receiver(e);
    EXPECT_EQ(receiver->running_, c.receiver_running);
    EXPECT_EQ(access::channel_lock(e).held, c.held);
    EXPECT_EQ(access::channel_lock(e).requested, c.requested);
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Relay, LockScenario, ::testing::ValuesIn(lock_cases()),
                         [](const ::testing::TestParamInfo<lock_case>& info) {
                           // Test names may hold only letters, digits and underscores, so "66
                           // while a lock is held is ignored" becomes
                           // "66_while_a_lock_is_held_is_ignored". Case names must remain distinct
                           // after this replacement.
                           std::string name;
                           // Each character goes through unsigned char because isalnum is
                           // undefined for negative values.
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(RelayReceived, ReceiverOpensWithTheTalkersDescriptionAndGetsTheMedia) {
  start();
  ASSERT_TRUE(inject(grant(18, "u2", "Bob")));
  ASSERT_TRUE(inject(wire(37).b32(160).raw(bytes(20, 7))));
  events_until_fence();
  // The last source opened is the receiver's: one "lsdp" entry.
  auto read = module_function<int (*)(unsigned char*, int)>("test_graph_source", "test_last_options");
  unsigned char block[1024];
  const int n = read(block, sizeof block);
  // An entry is its name, a two-byte length with the low byte first, and the text: here "lsdp",
  // 46, 0 and the 46 bytes. The block contains a zero byte, so the comparison uses the returned
  // count and not a terminator.
  const std::string expected = std::string("lsdp") + static_cast<char>(kTalkerSdp.size()) + '\0' + kTalkerSdp;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(n)), expected);
  EXPECT_TRUE(eventually([] { return media_at_receivers() >= 1; }));
  // The wait above ends at the first delivery; this check adds that the one message was not
  // delivered twice.
  EXPECT_EQ(media_at_receivers(), 1);
}

class FailingReceiver : public RelayEngine {
 protected:
  // The receiver's source cannot open (it reports a time-out).
  void SetUp() override { SetUpEngine(KVR_MODEL_2, nullptr, "a=206;f=2"); }
};

// Five media messages follow the failed open. If the failure were not remembered for this holder,
// each could try to open again and report another error.
TEST_F(FailingReceiver, AFailedOpenIsReportedOnceNotOnEveryMessage) {
  start();
  ASSERT_TRUE(inject(grant(18, "u2", "Bob")));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(inject(wire(37).b32(160 * i).raw(bytes(20, 7))));
  int errors = 0;
  // rfind with position 0 tests whether the line begins with the prefix, and the comparison adds 1
  // or 0. Other events, such as the lock itself, are not counted.
  for (const std::string& line : events_until_fence()) errors += line.rfind("OnError(E0002,", 0) == 0;
  EXPECT_EQ(errors, 1);
  // A release and the next holder's grant try again.
  ASSERT_TRUE(inject(wire(23).t("u2").t("Bob")));
  // A new holder clears the remembered failure, so one further error is due. The fence returns
  // only new lines, so the first error is not counted again.
  ASSERT_TRUE(inject(grant(18, "u3", "Cy")));
  errors = 0;
  for (const std::string& line : events_until_fence()) errors += line.rfind("OnError(E0002,", 0) == 0;
  EXPECT_EQ(errors, 1);
}

// Stop destroys the live graph (joining its dispatcher) while that
// dispatcher still has relay messages queued whose handling opens and
// closes a receiver under the engine's lock: Stop must not wait for a
// handler that waits for Stop.
TEST_F(RelayReceived, StopWhileTheHandlerIsBusyDoesNotDeadlock) {
  start();
  // Queues 300 messages without waiting for any of them, so that the stop below is likely to meet
  // a busy handler.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(inject(grant(18, "u2", "Bob")));
    ASSERT_TRUE(inject(wire(37).b32(160 * i).raw(bytes(20, 7))));
    ASSERT_TRUE(inject(wire(23).t("u2").t("Bob")));
  }
  // Deliberately not preceded by a fence, which would empty the queue first. A deadlock shows here
  // as a test that never ends.
  EXPECT_TRUE(player_->Stop(0));
  // Nothing queued before the stop acts after it: the stop cleared the
  // lock record and no late grant took it again.
  EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::channel_lock(e).held; }));
  // The same player must be usable again after being stopped in the middle of its work.
  ASSERT_TRUE(player_->Start(0));
  ASSERT_TRUE(inject(wire(99).t("u2").t("Bob")));
  const auto lines = events_until_fence();
  EXPECT_FALSE(lines.empty());
  // How many events of the 100 rounds were raised before the stop depends on timing, so only the
  // last line is compared.
  EXPECT_EQ(lines.back(), "OnChannelJoined(u2,Bob,0,0)");
}

}  // namespace
}  // namespace relay_test
