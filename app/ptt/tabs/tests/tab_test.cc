/*
 * Builds the world a tab test runs in and feeds it input. SetUp makes a temporary folder, opens a
 * record database there, fills in a matching login, account and channel, then creates the host
 * window that stands as the pages' parent. The host logs the application messages it gets, so a
 * test can check them after a Pump; TearDown undoes the window, database and folder in that order.
 */
#include "app/ptt/tabs/tests/tab_test.h"

#include <unistd.h>

#include "app/ptt/tabs/shown_day.h"
#include "app/session/session_account.h"
#include "platform/ui/window_table.h"

namespace tabs_test {

namespace {
constexpr UINT kHostTemplate = 64001;
}

BEGIN_MESSAGE_MAP(HostWindow, CDialog)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

HostWindow::HostWindow() : CDialog(kHostTemplate) {
  platform::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.cx = 350, t.cy = 524;
  platform::ui::register_dialog_template(kHostTemplate, t);
}

BOOL HostWindow::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, 350, 524, SWP_NOZORDER);
  return TRUE;
}

BOOL HostWindow::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  dc->FillSolidRect(&r, RGB(40, 48, 60));
  return TRUE;
}

// Messages 5000 to 9999 end here with result 0 and never reach CDialog; the rest take the normal
// route.
LRESULT HostWindow::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= 5000 && msg < 10000) {
    messages.push_back(msg);
    // wp carries a pointer, so the value is copied during the call and the sender's variable need
    // not outlive it.
    if ((msg == 5025 || msg == 5026) && wp != 0) flags.push_back(*reinterpret_cast<int*>(wp));
    if (msg == 5024 && wp != 0) groupEntries.push_back(*reinterpret_cast<CString*>(wp));
    return 0;
  }
  return CDialog::WindowProc(msg, wp, lp);
}

void TabTest::SetUp() {
  // mkdtemp overwrites the X characters in place, so the array must be writable and then holds the
  // real path.
  char tmpl[] = "/tmp/ptt_tabs_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  folder_ = tmpl;
  db_ = std::make_unique<RecordDB>(folder_.string() + "/");
  ASSERT_TRUE(db_->Open());
  db_->SetRecordFolder((folder_.string()).c_str());

  login_.userId = "me01";
  login_.Name = "Dana Field";
  login_.Address = "disco.example";
  login_.server.Name = "North Relay";
  login_.server.IP = "127.0.0.1";
  login_.server.ID = "S1";
  SessionAccount account;
  account.userId = "me01";
  account.userName = "Dana Field";
  account.serverName = "North Relay";
  account.serverIp = "127.0.0.1";
  account.serverId = "S1";
  account.discoveryAddress = login_.Address.str();
  account.textChatOption = "true";
  account.serverVersion = "1.5";
  SetSessionAccount(account);

  channel_.ID = "40017";
  channel_.No = "17";
  channel_.Name = "Dispatch North";
  channel_.URL = "rtsp://127.0.0.1:5554/40017";
  channel_.textChatEnable = "true";
  channel_.recordable = "true";
  channel_.configured = true;

  ASSERT_TRUE(host_.Create(kHostTemplate, nullptr));
  host_.ShowWindow(SW_SHOW);
}

// Also runs after an ASSERT in SetUp has cut it short, hence the window check. The key table
// outlives the test, so Alt is let go first.
void TabTest::TearDown() {
  SetKey(VK_MENU, false);
  if (host_.m_hWnd != nullptr) host_.DestroyWindow();
  Pump();
  db_.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

bool TabTest::Input(CWnd* page, HWND target, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m = corvala::skin::testing::message(target, msg, wp, lp);
  // A message the page takes is not sent on, as in a real message loop.
  if (page->PreTranslateMessage(&m)) return true;
  ::SendMessageA(target, msg, wp, lp);
  return false;
}

void TabTest::SetKey(UINT vk, bool down) {
  std::lock_guard lock(platform::ui::state().mutex);
  platform::ui::state().keys[vk] = down ? 0x80 : 0;
}

std::string TabTest::Shot(HWND hwnd, const std::string& name) {
  Pump();
  return corvala::skin::testing::screenshot(hwnd, name);
}

SYSTEMTIME TabTest::Today() { return LocalToday(); }

CString TabTest::TodayAt(const char* time) { return DayAt(Today(), time); }

CString TabTest::DayAt(SYSTEMTIME day, const char* time) {
  CString s;
  s.Format("%.4d-%.2d-%.2d %s", day.wYear, day.wMonth, day.wDay, time);
  return s;
}

}  // namespace tabs_test
