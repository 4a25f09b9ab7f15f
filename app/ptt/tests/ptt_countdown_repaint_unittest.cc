// The PTT window while the talk-time countdown ticks, on the test clock:
// at each count shown, and once the floor is given back, the window's
// picture equals the picture of its whole repaint.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tests/ptt_window_test.h"
#include "platform/core/clock.h"
#include "platform/ui/testing/repaint_check.h"

namespace ptt_test {
namespace {

using CountdownRepaint = PttWindowOnTestClock;

TEST_F(CountdownRepaint, EveryCountShownAndTheEndRepaintAsShown) {
  Started();
  Joined("u2", "Kim Operator", 2);
  Pump();
  dlg_->OnBnClickedButtonEMGLock();
  ASSERT_TRUE(dlg_->LockRequested());
  Locked("me01", "Dana Field", "37.5665|126.978");
  Pump();
  EXPECT_REPAINT_STABLE(dlg_->m_hWnd, "PTT window: the user's floor granted");
  struct Tick {
    std::uint64_t advance;
    const char* shown;
  } const ticks[] = {{1000, "29"}, {500, "29"}, {500, "28"}, {8000, "20"}, {10000, "10"}, {1000, "9"}};
  for (const Tick& t : ticks) {
    ASSERT_TRUE(AdvanceUntilLabel(t.advance, t.shown)) << t.shown;
    EXPECT_REPAINT_STABLE(dlg_->m_hWnd, std::string("PTT window: the countdown at ") + t.shown);
  }
  dlg_->OnBnClickedButtonUnLock2();
  Unlocked("me01", "Dana Field");
  Pump();
  EXPECT_STREQ(dlg_->LabelText(IDC_TOT_COUNT).GetString(), "30");
  EXPECT_REPAINT_STABLE(dlg_->m_hWnd, "PTT window: the countdown back at 30 after the talk");
}

}  // namespace
}  // namespace ptt_test
