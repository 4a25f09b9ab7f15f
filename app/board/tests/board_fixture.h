// The board on the off-screen display with fake sessions: a host window,
// the login record, the UI texts of the tests, a record of what the board
// told the main window, and a bounded pump that waits for the sessions'
// posts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/board/board_messages.h"
#include "app/board/channel_border_dlg.h"
#include "app/board/channel_view_dlg.h"
#include "app/board/ptt_instance.h"
#include "app/board/tests/fake_session.h"
#include "app/skin/tests/skin_test.h"

namespace board_test {

// Doubles and a fixture that run the real board against scripted surroundings. SetUp fills one
// BoardEnvironment with lambdas over the fixture's members, and Open builds the board from it, so
// a test steers the board by changing those members and reads back what the doubles recorded.
// Sessions and windows belong to whoever called the factory; the fixture keeps only raw pointers,
// usable while the board's slots live. Tile, Slot and Session need Open to have run first.
class RecordingHost : public BoardHost {
 public:
  HWND Window() override { return window; }
  HWND window = nullptr;
  void OnFaildConnecting(const CString& code) override { failures.push_back(code.str()); }
  void OnFailRequest() override { ++noLeader; }
  void OnXmlParse(int count) override { leaders = count; }
  bool TalkKeyHeld() override { return false; }
  std::vector<std::string> failures;
  int noLeader = 0;
  // Starts at -1 so that a parse reporting zero can be told from no report.
  int leaders = -1;
};

class HostWindow : public CWnd {};

// A PTT window without a window whose counters the test sets.
class CountingPttWindow : public PlainPttWindow {
 public:
  // Answers true although no window exists, so callers that check first still reach the counters.
  bool IsWindow() override { return true; }
  void Open(int mode) override { opened.push_back(mode); }
  int UnreadChatCount() override { return unread; }
  int TodayClipCount() override { return clips; }
  void ChannelViewLock() override { ++locks; }
  void ChannelViewUnlock() override { ++unlocks; }
  int unread = 0, clips = 0, locks = 0, unlocks = 0;
  std::vector<int> opened;
};

class BoardTest : public corvala::skin::testing::SkinTest {
 protected:
  void SetUp() override {
    env_.login = &login_;
    env_.uiTextPath = BOARD_TEST_STRINGS;
    env_.programVersion = "2.0.12.0";
    env_.host = &host_;
    // A test may replace this factory before Open; sessions_ then stays null and Session() must
    // not be used.
    env_.factory.session = [this](int index) {
      auto session = std::make_unique<FakeSession>();
      sessions_[static_cast<std::size_t>(index)] = session.get();
      return session;
    };
    env_.factory.window = [this](ChannelSession&, HWND) {
      auto window = std::make_unique<CountingPttWindow>();
      windows_.push_back(window.get());
      return window;
    };
    env_.askPassword = [this](const CString& title, CString& password) {
      passwordTitles_.push_back(title.str());
      // The password is handed over even when passwordOk_ is false, so a refusal rests on the
      // return value alone.
      password = password_;
      return passwordOk_;
    };
    env_.chooseChannels = [this](PTTChannelList& all, PTTChannelList& chosen) {
      // The limit counts what chosen already holds: with 30 present, at most two more are added.
      // choose_ is read at call time, so a test can set it after SetUp.
      for (int i = 0; i < all.GetSize() && chosen.GetSize() < 32; ++i) {
        if (choose_(all.GetItem(i))) chosen.AddItem(all.GetItem(i));
      }
      return true;
    };
    env_.confirm = [this](const CString&, const CString&) { return confirmUpdate_; };
    env_.closeProgram = [this] { ++closed_; };
    env_.openUrl = [this](const CString& url) { opened_.push_back(url.str()); };
  }
  void TearDown() override {
    // The board goes first, while its host window and the environment it points to still exist.
    board_.reset();
    // A test that never called Open has no host window to destroy.
    if (host_window_.m_hWnd) host_window_.DestroyWindow();
    corvala::skin::testing::pump();
  }
  ChannelBorderDlg& Open(int width = 941, int height = 700) {
    host_window_.CreateEx(0, "STATIC", "Corvala", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
    board_ = std::make_unique<ChannelBorderDlg>(&host_window_, &env_);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this method
    // returns a reference.
    EXPECT_TRUE(board_->CreateBoard(&host_window_));
    board_->MoveWindow(0, 0, width, height);
    board_->ShowWindow(SW_SHOW);
    corvala::skin::testing::pump();
    return *board_;
  }
  // Runs the thread's messages until done() or the time is up.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // GetMessageA blocks on an empty queue; this 10 ms timer wakes it so that done() and the
    // deadline are checked again. With no window the system picks the timer's id, so the returned
    // one is needed to kill it.
    const UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    bool ok = false;
    // done() is tested before the clock, so a condition already true succeeds even with a zero
    // limit.
    while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) {
      MSG m;
      // A quit message or an error ends the wait as a failure.
      if (GetMessageA(&m, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    KillTimer(nullptr, tick);
    return ok;
  }
  bool AllConnected(int count) {
    for (int i = 0; i < count; ++i) {
      if (!Tile(i).model().connected()) return false;
    }
    return true;
  }
  ChannelViewDlg& Tile(int i) { return *board_->GetPTTInstance(i)->tile(); }
  PTTInstance& Slot(int i) { return *board_->GetPTTInstance(i); }
  FakeSession& Session(int i) { return *sessions_[static_cast<std::size_t>(i)]; }
  // A pixel of a tile as the display shows it (tile client coordinates).
  std::uint32_t TilePixel(int i, int x, int y) {
    CRect host, tile;
    ::GetWindowRect(host_window_.m_hWnd, &host);
    Tile(i).GetWindowRect(&tile);
    // Both rectangles are in screen coordinates; subtracting the host's corner gives host
    // coordinates. A tile at 310 in a host at 10, with x 5, reads column 305.
    return corvala::skin::testing::shown_pixel(host_window_.m_hWnd, tile.left - host.left + x, tile.top - host.top + y);
  }
  void Shot(HWND hwnd, const std::string& name) {
    corvala::skin::testing::pump();
    corvala::skin::testing::screenshot(hwnd, name);
  }

  SharedRecord<LoginInfo> login_;
  RecordingHost host_;
  BoardEnvironment env_;
  HostWindow host_window_;
  std::unique_ptr<ChannelBorderDlg> board_;
  std::array<FakeSession*, 32> sessions_{};
  // In order of creation, not indexed by slot as sessions_ is.
  std::vector<CountingPttWindow*> windows_;
  std::function<bool(const PTTChannelInfo&)> choose_ = [](const PTTChannelInfo&) { return true; };
  std::vector<std::string> passwordTitles_;
  CString password_ = "secret";
  bool passwordOk_ = true;
  bool confirmUpdate_ = false;
  int closed_ = 0;
  std::vector<std::string> opened_;
};

// A plain configuration with these channels ("<Channel>" elements).
inline std::string PlainConfig(const std::string& channels, const std::string& min_version = "1.0.0",
                               const std::string& upgrade = "") {
  // The default minimum, 1.0.0, lies below the fixture's program version, 2.0.12.0. Arguments go
  // in unescaped, so they must already be valid XML.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><QrxChannelConfig><Provision><MinAppVersions>"
         "<MinAppVersion upgrade=\"" + upgrade + "\"><Platform>windows</Platform><Version>" + min_version +
         "</Version><UpgradeURL>https://update.example/corvala</UpgradeURL></MinAppVersion></MinAppVersions>"
         "</Provision><Channels>" + channels + "</Channels></QrxChannelConfig>";
}

// Passing attributes replaces the default leader="yes", so a caller who still wants it must repeat
// it. TOT is always written here; giving it again would duplicate the attribute and break the XML.
inline std::string ChannelXml(const std::string& id, int no, const std::string& attributes = "leader=\"yes\"",
                              const std::string& children = "") {
  return "<Channel " + attributes + " TOT=\"60\"><ID>" + id + "</ID><No>" + std::to_string(no) + "</No><Name>Team " +
         id + "</Name><URL>rtsp://127.0.0.1:1/" + id + "</URL>" + children + "</Channel>";
}

}  // namespace board_test
