/*
 * Loads the log-in settings from an INI file into a LoginInfo and writes them back. Loading starts
 * from defaults, lets each readable key replace its default, and fills an empty Id and record path
 * at the end. The remembered password lives in one of two places: the password store when it
 * accepts it, otherwise the file as Base64 text. Saving and loading must agree on this, as an
 * empty SavePASS key is what sends the loader to the store.
 */
#include "app/records/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "app/records/identifiers.h"
#include "app/records/ini_file.h"
#include "app/records/password_store.h"
#include "common/encoding.h"
#include "platform/core/folders.h"

// The trailing '/' is needed, as SettingsPath appends the file name directly.
std::string SettingsFolder() { return platform::app_data_folder() + "/Corvala/"; }
std::string SettingsPath() { return SettingsFolder() + "Corvala.ini"; }
std::string DefaultRecordBase() { return platform::local_app_data_folder() + "/Corvala/"; }

namespace {

// The value 0 to 63 of a Base64 character, or -1 for any other; '=' also gives -1, which is how
// padding ends the text in Base64Decode.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A key that cannot be read leaves the field alone, so the default set beforehand by LoadSettings
// stands.
void ReadText(const IniFile& ini, const char* section, const char* key, CString& field) {
  std::string text;
  if (ini.ReadString(section, key, text)) field = text;
}

// A text that is no whole number counts like a missing key and keeps the default.
void ReadInt(const IniFile& ini, const char* section, const char* key, int& field) {
  std::string text;
  int value = 0;
  if (ini.ReadString(section, key, text) && ParseSettingInt(text, value)) field = value;
}

// The remembered password from the file's text, or from the store when the
// file holds none. Refused (empty) when longer than the field.
CString RememberedPassword(const std::string& path, const std::string& saved, PasswordStore* store) {
  std::string password;
  // Text in the file takes precedence; the store is asked only when the file's entry is empty or
  // missing.
  if (!saved.empty()) {
    password = Base64Decode(saved);
  } else if (store != nullptr) {
    password = store->Lookup(path).value_or(std::string());
  }
  // The field ended at its first zero byte.
  password = password.substr(0, password.find('\0'));
  if (password.size() > kRememberedPasswordMax) return CString();
  return CString(password);
}

// The file and its folder are made readable by their owner only before
// anything is written into them.
bool PrepareOwnerOnlyFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    // Noted before the folder is created, so that only a new folder gets mode 0700 and an existing
    // one keeps its own.
    const bool existed = PathFileExistsA(folder.c_str());
    if (!platform::create_folders(folder)) return false;
    if (!existed) ::chmod(folder.c_str(), 0700);
  }
  // The mode given to open counts only for a file it creates, so fchmod sets it on an existing
  // one. Without O_TRUNC the present settings survive, and O_NOFOLLOW makes the open fail when the
  // path itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Decodes up to the first character outside the alphabet, so padding, a blank or a line break ends
// the text. "TWE=" has three counted characters, 18 bits: two bytes, "Ma", come out and the last
// two bits are dropped.
std::string Base64Decode(std::string_view text) {
  std::size_t counted = 0;
  while (counted < text.size() && Sextet(text[counted]) >= 0) ++counted;
  std::string out;
  out.reserve(counted / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < counted; ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(Sextet(text[i]));
    held += 6;
    // At most one byte is ready per character, since fewer than 8 bits are left over before 6 are
    // added. Bits already written stay in the upper part of the word, and the mask removes them.
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

// The entire text must be a number that fits an int: "+5" gives 5, while "", "+", "5 " and an
// overflowing number fail and leave value as it was. The plus sign is skipped by hand because
// from_chars does not accept one.
bool ParseSettingInt(const std::string& text, int& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  int parsed = 0;
  const auto result = std::from_chars(first, last, parsed);
  if (first == last || result.ec != std::errc() || result.ptr != last) return false;
  value = parsed;
  return true;
}

void LoadSettings(const std::string& path, LoginInfo& info, bool read_key_lock_mode, PasswordStore* store) {
  // Work happens on a copy, so fields that are not settings, such as the server, keep their values
  // and info changes only in the final assignment.
  LoginInfo loaded = info;
  loaded.Id.Empty();
  loaded.SaveID.Empty();
  loaded.Address.Empty();
  loaded.x.Empty();
  loaded.y.Empty();
  loaded.cx.Empty();
  loaded.cy.Empty();
  loaded.fullMode.Empty();
  loaded.path.Empty();
  loaded.codec = "pcm";
  loaded.AutoLogin = false;
  loaded.debug = 0;
  // Without the flag KeyLockMode is neither reset nor read, and the caller's current mode stays.
  if (read_key_lock_mode) loaded.KeyLockMode = 0;
  int auto_login = 0;
  std::string saved_password;

  const IniFile ini(path);
  if (ini.exists()) {
    ReadText(ini, "UserInfo", "Id", loaded.Id);
    ReadText(ini, "UserInfo", "SaveID", loaded.SaveID);
    ini.ReadString("UserInfo", "SavePASS", saved_password);
    ReadInt(ini, "UserInfo", "AutoLogin", auto_login);
    ReadText(ini, "DiscoveryServer", "Address", loaded.Address);
    ReadText(ini, "Config", "x", loaded.x);
    ReadText(ini, "Config", "y", loaded.y);
    ReadText(ini, "Config", "cx", loaded.cx);
    ReadText(ini, "Config", "cy", loaded.cy);
    ReadText(ini, "Config", "fullMode", loaded.fullMode);
    ReadText(ini, "Config", "codec", loaded.codec);
    ReadInt(ini, "Config", "debug", loaded.debug);
    if (read_key_lock_mode) ReadInt(ini, "Config", "KeyLockMode", loaded.KeyLockMode);
    ReadText(ini, "SavePath", "path", loaded.path);
  }
  // The new Id exists only in memory until SaveSettings writes it; without a save, the next load
  // makes another.
  if (loaded.Id.IsEmpty()) loaded.Id = CreateGuidString();
  loaded.Name.Empty();
  if (loaded.path.IsEmpty()) loaded.path = DefaultRecordBase();
  // Any number other than 0 switches automatic log-in on.
  loaded.AutoLogin = auto_login != 0;
  loaded.SavePASS = RememberedPassword(path, saved_password, store);
  info = loaded;
}

// Copies the fields LoadSettings sets and leaves the rest of info alone, so loaded settings can be
// merged into a LoginInfo already in use. A new setting has to be added in both functions.
void TakeSettings(LoginInfo& info, const LoginInfo& loaded, bool read_key_lock_mode) {
  info.Id = loaded.Id;
  info.Name = loaded.Name;
  info.SaveID = loaded.SaveID;
  info.SavePASS = loaded.SavePASS;
  info.AutoLogin = loaded.AutoLogin;
  info.Address = loaded.Address;
  info.x = loaded.x;
  info.y = loaded.y;
  info.cx = loaded.cx;
  info.cy = loaded.cy;
  info.fullMode = loaded.fullMode;
  info.codec = loaded.codec;
  info.debug = loaded.debug;
  if (read_key_lock_mode) info.KeyLockMode = loaded.KeyLockMode;
  info.path = loaded.path;
}

// A failed step does not stop the later ones; the result is true only when all of them succeeded.
bool SaveSettings(const std::string& path, const LoginInfo& info, PasswordStore* store) {
  bool ok = PrepareOwnerOnlyFile(path);
  const IniFile ini(path);
  auto write = [&](const char* section, const char* key, const CString& value) {
    // The write stands before "&& ok" so that it still runs after an earlier failure.
    ok = ini.WriteString(section, key, value.str()) && ok;
  };
  // An empty value is skipped, so an entry already in the file stays rather than being blanked.
  auto write_if_set = [&](const char* section, const char* key, const CString& value) {
    if (!value.IsEmpty()) write(section, key, value);
  };

  const std::string& password = info.SavePASS.str();
  std::string saved_text;
  // An overlong password is kept nowhere: the store is cleared, the file's entry becomes empty and
  // the save reports false. An empty one clears both places as well, but counts as success.
  if (password.size() > kRememberedPasswordMax) {
    ok = false;
    if (store != nullptr) store->Clear(path);
  } else if (password.empty()) {
    if (store != nullptr) store->Clear(path);
  } else if (store == nullptr || !store->Store(path, password)) {
    saved_text = zelbase::base64_encode(password.data(), password.size());
  }

  write_if_set("UserInfo", "Id", info.Id);
  write_if_set("UserInfo", "Name", info.Name);
  write("UserInfo", "SaveID", info.SaveID);
  // Written even when empty: an old text left in the file would win over the store's password at
  // the next load.
  write("UserInfo", "SavePASS", CString(saved_text));
  write("UserInfo", "AutoLogin", info.AutoLogin ? "1" : "0");
  write("DiscoveryServer", "Address", info.Address);
  write("DiscoveryServer", "ComboIndex", "0");
  write_if_set("Config", "x", info.x);
  write_if_set("Config", "y", info.y);
  write_if_set("Config", "cx", info.cx);
  write_if_set("Config", "cy", info.cy);
  write("Config", "fullMode", info.fullMode);
  write("Config", "codec", info.codec);
  write("Config", "debug", CString(std::to_string(info.debug)));
  write_if_set("SavePath", "path", info.path);
  return ok;
}
