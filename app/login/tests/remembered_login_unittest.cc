// The remembered ID and password and the automatic log-in across two starts
// of the program: the first start logs in with the automatic-log-in box
// checked, the second logs in by itself without a key press. Once without
// a secret store (the settings file keeps the password as Base64), and once
// inside a D-Bus session with gnome-keyring, where the password goes to the
// store and the settings file keeps none.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/login/auth_dlg.h"
#include "app/login/login_messages.h"
#include "app/login/tests/dialog_fixture.h"
#include "app/records/password_store.h"

namespace corvala::login::testing {
namespace {

constexpr char kKeyringChild[] = "CORVALA_LOGIN_KEYRING_CHILD";

class StartUpDialog : public AuthDlg {
 public:
  using AuthDlg::AuthDlg;
  BOOL Create() { return CDialogEx::Create(IDD_AUTH, nullptr); }
};

class RememberedLogin : public DialogTest {
 protected:
  // One start of the program: a fresh login record, the same settings file
  // and store. Returns the dialog once its log-in ended (or at once when
  // `act` is given, after running it).
  bool Start(PasswordStore* store, const std::function<void(AuthDlg&)>& act) {
    SharedRecord<LoginInfo> record;  // what a new process starts with
    LoginEnvironment env = Environment();
    env.login = &record;
    env.store = store;
    StartUpDialog dialog(env);
    EXPECT_TRUE(dialog.Create());
    dialog.ShowWindow(SW_SHOW);
    if (act) act(dialog);
    INT_PTR result = 0;
    const bool ended = PumpUntil([&] { return platform::ui::dialog_ended(dialog.m_hWnd, &result); });
    if (ended) {
      CString id, password;
      dialog.GetDlgItem(IDC_LOGIN_ID)->GetWindowText(id);
      dialog.GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText(password);
      last_id_ = id.str(), last_password_ = password.str();
    }
    if (::IsWindow(dialog.m_hWnd)) dialog.DestroyWindow();
    corvala::skin::testing::pump();
    return ended && result == IDOK;
  }
  std::string Settings() {
    std::ifstream in(Environment().settings_path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  void TwoStarts(PasswordStore* store) {
    peers::DiscoveryStandInProcess& server = StandIn();
    platform::web::set_ca_file(server.ca_file());
    WriteSettings([&](LoginInfo& i) { i.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
    WorkerScope worker;
    ASSERT_TRUE(Start(store, [](AuthDlg& d) {
      d.AutoLoginBox().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      d.AutoLoginBox().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      d.GetDlgItem(IDC_LOGIN_ID)->SetWindowText("demo");
      d.GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText("demo1234");
      d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_CONNECT, BN_CLICKED), 0);
    })) << "the first start did not log in";
    const std::string settings = Settings();
    EXPECT_NE(settings.find("SaveID=demo"), std::string::npos) << settings;
    EXPECT_NE(settings.find("AutoLogin=1"), std::string::npos) << settings;
    if (store) {
      EXPECT_NE(settings.find("SavePASS=\n"), std::string::npos) << settings;
      EXPECT_EQ(store->Lookup(Environment().settings_path).value_or("?"), "demo1234");
    } else {
      EXPECT_NE(settings.find("SavePASS=ZGVtbzEyMzQ="), std::string::npos) << settings;
    }
    EXPECT_EQ(settings.find("demo1234"), std::string::npos) << "the password in clear in the settings file";

    // The second start logs in by itself.
    ASSERT_TRUE(Start(store, nullptr)) << "the second start did not log in by itself";
    EXPECT_EQ(last_id_, "demo");
    EXPECT_EQ(last_password_, "demo1234");
  }

  std::string last_id_, last_password_;
};

TEST_F(RememberedLogin, WithoutASecretStoreTheSettingsFileKeepsThePassword) {
  if (std::getenv(kKeyringChild)) GTEST_SKIP() << "runs outside the keyring session";
  TwoStarts(nullptr);
}

// A secret store that may prompt the user: while it is asked, the login
// record stays free for the other threads (the HTTP worker, the windows).
class SlowStore : public PasswordStore {
 public:
  explicit SlowStore(SharedRecord<LoginInfo>* record) : record_(record) {}
  std::optional<std::string> Lookup(const std::string&) override {
    std::atomic<bool> read{false};
    std::thread other([&] {
      record_->Copy();
      read = true;
    });
    // Free at once, or held until this returns: a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    record_free_ = read.load();
    asked_ = true;
    lock_free_during_lookup_ = lock_free_during_lookup_ && record_free_;
    // Returns before joining: with the record held, the reader finishes
    // only once this call is over.
    reader_ = std::move(other);
    return std::string("demo1234");
  }
  bool Store(const std::string&, const std::string&) override { return true; }
  bool Clear(const std::string&) override { return true; }
  void Join() {
    if (reader_.joinable()) reader_.join();
  }
  bool asked_ = false;
  bool record_free_ = false;
  bool lock_free_during_lookup_ = true;

 private:
  SharedRecord<LoginInfo>* record_;
  std::thread reader_;
};

TEST_F(RememberedLogin, TheSecretStoreIsAskedWithoutHoldingTheLoginRecord) {
  if (std::getenv(kKeyringChild)) GTEST_SKIP() << "runs outside the keyring session";
  WriteSettings([](LoginInfo& i) { i.SaveID = "demo"; });
  LoginEnvironment env = Environment();
  SlowStore store(env.login);
  env.store = &store;
  {
    StartUpDialog dialog(env);
    ASSERT_TRUE(dialog.Create());
    store.Join();
    CString password;
    dialog.GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText(password);
    EXPECT_EQ(password.str(), "demo1234");
    dialog.DestroyWindow();
  }
  corvala::skin::testing::pump();
  EXPECT_TRUE(store.asked_);
  EXPECT_TRUE(store.lock_free_during_lookup_);
}

TEST_F(RememberedLogin, WithGnomeKeyringTheStoreKeepsThePassword) {
  if (!std::getenv(kKeyringChild)) {
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
      GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    // Again, inside a session bus of its own with an unlocked keyring.
    TempFolder home;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::string command =
        "cd " + std::filesystem::current_path().string() + " && " + kKeyringChild + "=1 HOME=" + home.path() +
        " XDG_DATA_HOME=" + home.path() + " timeout 120 dbus-run-session -- sh -c 'printf test | "
        "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$0\" "
        "--gtest_filter=RememberedLogin.WithGnomeKeyringTheStoreKeepsThePassword' " +
        std::filesystem::read_symlink(self).string() + " >keyring-child.log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log("keyring-child.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    return;
  }
  std::unique_ptr<PasswordStore> store = MakeSecretServiceStore();
  ASSERT_TRUE(store->Lookup(Environment().settings_path)) << "the keyring does not answer";
  TwoStarts(store.get());
}

}  // namespace
}  // namespace corvala::login::testing
