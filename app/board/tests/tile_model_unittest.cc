// The tile's looks as scenarios: a sequence of events and what the tile
// shows and asks for after it.
#include "app/board/tile_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The six texts all differ, so an expectation on a title or notice also shows which of them the
// model picked. They are filled by position, so their order must match the fields of TileTexts.
TileTexts Texts() { return {"Notice", "Failed", "Stopped", "Busy", "Expired line 1", "Expired line 2"}; }

// The defaults describe a leader channel with a talk time of 60 and no notice. NameLocal is set
// but NameLocalLang is not, so DisplayName gives "Ops" unless a test adds the language.
PTTChannelInfo Channel(const char* leader = "yes", const char* tot = "60", const char* notification = "") {
  PTTChannelInfo c;
  c.ID = "100";
  c.No = "7";
  c.Name = "Ops";
  c.NameLocal = "Local ops";
  c.leader = leader;
  c.TOT = tot;
  c.Notification = notification;
  c.configured = true;
  return c;
}

// Fixes the first two flags to true for the ordinary case. SwitchOffAndLogOut calls the model's
// own Update to pass false for the first one.
TileEffects Update(TileModel& t, int code, const PTTChannelInfo& slot = Channel(), bool notice_shown = false) {
  return t.Update(code, true, true, slot, notice_shown);
}

TEST(TileModelTest, DisplayRules) {
  PTTChannelInfo c = Channel();
  EXPECT_STREQ(DisplayName(c), "Ops");  // a local name without its language is not shown
  c.NameLocalLang = "ko";
  EXPECT_STREQ(DisplayName(c), "Local ops");
  // Without a number the channel's ID stands in for it.
  c.No = "";
  EXPECT_STREQ(DisplayNumber(c), "100");
  const struct {
    int count;
    const char* text;
  } badges[] = {{-1, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}};
  // 99 is the last count written out and 100 the first shown as "99+"; zero and negative counts
  // give an empty badge.
  for (const auto& b : badges) EXPECT_STREQ(BadgeText(b.count), b.text) << b.count;
  // No time left gives one blank, not an empty string, and a negative value is treated like zero.
  EXPECT_STREQ(TalkTimeText(0), " ");
  EXPECT_STREQ(TalkTimeText(-3), " ");
  EXPECT_STREQ(TalkTimeText(42), "42");
  PTTChannelInfo k;
  // Only the first character decides: "1x" counts, while "21" below does not although it contains
  // a 1.
  for (const char* a : {"1", "10", "1x"}) {
    k.authType = a;
    EXPECT_TRUE(IsOtpChannel(k)) << a;
  }
  for (const char* a : {"", "0", "21"}) {
    k.authType = a;
    EXPECT_FALSE(IsOtpChannel(k)) << a;
  }
  // The match is on the leading "true" and is case-sensitive, so "trueish" passes but "True" and
  // "tru" fail.
  for (const char* p : {"true", "trueish"}) {
    k.private_ = p;
    EXPECT_TRUE(IsPasswordChannel(k)) << p;
  }
  for (const char* p : {"True", "tru", "false", ""}) {
    k.private_ = p;
    EXPECT_FALSE(IsPasswordChannel(k)) << p;
  }
}

// One model runs through the whole session, so each block starts from the state the previous one
// left.
TEST(TileModelTest, LooksThroughASession) {
  TileModel t(Texts());
  EXPECT_EQ(t.Background(), TileBackground::idle);
  // The enabled list outlasts the session: after the stop at the end the background returns to
  // offered, not to idle.
  t.SetListEnabled(true);
  EXPECT_EQ(t.Background(), TileBackground::offered);

  // The switch already shows ON here, before any update code has arrived from a session.
  t.Connecting();
  EXPECT_STREQ(t.view().title, "Busy");
  EXPECT_TRUE(t.view().onSwitch);
  EXPECT_FALSE(t.view().offSwitch);

  TileEffects fx = Update(t, kTileStarted, Channel("yes", "60", "Welcome"));
  EXPECT_TRUE(t.connected());
  EXPECT_EQ(t.Background(), TileBackground::active);
  EXPECT_STREQ(t.view().number, "7");
  EXPECT_STREQ(t.view().title, "Ops");
  EXPECT_STREQ(t.view().talkTime, "60");
  EXPECT_TRUE(t.view().leaderMark);
  EXPECT_TRUE(t.view().titleAfterMark);
  EXPECT_TRUE(t.view().talkKeyEnabled);
  EXPECT_TRUE(fx.addChosen && fx.removeOffered && fx.postEmergencyCount && fx.markNoticeShown);
  // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(fx.notice.has_value());
  EXPECT_STREQ(fx.notice->text, "Welcome");

  const struct {
    int code;
    TalkKeyFace face;
    bool enabled;
    bool talking;
  } floor[] = {
      {kTileFloorTaken, TalkKeyFace::ready, false, false}, {kTileFloorFree, TalkKeyFace::ready, true, false},
      {kTileFloorRequested, TalkKeyFace::requested, true, false}, {kTileFloorHeld, TalkKeyFace::holding, true, true},
      {kTileFloorReleased, TalkKeyFace::ready, true, false},
  };
  // The rows build on each other. A taken floor disables the talk key, the free row has to enable
  // it again, and talking is true only between held and released.
  for (const auto& f : floor) {
    Update(t, f.code);
    EXPECT_EQ(t.view().talkKey, f.face) << f.code;
    EXPECT_EQ(t.view().talkKeyEnabled, f.enabled) << f.code;
    EXPECT_EQ(t.talking(), f.talking) << f.code;
  }

  // This stop follows no error, so the tile is cleared completely and the connect row and the
  // chosen entry go. ReconnectThenStopKeepsTheSwitch covers the stop after an error.
  fx = Update(t, kTileStopped);
  EXPECT_FALSE(t.connected());
  EXPECT_TRUE(t.view().offSwitch);
  EXPECT_FALSE(t.view().onSwitch);
  EXPECT_STREQ(t.view().title, "");
  EXPECT_EQ(t.Background(), TileBackground::offered);
  EXPECT_TRUE(fx.deleteConnectRow && fx.removeChosen && fx.addOffered && fx.hideBadges);
}

TEST(TileModelTest, NoTalkTimeLimitShowsABlank) {
  TileModel t(Texts());
  // A talk time of "0" shows as a blank, not as the digit.
  Update(t, kTileStarted, Channel("no", "0"));
  EXPECT_STREQ(t.view().talkTime, " ");
  EXPECT_FALSE(t.view().leaderMark);
  EXPECT_FALSE(t.view().titleAfterMark);
}

TEST(TileModelTest, NoticeOncePerConnect) {
  TileModel t(Texts());
  EXPECT_TRUE(Update(t, kTileStarted, Channel("yes", "60", "Hi"), false).notice.has_value());
  Update(t, kTileError);
  // The channel still carries its notice; the last argument, saying it was already shown, holds it
  // back on the start after an error.
  EXPECT_FALSE(Update(t, kTileStarted, Channel("yes", "60", "Hi"), true).notice.has_value());
}

TEST(TileModelTest, ReconnectThenStopKeepsTheSwitch) {
  TileModel t(Texts());
  Update(t, kTileStarted);
  TileEffects fx = Update(t, kTileError);
  EXPECT_TRUE(t.reconnecting());
  EXPECT_TRUE(fx.hidePtt);
  // 0 differs from the -1 that SelectionClicks expects of a click that changes nothing.
  EXPECT_EQ(fx.postEmergency, 0);
  EXPECT_TRUE(t.view().onSwitch);
  EXPECT_FALSE(t.view().openButton);
  t.SetBusyTitle();
  fx = Update(t, kTileStopped);  // the stop of the failed session
  // The stop ends the reconnecting state but leaves the ON switch and busy title, and removeChosen
  // stays false, so the tile keeps its place among the chosen.
  EXPECT_FALSE(t.reconnecting());
  EXPECT_TRUE(t.view().onSwitch);
  EXPECT_STREQ(t.view().title, "Busy");
  EXPECT_FALSE(fx.removeChosen);
}

TEST(TileModelTest, FailuresAndExpiry) {
  TileModel t(Texts());
  Update(t, kTileStarted);
  Update(t, kTileFailed);
  EXPECT_STREQ(t.view().title, "Stopped");
  EXPECT_FALSE(t.connected());

  TileModel e(Texts());
  Update(e, kTileStarted);
  // Expiry joins its two text lines with a line break into one notice and titles it with the
  // general "Notice", unlike the connection failure below, which uses the channel's name.
  TileEffects fx = Update(e, kTileExpired);
  ASSERT_TRUE(fx.notice.has_value());
  EXPECT_STREQ(fx.notice->title, "Notice");
  EXPECT_STREQ(fx.notice->text, "Expired line 1\r\nExpired line 2");
  EXPECT_TRUE(e.view().offSwitch);
  EXPECT_STREQ(e.view().talkTime, " ");

  // A connection failure before the start: the failure notice, titled with
  // the channel's name, and the record goes.
  TileModel f(Texts());
  f.Connecting();
  fx = f.Error(true, false, Channel(), Channel());
  ASSERT_TRUE(fx.notice.has_value());
  EXPECT_STREQ(fx.notice->title, "Ops");
  EXPECT_STREQ(fx.notice->text, "Failed");
  EXPECT_TRUE(fx.resetRecord);
  EXPECT_STREQ(f.view().title, "Stopped");
  EXPECT_TRUE(f.view().offSwitch);
  EXPECT_TRUE(f.errorShown());
  Update(f, kTileStopped);
  EXPECT_STREQ(f.view().title, "Stopped");  // the failure stays through the stop that follows it
  // The first stop uses up the error mark, so the second one is treated as an ordinary stop and
  // empties the title.
  EXPECT_FALSE(f.errorShown());
  Update(f, kTileStopped);
  EXPECT_STREQ(f.view().title, "");

  // While a reconnect runs the failure only shows, with the ON switch.
  TileModel r(Texts());
  r.SetReconnectDisplay(1);
  fx = r.Error(true, false, Channel(), Channel());
  EXPECT_FALSE(fx.notice.has_value());
  EXPECT_TRUE(r.view().onSwitch);

  // The code is matched by its beginning: "E0032x" gives the same notice as "E0032", while "E0031"
  // gives none.
  EXPECT_TRUE(t.SessionError("E0032", Channel()).notice.has_value());
  EXPECT_STREQ(t.SessionError("E0032x", Channel()).notice->text, "Duplicate access control error");
  EXPECT_FALSE(t.SessionError("E0031", Channel()).notice.has_value());
}

TEST(TileModelTest, SelectionClicks) {
  struct Case {
    const char* name;
    bool connected, leader, talking, shift;
    bool selectedAfter, postSelect;
    int emergency;
  } const cases[] = {
      {"plain click on a leader", true, true, false, false, true, true, 1},
      {"shift click changes only this tile", true, true, false, true, true, false, 1},
      {"not a leader", true, false, false, false, false, false, -1},
      {"while talking", true, true, true, false, false, false, -1},
      {"not connected", false, true, false, false, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileModel t(Texts());
    // The start has to come before the held floor, since each row begins with a fresh, unconnected
    // model.
    if (c.connected) Update(t, kTileStarted);
    if (c.talking) Update(t, kTileFloorHeld);
    // Whether the channel is a leader comes from the click's argument here; the channel used for
    // the start is a leader in each row.
    const TileEffects fx = t.Click(c.leader, c.shift);
    EXPECT_EQ(t.selected(), c.selectedAfter);
    EXPECT_EQ(fx.postSelect, c.postSelect);
    EXPECT_EQ(fx.postEmergency, c.emergency);
    // Checked for selected tiles only, because the others differ: a connected one is active, an
    // unconnected one idle.
    if (c.selectedAfter) {
      EXPECT_EQ(t.Background(), TileBackground::selected);
    }
  }
  TileModel t(Texts());
  Update(t, kTileStarted);
  t.Click(true, false);
  t.Click(true, false);
  EXPECT_FALSE(t.selected());  // a second click un-selects
  // Select sets the state directly, where Click toggles it.
  t.Select(true);
  EXPECT_TRUE(t.selected());
  // An error drops the selection as well as the connection, so a reconnected tile does not come
  // back selected.
  Update(t, kTileError);
  EXPECT_FALSE(t.selected());
}

TEST(TileModelTest, SwitchOffAndLogOut) {
  TileModel t(Texts());
  Update(t, kTileStarted);
  t.Click(true, false);
  TileEffects fx = t.SwitchOff(true);
  EXPECT_FALSE(t.selected());
  EXPECT_TRUE(t.view().offSwitch);
  // Switching off leaves a single blank as title, whereas the log-out below leaves an empty one.
  EXPECT_STREQ(t.view().title, " ");
  EXPECT_TRUE(fx.deleteConnectRow && fx.removeChosen && fx.resetRecord && fx.postEmergencyCount);
  EXPECT_EQ(fx.postEmergency, 0);
  EXPECT_FALSE(t.SwitchOff(false).removeChosen);  // no slot: only the look and the board messages

  TileModel o(Texts());
  Update(o, kTileStarted);
  // The false first flag outweighs the code: although this is a start, the tile ends switched off
  // with its record reset.
  fx = o.Update(kTileStarted, false, true, Channel(), false);
  EXPECT_TRUE(fx.resetRecord);
  EXPECT_STREQ(o.view().title, "");
  EXPECT_TRUE(o.view().offSwitch);
  EXPECT_FALSE(o.view().talkKeyEnabled);
}

TEST(TileModelTest, MuteDisablesTheSlider) {
  TileModel t(Texts());
  Update(t, kTileStarted);
  t.Mute();
  EXPECT_FALSE(t.view().soundOn);
  EXPECT_TRUE(t.view().muted);
  // Muting locks the slider too, and Unmute has to release it again.
  EXPECT_FALSE(t.view().sliderEnabled);
  t.Unmute();
  EXPECT_TRUE(t.view().soundOn);
  EXPECT_TRUE(t.view().sliderEnabled);
}

}  // namespace
