// The PTT window with its pages shows what it holds at every moment a
// dispatcher meets: after a received burst, an own talk, each tab, a new
// clip's badge, and on the clips page after the wheel, the scroll bar's
// arrows and thumb, and a clip played to its end. At each moment the
// window's picture is compared with the picture of its whole repaint; a
// difference is paint that was lost or left stale, and the failure names
// the moment and the area.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/ptt/tabs/tests/ptt_window_with_tabs.h"
#include "app/skin/skin_scroll_bar.h"
#include "platform/ui/testing/repaint_check.h"

namespace tabs_test {
namespace {

using corvala::skin::kPartLineDown;
using corvala::skin::kPartLineUp;
using corvala::skin::kPartThumb;
using platform::ui::testing::diff_pictures;
using platform::ui::testing::settled_picture;

struct Moment {
  const char* what;
  std::function<void()> act;
};

class PttWindowRepaint : public TabsInPttWindowTest {
 protected:
  void SetUp() override {
    TabsInPttWindowTest::SetUp();
    player_->OnStarted(0, 0, 0, nullptr, nullptr);
    player_->OnChannelJoined("me01", "Dana Field", 2, 1);
    player_->OnChannelJoined("u2", "Kim Operator", 2, 1);
    Settle();
  }
  void Settle() {
    dlg_->DrainEvents();
    Pump();
  }
  // Each moment in turn, the window checked after each.
  void Run(const std::vector<Moment>& moments) {
    for (const Moment& m : moments) {
      m.act();
      Settle();
      EXPECT_REPAINT_STABLE(dlg_->m_hWnd, std::string("PTT window: ") + m.what);
    }
  }
  void Locked(const char* id, const char* name, const char* location) {
    AudioInfo audio{};
    audio.codec = 5;
    player_->OnChannelLocked(id, name, location, "", true, nullptr, &audio, false);
  }
  void Unlocked(const char* id, const char* name) { player_->OnChannelUnLocked(id, name, true); }
  HWND Control(int id) { return ::GetDlgItem(dlg_->m_hWnd, id); }
  void PressTalkButton(bool down) {
    Input(dlg_.get(), Control(IDC_PTT_BUTTON), down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
          MAKELPARAM(10, 10));
  }
  CSkinScrollBar& ClipScrollBar() {
    return *static_cast<CSkinScrollBar*>(CWnd::FromHandle(::GetDlgItem(record_->m_hWnd, IDC_RECORD_SCROLL)));
  }
  // A press and release on a part of the clips page's scroll bar; a drag
  // moves by `drag` pixels between them.
  void PressScrollPart(int part, int drag = 0) {
    CSkinScrollBar& bar = ClipScrollBar();
    const CRect r = bar.GetRect(part);
    const CPoint at = r.CenterPoint();
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    if (drag) bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y + drag));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y + drag));
  }
  void Wheel(int notches) {
    for (int i = 0; i < std::abs(notches); ++i)
      ::SendMessageA(dlg_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(notches > 0 ? -120 : 120)), 0);
  }
};

TEST_F(PttWindowRepaint, AReceivedBurstAndAnOwnTalk) {
  Run({
      {"at rest on the chat page", [] {}},
      {"another member holds the floor, with a position", [&] { Locked("u2", "Kim Operator", "37.5665|126.978"); }},
      {"another member's burst ended", [&] { Unlocked("u2", "Kim Operator"); }},
      {"the talk button pressed, the request sent",
       [&] {
         PressTalkButton(true);
         dlg_->OnHistory(REQUEST_LOCK, "", "", 0);  // as the lock worker reports it
       }},
      {"the floor granted to the user", [&] { Locked("me01", "Dana Field", "37.5665|126.978"); }},
      {"the talk button released, the floor given back",
       [&] {
         PressTalkButton(false);
         Unlocked("me01", "Dana Field");
       }},
  });
}

// After a talk the tabs are changed: each page, and the window's top card
// over it, still repaints as shown.
TEST_F(PttWindowRepaint, EachTabAfterATalk) {
  for (const char* time : {"07:00:00", "07:10:00"}) InsertClip(time, "Ravi Patel", "35.179554|129.075642");
  record_->Update();
  Locked("u2", "Kim Operator", "37.5665|126.978");
  Settle();
  Unlocked("u2", "Kim Operator");
  Settle();
  Run({
      {"clips tab", [&] { Command(IDC_RECORD_TAB); }},
      {"members tab", [&] { Command(IDC_MEMBERS_TAB); }},
      {"chat tab", [&] { Command(IDC_CHAT_TAB); }},
      {"clips tab again", [&] { Command(IDC_RECORD_TAB); }},
  });
}

TEST_F(PttWindowRepaint, ANewClipsBadge) {
  Run({
      {"a burst that leaves a clip, on the chat page",
       [&] {
         Locked("u2", "Kim Operator", "");
         InsertClip("09:00:00", "Kim Operator");
         Unlocked("u2", "Kim Operator");
       }},
      {"a second clip's badge",
       [&] {
         Locked("u2", "Kim Operator", "");
         InsertClip("09:05:00", "Kim Operator");
         Unlocked("u2", "Kim Operator");
       }},
  });
  EXPECT_EQ(record_->UnheardCount(), 2);
}

// Six clips on the clips page (three rows show): the wheel, the arrows and
// the thumb each move the rows; a clip played and its end change its row.
TEST_F(PttWindowRepaint, TheClipsPageScrolledAndPlayed) {
  const char* const talkers[] = {"Ravi Patel", "Mina Cho", "Joon Park", "Ana Silva", "Tom Reed", "Lea Hart"};
  for (int i = 0; i < 6; ++i) {
    const std::string time = "0" + std::to_string(i + 1) + ":00:00";
    InsertClip(time.c_str(), talkers[i], i % 2 ? "" : "35.179554|129.075642");
  }
  Command(IDC_RECORD_TAB);
  record_->Update();
  Settle();
  ASSERT_EQ(record_->ShownRows().size(), 6u);
  Run({
      {"clips page, top", [] {}},
      {"wheeled down one row", [&] { Wheel(1); }},
      {"wheeled to the end", [&] { Wheel(5); }},
      {"wheeled back to the top", [&] { Wheel(-6); }},
      {"the down arrow pressed", [&] { PressScrollPart(kPartLineDown); }},
      {"the up arrow pressed", [&] { PressScrollPart(kPartLineUp); }},
      {"the thumb dragged down", [&] { PressScrollPart(kPartThumb, 60); }},
      {"the thumb dragged back up", [&] { PressScrollPart(kPartThumb, -200); }},
      {"a clip played", [&] { ::SendMessageA(record_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(IDC_RECORD_PLAY), BN_CLICKED),
                                             reinterpret_cast<LPARAM>(::GetDlgItem(record_->m_hWnd, IDC_RECORD_PLAY))); }},
      {"the clip's end reported by the player",
       [&] {
         std::thread engine([this] { record_->Player().OnStopped(); });
         engine.join();
       }},
  });
  EXPECT_EQ(record_->ScrollPosition(), 0);
}

// Wheeled to the end and back to the same place, the page shows what it
// showed before.
TEST_F(PttWindowRepaint, TheClipsPageWheeledAwayAndBackLooksAsBefore) {
  for (int i = 0; i < 6; ++i) {
    const std::string time = "1" + std::to_string(i) + ":00:00";
    InsertClip(time.c_str(), "Ravi Patel", "35.179554|129.075642");
  }
  Command(IDC_RECORD_TAB);
  record_->Update();
  Settle();
  const platform::ui::WindowImage before = settled_picture(dlg_->m_hWnd);
  Wheel(3);
  Settle();
  ASSERT_EQ(record_->ScrollPosition(), 3);
  Wheel(-3);
  Settle();
  ASSERT_EQ(record_->ScrollPosition(), 0);
  platform::ui::testing::RepaintResult r;
  r.taken = true;
  r.before = before;
  r.after = settled_picture(dlg_->m_hWnd);
  const auto diff = diff_pictures(r.before, r.after);
  r.area = diff.area;
  r.pixels = diff.pixels;
  if (r.pixels) platform::ui::testing::write_repaint_pictures(r, "ptt_clips_wheeled_back");
  EXPECT_EQ(r.pixels, 0) << "PTT window: the clips page wheeled 3 rows down and back differs from its picture before: "
                         << r.Describe();
}

}  // namespace
}  // namespace tabs_test
