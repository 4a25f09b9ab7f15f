// What the dialog tests share: the skin on the off-screen display, a
// settings folder, the shared login record and the UI text file of the
// tests, and a bounded message loop that waits for the worker's posts.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/login/auth_dlg.h"
#include "app/login/tests/login_fixture.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/skin/tests/skin_test.h"

namespace corvala::login::testing {

class DialogTest : public corvala::skin::testing::SkinTest {
 protected:
  LoginEnvironment Environment() {
    LoginEnvironment env;
    env.login = &login_;
    env.db = &db_;
    env.settings_path = folder_.path() + "/Corvala.ini";
    env.ui_text_path = LOGIN_TEST_STRINGS;
    return env;
  }
  // Writes a settings file as a user's earlier run left it.
  void WriteSettings(const std::function<void(LoginInfo&)>& change) {
    LoginInfo info;
    info.Id = "USER-ID";
    change(info);
    SaveSettings(Environment().settings_path, info, nullptr);
  }
  // Runs the thread's messages until done() or the time is up.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const UINT_PTR tick = SetTimer(nullptr, 0, 20, nullptr);  // wakes the wait below
    bool ok = false;
    while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) {
      MSG m;
      if (GetMessageA(&m, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    KillTimer(nullptr, tick);
    return ok;
  }
  static std::string Text(CWnd& w) {
    CString s;
    w.GetWindowText(s);
    return s.str();
  }
  void SetUp() override { ASSERT_TRUE(db_.Open()); }
  void TearDown() override { db_.Close(); }

  TempFolder folder_;
  RecordDB db_{folder_.path() + "/data/"};
  SharedRecord<LoginInfo> login_;
};

}  // namespace corvala::login::testing
