/*
 * Checks how login settings are written to and read from an INI file, and where the remembered
 * password goes. Most tests write a file, load it into a LoginInfo and compare the fields, or save
 * one and inspect the raw file. The password goes to a secret store if one is passed and answers;
 * otherwise it is kept in the file as Base64. An in-memory store stands in for the desktop's
 * service, and the last test talks to the real one with an unreachable bus.
 */
#include "app/records/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/records/ini_file.h"
#include "app/records/password_store.h"
#include "app/records/tests/temp_folder.h"
#include "common/encoding.h"
#include "platform/core/folders.h"
#include "platform/core/ini.h"

namespace {

using records_test::TempFolder;

// A secret store held in memory; "answering" false plays a desktop without
// a secret service.
class FakeStore : public PasswordStore {
 public:
  explicit FakeStore(bool answering) : answering_(answering) {}
  std::optional<std::string> Lookup(const std::string& path) override {
    // No value means that the store could not be asked, so the loader turns to the file. An empty
    // text means that it answered and holds no password for this path.
    if (!answering_) return std::nullopt;
    auto found = secrets.find(path);
    return found == secrets.end() ? std::string() : found->second;
  }
  bool Store(const std::string& path, const std::string& password) override {
    if (answering_) secrets[path] = password;
    return answering_;
  }
  bool Clear(const std::string& path) override {
    if (answering_) secrets.erase(path);
    return answering_;
  }
  // Public so that tests can plant an old password and look at what was kept.
  std::map<std::string, std::string> secrets;

 private:
  bool answering_;
};

// A missing file reads as empty text and not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string IniValue(const std::string& path, const char* section, const char* key) {
  // The marker separates a key that is missing from one that is present with an empty value; the
  // saving test relies on that difference.
  return platform::IniText(ReadFile(path)).get(section, key).value_or("<absent>");
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined gives 0, which none of the expected modes equals, so a missing
  // file fails the check.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  // The Corvala folder is not created here. Saving has to make it, and a test that writes the file
  // itself must make it first.
  std::string path() const { return folder_ / "Corvala/Corvala.ini"; }

  TempFolder folder_;
};

TEST_F(SettingsTest, AMissingFileGivesTheDefaultsAndAFreshIdentifier) {
  LoginInfo info;
  // Filled in beforehand to show that loading overwrites these fields even without a file: the
  // name is emptied and the mode goes back to 0.
  info.Name = "typed";
  info.KeyLockMode = 5;
  // The flag asks for the key-lock mode to be read as well, and the null pointer means that there
  // is no secret store.
  LoadSettings(path(), info, true, nullptr);
  EXPECT_EQ(info.Id.GetLength(), 36);
  EXPECT_TRUE(info.Name.IsEmpty());
  EXPECT_EQ(info.codec, "pcm");
  EXPECT_EQ(info.path, DefaultRecordBase().c_str());
  EXPECT_EQ(info.path.Right(8), "Corvala/");
  EXPECT_FALSE(info.AutoLogin);
  EXPECT_EQ(info.debug, 0);
  EXPECT_EQ(info.KeyLockMode, 0);
  EXPECT_TRUE(info.SaveID.IsEmpty() && info.SavePASS.IsEmpty() && info.Address.IsEmpty());
}

TEST_F(SettingsTest, FileTextsLoadAsTheUserLeftThem) {
  // Longer than the 4095 characters that arrive, so the address is cut. The password below is
  // treated differently: if too long it is refused whole, since a cut password would be a wrong
  // one.
  const std::string long_address(5000, 'a');
  const std::string long_password = zelbase::base64_encode(std::string(64, 'p').data(), 64);
  const struct {
    const char* name;
    std::string ini;
    bool key_lock_mode;
    void (*check)(const LoginInfo&);
  } cases[] = {
      {"auto-login without a password",
       "[UserInfo]\nAutoLogin=1\nSavePASS=\n",
       true,
       [](const LoginInfo& i) {
         EXPECT_TRUE(i.AutoLogin);
         EXPECT_TRUE(i.SavePASS.IsEmpty());
       }},
      {"name in the file is not loaded", "[UserInfo]\nName=Kim\nId=ABC\n", true,
       [](const LoginInfo& i) {
         EXPECT_TRUE(i.Name.IsEmpty());
         EXPECT_EQ(i.Id, "ABC");
       }},
      {"corrupt numbers keep their defaults",
       "[UserInfo]\nAutoLogin=yes\n[Config]\ndebug=1x\nKeyLockMode=0x10\n",
       true,
       [](const LoginInfo& i) {
         // A number counts only if the whole text is decimal: "yes", "1x" and "0x10" are dropped,
         // not read as far as they go.
         EXPECT_FALSE(i.AutoLogin);
         EXPECT_EQ(i.debug, 0);
         EXPECT_EQ(i.KeyLockMode, 0);
       }},
      {"numbers out of range keep their defaults", "[Config]\ndebug=99999999999\n", true,
       [](const LoginInfo& i) { EXPECT_EQ(i.debug, 0); }},
      {"numbers with blanks and a sign", "[Config]\ndebug = 1 \nKeyLockMode=+2\n[UserInfo]\nAutoLogin=-1\n", true,
       [](const LoginInfo& i) {
         // Blanks around the value and a leading sign are accepted. For AutoLogin any value but
         // zero means on, so -1 does too.
         EXPECT_EQ(i.debug, 1);
         EXPECT_EQ(i.KeyLockMode, 2);
         EXPECT_TRUE(i.AutoLogin);
       }},
      {"the re-login reader leaves the key-lock mode alone", "[Config]\nKeyLockMode=1\n", false,
       [](const LoginInfo& i) { EXPECT_EQ(i.KeyLockMode, 7); }},
      {"padded and unpadded passwords", "[UserInfo]\nSavePASS=cGFzcw\n", true,
       [](const LoginInfo& i) { EXPECT_EQ(i.SavePASS, "pass"); }},
      {"a password longer than the field is refused", "[UserInfo]\nSavePASS=" + long_password + "\n", true,
       [](const LoginInfo& i) { EXPECT_TRUE(i.SavePASS.IsEmpty()); }},
      {"a password ends at its first zero byte", "[UserInfo]\nSavePASS=YWIAY2Q=\n", true,
       [](const LoginInfo& i) { EXPECT_EQ(i.SavePASS, "ab"); }},
      {"values longer than the buffer arrive cut", "[DiscoveryServer]\nAddress=" + long_address + "\n", true,
       [](const LoginInfo& i) { EXPECT_EQ(i.Address.GetLength(), 4095); }},
      {"placement, mode, codec and folder",
       "[Config]\nx=10\ny=20\ncx=800\ncy=600\nfullMode=full\ncodec=amr\n[SavePath]\npath=/srv/clips\n",
       true,
       [](const LoginInfo& i) {
         EXPECT_EQ(i.x + "," + i.y + "," + i.cx + "," + i.cy, "10,20,800,600");
         EXPECT_EQ(i.fullMode, "full");
         EXPECT_EQ(i.codec, "amr");
         EXPECT_EQ(i.path, "/srv/clips");
       }},
      {"an empty codec keeps the default", "[Config]\ncodec=\n", true,
       [](const LoginInfo& i) { EXPECT_EQ(i.codec, "pcm"); }},
  };
  ASSERT_TRUE(platform::create_folders(folder_ / "Corvala"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path(), c.ini);
    LoginInfo info;
    // 7 is neither the default nor a value in these files, so the case that must leave the mode
    // alone can be told from one that resets it to 0.
    info.KeyLockMode = 7;
    LoadSettings(path(), info, c.key_lock_mode, nullptr);
    c.check(info);
  }
}

TEST_F(SettingsTest, SaveAndLoadRoundTripWithAnOwnerOnlyFile) {
  LoginInfo saved;
  saved.Id = "4A0B2C3D-0000-4000-8000-000000000001";
  saved.Name = "Kim";
  saved.SaveID = "dispatch01";
  saved.SavePASS = "\xBA\xF1\xB9\xD0 'x';--";  // CP949 bytes, a quote and a semicolon
  saved.AutoLogin = true;
  saved.Address = "192.168.10.5";
  // Just one of the four placement fields is set, so that the checks below can show what happens
  // to those left empty.
  saved.cx = "800";
  saved.codec = "amr";
  saved.debug = 1;
  saved.path = "/srv/clips";
  ASSERT_TRUE(SaveSettings(path(), saved, nullptr));

  // The folder and the file did not exist before the save, so these modes come from the saving
  // code.
  EXPECT_EQ(ModeOf(path()), 0600u);
  EXPECT_EQ(ModeOf(folder_ / "Corvala"), 0700u);
  EXPECT_EQ(IniValue(path(), "DiscoveryServer", "ComboIndex"), "0");
  EXPECT_EQ(IniValue(path(), "UserInfo", "SavePASS"),
            zelbase::base64_encode(saved.SavePASS.GetString(), saved.SavePASS.GetLength()));
  // An empty placement value is left out of the file, while an empty fullMode is written as an
  // empty key.
  EXPECT_EQ(IniValue(path(), "Config", "x"), "<absent>");
  EXPECT_EQ(IniValue(path(), "Config", "fullMode"), "");

  LoginInfo loaded;
  LoadSettings(path(), loaded, true, nullptr);
  EXPECT_EQ(loaded.Id, saved.Id);
  // The name was saved but is not read back; a change that loads it would break this on purpose.
  EXPECT_TRUE(loaded.Name.IsEmpty());
  EXPECT_EQ(loaded.SaveID, saved.SaveID);
  EXPECT_EQ(loaded.SavePASS, saved.SavePASS);
  EXPECT_TRUE(loaded.AutoLogin);
  EXPECT_EQ(loaded.Address, saved.Address);
  EXPECT_EQ(loaded.cx, "800");
  EXPECT_EQ(loaded.codec, "amr");
  EXPECT_EQ(loaded.debug, 1);
  EXPECT_EQ(loaded.path, "/srv/clips");

  // Clearing the remembered ID and password empties them in the file.
  loaded.SaveID.Empty();
  loaded.SavePASS.Empty();
  ASSERT_TRUE(SaveSettings(path(), loaded, nullptr));
  LoginInfo again;
  LoadSettings(path(), again, true, nullptr);
  EXPECT_TRUE(again.SaveID.IsEmpty());
  EXPECT_TRUE(again.SavePASS.IsEmpty());

  // Another writer of the same file keeps it owner-only.
  ASSERT_TRUE(IniFile(path()).WriteInt("KeyLockMode", "Config", 1));
  EXPECT_EQ(ModeOf(path()), 0600u);
}

TEST_F(SettingsTest, TheSecretStoreKeepsThePasswordWhenItAnswers) {
  LoginInfo saved;
  saved.SavePASS = "s3cret";
  FakeStore store(true);
  ASSERT_TRUE(SaveSettings(path(), saved, &store));
  // The key stays in the file but is empty, so no copy of the password remains there. The search
  // through the whole text below covers any other key.
  EXPECT_EQ(IniValue(path(), "UserInfo", "SavePASS"), "");
  EXPECT_EQ(store.secrets[path()], "s3cret");
  EXPECT_EQ(ReadFile(path()).find("s3cret"), std::string::npos);
  LoginInfo loaded;
  LoadSettings(path(), loaded, true, &store);
  EXPECT_EQ(loaded.SavePASS, "s3cret");

  // Forgetting the password clears the store too.
  loaded.SavePASS.Empty();
  ASSERT_TRUE(SaveSettings(path(), loaded, &store));
  EXPECT_TRUE(store.secrets.empty());

  // Without an answering store the file keeps it, as Base64.
  FakeStore silent(false);
  saved.SavePASS = "s3cret";
  ASSERT_TRUE(SaveSettings(path(), saved, &silent));
  EXPECT_EQ(IniValue(path(), "UserInfo", "SavePASS"), "czNjcmV0");
  // loaded had its password emptied above, so the value found now can come only from the file.
  LoadSettings(path(), loaded, true, &silent);
  EXPECT_EQ(loaded.SavePASS, "s3cret");
}

TEST_F(SettingsTest, APasswordLongerThanTheFieldIsNotRemembered) {
  LoginInfo saved;
  saved.SaveID = "dispatch01";
  saved.SavePASS = CString(std::string(kRememberedPasswordMax + 1, 'p'));
  FakeStore store(true);
  // An older password is waiting in the store. If the refused save left it there, the next load
  // would bring back a password that the user has replaced.
  store.secrets[path()] = "old";
  // False reports that the password was not kept, yet the other settings are written, as the login
  // ID below shows.
  EXPECT_FALSE(SaveSettings(path(), saved, &store));
  EXPECT_EQ(IniValue(path(), "UserInfo", "SavePASS"), "");
  EXPECT_EQ(IniValue(path(), "UserInfo", "SaveID"), "dispatch01");
  EXPECT_TRUE(store.secrets.empty());

  // The limit itself is still allowed; one character more is not.
  saved.SavePASS = CString(std::string(kRememberedPasswordMax, 'p'));
  EXPECT_TRUE(SaveSettings(path(), saved, nullptr));
  LoginInfo loaded;
  LoadSettings(path(), loaded, true, nullptr);
  EXPECT_EQ(loaded.SavePASS.GetLength(), static_cast<int>(kRememberedPasswordMax));
}

TEST(Base64Decode, StopsAtTheFirstCharacterOutsideTheAlphabet) {
  // Each character carries six bits, and only full bytes come out. "QUJDRA" has 36 bits, so four
  // bytes and four spare bits; "QUJDR" has 30, so three. Missing padding is fine, and a foreign
  // character ends the text: two characters before it give 12 bits and thus one byte.
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QUJDR", "ABC"},  // a single last character gives nothing
      {"QUJD RA==", "ABC"},
      {"QU\xC3\x84JD", "A"},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(SecretServiceStore, WithoutASessionBusItDoesNotAnswer) {
  // No session bus address and no display to start one from: the store
  // must say so at once instead of waiting.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before the variable is changed, because setenv may invalidate the text that getenv
  // returned.
  const std::string saved_bus = bus ? bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/records-test-bus", 1);
  auto store = MakeSecretServiceStore();
  // No value, as opposed to empty text, is what sends the loader back to the file.
  EXPECT_FALSE(store->Lookup("/tmp/Corvala.ini").has_value());
  EXPECT_FALSE(store->Store("/tmp/Corvala.ini", "x"));
  // A variable that was not set has to be removed again, not set to empty text, or later code in
  // this process would see a difference.
  if (bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
