// The notice pop-up: its buttons by type, the one report of a confirmation
// to its owner, and reuse with new texts.
#include <gtest/gtest.h>

#include "app/ptt/notification.h"
#include "app/ptt/ptt_ids.h"
#include "app/skin/tests/skin_test.h"

namespace {

using namespace corvala::skin::testing;

constexpr UINT kOwnerTemplate = 9401;

// An owner that counts the confirmations it is told of.
class Owner : public CDialog {
 public:
  Owner() : CDialog(kOwnerTemplate) {}
  int oks = 0;

 protected:
  // Reached through the message map below, so the count rises only when ON_MESSAGE_OK really
  // arrives at the owner's window.
  LRESULT OnMessageOk(WPARAM, LPARAM) {
    ++oks;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CDialog)
  ON_MESSAGE(ON_MESSAGE_OK, OnMessageOk)
END_MESSAGE_MAP()

class NotificationTest : public SkinTest {
 protected:
  void SetUp() override {
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 100, t.y = 100, t.cx = 350, t.cy = 540;
    // The template must be registered before Create, which looks it up by this number.
    platform::ui::register_dialog_template(kOwnerTemplate, t);
    ASSERT_TRUE(owner_.Create(kOwnerTemplate, nullptr));
    pump();
  }
  void TearDown() override {
    owner_.DestroyWindow();
    pump();
  }
  // Reads the control's own style bit instead of IsWindowVisible, which would also be false
  // whenever the notice around it is hidden. A control that does not exist counts as not visible.
  bool Visible(CNotification& n, int id) {
    CWnd* w = n.GetDlgItem(id);
    return w != nullptr && (w->GetStyle() & WS_VISIBLE) != 0;
  }
  CRect Place(CNotification& n, int id) {
    CRect r;
    n.GetDlgItem(id)->GetWindowRect(&r);
    // Turns screen coordinates into the notice's own, so the expected places hold wherever the
    // notice stands. The control must exist.
    n.ScreenToClient(&r);
    return r;
  }
  void Click(CNotification& n, int id) {
    // Sends the command a real button would send to its parent; the pump after it lets posted
    // messages arrive before a test reads the count.
    n.SendMessage(WM_COMMAND, MAKEWPARAM(CommandId(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(n.GetDlgItem(id)->m_hWnd));
    pump();
  }
  Owner owner_;
};

TEST_F(NotificationTest, AConfirmationReportsItsOkOnceAndCancelNothing) {
  CNotification n(&owner_, "Group call", "Call Kim?", 5);
  ASSERT_TRUE(n.CreateHidden());
  n.ShowCentred();
  pump();
  EXPECT_TRUE(Visible(n, IDC_NOTICE_OK));
  EXPECT_TRUE(Visible(n, IDC_NOTICE_CANCEL));
  screenshot(n.m_hWnd, "notice_confirm");
  Click(n, IDC_NOTICE_OK);
  EXPECT_EQ(owner_.oks, 1);
  // OK only hides the notice; the window lives on and can be shown again without another create.
  EXPECT_FALSE(n.IsWindowVisible());
  // Shown again and cancelled: nothing more reaches the owner.
  n.ShowCentred();
  pump();
  Click(n, IDC_NOTICE_CANCEL);
  EXPECT_EQ(owner_.oks, 1);
  EXPECT_FALSE(n.IsWindowVisible());
}

TEST_F(NotificationTest, ButtonsByType) {
  struct Case {
    int type;
    bool cancel;
    int ok_left;
  } const cases[] = {{3, false, 102}, {0, false, 102}, {4, true, 45}, {5, true, 45}};
  for (const Case& c : cases) {
    CNotification n(&owner_, "t", "m", c.type);
    ASSERT_TRUE(n.CreateHidden());
    n.ShowCentred();
    pump();
    EXPECT_TRUE(Visible(n, IDC_NOTICE_OK)) << c.type;
    EXPECT_EQ(Visible(n, IDC_NOTICE_CANCEL), c.cancel) << c.type;
    EXPECT_EQ(Place(n, IDC_NOTICE_OK).left, c.ok_left) << c.type;
    // Only a confirmation (5) reports its OK; type 4 asks but never does.
    const int before = owner_.oks;
    Click(n, IDC_NOTICE_OK);
    // The owner is shared by all rows and its count is never reset, so only the difference belongs
    // to this click.
    EXPECT_EQ(owner_.oks - before, c.type == 5 ? 1 : 0) << c.type;
  }
}

TEST_F(NotificationTest, AReusedNoticeShowsItsNewTexts) {
  CNotification n(&owner_, "first", "first message", 3);
  ASSERT_TRUE(n.CreateHidden());
  n.ShowCentred();
  pump();
  Click(n, IDC_NOTICE_OK);
  // The window already exists here, so the new texts must reach its controls, not just the stored
  // values.
  n.SetNotification("Group call", "Kim did not answer", 3);
  n.ShowCentred();
  pump();
  CString title, message;
  n.GetDlgItem(IDC_NOTICE_TITLE)->GetWindowText(title);
  n.GetDlgItem(IDC_NOTICE_MESSAGE)->GetWindowText(message);
  EXPECT_STREQ(title.GetString(), "Group call");
  EXPECT_STREQ(message.GetString(), "Kim did not answer");
  // Centred on its owner.
  CRect o, r;
  owner_.GetWindowRect(&o);
  n.GetWindowRect(&r);
  // 155 and 100 are half the notice's width and height, which puts its centre on the owner's.
  EXPECT_EQ(r.left, o.CenterPoint().x - 155);
  EXPECT_EQ(r.top, o.CenterPoint().y - 100);
  screenshot(n.m_hWnd, "notice_information");
}

}  // namespace
