// The main window, the closing notice and the settings dialog on the
// off-screen display: placement saved on closing, the talk key's orders
// reaching the board (and never the focused control), the counter, the
// closing notice before the board ends, the settings page's key-lock mode
// and record-folder checks. Each window writes its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "app/main/exit_dlg.h"
#include "app/main/main_messages.h"
#include "app/main/main_window.h"
#include "app/main/setting_dlg.h"
#include "app/main/shared_state.h"
#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/session/session_account.h"
#include "app/records/tests/temp_folder.h"
#include "app/skin/tests/skin_test.h"
#include "app/skin/skin_frame.h"
#include "platform/ui/display.h"

namespace {

using corvala::skin::testing::message;
using corvala::skin::testing::pump;
using corvala::skin::testing::screenshot;

// A board with scripted slots that records the orders it is given.
class FakeBoard : public MainBoard {
 public:
  bool CreateIn(CWnd* parent) override {
    return window_.Create(nullptr, "board", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), parent, 999) != FALSE;
  }
  CWnd* Window() override { return &window_; }
  void SetChannelInfo(const CString& xml) override { xml_ = xml; }
  void Disconnect() override { ++disconnects_; }
  void SetListButtons(bool) override {}
  void LayoutTiles() override {}
  void SetDeviceChanged() override { ++device_changes_; }
  std::vector<TalkSlot> TalkSlots() override { return slots_; }
  void Order(const TalkOrder& o) override { orders_.push_back(o); }
  void SelectAll(bool) override {}
  void GetScroll(int& pos, int& min, int& max) override { pos = pos_, min = 0, max = 3; }
  void SetScroll(int pos) override { pos_ = pos; }
  void Shutdown() override { ++shutdowns_; }

  CWnd window_;
  std::vector<TalkSlot> slots_ = std::vector<TalkSlot>(32);
  std::vector<TalkOrder> orders_;
  CString xml_;
  int disconnects_ = 0, shutdowns_ = 0, pos_ = 0, device_changes_ = 0;
};

class MainWindowTest : public corvala::skin::testing::SkinTest {
 protected:
  void SetUp() override {
    env_.login = &Login();
    env_.db = &Db();
    env_.settings_path = folder_ / "Corvala.ini";
    env_.ui_text_path = MAIN_STRINGS;
    LoginInfo info;
    info.Id = "USER";
    info.Name = "Unit 7";
    info.path = folder_.path().c_str();
    info.KeyLockMode = 1;
    Login().Assign(info);
  }
  // Runs the window until OnInitDialog is done, without its modal loop.
  void Open(CHalvexPCReceiverDlg& w) {
    ASSERT_TRUE(w.Create(IDD_MAIN, nullptr));
    w.ShowWindow(SW_SHOW);
    pump();
  }
  records_test::TempFolder folder_;
  LoginEnvironment env_;
};

TEST_F(MainWindowTest, TalkKeyOrdersTheSelectedLeadersAndIsConsumed) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  board->slots_[2] = {true, true, true};
  board->slots_[5] = {true, true, true};
  board->slots_[6] = {true, true, false};  // selected, no leader rights
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);

  MSG down = message(w.EmergencyButton().m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(w.PreTranslateMessage(&down)) << "space never reaches the focused control";
  EXPECT_TRUE(w.PreTranslateMessage(&down));  // auto-repeat
  // Several channels: emergency locks, 10 ms apart on the window's timer.
  for (int i = 0; i < 100 && board->orders_.size() < 2; ++i) {
    Sleep(5);
    pump();
  }
  EXPECT_EQ(board->orders_, (std::vector<TalkOrder>{{2, TalkCommand::kEmergencyLock}, {5, TalkCommand::kEmergencyLock}}));
  screenshot(w.m_hWnd, "main_window_talking");

  // The program loses the focus while the key is held: released.
  board->orders_.clear();
  w.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
  for (int i = 0; i < 100 && board->orders_.size() < 2; ++i) {
    Sleep(5);
    pump();
  }
  EXPECT_EQ(board->orders_, (std::vector<TalkOrder>{{2, TalkCommand::kUnlock}, {5, TalkCommand::kUnlock}}));
  EXPECT_FALSE(w.TalkKey().held());
  w.Shutdown();
}

// The emergency button shows the talking set from a talk-key press on
// several channels until its release, also when a tile left the selection
// meanwhile (its channel dropped while the key was held).
TEST_F(MainWindowTest, TheEmergencyButtonGoesBackToNormalAtTheReleaseOfASeveralChannelTalk) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  board->slots_[2] = {true, true, true};
  board->slots_[5] = {true, true, true};
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);
  w.SendMessage(ON_EMERGENCY_ON, 0, 0);  // the board's recount: the button is enabled
  ASSERT_TRUE(w.EmergencyButton().IsWindowEnabled());
  auto key = [&](UINT kind) {
    MSG m = message(w.EmergencyButton().m_hWnd, kind, VK_SPACE, 0);
    EXPECT_TRUE(w.PreTranslateMessage(&m));
    pump();
  };
  auto wait_orders = [&](std::size_t n) {
    for (int i = 0; i < 200 && board->orders_.size() < n; ++i) {
      Sleep(5);
      pump();
    }
  };
  struct Case {
    const char* what;
    bool slot5_leaves;
  } cases[] = {{"selection kept", false}, {"a tile left the selection while held", true}};
  for (const auto& c : cases) {
    board->slots_[5].selected = true;
    board->orders_.clear();
    key(WM_KEYDOWN);
    EXPECT_EQ(w.EmergencyButtonFace(), EmergencyFace::kTalking) << c.what;
    wait_orders(2);
    if (c.slot5_leaves) screenshot(w.m_hWnd, "main_window_several_channel_talk");
    if (c.slot5_leaves) board->slots_[5].selected = false;
    key(WM_KEYUP);
    wait_orders(4);
    EXPECT_EQ(w.EmergencyButtonFace(), EmergencyFace::kNormal) << c.what;
    EXPECT_EQ(board->orders_, (std::vector<TalkOrder>{{2, TalkCommand::kEmergencyLock},
                                                      {5, TalkCommand::kEmergencyLock},
                                                      {2, TalkCommand::kUnlock},
                                                      {5, TalkCommand::kUnlock}}))
        << c.what;
    EXPECT_FALSE(w.TalkKey().held()) << c.what;
  }
  screenshot(w.m_hWnd, "main_window_after_several_channel_talk");
  w.Shutdown();
}

TEST_F(MainWindowTest, CounterAndSelectionIndicationsFromTheBoard) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  board->slots_[0] = {true, true, true};
  board->slots_[1] = {true, false, true};
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);
  struct Case {
    WPARAM seconds;
    const char* shown;
  } cases[] = {{45, "45"}, {45, "45"}, {0, "60"}, {7, "7"}};
  for (const Case& c : cases) {
    w.SendMessage(ON_EMERGENCY_TOT_ON, c.seconds, 0);
    CString text;
    w.Counter().GetWindowText(text);
    EXPECT_EQ(text.str(), c.shown) << c.seconds;
  }
  w.SendMessage(ON_EMERGENCY_UNLOCKED_ON, 0, 0);
  CString text;
  w.Counter().GetWindowText(text);
  EXPECT_EQ(text.str(), "60");

  w.SendMessage(ON_EMERGENCY_ON, 0, 0);
  EXPECT_TRUE(w.EmergencyButton().IsWindowEnabled());
  EXPECT_EQ(static_cast<CButton&>(w.SelectAllButton()).GetCheck(), BST_UNCHECKED) << "one of two leaders selected";
  board->slots_[1].selected = true;
  w.SendMessage(ON_EMERGENCY_ON, 0, 0);
  EXPECT_EQ(static_cast<CButton&>(w.SelectAllButton()).GetCheck(), BST_CHECKED);

  // LOG OUT unselects every tile, and ALL with them: when the next log-in's
  // leaders connect and enable it again, it is not lit.
  w.OnBnClickedButtonLogout();
  board->slots_[0].selected = board->slots_[1].selected = false;
  w.SendMessage(ON_EMERGENCY_COUNT_ON, 0, 0);
  EXPECT_TRUE(w.SelectAllButton().IsWindowEnabled());
  EXPECT_EQ(static_cast<CButton&>(w.SelectAllButton()).GetCheck(), BST_UNCHECKED) << "ALL kept across the log-out";
  w.Shutdown();
}

TEST_F(MainWindowTest, ConfigurationFailuresPickTheirNotice) {
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::make_unique<FakeBoard>());
  std::vector<std::string> shown;
  w.show_notice = [&](const CString& title, const CString& text) {
    shown.push_back(title.str() + "|" + text.str());
    return IDOK;
  };
  Open(w);
  w.OnFaildConnecting("401-Invalid account");
  w.OnFaildConnecting("401-invalid account");
  w.SendMessage(ON_DUPLICATED_LOGIN, 0, 0);
  w.SendMessage(ON_DUPLICATED_LOGIN, 0, 0);  // a second channel's report: one notice only
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Channels unavailable|Check your ID and password.");
  EXPECT_EQ(shown[1], "Channels unavailable|The server did not answer. Try again.");
  EXPECT_EQ(shown[2].substr(0, 8), "Corvala|");
  // OK on the duplicate notice logged out: hidden, the re-login dialog up.
  EXPECT_FALSE(w.IsWindowVisible());
  ASSERT_NE(w.Relogin(), nullptr);
  EXPECT_TRUE(w.Relogin()->IsWindowVisible());
  EXPECT_EQ(Login().Copy().relogin, 1);
  screenshot(w.Relogin()->m_hWnd, "relogin_after_duplicate");
  w.Shutdown();
}

// The user's name sits on the top bar's name frame: the field is drawn
// transparent, so the frame's own colour shows around the text.
TEST_F(MainWindowTest, NameFieldShowsTheFrameBehindIt) {
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::make_unique<FakeBoard>());
  Open(w);
  pump();
  CWnd* name = w.GetDlgItem(IDC_EDIT_NAME);
  ASSERT_NE(name, nullptr);
  CRect window, field;
  w.GetWindowRect(&window);
  name->GetWindowRect(&field);
  platform::ui::WindowImage image;
  ASSERT_TRUE(platform::ui::compose_window(w.m_hWnd, &image));
  auto pixel = [&](int x, int y) {
    return image.pixels[static_cast<std::size_t>(y - window.top) * image.width + (x - window.left)] & 0xFFFFFFu;
  };
  // Past the end of "Unit 7", and just left of the field on the frame.
  const int y = field.top + field.Height() / 2;
  const std::uint32_t inside = pixel(field.right - 4, y), frame = pixel(field.left - 1, y);
  EXPECT_NE(inside, 0xFFFFFFu) << "the name field paints white";
  EXPECT_EQ(inside, frame);

  // The talk-time counter and its caption sit on the bottom bar itself: left
  // of the digits inside the counter is the bar's own colour, as just left
  // of the caption on the bar, never a light box.
  CRect counter, caption;
  w.Counter().GetWindowRect(&counter);
  w.GetDlgItem(IDC_TOT_CAPTION)->GetWindowRect(&caption);
  const int row = counter.top + 3;
  const std::uint32_t in_counter = pixel(counter.left + 1, row), on_bar = pixel(caption.left - 2, row);
  EXPECT_EQ(in_counter, on_bar) << "the counter shows a box of its own on the bar";
  EXPECT_LT(in_counter & 0xFF, 0x80u) << "the counter is light on the dark bar";
  w.Shutdown();
}

TEST_F(MainWindowTest, DeviceChangesReachTheBoard) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);
  w.SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(board->device_changes_, 1);
  w.SendMessage(WM_DEVICECHANGE, 0x8000 /* a device arrived, with details */, 0);
  EXPECT_EQ(board->device_changes_, 1) << "only the nodes-changed notice counts";
  w.Shutdown();
}

// A size change places the board between the two bars at the new size;
// while the window is maximised the clip styles are off on the window, the
// board and the board's tiles, and back on once it is restored.
TEST_F(MainWindowTest, ResizeAndMaximiseLayTheBoardOutAndToggleTheClipStyles) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);
  CWnd tile;
  ASSERT_TRUE(tile.Create(nullptr, "tile", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                          CRect(0, 0, 50, 50), board->Window(), 7));
  constexpr DWORD kClip = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  struct Step {
    const char* name;
    std::function<void()> act;
    bool maximised;
  } steps[] = {
      {"moved and grown", [&] { w.MoveWindow(40, 30, 1000, 500); }, false},
      {"maximised", [&] { w.ShowWindow(SW_MAXIMIZE); }, true},
      {"restored", [&] { w.ShowWindow(SW_RESTORE); }, false},
      {"shrunk to the minimum", [&] { w.MoveWindow(0, 0, 953, 404); }, false},
  };
  for (const Step& step : steps) {
    step.act();
    pump();
    CRect client, placed;
    w.GetClientRect(&client);
    board->Window()->GetWindowRect(&placed);
    w.ScreenToClient(&placed);
    EXPECT_EQ(placed, CRect(0, 56, client.right, client.bottom - 61)) << step.name;
    const DWORD want = step.maximised ? 0 : kClip;
    EXPECT_EQ(w.GetStyle() & kClip, want) << step.name;
    EXPECT_EQ(board->Window()->GetStyle() & kClip, want) << step.name;
    EXPECT_EQ(tile.GetStyle() & kClip, want) << step.name;
  }
  screenshot(w.m_hWnd, "main_window_resized");
  w.Shutdown();
}

TEST_F(MainWindowTest, ClosingShowsTheNoticeSavesThePlacementAndEndsTheBoard) {
  auto owned = std::make_unique<FakeBoard>();
  FakeBoard* board = owned.get();
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::move(owned));
  Open(w);
  w.MoveWindow(40, 30, 1000, 500);
  pump();
  screenshot(w.m_hWnd, "main_window");
  ASSERT_NE(w.ExitNotice(), nullptr);
  EXPECT_FALSE(w.ExitNotice()->IsWindowVisible());

  // The close box: press and release over it.
  CRect window;
  w.GetWindowRect(&window);
  const BITMAP& box = g_Global.m_Bitmap[kSkinCloseNormal].info;
  const corvala::skin::CaptionRects boxes =
      corvala::skin::caption_rects(window, CSize(box.bmWidth, box.bmHeight), true, true, false);
  const CPoint at = boxes.close.CenterPoint();
  MSG press = message(w.m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y), at);
  w.PreTranslateMessage(&press);
  MSG up = message(w.m_hWnd, WM_NCLBUTTONUP, HTCAPTION, MAKELPARAM(at.x, at.y), at);
  w.PreTranslateMessage(&up);
  EXPECT_TRUE(w.ExitNotice()->IsWindowVisible());
  EXPECT_EQ(board->shutdowns_, 0) << "the notice shows before the channels end";
  pump();
  screenshot(w.ExitNotice()->m_hWnd, "closing_notice");
  // A key on the notice does nothing.
  MSG key = message(w.ExitNotice()->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(w.ExitNotice()->PreTranslateMessage(&key));

  w.Close();
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(board->shutdowns_, 0) << "the board ends after the modal loop";
  w.Shutdown();
  EXPECT_EQ(board->shutdowns_, 1);
  LoginInfo saved;
  LoadSettings(env_.settings_path, saved, true, nullptr);
  EXPECT_EQ(saved.x.str(), "40");
  EXPECT_EQ(saved.cx.str(), "1000");
  EXPECT_EQ(saved.fullMode.str(), "");
  EXPECT_EQ(saved.KeyLockMode, 1) << "the main window's writer keeps the talk key's mode";
}

// A quit (what SIGTERM and SIGINT post) ends the modal loop without the
// close box: the window is destroyed when the loop returns, and the place it
// saves is where it stood, shown or hidden by a log-out.
TEST_F(MainWindowTest, AQuitEndingTheModalLoopSavesWhereTheWindowStood) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    std::filesystem::remove(env_.settings_path);
    auto owned = std::make_unique<FakeBoard>();
    FakeBoard* board = owned.get();
    CHalvexPCReceiverDlg w(env_);
    w.SetBoard(std::move(owned));
    ASSERT_TRUE(w.CreateModal());
    w.ShowWindow(SW_SHOW);
    w.MoveWindow(40, 30, 1000, 500);
    if (hidden) w.ShowWindow(SW_HIDE);
    pump();
    ::PostQuitMessage(0);
    w.RunModal();
    // The loop hands the quit on to the loop outside it; none is here.
    MSG quit;
    EXPECT_TRUE(::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(w.m_hWnd, nullptr);
    w.Shutdown();
    EXPECT_EQ(board->shutdowns_, 1);
    LoginInfo saved;
    LoadSettings(env_.settings_path, saved, true, nullptr);
    EXPECT_EQ(saved.x.str(), "40");
    EXPECT_EQ(saved.y.str(), "30");
    EXPECT_EQ(saved.cx.str(), "1000");
    EXPECT_EQ(saved.cy.str(), "500");
  }
}

class SettingsTest : public MainWindowTest {};

TEST_F(SettingsTest, CancelPutsTheKeyLockModeBackAndSaveChecksTheFolder) {
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::make_unique<FakeBoard>());
  Open(w);
  Login().Update([](LoginInfo& r) { r.KeyLockMode = 0; });
  {
    SettingDlg dlg(&w, MAIN_STRINGS, env_.settings_path);
    ASSERT_TRUE(dlg.Create(IDD_SETTING, &w));
    pump();
    screenshot(dlg.m_hWnd, "settings_dialog");
    dlg.Page()->SendMessage(WM_COMMAND, LowId(IDC_SETTING_KEYLOCK_ON), 0);
    EXPECT_EQ(Login().Copy().KeyLockMode, 1) << "acts at once";
    dlg.SendMessage(WM_COMMAND, LowId(IDC_SETTING_CANCEL), 0);
    EXPECT_EQ(Login().Copy().KeyLockMode, 0) << "cancel puts it back";
    dlg.DestroyWindow();
  }
  struct Case {
    std::string path;
    bool saved;
  } cases[] = {{"", false}, {"   ", false}, {folder_ / "missing", false}, {folder_ / "Corvala.ini", false},
               {folder_.path(), true}};
  std::ofstream(folder_ / "Corvala.ini") << "";
  for (const Case& c : cases) {
    Login().Update([](LoginInfo& r) { r.path = "/before"; });
    SettingDlg dlg(&w, MAIN_STRINGS, env_.settings_path);
    int notices = 0;
    dlg.show_notice = [&](const CString&, const CString&) { ++notices; };
    ASSERT_TRUE(dlg.Create(IDD_SETTING, &w));
    pump();
    dlg.Page()->SetPathText(c.path.c_str());
    dlg.SendMessage(WM_COMMAND, LowId(IDC_SETTING_SAVE), 0);
    EXPECT_EQ(notices, c.saved ? 0 : 1) << c.path;
    EXPECT_EQ(Login().Copy().path.str(), c.saved ? c.path : "/before") << c.path;
    if (::IsWindow(dlg.m_hWnd)) dlg.DestroyWindow();
  }
  std::string saved_path;
  IniFile(env_.settings_path).ReadString("SavePath", "path", saved_path);
  EXPECT_EQ(saved_path, folder_.path());
  w.Shutdown();
}

TEST_F(SettingsTest, TenClicksOnTheTopBandSwitchTheTraceLog) {
  CHalvexPCReceiverDlg w(env_);
  w.SetBoard(std::make_unique<FakeBoard>());
  Open(w);
  Login().Update([](LoginInfo& r) { r.debug = 0; });
  SettingDlg dlg(&w, MAIN_STRINGS, env_.settings_path);
  ASSERT_TRUE(dlg.Create(IDD_SETTING, &w));
  pump();
  for (int i = 0; i < 9; ++i) dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 20));
  dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 200));  // below the band: not counted
  EXPECT_EQ(Login().Copy().debug, 0);
  dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 20));
  EXPECT_EQ(Login().Copy().debug, 1);
  EXPECT_EQ(GetSessionAccount().debug, 1) << "the running sessions trace at once";
  EXPECT_TRUE(dlg.DebugLabel().IsWindowVisible());
  LoginInfo saved;
  LoadSettings(env_.settings_path, saved, true, nullptr);
  EXPECT_EQ(saved.debug, 1);
  // The band's posted caption presses start no move loop here.
  MSG m;
  while (PeekMessageA(&m, dlg.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE)) {
  }
  dlg.DestroyWindow();
  w.Shutdown();
}

}  // namespace
