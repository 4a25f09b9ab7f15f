// The PTT window on the X display with the real engine and the relay
// stand-in: the scripted talker is seen with its name and position, the
// user's floor is taken and given back, and a held talk key or button is one
// lock and one unlock at the relay, whatever the key's auto-repeat does.
// Keys and clicks come from xdotool (XTEST), so the X server's auto-repeat
// applies as it does for a real keyboard. Skipped without an X display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/session/session_account.h"
#include "app/skin/label.h"
#include "app/skin/skin_global.h"
#include "platform/ui/display.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

std::string Bin(const std::string& name) { return std::string(PTT_BIN_DIR) + "/" + name; }

int Shell(const std::string& command) { return std::system(command.c_str()); }

HWND FindChild(HWND parent, const char* class_name) {
  for (HWND c = ::GetWindow(parent, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
    char name[64] = {};
    ::GetClassNameA(c, name, sizeof name);
    if (std::string(name) == class_name) return c;
  }
  return nullptr;
}

// The board as far as the talk key goes: it applies the key to the channel
// (the one selected channel here) on its own thread, later.
class KeyBoard : public BoardLink {
 public:
  void Post(unsigned m, std::uintptr_t, std::intptr_t) override { queued.push_back(m); }
  void PostChannel(unsigned m, const PTTChannelInfo&) override { queued.push_back(m); }
  std::vector<unsigned> queued;
};

class NullTile : public TileLink {
 public:
  void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
  void PostError(const CString&, const CString&) override {}
  void PostReconnect(const PTTChannelInfo&) override {}
};

class PttLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
    platform::ui::select_display(platform::ui::DisplayKind::kSdl);
    corvala::skin::register_skin_resources();
    g_Global.LoadBitmaps();
    corvala::skin::set_digital_font_face("DSEG7 Classic");
  }

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    if (Shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    log_ = "/tmp/ptt_live_relay_" + std::to_string(::getpid()) + ".log";
    // The stand-in logs every relay message it receives on its standard
    // error, which it inherits: point ours at a file while it starts.
    ::setenv("ZARN_RELAY_VERBOSE", "1", 1);
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* f = std::fopen(log_.c_str(), "w");
    ::dup2(::fileno(f), 2);
    std::vector<std::string> args = {"--channel", "ch1", "--talker-id", "kim", "--talker-name", "Kim Operator",
                                     "--talker-location=-33.8688|-70.6693", "--talker-schedule", "3600:1"};
    // The talker sends video too: one JPEG frame, made here, repeated.
    frame_ = "/tmp/ptt_live_frame_" + std::to_string(::getpid()) + ".jpg";
    ASSERT_EQ(Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 " + frame_), 0);
    args.insert(args.end(), {"--talker-video", frame_, "--talker-video-size", "320x240"});
    relay_ = std::make_unique<peers::RelayStandInProcess>(PTT_RELAY_SCRIPT, 120, args, peers::kStandInStartMs, true);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    ::unsetenv("ZARN_RELAY_VERBOSE");
    ASSERT_GT(relay_->port(), 0);

    SessionAccount account;
    account.userId = "me01";
    account.userName = "Dana Field";
    account.serverVersion = "1.5";
    account.token = "tok";
    account.textChatOption = "true";
    SetSessionAccount(account);

    ASSERT_TRUE(module_.load(Bin("libzarn2.so").c_str()));
    player_ = std::make_unique<PlayerInstance>(module_);
    dlg_ = std::make_unique<PTTDlg>(player_.get(), &module_, nullptr);
    player_->SetPttWindow(dlg_.get());
    player_->SetTile(&tile_);
    dlg_->SetBoardLink(&board_);
    ASSERT_TRUE(dlg_->CreateHidden(nullptr));
    ASSERT_TRUE(player_->Initialize());
    PTTChannelInfo c;
    c.ID = "ch1";
    c.No = "101";
    c.Name = "Dispatch North";
    c.TOT = "30";
    c.URL = relay_->Url("ch1");
    c.textChatEnable = "true";
    c.configured = true;
    player_->SetChannelInfo(c);
    dlg_->ShowChatTab();
    dlg_->ShowWindow(SW_SHOW);
    dlg_->SetForegroundWindow();
    player_->Start();
    ASSERT_TRUE(PumpUntil([&] { return player_->GetChannelStatus().connected; }, 20000)) << "never started";
    ASSERT_TRUE(PumpUntil([&] { return dlg_->Members().Contains("me01"); }, 10000)) << "never joined";
    xid_ = platform::ui::display_native_window(dlg_->m_hWnd);
    ASSERT_NE(xid_, 0u);
    Shell("xdotool windowfocus --sync " + std::to_string(xid_));
  }


  void TearDown() override {
    if (player_) {
      player_->Stop();
      player_->SetPttWindow(nullptr);
    }
    dlg_.reset();
    player_.reset();
    relay_.reset();
    if (!log_.empty()) std::remove(log_.c_str());
    if (!frame_.empty()) std::remove(frame_.c_str());
  }

  // Pumps the thread's messages, applies the board's queued key messages
  // and counts the key presses the window saw, until done() or timeout.
  // As in the program's own loop, a message goes through the pre-translation
  // of its window and that window's parents: a key aimed at another top-level
  // window of the program never reaches the PTT window's.
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_KEYDOWN && m.wParam == VK_SPACE) ++space_downs_;
        if (!dlg_ || !CWnd::WalkPreTranslateTree(dlg_->m_hWnd, &m)) {
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
      }
      for (unsigned k : board_.queued) {
        if (k == EVENT_KEY_LOCK) dlg_->OnBnClickedButtonLock2();
        if (k == EVENT_KEY_UNLOCK) dlg_->OnBnClickedButtonUnLock2();
      }
      board_.queued.clear();
      if (done()) return true;
      usleep(10000);  // real time: the relay and the X server run in real time
    }
    return false;
  }
  void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

  // Relay messages of a type the stand-in received ("header 11..." is 17,
  // lock; "header 16..." is 22, unlock).
  int Received(const char* type_hex) {
    std::ifstream in(log_);
    std::string line;
    int n = 0;
    const std::string tag = std::string("relay message of");
    const std::string header = std::string("header ") + type_hex;
    while (std::getline(in, line))
      if (line.find(tag) != std::string::npos && line.find(header) != std::string::npos) ++n;
    return n;
  }
  bool Talking() { return player_->GetChannelStatus().channelLocked && dlg_->ButtonImages() == PttImages::kHeld; }
  bool Free() { return !player_->GetChannelStatus().channelLocked; }
  std::string Shot(const std::string& name) {
    const std::string path = std::string(PTT_WORK_DIR) + "/" + name + ".png";
    EXPECT_TRUE(platform::ui::write_window_png(dlg_->m_hWnd, path));
    return path;
  }
  std::string X(const std::string& args) { return "xdotool " + args; }

  zelbase::DllInvoker module_;
  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<PlayerInstance> player_;
  std::unique_ptr<PTTDlg> dlg_;
  KeyBoard board_;
  NullTile tile_;
  std::string log_;
  std::string frame_;
  std::uint64_t xid_ = 0;
  int space_downs_ = 0;
};

// One test for the whole road, so that no other test of this program
// moves the keyboard focus or the pointer while keys are held.
TEST_F(PttLive, ReceivingTalkingAndTheHeldKeyAndButton) {
  PumpFor(300);
  Shot("ptt_live_idle");
  {
    SCOPED_TRACE("the scripted talker, with video");
    EXPECT_EQ(relay_->Control("talk 4").rfind("ok", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->LabelText(IDC_TALKER_NAME) == CString("Kim Operator"); }, 10000));
    EXPECT_STREQ(dlg_->LabelText(IDC_TALKER_POSITION).GetString(), "33S 70W");
    EXPECT_FALSE(dlg_->GetDlgItem(IDC_PTT_BUTTON)->IsWindowVisible());
    // The renderer's window sits in the video panel, over the tab pages.
    HWND video = nullptr;
    PumpUntil(
        [&] {
          video = FindChild(dlg_->Handle(), "Velloc");
          return video != nullptr && dlg_->GetDlgItem(IDC_VIDEO_PANEL)->IsWindowVisible();
        },
        8000);
    PumpFor(1000);
    Shot("ptt_live_receiving");
    EXPECT_NE(video, nullptr) << "no video window in the PTT window";
    CRect panel;
    dlg_->GetDlgItem(IDC_VIDEO_PANEL)->GetWindowRect(&panel);
    dlg_->ScreenToClient(&panel);
    EXPECT_EQ(panel.top, 269);
    ASSERT_TRUE(PumpUntil([&] { return Free(); }, 15000));
  }
  {
    SCOPED_TRACE("the user's floor");
    dlg_->OnBnClickedButtonLock2();
    ASSERT_TRUE(PumpUntil([&] { return Talking(); }, 10000));
    PumpFor(1200);  // the countdown shows the seconds going
    Shot("ptt_live_talking");
    dlg_->OnBnClickedButtonUnLock2();
    ASSERT_TRUE(PumpUntil([&] { return Free() && dlg_->ButtonImages() == PttImages::kIdle; }, 10000));
  }
  const std::string w = std::to_string(xid_);
  {
    SCOPED_TRACE("space held with the X server's auto-repeat");
    // The lock queue drops a lock asked for within a second of an unlock.
    PumpFor(1200);
    Shell(X("windowfocus --sync " + w));
    const int locks = Received("11"), unlocks = Received("16");
    Shell(X("keydown space"));
    ASSERT_TRUE(PumpUntil([&] { return Talking(); }, 10000));
    PumpFor(1500);  // long enough for the X server to repeat the key
    Shell(X("keyup space"));
    ASSERT_TRUE(PumpUntil([&] { return Free(); }, 10000));
    PumpFor(500);
    EXPECT_GT(space_downs_, 2) << "no auto-repeat reached the window";
    EXPECT_EQ(Received("11") - locks, 1);
    EXPECT_EQ(Received("16") - unlocks, 1);
  }
  {
    SCOPED_TRACE("talk button held");
    PumpFor(1200);
    const int locks = Received("11"), unlocks = Received("16");
    Shell(X("mousemove --window " + w + " 175 202 mousedown 1"));
    ASSERT_TRUE(PumpUntil([&] { return Talking(); }, 10000));
    PumpFor(1000);
    Shell(X("mouseup 1"));
    ASSERT_TRUE(PumpUntil([&] { return Free(); }, 10000));
    PumpFor(500);
    EXPECT_EQ(Received("11") - locks, 1);
    EXPECT_EQ(Received("16") - unlocks, 1);
  }
  {
    SCOPED_TRACE("focus taken away while the key is held");
    PumpFor(1200);
    Shell(X("windowfocus --sync " + w));
    const int unlocks = Received("16");
    Shell(X("keydown space"));
    ASSERT_TRUE(PumpUntil([&] { return Talking(); }, 10000));
    // Another window of the program becomes the active one; the key-up
    // will go there, not here.
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 600, t.y = 100, t.cx = 200, t.cy = 200;
    platform::ui::register_dialog_template(9501, t);
    CDialog other(9501);
    ASSERT_TRUE(other.Create(9501, nullptr));
    other.SetActiveWindow();
    ASSERT_TRUE(PumpUntil([&] { return Free(); }, 10000));
    Shell(X("keyup space"));
    PumpFor(500);
    EXPECT_TRUE(Free());
    EXPECT_EQ(Received("16") - unlocks, 1);
    other.DestroyWindow();
  }
}


}  // namespace
