// The zip reader over crafted archives: names, refusals, folders, times,
// modes and failures; nothing ever lands outside the target folder.
#include "app/web/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/web/tests/zip_fixture.h"
#include "app/web/zip_times.h"

namespace fs = std::filesystem;

namespace {

using zip_test::Entry;

// Gives each test its own root folder, with the target folder "sounds" and a sibling "outside"
// beside it. An entry that climbs with "../outside/" therefore reaches a folder that really
// exists, so a refusal is not just a failed open.
class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run at the same time out
    // of each other's folders.
    root_ = fs::temp_directory_path() / ("zip-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an interrupted run could carry the same name;
    // its files would upset the checks for an empty folder.
    fs::remove_all(root_);
    target_ = root_ / "sounds";
    fs::create_directories(target_);
    fs::create_directories(root_ / "outside");
    archive_ = (root_ / "a.zip").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every path below root_ except the archive and the target folder.
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& p : fs::recursive_directory_iterator(root_)) {
      const std::string rel = fs::relative(p.path(), root_).string();
      // Only the folder "outside" itself is skipped. A file that escaped into it is listed as
      // "outside/..." and breaks the comparison with the expected set.
      if (rel != "a.zip" && rel != "sounds" && rel != "outside") out.insert(rel);
    }
    return out;
  }
  std::string Base() const { return target_.string(); }

  fs::path root_, target_;
  std::string archive_;
};

// The verdict depends on the raw name in the archive, not just on the path the caller passes.
// "/abs/b.wav" is described as "abs/b.wav", which looks harmless, yet unzipping it to that path
// must still give kZipUnsafeEntry. "link.wav" has a plain name and is refused for its Unix mode
// 0120777, a symbolic link.
TEST_F(ZipReaderTest, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
  struct Case {
    Entry entry;
    const char* described;  // the name GetItem reports
    int code;
  } cases[] = {
      {{"a.wav"}, "a.wav", kZipOk},
      {{"100/ptt-locked_7.wav"}, "100/ptt-locked_7.wav", kZipOk},
      {{"sub\\win.wav"}, "sub\\win.wav", kZipOk},
      {{"../outside/evil.wav"}, "../outside/evil.wav", kZipUnsafeEntry},
      {{"x/../../outside/y.wav"}, "../outside/y.wav", kZipUnsafeEntry},
      {{"/abs/b.wav"}, "abs/b.wav", kZipUnsafeEntry},
      {{"C:\\sounds\\c.wav"}, "sounds\\c.wav", kZipUnsafeEntry},
      {{"..\\back.wav"}, "..\\back.wav", kZipUnsafeEntry},
      {{"link.wav", "../outside", zip_test::kHostUnix, 0120777UL << 16}, "link.wav", kZipUnsafeEntry},
      {{"dir/", "", zip_test::kHostUnix, (040755UL << 16) | 0x10}, "dir/", kZipOk},
  };
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);
  ASSERT_TRUE(zip_test::WriteZip(archive_, entries));

  ZipHandle* zip = OpenZip(archive_, Base());
  ASSERT_NE(zip, nullptr);
  ZipEntry count;
  // Index -1 asks about the archive as a whole: the entry count comes back in index, with an empty
  // name.
  ASSERT_EQ(GetZipItem(zip, count, -1), kZipOk);
  EXPECT_EQ(count.index, static_cast<int>(std::size(cases)));
  EXPECT_EQ(count.name, "");
  for (int i = 0; i < count.index; ++i) {
    SCOPED_TRACE(cases[i].entry.name);
    ZipEntry e;
    ASSERT_EQ(GetZipItem(zip, e, i), kZipOk);
    EXPECT_EQ(e.name, cases[i].described);
    // As the board does it: the target folder plus the described name.
    EXPECT_EQ(UnzipZipItem(zip, Base() + "/" + e.name, i), cases[i].code);
    // ZipLastResult must follow every call, refusals and successes alike, because the loop mixes
    // both.
    EXPECT_EQ(ZipLastResult(), cases[i].code);
  }
  EXPECT_EQ(CloseZip(zip), kZipOk);
  // The set holds folders as well as files, so it also proves that "sub\win.wav" was split at the
  // backslash into a folder and a file, and that the refused entries left nothing behind.
  EXPECT_EQ(Files(), (std::set<std::string>{"sounds/a.wav", "sounds/100", "sounds/100/ptt-locked_7.wav",
                                            "sounds/sub", "sounds/sub/win.wav", "sounds/dir"}));
  std::ifstream in(target_ / "100" / "ptt-locked_7.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RIFF-data");
}

// Here the entry names are harmless and the danger lies in the path given by the caller or in a
// link already on disk. "link/b.wav" passes as text, so it is stopped only when the file is
// opened, which is why the code is kZipCannotOpen and not kZipUnsafeEntry.
TEST_F(ZipReaderTest, TargetsOutsideTheFolderAndSymlinkedFoldersAreRefused) {
  ASSERT_TRUE(zip_test::WriteZip(archive_, {{"a.wav"}, {"link/b.wav"}}));
  fs::create_directory_symlink(root_ / "outside", target_ / "link");
  ZipReader reader;
  ASSERT_EQ(reader.Open(archive_, Base()), kZipOk);
  // The second Open must leave the first archive usable, as the calls below still unzip from it.
  EXPECT_EQ(reader.Open(archive_, Base()), kZipAlreadyOpen);
  EXPECT_EQ(reader.UnzipItem((root_ / "outside" / "a.wav").string(), 0), kZipUnsafeEntry);
  EXPECT_EQ(reader.UnzipItem(Base() + "/../outside/a.wav", 0), kZipUnsafeEntry);
  EXPECT_EQ(reader.UnzipItem("D:\\dir\\a.wav", 0), kZipUnsafeEntry);
  EXPECT_EQ(reader.UnzipItem("link/b.wav", 1), kZipCannotOpen);
  // The archive has entries 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(reader.UnzipItem("a.wav", 2), kZipBadArgument);
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  EXPECT_EQ(reader.UnzipItem("deep/er/a.wav", 0), kZipOk);  // relative to the folder, folders made
  EXPECT_TRUE(fs::exists(target_ / "deep" / "er" / "a.wav"));
  // A folder given with a trailing backslash is the same folder.
  ZipReader windows_style;
  ASSERT_EQ(windows_style.Open(archive_, Base() + "\\"), kZipOk);
  EXPECT_EQ(windows_style.UnzipItem(Base() + "/b.wav", 0), kZipOk);
  EXPECT_TRUE(fs::exists(target_ / "b.wav"));
}

// Attributes are read according to the host system of the entry. Unix mode 0444 has no write bit
// and maps to read-only; DOS 0x21 is read-only (0x01) plus archive (0x20), and 0x06 is hidden plus
// system. Only read-only changes the mode of the file on disk, from 0644 to 0444.
TEST_F(ZipReaderTest, AttributesTimesAndModes) {
  const std::uint32_t unix_time = 1700000000;
  struct Case {
    Entry entry;
    DWORD attributes;
    mode_t mode;
    bool unix_time_block;
  } cases[] = {
      {{"plain.wav"}, kZipAttrArchive, 0644, false},
      {{"readonly.wav", "x", zip_test::kHostUnix, 0100444UL << 16}, kZipAttrArchive | kZipAttrReadOnly, 0444, false},
      {{"dos-ro.wav", "x", zip_test::kHostDos, 0x21}, kZipAttrArchive | kZipAttrReadOnly, 0444, false},
      {{"dos-hidden.wav", "x", zip_test::kHostDos, 0x06}, kZipAttrHidden | kZipAttrSystem, 0644, false},
      {{"ut.wav", "x", zip_test::kHostUnix, 0100644UL << 16, zip_test::UnixTimeBlock(unix_time)}, kZipAttrArchive,
       0644, true},
  };
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);
  ASSERT_TRUE(zip_test::WriteZip(archive_, entries));

  // 2024-03-15 10:30:08 read as local time.
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. The 8 seconds are
  // the fixture's 4, since DOS times count in steps of two seconds.
  local.tm_year = 124, local.tm_mon = 2, local.tm_mday = 15, local.tm_hour = 10, local.tm_min = 30, local.tm_sec = 8;
  // With -1 mktime works out itself whether daylight saving applies, so the test holds in any time
  // zone.
  local.tm_isdst = -1;
  const std::time_t dos_instant = mktime(&local);

  ZipReader reader;
  ASSERT_EQ(reader.Open(archive_, Base()), kZipOk);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.entry.name);
    ZipEntry e;
    ASSERT_EQ(reader.GetItem(e, i), kZipOk);
    EXPECT_EQ(e.attributes, c.attributes);
    const std::time_t expected = c.unix_time_block ? static_cast<std::time_t>(unix_time) : dos_instant;
    EXPECT_EQ(e.modification_time, UnixTimeToFileTime(expected));
    // Both branches come to dos_instant: the "UT" block carries the modification time only, so the
    // access time still comes from the DOS field.
    EXPECT_EQ(e.access_time, UnixTimeToFileTime(c.unix_time_block ? dos_instant : expected));
    ASSERT_EQ(reader.UnzipItem(e.name, i), kZipOk);
    struct stat st{};
    ASSERT_EQ(stat((target_ / e.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_EQ(st.st_mtim.tv_sec, expected);
  }
}

TEST_F(ZipReaderTest, FailuresLeaveNoFile) {
  // Not a zip archive.
  std::ofstream(archive_) << "this is not a zip archive";
  EXPECT_EQ(OpenZip(archive_, Base()), nullptr);
  EXPECT_EQ(ZipLastResult(), kZipCannotOpen);
  EXPECT_EQ(OpenZip((root_ / "missing.zip").string(), Base()), nullptr);
  EXPECT_EQ(OpenZip(archive_, ""), nullptr);

  // An encrypted entry, and one whose compressed data is damaged.
  const std::string body(5000, 'q');
  ASSERT_TRUE(zip_test::WriteZip(archive_, {{"secret.wav", body, zip_test::kHostUnix, 0100644UL << 16, {}, "pw"},
                                            {"damaged.wav", body}}));
  std::string bytes;
  {
    std::ifstream in(archive_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The name also stands in the central directory at the end of the archive; find returns the
  // first match, in the local header. Adding its 11 characters reaches the data, and 4 more bytes
  // go past the start of the stream.
  const std::size_t at = bytes.find("damaged.wav") + 11 + 4;  // inside its compressed data
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  bytes[at + 1] = static_cast<char>(bytes[at + 1] ^ 0x5A);
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes;

  ZipHandle* zip = OpenZip(archive_, Base());
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipZipItem(zip, "secret.wav", 0), kZipPasswordNeeded);
  // The flipped bits may break the deflate stream or still decode into wrong content, so either
  // code is accepted.
  const int damaged = UnzipZipItem(zip, "damaged.wav", 1);
  EXPECT_TRUE(damaged == kZipInflateFailed || damaged == kZipHeaderMismatch) << damaged;
  EXPECT_EQ(CloseZip(zip), kZipOk);
  EXPECT_TRUE(fs::is_empty(target_));

  // A small archive whose entry inflates past the bound (a zip bomb's
  // way to fill the disk) is refused, and nothing of it stays.
  ASSERT_TRUE(zip_test::WriteZip(archive_, {{"huge.wav", std::string(kZipMaxEntryBytes + 1, '\0')}}));
  EXPECT_LT(fs::file_size(archive_), 1u << 20);
  zip = OpenZip(archive_, Base());
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipZipItem(zip, "huge.wav", 0), kZipEntryTooLarge);
  EXPECT_EQ(CloseZip(zip), kZipOk);
  EXPECT_TRUE(fs::is_empty(target_));

  ZipEntry unused;
  EXPECT_EQ(GetZipItem(nullptr, unused, 0), kZipBadArgument);
  EXPECT_EQ(ZipLastResult(), kZipBadArgument);
}

TEST(ZipTimes, DosWordsAndExtendedTimestampBlocks) {
  // 1980-01-01 00:00:00 and 2107-12-31 23:59:58, without time-zone change.
  EXPECT_EQ(DosDateTimeToFileTime((0 << 9) | (1 << 5) | 1, 0), UnixTimeToFileTime(315532800));
  EXPECT_EQ(DosDateTimeToFileTime((127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29),
            UnixTimeToFileTime(4354819198LL));
  // Another block first, then "UT" with all three times; a truncated one.
  std::vector<std::uint8_t> extra = {0x0a, 0x00, 2, 0, 9, 9, 0x55, 0x54, 13, 0, 7};
  for (std::uint32_t t : {100u, 200u, 300u}) {
    for (int i = 0; i < 4; ++i) extra.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
  }
  ZipUnixTimes times = ParseExtendedTimestamp(extra.data(), extra.size());
  EXPECT_EQ(times.modification, UnixTimeToFileTime(100));
  EXPECT_EQ(times.access, UnixTimeToFileTime(200));
  EXPECT_EQ(times.creation, UnixTimeToFileTime(300));
  // Of 23 bytes 18 remain: the modification time is whole, the access time lacks its last byte and
  // the creation time is gone, although the size field still says 13.
  times = ParseExtendedTimestamp(extra.data(), extra.size() - 5);
  EXPECT_EQ(times.modification, UnixTimeToFileTime(100));
  EXPECT_FALSE(times.creation.has_value());
  // Four bytes hold just the header of the first block, without the body it announces.
  EXPECT_FALSE(ParseExtendedTimestamp(extra.data(), 4).modification.has_value());
}

}  // namespace
