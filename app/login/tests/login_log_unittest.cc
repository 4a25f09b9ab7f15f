// A whole log-in with the debug setting on writes trace lines, and none of
// them holds the password, its MD5 hash, its Base64 form or a reply body.
#include <gtest/gtest.h>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/simplelayout.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/login/auth_dlg.h"
#include "app/login/login_messages.h"
#include "app/login/tests/dialog_fixture.h"
#include "app/records/identifiers.h"
#include "common/encoding.h"

namespace corvala::login::testing {
namespace {

// Drives the login dialog through a refused and then an accepted log-in while the "main" logger
// writes to a file in the temporary folder, then searches that file. The appender has to be in
// place before the dialog exists and closed before the file is read. Finding some expected trace
// lines first matters, since an empty log would pass every search for a secret.
constexpr char kPassword[] = "Zq7-s3cret-Pw";

class StartUpDialog : public AuthDlg {
 public:
  using AuthDlg::AuthDlg;
  // Creates the dialog modeless, so the test keeps control and pumps the messages itself.
  BOOL Create() { return CDialogEx::Create(IDD_AUTH, nullptr); }
};

class LoginLog : public DialogTest {};

TEST_F(LoginLog, DebugTraceOfAWholeLogInHoldsNoSecret) {
  const std::string path = folder_.path() + "/main.log";
  log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
  log4cxx::AppenderPtr appender =
      std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::SimpleLayout>(), path, false);
  logger->addAppender(appender);
  logger->setLevel(log4cxx::Level::getTrace());

  peers::DiscoveryStandInProcess& server = StandIn({"--password", kPassword});
  platform::web::set_ca_file(server.ca_file());
  WriteSettings([&](LoginInfo& i) {
    i.Address = CString("127.0.0.1:" + std::to_string(server.port()));
    i.debug = 1;
  });
  {
    // Declared before the dialog, so the worker is stopped only after the dialog is destroyed.
    WorkerScope worker;
    StartUpDialog dialog(Environment());
    ASSERT_TRUE(dialog.Create());
    // A refused password first, then the right one with both remembered.
    for (const char* password : {"wrong-Zq7", kPassword}) {
      dialog.GetDlgItem(IDC_LOGIN_ID)->SetWindowText("demo");
      dialog.GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText(password);
      dialog.SaveIdBox().SetCheck(BST_CHECKED);
      dialog.SavePassBox().SetCheck(BST_CHECKED);
      // Without this the refusal left by the first round would end the second round's wait at
      // once.
      dialog.UpperLine().SetText("");
      MSG m = corvala::skin::testing::message(dialog.GetDlgItem(IDC_LOGIN_ID)->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
      dialog.PreTranslateMessage(&m);
      INT_PTR result = 0;
      ASSERT_TRUE(PumpUntil([&] {
        CString upper;
        dialog.UpperLine().GetWindowText(upper);
        // A notice, not the line that says the log-in is under way.
        return (!upper.IsEmpty() && upper != "Connecting...") || platform::ui::dialog_ended(dialog.m_hWnd, &result);
      }));
    }
    // Only an accepted log-in leaves a configuration, so this proves the second round got through.
    EXPECT_FALSE(dialog.getChannelInfo().IsEmpty());
    dialog.DestroyWindow();
  }
  logger->removeAppender(appender);
  appender->close();
  logger->setLevel(log4cxx::Level::getOff());

  // The temporary folder goes away with the fixture; this copy in the working directory stays for
  // inspection.
  std::filesystem::copy_file(path, "login_debug.log", std::filesystem::copy_options::overwrite_existing);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("VK_RETURN"), std::string::npos) << text;
  EXPECT_NE(text.find("OnOK"), std::string::npos) << text;
  EXPECT_NE(text.find("request : 3 127.0.0.1 /api/api.svc"), std::string::npos) << text;
  // The -1 leaves out the terminating zero: 13 bytes encode to an ending of "dw==", 14 would give
  // "dwA=" and the search would miss a real leak.
  const std::string secrets[] = {kPassword, "wrong-Zq7", GetMD5String(kPassword), GetMD5String("wrong-Zq7"),
                                 zelbase::base64_encode(kPassword, sizeof kPassword - 1), "<hashedPassword>",
                                 "QrxChannelConfig", "Message="};
  for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

}  // namespace
}  // namespace corvala::login::testing
