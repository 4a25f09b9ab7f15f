// A small program for the on-screen log-in test: the skin, the shared
// worker and the record database as the program makes them, the start-up
// login dialog run modally, and on success a test main window that takes
// the channel configuration. It reports on standard output:
//   "login X Y W H"      the login dialog's screen rectangle, once shown
//   "main-window N"      the main window got a configuration of N characters
//   "cancelled"          the dialog was closed
// and writes the configuration into the file named by its last argument.
//
//   login_try SETTINGS_INI STRINGS_TXT CA_FILE DATA_FOLDER OUT_FILE
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/login/auth_dlg.h"
#include "app/records/password_store.h"
#include "app/records/record_db.h"
#include "app/skin/skin_global.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/web/wininet.h"

namespace {

constexpr UINT kMainTemplate = 9801;

class ReportingAuthDlg : public AuthDlg {
 public:
  using AuthDlg::AuthDlg;
  BOOL OnInitDialog() override {
    const BOOL focus = AuthDlg::OnInitDialog();
    CRect r;
    GetWindowRect(&r);
    std::printf("login %ld %ld %d %d\n", static_cast<long>(r.left), static_cast<long>(r.top), r.Width(), r.Height());
    std::fflush(stdout);
    return focus;
  }
};

// The test main window: shows how much configuration arrived and closes.
class TestMainWindow : public CDialog {
 public:
  explicit TestMainWindow(const CString& channels) : CDialog(kMainTemplate), channels_(channels) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetWindowText("Corvala test main window");
    std::printf("main-window %d\n", channels_.GetLength());
    std::fflush(stdout);
    EndDialog(IDOK);
    return TRUE;
  }

 private:
  CString channels_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: login_try SETTINGS_INI STRINGS_TXT CA_FILE DATA_FOLDER OUT_FILE\n");
    return 2;
  }
  platform::web::set_ca_file(argv[3]);
  corvala::skin::register_skin_resources();
  g_Global.LoadBitmaps();
  g_Global.LoadIcons();
  g_Global.m_clrKey = 0xFF00FF;
  g_Global.m_clrBackground = 0x0000FF;
  g_Global.m_clrSpare = 0x333333;
  g_Global.m_clrActiveCaption = g_Global.m_clrInactiveCaption = 0x9A6E21;

  platform::ui::DialogTemplate main_window;
  main_window.style = WS_POPUP | WS_CAPTION;
  main_window.cx = 400, main_window.cy = 200;
  platform::ui::register_dialog_template(kMainTemplate, main_window);

  auto worker = std::make_unique<CHttpThread>();
  SetSharedHttpThread(worker.get());
  RecordDB db(argv[4]);
  db.Open();
  std::unique_ptr<PasswordStore> store = MakeSecretServiceStore();
  SharedRecord<LoginInfo> login;
  LoginEnvironment env;
  env.login = &login;
  env.db = &db;
  env.store = store.get();
  env.settings_path = argv[1];
  env.ui_text_path = argv[2];

  CString channels;
  bool accepted = false;
  {
    ReportingAuthDlg dialog(env);
    accepted = dialog.DoModal() == IDOK;
    if (accepted) channels = dialog.getChannelInfo();
  }
  if (accepted) {
    std::ofstream(argv[5]) << channels.str();
    TestMainWindow window(channels);
    window.DoModal();
  } else {
    std::printf("cancelled\n");
  }
  SetSharedHttpThread(nullptr);
  worker->Stop();
  db.Close();
  return 0;
}
