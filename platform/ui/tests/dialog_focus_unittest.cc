// Where the keyboard focus ends up as a program moves it as it would on
// Windows: a dialog given the focus hands it on to its control that had it,
// and a page that focuses its box as it hears it is shown leaves the focus
// there once it shows.
#include <gtest/gtest.h>

#include "platform/ui/afxwin.h"
#include "platform/ui/dialog.h"

namespace platform::ui {
namespace dialog_focus_tests {

// A page that gives its box the focus when it is shown (WM_SHOWWINDOW comes
// before the page is in sight).
class Page : public CWnd {
 public:
  CWnd box;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_SHOWWINDOW && wp && box.m_hWnd) box.SetFocus();
    return CWnd::WindowProc(msg, wp, lp);
  }
};

TEST(DialogFocus, ADialogGivenTheFocusHandsItToTheControlThatHadIt) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.cx = 200;
  t.cy = 120;
  DialogItemTemplate field;
  field.class_name = "Button";
  field.text = "field";
  field.id = 100;
  field.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  field.x = 10, field.y = 10, field.cx = 80, field.cy = 24;
  t.items.push_back(field);
  HWND dialog = CreateDialogIndirectParamA(nullptr, &t, nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  HWND control = GetDlgItem(dialog, 100);
  ASSERT_TRUE(control);
  SetFocus(control);
  ASSERT_EQ(GetFocus(), control);
  SetFocus(dialog);
  EXPECT_EQ(GetFocus(), control) << "the dialog kept the focus it was given";
  DestroyWindow(dialog);
}

TEST(DialogFocus, APageFocusingItsBoxAsItIsShownLeavesTheFocusThere) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr));
  top.SetActiveWindow();
  CWnd tab;
  ASSERT_TRUE(tab.CreateEx(0, nullptr, "tab", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, top.m_hWnd, nullptr));
  Page page;
  ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_CHILD, 0, 30, 300, 170, top.m_hWnd, nullptr));
  ASSERT_TRUE(page.box.CreateEx(0, nullptr, "box", WS_CHILD | WS_VISIBLE, 10, 10, 100, 24, page.m_hWnd, nullptr));
  tab.SetFocus();  // as a clicked tab button takes it
  ASSERT_EQ(::GetFocus(), tab.m_hWnd);
  page.ShowWindow(SW_SHOW);
  EXPECT_EQ(::GetFocus(), page.box.m_hWnd);
  // Shown again while its box is hidden: the box cannot take it.
  page.ShowWindow(SW_HIDE);
  page.box.ShowWindow(SW_HIDE);
  tab.SetFocus();
  page.ShowWindow(SW_SHOW);
  EXPECT_EQ(::GetFocus(), tab.m_hWnd);
  top.DestroyWindow();
}

}  // namespace dialog_focus_tests
}  // namespace platform::ui
