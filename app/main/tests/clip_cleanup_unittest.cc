// The old-clip clean-up over a real record folder and record database:
// which folders go, which stay, and which rows go with their files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/main/clip_cleanup.h"
#include "app/records/record_db.h"
#include "app/records/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// std::tm counts years from 1900 and months from 0, so Day(2026, 12, 12) holds 126, 11 and 12.
std::tm Day(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

// January has to borrow from the year before. 31 March gives a day that February lacks, yet the
// number still sorts above 20270228 and below 20270301, so it parts the two months correctly.
TEST(ClipCleanup, ThresholdIsTheSameDayOneCalendarMonthEarlier) {
  EXPECT_EQ(CleanupThreshold(Day(2026, 12, 12)), 20261112);
  EXPECT_EQ(CleanupThreshold(Day(2027, 1, 15)), 20261215);
  EXPECT_EQ(CleanupThreshold(Day(2027, 3, 31)), 20270231);  // compared as a number only
}

// The near misses matter most: "20261111x" begins with a full date, and "-2026111" has eight
// characters but only seven digits.
TEST(ClipCleanup, OnlyEightDigitNamesAreDayFolders) {
  EXPECT_EQ(DayFolderDate("20261111"), 20261111);
  for (const char* name : {"Temp", "2024", "1 backup", "20261111x", "2026111", "-2026111", ""}) {
    EXPECT_EQ(DayFolderDate(name), -1) << name;
  }
}

// Each test gets its own database and record folder in a fresh temporary folder, plus a second one
// outside for links to point at. Paths are made by appending straight to record_, which relies on
// it ending in a slash.
class CleanupFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open());
    record_ = db_.RecordFolder().str();
    fs::create_directories(record_);
  }
  void TearDown() override { db_.Close(); }
  // A clip file with its row.
  std::string Clip(const std::string& folder, const std::string& name) {
    fs::create_directories(record_ + folder);
    const std::string path = record_ + folder + "/" + name;
    std::ofstream(path) << "RIFF";
    PTTRecordInfo row;
    row.channelId = "100";
    // Both times are the same for every clip, whatever its folder, so a test that sees some clips
    // go and others stay shows that the folder's name decides.
    row.lockedTime = "2026-11-11 10:00:00";
    row.savedTime = "2026-11-11 10:00:00";
    row.folderPath = (record_ + folder).c_str();
    row.filePath = path.c_str();
    EXPECT_TRUE(db_.InsertPTT(row)) << RecordDB::LastError().text;
    return path;
  }
  // Counts through a connection of its own, so it sees what reached the database file and not what
  // db_ believes. A failed query gives -1, which cannot pass for "no row".
  int Rows(const std::string& path) {
    sqlite3* s = nullptr;
    sqlite3_open((folder_.path() + "/Corvala.db").c_str(), &s);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(s, "select count(*) from ptt where filePath=?", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    const int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(s);
    return n;
  }

  records_test::TempFolder folder_;
  records_test::TempFolder outside_;
  // Must stay below folder_, whose path it is built from; members are also destroyed in reverse,
  // so the database goes before its folder.
  RecordDB db_{folder_.path() + "/"};
  std::string record_;
};

TEST_F(CleanupFolder, DeletesOldDayFoldersWithTheirRowsAndNothingElse) {
  // Outside the record folder: what an outward symlink points at.
  const std::string target = outside_ / "20200101";
  fs::create_directories(target);
  std::ofstream(target + "/keep.wav") << "x";
  // The link's name is a date well before the threshold, so only its being a link can keep it.
  fs::create_directory_symlink(target, record_ + "20200101");

  struct Entry {
    const char* folder;
    bool deleted;
  } entries[] = {
      {"20261111", true},   // a month and a day ago
      {"20261112", false},  // exactly the threshold
      {"20261211", false},  // yesterday
      {"20251231", true},   // last year
      {"Temp", false},      // not a date
      {"2024", false},
      {"1 backup", false},
      {"20261111-copy", false},
  };
  std::vector<std::pair<std::string, bool>> clips;
  for (const Entry& e : entries) clips.push_back({Clip(e.folder, "clip.wav"), e.deleted});
  // A clip one level down, to show that an old day folder goes with its whole tree and that the
  // rows of nested files go too.
  const std::string nested = Clip("20261111/sub", "deep.wav");
  std::ofstream(record_ + "20000101.wav") << "a file, not a folder";

  const CleanupResult r = DeleteOldDayFolders(record_, CleanupThreshold(Day(2026, 12, 12)), [&](const std::string& p) {
    db_.DeletePTTByFile(p.c_str());
  });

  // The two folders are 20261111 and 20251231; sub is not counted. The three files are their two
  // clips and deep.wav.
  EXPECT_EQ(r.folders_deleted, 2);
  EXPECT_EQ(r.files_deleted, 3);
  for (const auto& [path, deleted] : clips) {
    EXPECT_EQ(fs::exists(path), !deleted) << path;
    EXPECT_EQ(Rows(path), deleted ? 0 : 1) << path;
  }
  EXPECT_FALSE(fs::exists(nested));
  EXPECT_EQ(Rows(nested), 0);
  // Its name starts with an old date, but it is a plain file and has to stay.
  EXPECT_TRUE(fs::exists(record_ + "20000101.wav"));
  EXPECT_TRUE(fs::is_symlink(record_ + "20200101")) << "an outward link is left alone";
  EXPECT_TRUE(fs::exists(target + "/keep.wav")) << "and never followed";
}

TEST_F(CleanupFolder, LinksInsideAnOldFolderAreRemovedAsLinks) {
  const std::string target = outside_ / "precious.wav";
  std::ofstream(target) << "x";
  const std::string old_clip = Clip("20250101", "clip.wav");
  fs::create_symlink(target, record_ + "20250101/link.wav");
  // This link leads to the folder that holds precious.wav, so a removal that went through it would
  // delete that file.
  fs::create_directory_symlink(outside_.path(), record_ + "20250101/linkdir");

  // With no callback the files still go, but nobody removes their rows.
  const CleanupResult r = DeleteOldDayFolders(record_, 20261112, nullptr);
  EXPECT_EQ(r.folders_deleted, 1);
  EXPECT_FALSE(fs::exists(record_ + "20250101"));
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(CleanupFolder, MissingRecordFolderDoesNothing) {
  const CleanupResult r = DeleteOldDayFolders(folder_ / "nowhere", 20261112, nullptr);
  // One sum stands for three checks, as a count cannot be below zero.
  EXPECT_EQ(r.folders_deleted + r.files_deleted + r.folders_kept, 0);
}

TEST_F(CleanupFolder, TheThreadRunsOnceAndIsJoined) {
  // Start is given no threshold, so the folder is dated far enough back to be old on whatever day
  // the test runs.
  const std::string old_clip = Clip("19991231", "clip.wav");
  ClipCleanup cleanup;
  cleanup.Start(record_, &db_, false);
  cleanup.Start(record_, &db_, false);  // a second start is ignored
  // The deleting happens on the thread, so the checks below hold only once it has been joined.
  cleanup.Join();
  EXPECT_FALSE(fs::exists(old_clip));
  EXPECT_EQ(Rows(old_clip), 0);
}

}  // namespace
