/*
 * Checks the UI text reader on files written to a temporary folder: a good file, a missing one and
 * several that do not parse, then a file changed between two opens. Failures are expected in the
 * status, with empty texts, and not as exceptions.
 */
#include "app/records/ui_text_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/records/tests/temp_folder.h"

namespace {

using records_test::TempFolder;

// Binary mode writes the bytes unchanged. The unnamed stream closes at the end of the statement,
// so the file is complete before it is read.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(UiTextFile, ReadsKeysAndReportsBrokenFiles) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const struct {
    const char* name;
    const char* text;  // null: no file
    UiTextFile::Status status;
  } cases[] = {
      {"good", "<?xml version=\"1.0\"?><strings><Data38>upper</Data38><Data40></Data40></strings>",
       UiTextFile::Status::ok},
      {"missing", nullptr, UiTextFile::Status::missing},
      {"broken", "<strings><Data38>upper</strings>", UiTextFile::Status::parse_error},
      {"prolog only", "<?xml version=\"1.0\"?>", UiTextFile::Status::parse_error},
      {"empty", "", UiTextFile::Status::parse_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / (std::string(c.name) + ".txt");
    if (c.text != nullptr) WriteFile(path, c.text);
    const UiTextFile file = UiTextFile::Open(path);
    EXPECT_EQ(file.status(), c.status);
    EXPECT_EQ(file.Get("Data38"), c.status == UiTextFile::Status::ok ? "upper" : "");
    EXPECT_EQ(file.Get("Data39"), "");
    EXPECT_EQ(file.Get("Data40"), "");
    // No element can have this name, so the lookup must come back empty instead of throwing.
    EXPECT_EQ(file.Get("not a [name"), "");
  }
}

// Each open reads the file anew, in its declared encoding.
TEST(UiTextFile, ReadsTheFileAnewInItsDeclaredEncoding) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder / "string.txt";
  WriteFile(path, "<?xml version=\"1.0\" encoding=\"euc-kr\"?><s><Data20>\xC7\xD1</Data20></s>");
  // C7 D1 is one Hangul syllable in EUC-KR, U+D55C, which is ED 95 9C in UTF-8.
  EXPECT_EQ(UiTextFile::Open(path).Get("Data20"), "\xED\x95\x9C");
  WriteFile(path, "<s><Data20>changed</Data20><Data34>a<b>b</b>c</Data34></s>");
  const UiTextFile again = UiTextFile::Open(path);
  EXPECT_EQ(again.Get("Data20"), "changed");
  // Text inside nested elements is joined in document order: a, b, c.
  EXPECT_EQ(again.Get("Data34"), "abc");
}

}  // namespace
