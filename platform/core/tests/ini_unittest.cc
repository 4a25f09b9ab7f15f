/*
 * Tests the profile calls against a real file, in a new folder under /tmp for each test. Cases
 * write the starting text, call the Win32 functions with the file's path and compare either the
 * returned value or the whole file byte for byte. Reads cover lookup rules, defaults, truncation
 * and lists; writes cover edits, deletions, file creation and permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/core/ini.h"

namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/ini_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/Corvala.ini";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // Replaces the whole file; the temporary stream closes at the end of the statement, so the text
  // is written out before the next call.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // size must not exceed the 64 bytes of buf. The string is built from the returned count, so a
  // wrong count shows as a wrong value.
  std::string get(const char* section, const char* key, const char* def = "dflt", DWORD size = 64) {
    char buf[64];
    DWORD n = GetPrivateProfileStringA(section, key, def, buf, size, path_.c_str());
    return std::string(buf, n);
  }
  std::string dir_, path_;
};

TEST_F(IniFile, ReadsWithTheWindowsRules) {
  write(
      "; settings\n"
      "orphan=before any section\n"
      "[UserInfo]\r\n"
      "  ID  =  alice  \n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Empty=\n"
      "id=second\n"
      "[userinfo]\n"
      "Later=in a duplicate section\n"
      "[Config]\n"
      "Volume=-12abc\n");
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"UserInfo", "ID", "alice"},          // blanks around key and value dropped
      {"USERINFO", "id", "alice"},          // case ignored; first duplicate key wins
      {"UserInfo", "Quoted", "  spaced  "},  // matching quotes removed, inside kept
      {"UserInfo", "Single", "x"},
      {"UserInfo", "Empty", ""},
      {"UserInfo", "Later", "dflt"},  // only the first of duplicate sections counts
      {"UserInfo", "Missing", "dflt"},
      {"Nowhere", "ID", "dflt"},
      {"", "orphan", "dflt"},
      {"Config", "Volume", "-12abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  // Parsing stops at the first character that is no digit, so "-12abc" gives -12, returned as its
  // unsigned equivalent.
  EXPECT_EQ(GetPrivateProfileIntA("Config", "Volume", 7, path_.c_str()), static_cast<UINT>(-12));
  EXPECT_EQ(GetPrivateProfileIntA("Config", "Nope", 7, path_.c_str()), 7u);
  // A key that is present but empty still takes the default.
  EXPECT_EQ(GetPrivateProfileIntA("UserInfo", "Empty", 7, path_.c_str()), 7u);
}

TEST_F(IniFile, MissingFileDefaultsAndTruncation) {
  EXPECT_EQ(get("S", "K", "default  "), "default");  // trailing blanks of a default dropped
  EXPECT_EQ(get("S", "K", nullptr), "");
  write("[S]\nK=0123456789\n");
  EXPECT_EQ(get("S", "K", "", 5), "0123");  // cut to size - 1
}

TEST_F(IniFile, ListsSectionsAndKeys) {
  write("[A]\nx=1\ny=2\n[B]\n[a]\nz=3\n");
  char buf[64];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof(buf), path_.c_str());
  // Each name ends in a NUL, so two one-letter names count 4; the explicit length keeps the
  // literal from being cut at its first NUL. The second [a] is not listed again.
  EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
  n = GetPrivateProfileStringA("a", nullptr, "", buf, sizeof(buf), path_.c_str());
  EXPECT_EQ(std::string(buf, n), std::string("x\0y\0", 4));
}

TEST_F(IniFile, WritesKeepEveryOtherLine) {
  write(
      "; top comment\n"
      "[UserInfo]\n"
      "ID=alice ; not a comment in a value\n"
      "\n"
      "[Config]\n"
      "; volume in percent\n"
      "Volume=50\n"
      "\n");
  ASSERT_TRUE(WritePrivateProfileStringA("config", "volume", "80", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("UserInfo", "Name", "Alice", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("SavePath", "Path", "/rec", path_.c_str()));
  // A replaced line takes the caller's spelling of the key while the section header keeps its own.
  // A new key goes above the blank line that closes its section, and a new section goes at the
  // end.
  EXPECT_EQ(read(),
            "; top comment\n"
            "[UserInfo]\n"
            "ID=alice ; not a comment in a value\n"
            "Name=Alice\n"
            "\n"
            "[Config]\n"
            "; volume in percent\n"
            "volume=80\n"
            "\n"
            "[SavePath]\n"
            "Path=/rec\n");
  ASSERT_TRUE(WritePrivateProfileStringA("UserInfo", "ID", nullptr, path_.c_str()));
  // A null key removes the section with its comment lines, where the null value above removed one
  // line.
  ASSERT_TRUE(WritePrivateProfileStringA("Config", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(read(),
            "; top comment\n"
            "[UserInfo]\n"
            "Name=Alice\n"
            "\n"
            "[SavePath]\n"
            "Path=/rec\n");
}

TEST_F(IniFile, WriteCreatesTheFileAndRefusesUnwritablePlaces) {
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "V", path_.c_str()));
  EXPECT_EQ(read(), "[S]\nK=V\n");
  // A missing file is created, but a missing folder is not.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", "/nonexistent-folder/x.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "K", "V", path_.c_str()));
}

TEST_F(IniFile, WriteKeepsTheFilesPermissions) {
  write("[S]\nK=1\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", path_.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask leaves only the permission bits, without the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(), "[S]\nK=2\n");
}

}  // namespace
