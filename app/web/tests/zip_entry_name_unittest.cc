/*
 * Runs tables of entry names through SanitizeZipName, which shapes the name to show, and
 * IsSafeRelativePath, which gives a verdict on a path.
 */
#include "app/web/zip_entry_name.h"

#include <gtest/gtest.h>

namespace {

// A sanitized name can still climb: "x/../../y.wav" becomes "../y.wav", so it needs its own safety
// check.
TEST(ZipEntryName, SanitizedForDisplay) {
  struct Case {
    std::string raw, name;
  } cases[] = {
      {"C:\\sounds\\a.wav", "sounds\\a.wav"},
      {"x/../../y.wav", "../y.wav"},
      {"/a/b.wav", "a/b.wav"},
      {"\\\\server\\share\\c.wav", "server\\share\\c.wav"},
      {"a\\..\\b\\..\\c.wav", "c.wav"},
      {"D:/E:/f.wav", "f.wav"},
      {std::string(300, 'n'), std::string(259, 'n')},
      {std::string("ok\0hidden", 9), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeZipName(c.raw), c.name) << c.raw;
}

// Two dots are refused as a whole component but not inside a name: "a/.." fails and "a..b.wav"
// passes.
TEST(ZipEntryName, SafeRelativePaths) {
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"100/ptt-locked_7.wav", true}, {"a\\b.wav", true},  {"./a.wav", true},     {"a..b.wav", true},
      {"..", false},                  {"a/../b", false},   {"a\\..\\b", false},   {"/a", false},
      {"\\a", false},                 {"C:a", false},      {"", false},           {std::string("a\0b", 3), false},
      {"a\nb", false},                {"a/..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

}  // namespace
