// Every relay request of the facade, through a running live session: the
// exact message the live source is handed with command 4002, built here by
// hand from the message layout; and the requests that are refused.
#include "engine/tests/relay_test_support.h"

#include <functional>

namespace relay_test {
namespace {

// The description expected in the engine's own lock requests: 17, 24 and 145. It is compared byte
// for byte, so even a changed order of its attribute lines fails those cases.
const std::string kSpeexSdp = "m=audio 8008 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\na=fmtp:97 mode=3\r\na=ptime:60\r\n";

// A request that must be accepted, and the whole message it must produce, header included.
struct request_case {
  const char* name;
  std::function<bool(BrivonPlayer&)> call;
  bytes expected;
};

// Used by two tests: once on a running session, where each request must send its message, and once
// before the start, where each must be refused.
std::vector<request_case> request_cases() {
  // The lambdas capture this array by value, because it is gone when the function returns while
  // the functions in the table live on.
  const unsigned char custom[] = {1, 2, 3};
  // Numbers go out in different byte orders: LeaveChannel and SendReadyQ use l32, the group
  // requests b32. Values such as 0x01020304 and 0x0A0B0C0D have four different bytes, so a swapped
  // order cannot pass unnoticed. Rows written out as plain bytes show the header: an empty
  // JoinChannel is 97, 0, 0, 2 and two zero bytes for its empty texts, whereas an empty custom
  // message has length 0 and ends after the header.
  return {
      {"JoinChannel", [](BrivonPlayer& p) { return p.JoinChannel("u1", "Ann"); }, wire(97).t("u1").t("Ann")},
      {"JoinChannel empty", [](BrivonPlayer& p) { return p.JoinChannel("", ""); }, bytes{97, 0, 0, 2, 0, 0}},
      {"JoinChannel2", [](BrivonPlayer& p) { return p.JoinChannel2("u1", "Ann", "1.4"); },
       wire(103).t("u1").t("Ann").t("1.4")},
      {"LeaveChannel", [](BrivonPlayer& p) { return p.LeaveChannel("u1", "Ann", 7); },
       wire(98).t("u1").t("Ann").l32(7)},
      {"LeaveChannel2", [](BrivonPlayer& p) { return p.LeaveChannel2("u1", "Ann", 0x01020304, "x"); },
       wire(104).t("u1").t("Ann").l32(0x01020304).t("x")},
      {"sendKeepAlive", [](BrivonPlayer& p) { return p.sendKeepAlive("a", "b", "c", "d"); },
       wire(2).t("a").t("b").t("c").t("d")},
      {"SendMessageA", [](BrivonPlayer& p) { return p.SendMessageA("a", "b", "c", "d", "hi there"); },
       wire(34).t("a").t("b").t("c").t("d").raw(bytes{1, 0, 0, 0}).t("hi there")},
      {"SendMessageToAll", [](BrivonPlayer& p) { return p.SendMessageToAll("a", "b", "hello"); },
       wire(33).t("a").t("b").b32(0).t("hello")},
      {"SendCustomeMessage 200", [custom](BrivonPlayer& p) { return p.SendCustomeMessage(200, custom, 3); },
       wire(200).raw(bytes{1, 2, 3})},
      {"SendCustomeMessage below 160", [custom](BrivonPlayer& p) { return p.SendCustomeMessage(150, custom, 2); },
       wire(150).raw(bytes{1, 2})},
      {"SendCustomeMessage empty", [](BrivonPlayer& p) { return p.SendCustomeMessage(196, nullptr, 0); },
       bytes{196, 0, 0, 0}},
      {"SendReadyQ", [](BrivonPlayer& p) { return p.SendReadyQ(5); }, wire(49).l32(5).l32(0)},
      {"SendCut", [](BrivonPlayer& p) { return p.SendCut(); }, bytes{0x35, 0, 0, 0}},
      {"RequestChannelLock", [](BrivonPlayer& p) { return p.RequestChannelLock("u1", "Ann", "x", "y"); },
       wire(17).t("u1").t("Ann").t(kSpeexSdp).t("x").t("y").b32(0).b32(0)},
      {"RequestChannelEmergencyLock",
       [](BrivonPlayer& p) { return p.RequestChannelEmergencyLock("u1", "Ann", "", "e"); },
       wire(24).t("u1").t("Ann").t(kSpeexSdp).t("").t("e").b32(0).b32(0)},
      {"RequestChannelUnlock", [](BrivonPlayer& p) { return p.RequestChannelUnlock("u1", "Ann"); },
       wire(22).t("u1").t("Ann")},
      {"CreateGroup", [](BrivonPlayer& p) { return p.CreateGroup("u1", "G"); }, wire(129).t("u1").t("G")},
      {"InviteGroup", [](BrivonPlayer& p) { return p.InviteGroup("u1", "G", "u2", 0x0A0B0C0D); },
       wire(131).t("u1").t("G").t("u2").b32(0x0A0B0C0D)},
      {"ResponseToInvited", [](BrivonPlayer& p) { return p.ResponseToInvited("u1", "G", "u2", 486, 3, "Busy"); },
       wire(134).t("u1").t("G").t("u2").b32(486).b32(3).t("Busy")},
      {"AckGroup", [](BrivonPlayer& p) { return p.AckGroup("u1", "G", "Invited", 200, "OK", 4, "z"); },
       wire(135).t("u1").t("G").t("Invited").b32(200).t("OK").b32(4).t("z")},
      {"ByeGroup", [](BrivonPlayer& p) { return p.ByeGroup("u1", "G", 9); }, wire(136).t("u1").t("G").b32(9)},
      {"CancelGroup", [](BrivonPlayer& p) { return p.CancelGroup("u1", "G", "u2", 5); },
       wire(138).t("u1").t("G").t("u2").b32(5)},
      {"ResponseToCanceled", [](BrivonPlayer& p) { return p.ResponseToCanceled("u1", "G", 6, 7, "e"); },
       wire(141).t("u1").t("G").b32(6).b32(7).t("e")},
      {"RequestLockGroup", [](BrivonPlayer& p) { return p.RequestLockGroup("u1", "Ann", "x", "y", 1, 0x100); },
       wire(145).t("u1").t("Ann").t(kSpeexSdp).t("x").t("y").b32(1).b32(0x100)},
      {"RequestUnlockGroup", [](BrivonPlayer& p) { return p.RequestUnlockGroup("u1", "G", 8); },
       wire(148).t("u1").t("G").b32(8)},
      {"RequestGroupLockInfo", [](BrivonPlayer& p) { return p.RequestGroupLockInfo("u1", "G", 0xFFFFFFFF); },
       wire(150).t("u1").t("G").b32(0xFFFFFFFF)},
      {"UTF-8 text passes unchanged", [](BrivonPlayer& p) { return p.JoinChannel("u\xC3\xA9", "n"); },
       bytes{97, 0, 0, 6, 'u', 0xC3, 0xA9, 0, 'n', 0}},
  };
}

// Only names the suite; whether the session runs is left to each test, since some of them need it
// stopped.
class RelayRequests : public RelayEngine {};

TEST_F(RelayRequests, EachRequestHandsItsExactMessageToTheLiveSource) {
  start();
  for (const request_case& c : request_cases()) {
    // Drops what earlier cases sent, so the count of one below belongs to this request alone.
    reset_source_records();
    // Lock requests leave themselves pending, and a pending one makes the next RequestChannelLock
    // fail. Clearing both records lets every case begin with no lock held or asked for, whatever
    // ran before it.
    inspect([](BrivonPlayer::impl& e) {
      access::channel_lock(e).reset();
      access::group_lock(e).reset();
      return 0;
    });
    EXPECT_TRUE(c.call(*player_)) << c.name;
    const auto sent = sent_messages();
    // Ends the test when the count is wrong, because the next line reads the first entry.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0], c.expected) << c.name;
  }
}

TEST_F(RelayRequests, LockRequestsSetRequestedAndTheOwnIdentity) {
  start();
  EXPECT_TRUE(player_->RequestChannelLock("u1", "Ann", "", ""));
  // A second request while one is pending: refused, nothing sent, identity
  // replaced all the same.
  EXPECT_FALSE(player_->RequestChannelLock("u9", "Zed", "", ""));
  EXPECT_EQ(sent_messages().size(), 1u);
  // requested is still set from the first request, while the identity is already that of the
  // refused second one.
  inspect([](BrivonPlayer::impl& e) {
    EXPECT_TRUE(access::channel_lock(e).requested);
    EXPECT_EQ(access::own_user_id(e), "u9");
    EXPECT_EQ(access::own_user_name(e), "Zed");
    return 0;
  });
  // The emergency lock goes whatever the state.
  EXPECT_TRUE(player_->RequestChannelEmergencyLock("u1", "Ann", "", ""));
  // One message from the first lock and one from the emergency lock; the refused request in
  // between added none.
  EXPECT_EQ(sent_messages().size(), 2u);
}

// A request that must return false and leave nothing at the live source.
struct refusal_case {
  const char* name;
  std::function<bool(BrivonPlayer&)> call;
};

TEST_F(RelayRequests, RefusedRequestsSendNothing) {
  // Long enough to break the 4096-byte limit as a text, and to back the 4097-byte custom body
  // below without reading past its end.
  const std::string long_text(4100, 'x');
  const std::vector<refusal_case> cases = {
      {"text past 4096 bytes", [&](BrivonPlayer& p) { return p.SendMessageToAll("a", "b", long_text.c_str()); }},
      {"custom body past 4096 bytes",
       [&](BrivonPlayer& p) {
         // 4097 is the smallest length over the limit.
         return p.SendCustomeMessage(200, reinterpret_cast<const unsigned char*>(long_text.data()), 4097);
       }},
      {"negative custom length", [](BrivonPlayer& p) { return p.SendCustomeMessage(200, nullptr, -1); }},
      {"lock with an identity past 4096 bytes",
       [&](BrivonPlayer& p) { return p.RequestChannelLock(long_text.c_str(), "n", "", ""); }},
      {"unlock while another member holds the lock",
       [](BrivonPlayer& p) {
         // Makes u2 the holder directly in the engine's record, without a server message. It stays
         // in place afterwards, so this case comes last.
         access::channel_lock(*p.get_impl()).take("u2", "Bob", "", 0);
         return p.RequestChannelUnlock("u1", "Ann");
       }},
  };
  start();
  // Sets the own identity to u1, which makes u2 another member in the unlock case. The join
  // message it sends is dropped by the first reset in the loop.
  player_->JoinChannel("u1", "Ann");
  for (const refusal_case& c : cases) {
    reset_source_records();
    EXPECT_FALSE(c.call(*player_)) << c.name;
    EXPECT_TRUE(sent_messages().empty()) << c.name;
  }
  // The refused lock request left nothing pending.
  EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::channel_lock(e).requested; }));
}

TEST_F(RelayRequests, NothingGoesOutWhileTheLiveSessionIsNotRunning) {
  // Initialised but not started: every request but the emergency lock is
  // refused; the emergency lock finds no graph to carry it.
  for (const request_case& c : request_cases()) EXPECT_FALSE(c.call(*player_)) << c.name;
  // Checked once after the loop with no reset in between, so it covers the whole table.
  EXPECT_TRUE(sent_messages().empty());
}

// An emergency lock asked before the channel runs goes nowhere and leaves
// nothing outstanding: the first ordinary lock after the start goes out and
// its grant is taken as the own floor.
TEST_F(RelayRequests, AnEmergencyLockBeforeTheStartDoesNotHoldBackTheFirstLock) {
  EXPECT_FALSE(player_->RequestChannelEmergencyLock("u1", "Ann", "", ""));
  EXPECT_FALSE(inspect([](BrivonPlayer::impl& e) { return access::channel_lock(e).requested; }));
  start();
  EXPECT_TRUE(player_->RequestChannelLock("u1", "Ann", "", ""));
  // Exactly one message shows that the earlier emergency lock was not kept back and sent after the
  // start.
  ASSERT_EQ(sent_messages().size(), 1u);
  EXPECT_EQ(sent_messages()[0][0], 17);
  // The description is empty in this grant, and the event is raised all the same.
  ASSERT_TRUE(inject(wire(18).t("u1").t("Ann").t("").t("t4").t("t5").l32(0)));
  // The last 1 marks the floor as our own, which the grant could only be with the ordinary request
  // properly recorded.
  EXPECT_EQ(events_until_fence(), (std::vector<std::string>{"OnChannelLocked(u1,Ann,t4,t5,1,1,1,1)"}));
}

}  // namespace
}  // namespace relay_test
