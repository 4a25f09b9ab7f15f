// The PTT window over a session without an engine: what it shows in its
// states (screenshots), the talk key and button, the member list, the chat
// log, the reconnect ladder through the window and the group call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tests/ptt_window_test.h"
#include "app/session/session_codes.h"
#include "platform/core/clock.h"
#include "platform/ui/display.h"

namespace ptt_test {
namespace {

using corvala::skin::testing::shown_pixel;

CString Text(PTTDlg& d, int id) { return d.LabelText(id); }

bool Visible(PTTDlg& d, int id) {
  CWnd* w = d.GetDlgItem(id);
  return w != nullptr && (w->GetStyle() & WS_VISIBLE) != 0;
}

TEST_F(PttWindowTest, IdleReceivingAndTalkingAsTheUserSeesThem) {
  Started();
  Joined("me01", "Dana Field", 1);
  Joined("u2", "Kim Operator", 2);
  Pump();
  EXPECT_STREQ(Text(*dlg_, IDC_CHANNEL_NAME).GetString(), "Dispatch North");
  EXPECT_STREQ(Text(*dlg_, IDC_CHANNEL_NUMBER).GetString(), "17");
  EXPECT_STREQ(Text(*dlg_, IDC_MEMBER_COUNT).GetString(), "2");
  EXPECT_STREQ(Text(*dlg_, IDC_TOT_COUNT).GetString(), "30");
  EXPECT_TRUE(Visible(*dlg_, IDC_LEADER_ICON));
  EXPECT_TRUE(Visible(*dlg_, IDC_PRIVATE_ICON));
  EXPECT_TRUE(Visible(*dlg_, IDC_RECORDABLE_ICON));
  EXPECT_FALSE(Visible(*dlg_, IDC_ENCRYPTED_ICON));
  EXPECT_TRUE(Visible(*dlg_, IDC_PTT_BUTTON));
  EXPECT_EQ(dlg_->ButtonImages(), PttImages::kIdle);
  Shot("ptt_idle");

  // Another member talks from the southern hemisphere.
  Locked("u2", "Kim Operator", "-33.8688|-70.6693");
  Pump();
  EXPECT_STREQ(Text(*dlg_, IDC_TALKER_NAME).GetString(), "Kim Operator");
  EXPECT_STREQ(Text(*dlg_, IDC_TALKER_POSITION).GetString(), "33S 70W");
  EXPECT_FALSE(Visible(*dlg_, IDC_PTT_BUTTON));
  EXPECT_TRUE(Visible(*dlg_, IDC_LOCKED_INDICATOR));
  Shot("ptt_receiving");

  Unlocked("u2", "Kim Operator");
  Pump();
  EXPECT_TRUE(Text(*dlg_, IDC_TALKER_NAME).IsEmpty());
  EXPECT_TRUE(Text(*dlg_, IDC_TALKER_POSITION).IsEmpty());
  EXPECT_TRUE(Visible(*dlg_, IDC_PTT_BUTTON));

  // The user holds the PTT button and the floor is granted.
  HWND button = dlg_->GetDlgItem(IDC_PTT_BUTTON)->m_hWnd;
  Input(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(dlg_->LockRequested());
  dlg_->OnHistory(REQUEST_LOCK, "", "", 0);  // as the lock worker reports it
  Pump();
  EXPECT_EQ(dlg_->ButtonImages(), PttImages::kRequestSent);
  Locked("me01", "Dana Field", "37.5665|126.978");
  Pump();
  EXPECT_EQ(dlg_->ButtonImages(), PttImages::kHeld);
  EXPECT_STREQ(Text(*dlg_, IDC_TALKER_NAME).GetString(), "Dana Field");
  EXPECT_STREQ(Text(*dlg_, IDC_TALKER_POSITION).GetString(), "37N 126E");
  Shot("ptt_talking");
  Input(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(dlg_->LockRequested());
}

TEST_F(PttWindowTest, TheTalkKeyIsOneLockAndOneUnlockPerHold) {
  HWND w = dlg_->m_hWnd;
  const LPARAM first = 1, repeat = 1 | (LPARAM{1} << 30);
  Input(w, WM_KEYDOWN, VK_SPACE, first);
  for (int i = 0; i < 20; ++i) Input(w, WM_KEYDOWN, VK_SPACE, repeat);
  Input(w, WM_KEYUP, VK_SPACE, repeat | (LPARAM{1} << 31));
  EXPECT_EQ(board_.Messages(), (std::vector<unsigned>{EVENT_KEY_LOCK, EVENT_KEY_UNLOCK}));

  // Focus taken away while held: released at once; the key's repeats and
  // its late key-up ask for nothing more.
  board_.Clear();
  Input(w, WM_KEYDOWN, VK_SPACE, first);
  ::SendMessageA(w, WM_ACTIVATE, WA_INACTIVE, 0);
  Input(w, WM_KEYDOWN, VK_SPACE, repeat);  // the key still repeats here
  Input(w, WM_KEYUP, VK_SPACE, repeat);
  EXPECT_EQ(board_.Messages(), (std::vector<unsigned>{EVENT_KEY_LOCK, EVENT_KEY_UNLOCK}));

  // Other keys are not taken by the window.
  MSG other = corvala::skin::testing::message(w, WM_KEYDOWN, 'A', 1);
  board_.Clear();
  dlg_->PreTranslateMessage(&other);
  EXPECT_TRUE(board_.Messages().empty());
}

TEST_F(PttWindowTest, TheButtonHeldThenFocusLostGivesTheFloorBack) {
  Started();
  Pump();
  HWND button = dlg_->GetDlgItem(IDC_PTT_BUTTON)->m_hWnd;
  // A touch: the pointer press and the left-button press derived from it.
  Input(button, WM_POINTERDOWN, 0, 0);
  Input(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(dlg_->LockRequested());
  ::SendMessageA(dlg_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(dlg_->LockRequested());
}

TEST_F(PttWindowTest, MembersFollowJoinsLocksAndLeaves) {
  Started();
  Joined("u2", "Kim", 2);
  Joined("u3", "Lee", 3);
  Pump();
  ASSERT_EQ(dlg_->Members().Size(), 2u);
  // A talker not yet listed is added with status 0; the count is the list's.
  Locked("u9", "Sam", "");
  Pump();
  ASSERT_EQ(dlg_->Members().Size(), 3u);
  EXPECT_EQ(dlg_->Members().Copy()[2].status, 0);
  EXPECT_STREQ(Text(*dlg_, IDC_MEMBER_COUNT).GetString(), "3");
  Unlocked("u9", "Sam");
  player_->OnChannelLeaved("u3", "Lee", 2, 0);
  Pump();
  EXPECT_FALSE(dlg_->Members().Contains("u3"));
  EXPECT_STREQ(Text(*dlg_, IDC_MEMBER_COUNT).GetString(), "2");
  // A new session starts with an empty list.
  Started();
  Pump();
  EXPECT_EQ(dlg_->Members().Size(), 0u);
  EXPECT_STREQ(Text(*dlg_, IDC_MEMBER_COUNT).GetString(), "1");
}

TEST_F(PttWindowTest, ChatLinesAreLoggedStoredAndCounted) {
  Started();
  Pump();
  player_->OnMessageReceived("u2", "Kim", "north gate clear");
  player_->OnMessageReceived("u2", "Kim", "");  // empty: nothing
  Pump();
  ASSERT_EQ(chats_.rows.size(), 1u);
  EXPECT_STREQ(chats_.rows[0].message.GetString(), "north gate clear");
  EXPECT_EQ(chats_.rows[0].isChat, 1);
  EXPECT_EQ(chats_.rows[0].isSender, 0);
  EXPECT_STREQ(chats_.rows[0].channelId.GetString(), "40017");
  // The user's own join is a notice; another member's join is not.
  Joined("u3", "Lee", 3);
  Joined("me01", "Dana Field", 3);
  Pump();
  ASSERT_EQ(chats_.rows.size(), 2u);
  EXPECT_EQ(chats_.rows[1].isChat, 0);
  EXPECT_EQ(chats_.rows[1].isSender, 1);
  Shot("ptt_chat");
}

TEST_F(PttWindowTest, ErrorsFollowTheLadderAndGiveUpOnce) {
  // Never started: five reconnects, the sixth error gives the channel up.
  for (int i = 0; i < 6; ++i) player_->OnError("E0010", "[1001] refused");
  Pump();
  EXPECT_EQ(board_.Count(ON_CHANNEL_CONNECT_FAIL), 1);
  EXPECT_STREQ(board_.LastChannelId().GetString(), "40017");
  EXPECT_EQ(dlg_->Reconnect().attempts, 0);
  // Server closed, then gone: a disconnect, not a failure.
  player_->OnError("E0040", "closed");
  player_->OnError("E0002", "gone");
  Pump();
  EXPECT_EQ(board_.Count(ON_CHANNEL_DISCONNECT), 1);
  EXPECT_EQ(board_.Count(ON_CHANNEL_CONNECT_FAIL), 1);
}

TEST_F(PttWindowTest, AGroupCallIsAskedForTheMemberOfTheRecord) {
  Started();
  Joined("u(2)", "Bob (night)", 2);
  Pump();
  const CString entry = "Bob (night)(u(2))";
  ::SendMessageA(dlg_->m_hWnd, ON_CREATE_GROUP, reinterpret_cast<WPARAM>(&entry), 0);
  Pump();
  ASSERT_NE(dlg_->Notice(), nullptr);
  EXPECT_EQ(dlg_->Notice()->Type(), 5);
  // The program's own UI texts (beside the test, as beside the program):
  // the confirmation asks whether to call the member, not that it calls.
  EXPECT_STREQ(dlg_->Notice()->Message().GetString(), "Bob (night): call this member?");
  Pump();
  corvala::skin::testing::screenshot(dlg_->Notice()->m_hWnd, "group_call_confirmation");
  // An entry that names no listed member asks nothing.
  dlg_->Notice()->SetNotification("", "", 3);
  const CString unknown = "Nobody(u7)";
  ::SendMessageA(dlg_->m_hWnd, ON_CREATE_GROUP, reinterpret_cast<WPARAM>(&unknown), 0);
  EXPECT_EQ(dlg_->Notice()->Type(), 3);
}

TEST_F(PttWindowTest, TheWindowIsFixedInSize) {
  MINMAXINFO info{};
  ::SendMessageA(dlg_->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 350);
  EXPECT_EQ(info.ptMinTrackSize.y, 540);
  EXPECT_EQ(info.ptMaxTrackSize.x, 350);
  EXPECT_EQ(info.ptMaxTrackSize.y, 540);
  CRect r;
  dlg_->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 350);
  EXPECT_EQ(r.Height(), 540);
}

// The default place beside a tile: right of it when the window fits there,
// else left of it, else as far right as the display allows; level with the
// tile's top unless the display's bottom lifts it.
TEST(PlaceBeside, RightOfTheTileLeftOfItOrOnTheDisplay) {
  const RECT display{0, 0, 1280, 1024};
  const struct {
    const char* what;
    RECT tile;
    RECT on;
    CPoint at;
  } cases[] = {
      {"room on the right", {33, 114, 245, 314}, display, CPoint(253, 114)},
      {"at the right edge", {1000, 114, 1212, 314}, display, CPoint(642, 114)},
      {"no room either side", {100, 100, 1200, 300}, display, CPoint(930, 100)},
      {"low on the display", {33, 800, 245, 1000}, display, CPoint(253, 484)},
      {"on a second display", {1313, 50, 1525, 250}, RECT{1280, 0, 2560, 1024}, CPoint(1533, 50)},
  };
  for (const auto& c : cases) {
    const CPoint at = PlaceBeside(c.tile, c.on, 350, 540);
    EXPECT_EQ(at.x, c.at.x) << c.what;
    EXPECT_EQ(at.y, c.at.y) << c.what;
    EXPECT_TRUE(at.x >= c.on.left && at.x + 350 <= c.on.right && at.y >= c.on.top && at.y + 540 <= c.on.bottom)
        << c.what;
  }
}

}  // namespace
}  // namespace ptt_test

namespace ptt_test {
namespace {

// The countdown in the window, on the test clock: the limit ends the user's
// own floor, never another member's; an emergency count goes to the board.
using CountdownInWindow = PttWindowOnTestClock;

TEST_F(CountdownInWindow, TheLimitEndsOnlyTheUsersOwnFloor) {
  struct Case {
    const char* talker;
    bool released;
  } const cases[] = {{"me01", true}, {"u2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.talker);
    Started();
    Pump();
    // A floor asked for (an emergency lock is sent whatever the floor).
    dlg_->OnBnClickedButtonEMGLock();
    ASSERT_TRUE(dlg_->LockRequested());
    Locked(c.talker, c.talker, "");
    Pump();
    ASSERT_TRUE(AdvanceUntilLabel(29000, "1"));
    ASSERT_TRUE(AdvanceUntilLabel(1500, "0"));  // past 0 at the first sample
    EXPECT_EQ(!dlg_->LockRequested(), c.released);
    EXPECT_TRUE(dlg_->TakeTotExpired(false));
    Unlocked(c.talker, c.talker);
    Pump();
    EXPECT_STREQ(dlg_->LabelText(IDC_TOT_COUNT).GetString(), "30");
  }
}

// The PTT button held past the limit: once the countdown has given the
// floor back, the button is no longer pressed and shows the face of a free
// floor (PUSH TO TALK, as before the press), not the face of a request
// (REQUESTING...); the release that follows asks for nothing new.
TEST_F(CountdownInWindow, AButtonHeldPastTheLimitShowsTheFreeFloor) {
  Started();
  Pump();
  HWND button = dlg_->GetDlgItem(IDC_PTT_BUTTON)->m_hWnd;
  const RECT face{20, 180, 330, 225};  // the button, in the window
  const auto picture = [&] {
    Pump();
    platform::ui::WindowImage image;
    std::vector<std::uint32_t> pixels;
    if (!platform::ui::compose_window(dlg_->m_hWnd, &image)) return pixels;
    for (int y = face.top; y < face.bottom; ++y)
      for (int x = face.left; x < face.right; ++x) pixels.push_back(image.pixels[static_cast<std::size_t>(y) * image.width + x]);
    return pixels;
  };
  const std::vector<std::uint32_t> free_floor = picture();
  ASSERT_FALSE(free_floor.empty());

  Input(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  ASSERT_TRUE(dlg_->LockRequested());
  dlg_->OnHistory(REQUEST_LOCK, "", "", 0);
  Locked("me01", "Dana Field", "");
  Pump();
  ASSERT_EQ(dlg_->ButtonImages(), PttImages::kHeld);
  ASSERT_NE(::SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "the press did not hold the button";
  ASSERT_TRUE(AdvanceUntilLabel(29000, "1"));
  ASSERT_TRUE(AdvanceUntilLabel(1500, "0"));
  EXPECT_FALSE(dlg_->LockRequested()) << "the limit did not give the floor back";
  Unlocked("me01", "Dana Field");  // the engine's answer
  Pump();
  EXPECT_EQ(dlg_->ButtonImages(), PttImages::kIdle);
  EXPECT_EQ(::SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "the button is still pressed";
  EXPECT_NE(::GetCapture(), button);
  EXPECT_TRUE(picture() == free_floor) << "the held button does not show the free floor's face";
  Shot("ptt_held_past_the_limit");

  // The hand that held it lets go over another window, which the button no
  // longer captures: a new press asks for the floor afresh.
  Input(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(dlg_->LockRequested()) << "a press after the limit asked for nothing";
  Input(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(dlg_->LockRequested());
  Pump();
  EXPECT_TRUE(picture() == free_floor);
}

// Every other sample (two a second) shows the count the label already
// shows: it repaints nothing, while a new count repaints the label's place.
TEST_F(CountdownInWindow, ASampleOfTheCountShownRepaintsNothing) {
  Started();
  Pump();
  dlg_->OnBnClickedButtonEMGLock();
  ASSERT_TRUE(dlg_->LockRequested());
  Locked("me01", "me01", "");
  Pump();
  ASSERT_TRUE(AdvanceUntilLabel(1000, "29"));
  Pump();
  struct Step {
    std::uint64_t advance;
    bool repaints;
    const char* shown;
  } const steps[] = {{500, false, "29"}, {500, true, "28"}, {500, false, "28"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    const int samples = tile_.Count(ON_UPDATE_TOT_COUNT);
    clock_.advance(step.advance);
    // Only the sample is handled: whatever it invalidated stays unpainted.
    for (int i = 0; i < 500 && tile_.Count(ON_UPDATE_TOT_COUNT) == samples; ++i) {
      MSG m;
      while (PeekMessageA(&m, nullptr, WM_PTT_TOT, WM_PTT_TOT, PM_REMOVE)) DispatchMessageA(&m);
      usleep(2000);
    }
    ASSERT_GT(tile_.Count(ON_UPDATE_TOT_COUNT), samples) << "no sample came";
    EXPECT_EQ(::GetUpdateRect(dlg_->m_hWnd, nullptr, FALSE) != FALSE, step.repaints);
    EXPECT_STREQ(dlg_->LabelText(IDC_TOT_COUNT).GetString(), step.shown);
    Pump();
  }
}

TEST_F(CountdownInWindow, AnEmergencyCountsSixtyToTheBoard) {
  Started();
  Pump();
  dlg_->SetEmergencyLock(true);
  dlg_->OnBnClickedButtonEMGLock();
  Locked("me01", "Dana Field", "");
  Pump();
  ASSERT_TRUE(AdvanceUntilLabel(0, "60"));
  EXPECT_GE(board_.Count(ON_CHANNEL_EMERGENCY_TOT), 1);
  ASSERT_TRUE(AdvanceUntilLabel(59000, "1"));
  ASSERT_TRUE(AdvanceUntilLabel(1000, "0"));
  EXPECT_FALSE(dlg_->LockRequested());
  // Every unlock tells the board the emergency is over.
  Unlocked("me01", "Dana Field");
  Pump();
  EXPECT_EQ(board_.Count(ON_CHANNEL_EMERGENCY_UNLOCKED), 1);
}

}  // namespace
}  // namespace ptt_test

namespace ptt_test {
namespace {

// Events raised on another thread reach the window in order, as copies,
// and are handled on the window's own thread.
TEST_F(PttWindowTest, EventsFromTheEngineThreadArriveInOrder) {
  Started();
  Pump();
  std::thread engine([&] {
    for (int i = 0; i < 300; ++i) {
      const std::string id = "u" + std::to_string(i);
      player_->OnChannelJoined(id.c_str(), id.c_str(), i + 2, 1);
    }
    player_->OnChannelLeaved("u7", "u7", 300, 0);
  });
  engine.join();
  Pump();
  const std::vector<ChannelUserInfo> members = dlg_->Members().Copy();
  ASSERT_EQ(members.size(), 299u);
  EXPECT_STREQ(members.front().userId.GetString(), "u0");
  EXPECT_STREQ(members.back().userId.GetString(), "u299");
  EXPECT_FALSE(dlg_->Members().Contains("u7"));
  EXPECT_STREQ(Text(*dlg_, IDC_MEMBER_COUNT).GetString(), "300");
}

TEST(PttEventQueue, IsBoundedAndWakesOncePerBatch) {
  PttEventQueue q;
  bool wake = false;
  ASSERT_TRUE(q.Push(PttEvent{}, &wake));
  EXPECT_TRUE(wake);
  ASSERT_TRUE(q.Push(PttEvent{}, &wake));
  EXPECT_FALSE(wake);  // one wake-up is on its way already
  for (std::size_t i = 2; i < PttEventQueue::kLimit; ++i) ASSERT_TRUE(q.Push(PttEvent{}, &wake));
  EXPECT_FALSE(q.Push(PttEvent{}, &wake));
  EXPECT_EQ(q.TakeAll().size(), PttEventQueue::kLimit);
  ASSERT_TRUE(q.Push(PttEvent{}, &wake));
  EXPECT_TRUE(wake);
}

}  // namespace
}  // namespace ptt_test

namespace ptt_test {
namespace {

// The invitation after the user's confirmation, on the test clock: a
// rejection is shown once and sets the member back; no answer at all ends
// in the time-out notice and the call's failure.
class GroupInvitation : public PttWindowTest {
 protected:
  void SetUp() override {
    clock_.install();
    PttWindowTest::SetUp();
    Started();
    Joined("u2", "Kim", 2);
    Pump();
    dlg_->CreateGroupWith(ChannelUserInfo{"u2", "Kim", 1});
    Pump();
    ASSERT_EQ(dlg_->Notice()->Type(), 5);
    // The user presses OK on the confirmation.
    ::SendMessageA(dlg_->m_hWnd, ON_MESSAGE_OK, 0, 0);
    dlg_->OnHistory(ON_INVITEGROUP_RESPONSE, "", "u2", 100);  // trying
    Pump();
  }
  void TearDown() override {
    PttWindowTest::TearDown();
    clock_.uninstall();
  }
  int StatusOf(const char* id) {
    for (const ChannelUserInfo& m : dlg_->Members().Copy())
      if (m.userId == CString(id)) return m.status;
    return -1;
  }
  platform::TestClock clock_;
};

TEST_F(GroupInvitation, ARejectionIsShownOnceAndTheWatchdogStaysQuiet) {
  EXPECT_EQ(player_->GetChannelStatus().busyState, 2);
  EXPECT_EQ(StatusOf("u2"), 2);
  dlg_->Notice()->SetNotification("", "", 0);
  dlg_->OnHistory(ON_INVITEGROUP_RESPONSE, "", "u2", 486);
  Pump();
  EXPECT_EQ(dlg_->Notice()->Type(), 3);
  EXPECT_EQ(dlg_->Notice()->Message().Find("Kim"), 0);
  EXPECT_EQ(StatusOf("u2"), 1);
  // The watchdog's time passes: nothing more happens.
  dlg_->Notice()->SetNotification("", "", 0);
  clock_.advance(6000);
  for (int i = 0; i < 50; ++i) {
    Pump();
    usleep(2000);
  }
  EXPECT_EQ(dlg_->Notice()->Type(), 0);
  EXPECT_EQ(player_->GetChannelStatus().busyState, 2);
}

TEST_F(GroupInvitation, NoAnswerEndsInTheTimeOutNotice) {
  dlg_->Notice()->SetNotification("", "", 0);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(5000);
  for (int i = 0; i < 500 && dlg_->Notice()->Type() != 3; ++i) {
    Pump();
    usleep(2000);
  }
  EXPECT_EQ(dlg_->Notice()->Type(), 3);
  EXPECT_EQ(StatusOf("u2"), 1);
  EXPECT_EQ(player_->GetChannelStatus().busyState, 1);  // the call failed
  EXPECT_STREQ(Text(*dlg_, IDC_CHANNEL_NAME).GetString(), "Dispatch North");
}

}  // namespace
}  // namespace ptt_test
