// What the tab tests share: a stand-in PTT window (a plain pop-up that
// records the messages the tabs post to it), a record database in a fresh
// folder, the login record and the account, a message pump and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/records/login_info.h"
#include "app/records/record_db.h"
#include "app/skin/tests/skin_test.h"
#include "platform/ui/afxwin.h"

namespace tabs_test {

// The PTT window as the tabs see it: their parent, which takes posted key
// messages and sent group-call messages.
class HostWindow : public CDialog {
 public:
  HostWindow();
  std::vector<UINT> messages;  // every message of 5000..9999 it received, in order
  std::vector<int> flags;      // the int each ON_GROUP_ENABLE / ON_AUDIO_ENABLE pointed to
  std::vector<CString> groupEntries;  // the texts ON_CREATE_GROUP pointed to

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL OnInitDialog() override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

class TabTest : public corvala::skin::testing::SkinTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Pump() { corvala::skin::testing::pump(); }
  // Through the page's pre-translation and, unless taken there, to the window.
  bool Input(CWnd* page, HWND target, UINT msg, WPARAM wp, LPARAM lp = 0);
  static void SetKey(UINT vk, bool down);
  std::string Shot(HWND hwnd, const std::string& name);
  static SYSTEMTIME Today();
  static CString TodayAt(const char* time);  // "YYYY-MM-DD <time>" of today
  static CString DayAt(SYSTEMTIME day, const char* time);

  std::filesystem::path folder_;
  std::unique_ptr<RecordDB> db_;
  LoginInfo login_;
  PTTChannelInfo channel_;
  HostWindow host_;
};

}  // namespace tabs_test
