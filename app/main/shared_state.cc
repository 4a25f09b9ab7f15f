// Construction order is the order of the definitions below; destruction
// runs in reverse at exit.
#include "app/main/shared_state.h"

#include <memory>

#include "app/records/password_store.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/records/ui_text_file.h"

namespace {
SharedRecord<LoginInfo> g_login;
RecordDB g_db;
std::unique_ptr<PasswordStore> g_passwords;
}  // namespace

CString g_FontFileName;
CString g_FontFaceName;

SharedRecord<LoginInfo>& Login() { return g_login; }
RecordDB& Db() { return g_db; }

PasswordStore* Passwords() {
  // Asked once, on the main thread, before the login dialog opens.
  static bool asked = false;
  if (!asked) {
    asked = true;
    g_passwords = MakeSecretServiceStore();
  }
  return g_passwords.get();
}

const std::string& SettingsFile() {
  static const std::string path = SettingsPath();
  return path;
}

const std::string& UiTextPath() {
  static const std::string path = UiTextFile::DefaultPath();
  return path;
}
