// What start-up tells the user about the record database: a damaged file
// set aside, or a database that cannot be opened, in the words of the UI
// text file, and in English where the file has no words for it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/main/record_start.h"
#include "app/records/record_db.h"
#include "app/records/tests/temp_folder.h"

namespace {

class RecordStartNotice : public ::testing::Test {
 protected:
  // A UI text file holding the given elements under its root.
  std::string Texts(const std::string& elements) {
    const std::string path = folder_ / "string.txt";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Texts>\n" << elements << "</Texts>\n";
    return path;
  }
  // Settings whose record folder lies in the test's folder, so that the
  // clip recovery at start looks there and nowhere else.
  std::string Settings() {
    const std::string path = folder_ / "Corvala.ini";
    std::ofstream(path) << "[SavePath]\npath=" << (folder_ / "records/") << "\n";
    return path;
  }
  // A database file of random bytes in the data folder.
  std::string DamagedData() {
    const std::string data = folder_ / "data";
    std::filesystem::create_directories(data);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
    std::ofstream(data + "/Corvala.db", std::ios::binary) << bytes;
    return data;
  }
  // A data folder that is a file: no database can be opened in it.
  std::string BlockedData() {
    const std::string data = folder_ / "blocked";
    std::ofstream(data) << "not a folder";
    return data;
  }

  records_test::TempFolder folder_;
};

TEST_F(RecordStartNotice, NoticesTakeTheUiTextsAroundTheNames) {
  const std::string texts = Texts(
      "<Data55>DB-UNUSABLE</Data55><Data56>STILL-RECORDED</Data56>"
      "<Data57>DB-SET-ASIDE-AS</Data57><Data58>NEW-ONE</Data58>\n");
  {
    RecordDB db(DamagedData());
    const std::string notice = OpenRecordsAtStart(db, Settings(), texts);
    ASSERT_FALSE(db.DamagedCopy().empty());
    const std::string aside = db.DamagedCopy().substr(db.DamagedCopy().rfind('/') + 1);
    EXPECT_EQ(notice, "DB-SET-ASIDE-AS " + aside + ". NEW-ONE");
    db.Close();
  }
  {
    RecordDB db(BlockedData());
    const std::string notice = OpenRecordsAtStart(db, Settings(), texts);
    EXPECT_EQ(notice.rfind("DB-UNUSABLE the record database", 0), 0u) << notice;
    EXPECT_EQ(notice.substr(notice.size() - 16), ". STILL-RECORDED") << notice;
  }
}

TEST_F(RecordStartNotice, MissingTextsFallBackToEnglish) {
  for (const std::string& texts : {Texts("<Data15>Corvala</Data15>\n"), folder_ / "missing.txt"}) {
    SCOPED_TRACE(texts);
    {
      RecordDB db(BlockedData());
      const std::string notice = OpenRecordsAtStart(db, Settings(), texts);
      EXPECT_EQ(notice.rfind("The record database cannot be used: the record database", 0), 0u) << notice;
      EXPECT_NE(notice.find(". Clips are still recorded and listed once it can be opened."), std::string::npos)
          << notice;
    }
    {
      RecordDB db(DamagedData());
      const std::string notice = OpenRecordsAtStart(db, Settings(), texts);
      const std::string aside = db.DamagedCopy().substr(db.DamagedCopy().rfind('/') + 1);
      EXPECT_EQ(notice, "The record database was damaged: it is kept aside as " + aside + ". Clips go into a new one.");
      db.Close();
      std::filesystem::remove_all(folder_ / "data");
    }
  }
}

TEST_F(RecordStartNotice, AHealthyDatabaseTellsNothing) {
  RecordDB db(folder_ / "fresh");
  EXPECT_EQ(OpenRecordsAtStart(db, Settings(), Texts("<Data55>DB-UNUSABLE</Data55>\n")), "");
  db.Close();
}

}  // namespace
