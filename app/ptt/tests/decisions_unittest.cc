// The PTT window's decisions without a window: the talk hold, the reconnect
// ladder, the talker's position and the member list with the group target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ptt/member_list.h"
#include "app/ptt/reconnect_policy.h"
#include "app/ptt/talk_key.h"
#include "app/ptt/talker_position.h"

namespace {

// ---- talk hold ---------------------------------------------------------

enum Ev { KD, KR, KU, BD, BU, FL };  // KR: an auto-repeated key-down

// Feeds the events in order to one fresh TalkHold and writes one character per event, so the text
// lines up with the event list by position. A dot stands for an event that asks for neither lock
// nor unlock: {KD, KR, KU} gives "L.U".
std::string HoldActions(const std::vector<Ev>& events) {
  TalkHold hold;
  std::string out;
  for (Ev e : events) {
    TalkAction a = TalkAction::kNone;
    switch (e) {
      case KD: a = hold.KeyDown(); break;
      case KR: a = hold.KeyDown(true); break;
      case KU: a = hold.KeyUp(); break;
      case BD: a = hold.ButtonDown(); break;
      case BU: a = hold.ButtonUp(); break;
      case FL: a = hold.FocusLost(); break;
    }
    out += a == TalkAction::kLock ? 'L' : a == TalkAction::kUnlock ? 'U' : '.';
  }
  return out;
}

// Key and button share one hold: the first press locks and only the last release unlocks, so {KD,
// BD, KU, BU} gives "L..U". A focus loss ends the hold at once. Auto-repeats that arrive after it
// must not lock again, which is why KeyDown is told whether it is a repeat; a fresh press does
// lock.
TEST(TalkHold, OneLockAndOneUnlockPerHold) {
  struct Case {
    const char* what;
    std::vector<Ev> events;
    const char* actions;
  } const cases[] = {
      {"press and release", {KD, KU}, "LU"},
      {"auto-repeat while held", {KD, KR, KR, KR, KU}, "L...U"},
      {"a second press while held", {KD, KD, KU}, "L.U"},
      {"a release with no press", {KU, BU}, ".."},
      {"two holds", {KD, KD, KU, KD, KU}, "L.ULU"},
      {"button held", {BD, BU}, "LU"},
      {"key and button overlap: one floor", {KD, BD, KU, BU}, "L..U"},
      {"button then key", {BD, KD, BU, KU}, "L..U"},
      {"focus lost while the key is held", {KD, KR, FL, KR, KR}, "L.U.."},
      {"a fresh press after a focus loss", {KD, FL, KD, KU}, "LULU"},
      {"release after focus loss asks nothing", {KD, FL, KU}, "LU."},
      {"focus lost while the button is held", {BD, FL, BU}, "LU."},
      {"focus lost with nothing held", {FL, FL}, ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldActions(c.events), c.actions) << c.what;
}

// ---- reconnect ladder --------------------------------------------------

struct Err {
  const char* code;
  const char* text;
};
// The ordinary error of these tests. The number in the text matters as well as the code: the same
// E0010 with [1009] restarts the delays.
const Err kNetwork{"E0010", "[1001] connection failed"};

// Runs the errors and writes one token per error: the delay in seconds of a
// scheduled reconnect, or G (give up), C (server closed noted), D
// (disconnect), P (duplicated-login give-up).
std::string Ladder(ReconnectState& s, const std::vector<Err>& errors) {
  std::string out;
  // The state belongs to the caller and is changed by each error, so a second call with the same
  // state goes on where the first stopped.
  for (const Err& e : errors) {
    const ErrorDecision d = DecideOnError(s, e.code, e.text);
    // Delays can have several digits; without the blank "1 2" and "12" would read the same.
    if (!out.empty()) out += ' ';
    switch (d.outcome) {
      // Ten steps make one second: 10 steps print as 1 and 3000 as 300. The division drops any
      // remainder, so exact step counts are checked in DelayTable instead.
      case ErrorOutcome::kReconnect: out += std::to_string(d.delaySteps / 10); break;
      case ErrorOutcome::kGiveUp: out += 'G'; break;
      case ErrorOutcome::kServerClosed: out += 'C'; break;
      case ErrorOutcome::kDisconnect: out += 'D'; break;
      case ErrorOutcome::kDuplicatedLogin: out += 'P'; break;
    }
  }
  return out;
}

// The error that gives up also resets the state. That is why the first row has seven errors: five
// delays, G for the sixth, then 1 again for the seventh.
TEST(ReconnectLadder, DelaysAndGiveUpPoints) {
  struct Case {
    const char* what;
    bool started;
    std::vector<Err> errors;
    const char* outcome;
  } const cases[] = {
      {"never started: five reconnects, the sixth error gives up",
       false, std::vector<Err>(7, kNetwork), "1 2 4 8 16 G 1"},
      {"started: up to five minutes, the fourteenth gives up",
       true, std::vector<Err>(14, kNetwork), "1 2 4 8 16 32 64 128 300 300 300 300 300 G"},
      {"[1009] restarts the delays",
       false, {kNetwork, kNetwork, kNetwork, {"E0010", "[1009] timeout"}, kNetwork}, "1 2 4 1 2"},
      {"E0032 gives up at once", false, {kNetwork, {"E0032", "duplicate access"}, kNetwork}, "1 G 1"},
      {"E0040 alone shows nothing, then E0002 disconnects until a new connection",
       true, {{"E0040", "closed"}, {"E0002", "gone"}, {"E0002", "gone"}}, "C D D"},
      {"E0002 without a server close reconnects", true, {{"E0002", "gone"}}, "1"},
  };
  for (const Case& c : cases) {
    ReconnectState s;
    // This flag picks the length of the ladder: five reconnects without it, thirteen with it.
    s.startedOnce = c.started;
    EXPECT_EQ(Ladder(s, c.errors), c.outcome) << c.what;
  }
}

TEST(ReconnectLadder, GiveUpResetsTheState) {
  ReconnectState s;
  // Six errors are just enough to reach the give-up from a fresh state; the tokens are not needed
  // here, only the state left behind.
  Ladder(s, std::vector<Err>(6, kNetwork));
  EXPECT_EQ(s.attempts, 0);
  EXPECT_FALSE(s.startedOnce);

  ReconnectState dup;
  dup.startedOnce = true;
  dup.attempts = 3;
  // The flag outranks the error itself: kNetwork would otherwise be answered with a delay. All
  // three fields start away from their defaults, so the checks below show that each one was really
  // reset.
  dup.duplicatedLogin = true;
  EXPECT_EQ(Ladder(dup, {kNetwork}), "P");
  EXPECT_EQ(dup.attempts, 0);
  EXPECT_FALSE(dup.duplicatedLogin);
  EXPECT_FALSE(dup.startedOnce);
  // The next error after a duplicated-login give-up is an ordinary one.
  EXPECT_EQ(Ladder(dup, {kNetwork}), "1");
}

// A noted server close stays in the state and turns a later E0002 into a disconnect. Only
// NoteSessionStarted separates the two errors here, so it must be what clears the close.
TEST(ReconnectLadder, ANewConnectionClearsTheServerClose) {
  ReconnectState s;
  EXPECT_EQ(Ladder(s, {{"E0040", "closed"}}), "C");
  NoteSessionStarted(s);
  EXPECT_FALSE(s.serverClosed);
  EXPECT_TRUE(s.startedOnce);
  // An E0002 on the new connection is an ordinary error, not a disconnect.
  EXPECT_EQ(Ladder(s, {{"E0002", "gone"}}), "1");
}

TEST(ReconnectLadder, DelayTable) {
  const int expected[] = {10, 20, 40, 80, 160, 320, 640, 1280, 3000, 3000, 3000};
  // The delay doubles from 10 up to 1280 at index 7, then goes straight to the ceiling of 3000
  // where doubling would give 2560.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(ReconnectDelaySteps(i), expected[i]) << i;
  // Indexes outside the table are held to its ends: a negative one counts as the first attempt, a
  // huge one stays at the ceiling.
  EXPECT_EQ(ReconnectDelaySteps(-1), 10);
  EXPECT_EQ(ReconnectDelaySteps(1000), 3000);
}

// ---- talker position ---------------------------------------------------

TEST(TalkerPosition, SignsPickTheHemisphere) {
  struct Case {
    const char* location;
    const char* lat;
    const char* lon;
    const char* label;
  } const cases[] = {
      {"37.5665|126.978", "37.5665", "126.978", "37N 126E"},
      {"-33.8688|-70.6693", "-33.8688", "-70.6693", "33S 70W"},
      {"-0.5|0.5", "-0.5", "0.5", "0S 0E"},
      {"51.5", "51.5", "", "51N 0E"},
      {"north|east", "north", "east", "0N 0E"},
      {"", "", "", ""},
  };
  // The number ends at the decimal point, so "37.5665" gives 37, and text without digits gives 0.
  // The letter comes from the minus sign in the text, since "-0.5" has already become 0. A missing
  // longitude still yields "0E", but an empty location returns early with an empty label.
  for (const Case& c : cases) {
    const TalkerPosition p = ParseTalkerPosition(c.location);
    EXPECT_STREQ(p.latitude.GetString(), c.lat) << c.location;
    EXPECT_STREQ(p.longitude.GetString(), c.lon) << c.location;
    EXPECT_STREQ(p.label.GetString(), c.label) << c.location;
  }
}

// ---- member list and group target --------------------------------------

TEST(MemberList, OneEntryPerExactId) {
  // Add also returns true for an id already listed, so its result does not tell whether an entry
  // was added; the size and the kept name do.
  PttMemberList list;
  EXPECT_TRUE(list.Add("u1", "Ann", 0));
  EXPECT_TRUE(list.Add("u1", "Other", 2));  // listed: kept as it was
  EXPECT_TRUE(list.Add("U1", "Upper", 1));  // case makes another member
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_STREQ(list.NameOf("u1").GetString(), "Ann");
  EXPECT_EQ(list.Copy()[0].status, 0);

  // False from Rename means that nothing changed, either because the name is the same or because
  // the id is unknown.
  EXPECT_FALSE(list.Rename("u1", "Ann"));  // same name: no change
  EXPECT_TRUE(list.Rename("u1", "Anna"));
  EXPECT_FALSE(list.Rename("nobody", "X"));
  EXPECT_TRUE(list.SetStatus("U1", 2));
  EXPECT_FALSE(list.SetStatus("u9", 2));
  EXPECT_TRUE(list.Erase("u1"));
  EXPECT_FALSE(list.Erase("u1"));
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_STREQ(list.Copy()[0].userName.GetString(), "Upper");
  EXPECT_EQ(list.Copy()[0].status, 2);
  EXPECT_TRUE(list.NameOf("u1").IsEmpty());
}

// An entry reads name(id), and both parts may hold brackets themselves, so it is matched against
// the records rather than cut apart. "Ann(u2)" finds no record, and a member with an empty id is
// no target even though "Nobody()" fits its record.
TEST(GroupTarget, TheIdComesFromTheMemberRecord) {
  const std::vector<ChannelUserInfo> members = {
      {"u1", "Ann", 1}, {"u(2)", "Bob (night)", 1}, {"u3", "Cy(", 1}, {"", "Nobody", 1}};
  struct Case {
    const char* entry;
    const char* id;  // nullptr: no target
  } const cases[] = {
      {"Ann(u1)", "u1"},
      {"Bob (night)(u(2))", "u(2)"},  // cutting at the first bracket would give "night"
      {"Cy((u3)", "u3"},
      {"Ann", nullptr},
      {"Ann(u2)", nullptr},
      {"Nobody()", nullptr},
  };
  for (const Case& c : cases) {
    const auto t = FindGroupTarget(c.entry, members);
    if (c.id == nullptr) {
      EXPECT_FALSE(t.has_value()) << c.entry;
    } else {
      // Must be an ASSERT: reading userId from an empty optional is undefined.
      ASSERT_TRUE(t.has_value()) << c.entry;
      EXPECT_STREQ(t->userId.GetString(), c.id) << c.entry;
    }
  }
}

}  // namespace
