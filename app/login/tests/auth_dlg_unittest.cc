// The login dialogs and the address dialog on the off-screen display: their
// states as screenshots, the check-box rules, the drag band, the start-up
// and re-login forms, and log-ins against the discovery stand-in that end
// in the dialog's own message lines with its buttons usable.
#include <gtest/gtest.h>

#include "app/login/auth_dlg.h"
#include "app/login/ip_dlg.h"
#include "app/login/login_messages.h"
#include "app/login/tests/dialog_fixture.h"
#include "app/records/ui_text_file.h"
#include "platform/ui/display.h"
#include "platform/ui/testing/repaint_check.h"

namespace corvala::login::testing {
namespace {

using corvala::skin::testing::bitmap_pixel;
using corvala::skin::testing::client_pixel;

// A pixel of a skin picture by its number.
COLORREF PicturePixel(UINT id, int x, int y) {
  HBITMAP b = LoadBitmapA(nullptr, MAKEINTRESOURCEA(id));
  const COLORREF c = bitmap_pixel(b, x, y);
  DeleteObject(b);
  return c;
}
using corvala::skin::testing::message;
using corvala::skin::testing::pump;

// The window as the user sees it once every change has been painted.
void Shot(HWND hwnd, const std::string& name) {
  pump();
  corvala::skin::testing::screenshot(hwnd, name);
}

// The start-up dialog made modeless, so the test drives it.
class StartUpDialog : public AuthDlg {
 public:
  using AuthDlg::AuthDlg;
  BOOL Create() { return CDialogEx::Create(IDD_AUTH, nullptr); }
};

class AuthDlgTest : public DialogTest {
 protected:
  void TearDown() override {
    if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
    pump();
    dialog_.reset();
    worker_.reset();
    DialogTest::TearDown();
  }
  StartUpDialog& Open() {
    dialog_ = std::make_unique<StartUpDialog>(Environment());
    EXPECT_TRUE(dialog_->Create());
    dialog_->ShowWindow(SW_SHOW);
    pump();
    return *dialog_;
  }
  CWnd& Edit(int id) { return *dialog_->GetDlgItem(id); }
  void Type(int id, const char* text) { Edit(id).SetWindowText(text); }
  void PressEnter() {
    MSG m = message(Edit(IDC_LOGIN_ID).m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    if (!dialog_->PreTranslateMessage(&m)) DispatchMessageA(&m);
  }
  bool Ended(INT_PTR* result) { return platform::ui::dialog_ended(dialog_->m_hWnd, result); }
  // Waits until the log-in ended: accepted, or a notice in the upper line
  // (not the line that says it is under way).
  bool WaitForEnd() {
    return PumpUntil([&] {
      INT_PTR r = 0;
      const std::string upper = Text(dialog_->UpperLine());
      return Ended(&r) || (!upper.empty() && upper != "Connecting...");
    });
  }

  std::unique_ptr<StartUpDialog> dialog_;
  std::unique_ptr<WorkerScope> worker_;
};

TEST_F(AuthDlgTest, FreshStartShowsEmptyFieldsWithTheFocusInTheId) {
  AuthDlg& d = Open();
  EXPECT_EQ(::GetFocus(), Edit(IDC_LOGIN_ID).m_hWnd);
  EXPECT_EQ(d.SaveIdBox().GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(Text(d), "Corvala");
  CRect r;
  d.GetClientRect(&r);
  EXPECT_EQ(r.Width(), 300);
  EXPECT_EQ(r.Height(), 460);
  Shot(d.m_hWnd, "login_start");
}

TEST_F(AuthDlgTest, RememberedIdWithoutPasswordPutsTheFocusInThePassword) {
  WriteSettings([](LoginInfo& i) { i.SaveID = "demo"; });
  AuthDlg& d = Open();
  EXPECT_EQ(Text(Edit(IDC_LOGIN_ID)), "demo");
  EXPECT_EQ(Text(Edit(IDC_LOGIN_PASSWORD)), "");
  EXPECT_EQ(d.SaveIdBox().GetCheck(), BST_CHECKED);
  EXPECT_EQ(d.SavePassBox().GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(::GetFocus(), Edit(IDC_LOGIN_PASSWORD).m_hWnd);
}

// Both remembered: the caret waits after the password's last mask, and the
// message lines, empty, leave no box under the password.
TEST_F(AuthDlgTest, RememberedValuesPutTheCaretAfterThemAndNoEmptyBoxShows) {
  WriteSettings([](LoginInfo& i) {
    i.SaveID = "demo";
    i.SavePASS = "demo1234";
  });
  AuthDlg& d = Open();
  for (int id : {IDC_LOGIN_ID, IDC_LOGIN_PASSWORD}) {
    DWORD start = 0, end = 0;
    Edit(id).SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const DWORD length = static_cast<DWORD>(Edit(id).GetWindowTextLength());
    EXPECT_EQ(start, length) << id;
    EXPECT_EQ(end, length) << id;
  }
  EXPECT_FALSE(d.UpperLine().IsWindowVisible());
  EXPECT_FALSE(d.LowerLine().IsWindowVisible());
  Shot(d.m_hWnd, "login_remembered");
  // The band of the message lines (y 180 to 211) is the dialog's dark panel.
  int light = 0;
  for (int y = 180; y < 211; y += 3)
    for (int x = 30; x < 270; x += 5) light += (client_pixel(d.m_hWnd, x, y) & 0xFF) > 0x80 ? 1 : 0;
  EXPECT_EQ(light, 0) << "a light box under the password";
}

TEST_F(AuthDlgTest, CheckBoxesKeepAutomaticLogInAndRememberingTogether) {
  AuthDlg& d = Open();
  struct Case {
    CxSkinButton* clicked;
    int id_before, pass_before, auto_before;
    int id_after, pass_after, auto_after;
  } const cases[] = {
      {&d.AutoLoginBox(), 0, 0, 0, 1, 1, 1},  // automatic log-in checks both
      {&d.SaveIdBox(), 1, 1, 1, 0, 1, 0},     // clearing the ID clears it
      {&d.SavePassBox(), 1, 1, 1, 1, 0, 0},   // clearing the password too
      {&d.SaveIdBox(), 0, 0, 0, 1, 0, 0},     // checking one remember box alone
  };
  for (const Case& c : cases) {
    d.SaveIdBox().SetCheck(c.id_before);
    d.SavePassBox().SetCheck(c.pass_before);
    d.AutoLoginBox().SetCheck(c.auto_before);
    c.clicked->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    c.clicked->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump();
    EXPECT_EQ(d.SaveIdBox().GetCheck(), c.id_after) << c.clicked->GetDlgCtrlID();
    EXPECT_EQ(d.SavePassBox().GetCheck(), c.pass_after) << c.clicked->GetDlgCtrlID();
    EXPECT_EQ(d.AutoLoginBox().GetCheck(), c.auto_after) << c.clicked->GetDlgCtrlID();
  }
}

TEST_F(AuthDlgTest, OnlyThePressInTheTopBandMovesTheWindow) {
  AuthDlg& d = Open();
  struct Case { int x, y; bool moves; } const cases[] = {
      {10, 10, true}, {150, 40, true}, {150, 41, false}, {100, 200, false}};
  for (const Case& c : cases) {
    MSG m;
    while (PeekMessageA(&m, d.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE)) {}
    d.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    d.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    const bool posted = PeekMessageA(&m, d.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE);
    EXPECT_EQ(posted && m.wParam == HTCAPTION, c.moves) << c.x << "," << c.y;
  }
}

TEST_F(AuthDlgTest, NoAddressShowsBothLinesAndLeavesTheButtonsEnabled) {
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg& d = Open();
  Type(IDC_LOGIN_ID, "demo");
  Type(IDC_LOGIN_PASSWORD, "demo1234");
  PressEnter();
  pump();
  EXPECT_EQ(Text(d.UpperLine()), "No server address is set.");
  EXPECT_EQ(Text(d.LowerLine()), "Press SERVER to enter one.");
  EXPECT_TRUE(d.ConnectButton().IsWindowEnabled());
  EXPECT_TRUE(d.AddressButton().IsWindowEnabled());
  Shot(d.m_hWnd, "login_no_address");
  EXPECT_EQ(client_pixel(d.m_hWnd, 270, 188), RGB(251, 251, 251));  // the message line's own background
  EXPECT_EQ(client_pixel(d.m_hWnd, 139 + 70, 321 + 20), PicturePixel(293, 70, 20));  // Connect, normal face
  EXPECT_EQ(client_pixel(d.m_hWnd, 150, 420), PicturePixel(292, 150, 420));  // the background below
}

TEST_F(AuthDlgTest, EmptyPasswordOnlyMovesTheFocus) {
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg& d = Open();
  Type(IDC_LOGIN_ID, "demo");
  PressEnter();
  pump();
  EXPECT_EQ(::GetFocus(), Edit(IDC_LOGIN_PASSWORD).m_hWnd);
  EXPECT_EQ(Text(d.UpperLine()), "");
  EXPECT_TRUE(d.ConnectButton().IsWindowEnabled());
}

TEST_F(AuthDlgTest, LogInAgainstTheStandInEndsTheDialogWithTheConfiguration) {
  peers::DiscoveryStandInProcess& server = StandIn();
  platform::web::set_ca_file(server.ca_file());
  WriteSettings([&](LoginInfo& i) { i.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg& d = Open();
  Type(IDC_LOGIN_ID, "demo");
  Type(IDC_LOGIN_PASSWORD, "demo1234");
  PressEnter();
  // Enter again at once: the log-in under way has Connect disabled.
  EXPECT_FALSE(d.ConnectButton().IsWindowEnabled());
  EXPECT_FALSE(d.AddressButton().IsWindowEnabled());
  // The dialog says what it waits for.
  EXPECT_EQ(Text(d.UpperLine()), "Connecting...");
  EXPECT_TRUE(d.UpperLine().IsWindowVisible());
  Shot(d.m_hWnd, "login_under_way");
  EXPECT_EQ(client_pixel(d.m_hWnd, 139 + 70, 321 + 20), PicturePixel(296, 70, 20));  // Connect, disabled face
  PressEnter();
  ASSERT_TRUE(WaitForEnd());
  INT_PTR result = 0;
  ASSERT_TRUE(Ended(&result));
  EXPECT_EQ(result, IDOK);
  EXPECT_NE(d.getChannelInfo().str().find("QrxChannelConfig"), std::string::npos);
}

// At each step of a log-in the server refuses, and of one it accepts, the
// dialog's picture equals its whole repaint.
TEST_F(AuthDlgTest, EveryStepOfALogInRepaintsAsShown) {
  peers::DiscoveryStandInProcess& server = StandIn();
  platform::web::set_ca_file(server.ca_file());
  WriteSettings([&](LoginInfo& i) { i.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg& d = Open();
  const struct {
    const char* what;
    std::function<void()> act;
  } moments[] = {
      {"at start", [] {}},
      {"the ID and a wrong password typed",
       [&] {
         Type(IDC_LOGIN_ID, "demo");
         Type(IDC_LOGIN_PASSWORD, "wrong");
       }},
      {"connecting", [&] { PressEnter(); }},
      {"refused", [&] { ASSERT_TRUE(WaitForEnd()); }},
      {"the password typed again", [&] { Type(IDC_LOGIN_PASSWORD, "demo1234"); }},
      // Before the accepted log-in, which ends the dialog and hides it.
      {"the remember boxes clicked",
       [&] {
         for (CxSkinButton* box : {&d.SaveIdBox(), &d.SavePassBox()}) {
           box->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
           box->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
         }
       }},
      // Last: the accepted log-in ends the dialog, hidden, at the pace of
      // the stand-in's answers, so no step can come after it.
      {"connecting again", [&] { PressEnter(); }},
  };
  for (const auto& m : moments) {
    m.act();
    pump();
    EXPECT_REPAINT_STABLE(d.m_hWnd, std::string("login dialog: ") + m.what);
  }
  ASSERT_TRUE(WaitForEnd());
}

// Every text the program's own text file puts into the message lines fits
// the line with the line's font: a longer one is cut, and the user reads
// half a sentence.
TEST_F(AuthDlgTest, EveryMessageOfTheProgramFitsItsLine) {
  LoginEnvironment env = Environment();
  env.ui_text_path = PROGRAM_STRINGS;
  dialog_ = std::make_unique<StartUpDialog>(env);
  ASSERT_TRUE(dialog_->Create());
  const UiTextFile texts = UiTextFile::Open(PROGRAM_STRINGS);
  for (CLabel* line : {&dialog_->UpperLine(), &dialog_->LowerLine()}) {
    CRect room;
    line->GetClientRect(&room);
    CClientDC dc(line);
    dc.SelectObject(line->GetFont());
    for (const char* key : {"Data11", "Data12", "Data13", "Data36", "Data38", "Data39", "Data54"}) {
      const CString text = texts.Get(key);
      EXPECT_FALSE(text.IsEmpty()) << key;
      EXPECT_LE(dc.GetTextExtent(text).cx, room.Width()) << key << ": " << text.str();
    }
  }
}

TEST_F(AuthDlgTest, FailuresShowTheirNoticeAndLeaveTheDialogUsable) {
  struct Row {
    std::vector<std::string> stand_in;
    const char* address;
    const char* password;
    const char* lower;
    const char* shot;
  } const rows[] = {
      {{}, "127.0.0.1:PORT", "wrong", "Check your ID and password.", "login_refused"},
      {{}, "https://127.0.0.1:PORT/test/reset", "demo1234", "The server did not answer in time.", nullptr},
      {{}, "not a host!", "demo1234", "The server address is not valid.", "login_bad_address"},
      {{}, "127.0.0.1:1", "demo1234", "The server could not be reached.", "login_unreachable"},
  };
  worker_ = std::make_unique<WorkerScope>();
  for (const Row& row : rows) {
    peers::DiscoveryStandInProcess& server = StandIn(row.stand_in);
    platform::web::set_ca_file(server.ca_file());
    std::string address = row.address;
    if (address.find("PORT") != std::string::npos) address.replace(address.find("PORT"), 4, std::to_string(server.port()));
    WriteSettings([&](LoginInfo& i) { i.Address = CString(address); });
    AuthDlg& d = Open();
    Type(IDC_LOGIN_ID, "demo");
    Type(IDC_LOGIN_PASSWORD, row.password);
    PressEnter();
    ASSERT_TRUE(WaitForEnd()) << address;
    EXPECT_EQ(Text(d.UpperLine()), "Log-in failed.") << address;
    EXPECT_EQ(Text(d.LowerLine()), row.lower) << address;
    EXPECT_TRUE(d.ConnectButton().IsWindowEnabled()) << address;
    EXPECT_TRUE(d.AddressButton().IsWindowEnabled()) << address;
    if (row.shot) Shot(d.m_hWnd, row.shot);
    dialog_->DestroyWindow();
  }
}

// ---------------------------------------------------------------------------

class Owner : public CWnd {};

class ReloginTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(owner_.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  }
  void TearDown() override {
    if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
    dialog_.reset();
    owner_.DestroyWindow();
    pump();
    worker_.reset();
    DialogTest::TearDown();
  }
  // The main window's log-out: clears the in-memory values, then shows.
  AuthDlg2& LogOutAndShow() {
    login_.Update([](LoginInfo& r) {
      r.relogin = 1;
      r.Address.Empty();
      r.loginId.Empty();
      r.loginPassword.Empty();
    });
    if (!dialog_) {
      dialog_ = std::make_unique<AuthDlg2>(Environment(), &owner_);
      EXPECT_TRUE(dialog_->Create());
      EXPECT_FALSE(dialog_->IsWindowVisible());
    }
    dialog_->ShowWindow(SW_SHOW);
    pump();
    return *dialog_;
  }
  // The messages the owner received: 2125 / 2126.
  std::vector<UINT> OwnerMessages() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageA(&m, owner_.m_hWnd, ON_AUTH_DLG_OK, ON_AUTH_DLG_CANCEL, PM_REMOVE)) out.push_back(m.message);
    return out;
  }
  std::string Edit(int id) { return Text(*dialog_->GetDlgItem(id)); }

  Owner owner_;
  std::unique_ptr<AuthDlg2> dialog_;
  std::unique_ptr<WorkerScope> worker_;
};

TEST_F(ReloginTest, ShownAfterLogOutWithTheSettingsAndWithoutLoggingIn) {
  WriteSettings([](LoginInfo& i) {
    i.SaveID = "demo";
    i.SavePASS = "demo1234";
    i.AutoLogin = true;
    i.Address = "127.0.0.1:1";
  });
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg2& d = LogOutAndShow();
  EXPECT_EQ(Edit(IDC_LOGIN_ID), "demo");
  EXPECT_EQ(Edit(IDC_LOGIN_PASSWORD), "demo1234");
  EXPECT_EQ(login_.Copy().Address.str(), "127.0.0.1:1");
  EXPECT_TRUE(d.ConnectButton().IsWindowEnabled());  // no automatic log-in under way
  EXPECT_EQ(Text(d.UpperLine()), "");
  // In the middle of the display, as at the start, wherever its owner is.
  CRect shown, owner;
  d.GetWindowRect(&shown);
  owner_.GetWindowRect(&owner);
  const CRect display = platform::ui::display_bounds_of(owner);
  EXPECT_EQ(shown.left, display.left + (display.Width() - shown.Width()) / 2);
  EXPECT_EQ(shown.top, display.top + (display.Height() - shown.Height()) / 2);
  Shot(d.m_hWnd, "relogin_shown");
  EXPECT_REPAINT_STABLE(d.m_hWnd, "login dialog: shown again after LOG OUT");
}

TEST_F(ReloginTest, CloseButtonTellsTheOwnerAndKeepsTheDialog) {
  AuthDlg2& d = LogOutAndShow();
  d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_EXIT, BN_CLICKED), 0);
  EXPECT_EQ(OwnerMessages(), std::vector<UINT>{ON_AUTH_DLG_CANCEL});
  EXPECT_TRUE(::IsWindow(d.m_hWnd));
}

TEST_F(ReloginTest, ChannelFailureBelow100ShowsItsNoticeAndEnablesTheButtons) {
  peers::DiscoveryStandInProcess& server = StandIn();
  ASSERT_EQ(server.Control("fail requestChannels empty"), "ok fail requestChannels empty");
  platform::web::set_ca_file(server.ca_file());
  WriteSettings([&](LoginInfo& i) { i.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg2& d = LogOutAndShow();
  d.GetDlgItem(IDC_LOGIN_ID)->SetWindowText("demo");
  d.GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText("demo1234");
  d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_CONNECT, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] {
    const std::string upper = Text(d.UpperLine());
    return !upper.empty() && upper != "Connecting...";
  }));
  EXPECT_EQ(Text(d.LowerLine()), "The server could not be reached.");
  EXPECT_TRUE(d.ConnectButton().IsWindowEnabled());
  EXPECT_TRUE(OwnerMessages().empty());
  server.Control("clear");
}

TEST_F(ReloginTest, AcceptedLogInIsPostedToTheOwner) {
  peers::DiscoveryStandInProcess& server = StandIn();
  platform::web::set_ca_file(server.ca_file());
  WriteSettings([&](LoginInfo& i) { i.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
  worker_ = std::make_unique<WorkerScope>();
  AuthDlg2& d = LogOutAndShow();
  d.GetDlgItem(IDC_LOGIN_ID)->SetWindowText("demo");
  d.GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText("demo1234");
  d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_CONNECT, BN_CLICKED), 0);
  std::vector<UINT> got;
  ASSERT_TRUE(PumpUntil([&] {
    for (UINT m : OwnerMessages()) got.push_back(m);
    return !got.empty();
  }));
  EXPECT_EQ(got, std::vector<UINT>{ON_AUTH_DLG_OK});
  EXPECT_FALSE(d.getChannelInfo().IsEmpty());
  // The owner hides the dialog once its board shows; the next log-out
  // shows it again with no line left from the log-in that was accepted.
  d.ShowWindow(SW_HIDE);
  pump();
  LogOutAndShow();
  EXPECT_EQ(Text(d.UpperLine()), "");
  EXPECT_FALSE(d.UpperLine().IsWindowVisible());
  EXPECT_TRUE(d.ConnectButton().IsWindowEnabled());
  Shot(d.m_hWnd, "relogin_shown_again");
}

// ---------------------------------------------------------------------------

class IpDlgTest : public DialogTest {};

// What runs inside the address dialog's modal loop.
const std::function<void(HWND)>* g_inside_modal = nullptr;

void CALLBACK FireInsideModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_inside_modal) (*g_inside_modal)(GetActiveWindow());
  g_inside_modal = nullptr;
}

// Runs the address dialog modally; `act` runs inside its loop.
INT_PTR RunIpDlg(IpDlg& dialog, const std::function<void(HWND)>& act) {
  g_inside_modal = &act;
  SetTimer(nullptr, 0, 1, &FireInsideModal);
  return dialog.DoModal();
}

TEST_F(IpDlgTest, TypingSwitchesTheBackgroundAndEnterKeepsTheText) {
  IpDlg dialog("", false);
  const INT_PTR result = RunIpDlg(dialog, [&](HWND d) {
    HWND edit = GetDlgItem(d, IDC_IP_ADDRESS);
    EXPECT_EQ(dialog.BackgroundId(), 503u);
    Shot(d, "address_empty");
    auto type = [&](const char* text) {
      for (const char* c = text; *c; ++c) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);  // repeat count 1
    };
    type("1");
    EXPECT_EQ(dialog.BackgroundId(), 502u);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, 0x0303 /* WM_CLEAR */, 0, 0);
    EXPECT_EQ(dialog.BackgroundId(), 503u);
    type(" ptt.example.com  ");
    EXPECT_EQ(dialog.BackgroundId(), 502u);  // more characters keep it
    Shot(d, "address_typing");
    MSG m = message(edit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(dialog.PreTranslateMessage(&m));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.GetIP().str(), "ptt.example.com") << "the blanks around it are dropped";
}

TEST_F(IpDlgTest, OpensFilledWithTheCaretAfterTheAddress) {
  IpDlg dialog("10.1.2.3", false);
  RunIpDlg(dialog, [&](HWND d) {
    HWND edit = GetDlgItem(d, IDC_IP_ADDRESS);
    EXPECT_EQ(dialog.BackgroundId(), 502u);
    EXPECT_EQ(GetFocus(), edit);
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(end, 8u);
    RECT r{};
    GetClientRect(d, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 180);
    Shot(d, "address_filled");
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_EXIT, BN_CLICKED), 0);
  });
}

}  // namespace
}  // namespace corvala::login::testing
