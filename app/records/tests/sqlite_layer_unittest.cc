/*
 * Tests the SQLite wrapper through its public calls: error texts, a closed connection, bound
 * values, row reading and failing statements. The OpenDB fixture gives each of its tests a new
 * database file with an empty table t, so no rows carry over between them. Expected failures go
 * through FailureOf, which turns the thrown exception into its text, so one comparison covers code
 * name, number and message.
 */
#include "app/records/sqlite_layer.h"

#include <gtest/gtest.h>

#include "app/records/tests/temp_folder.h"

namespace {

using records_test::TempFolder;

// 1000 is the wrapper's own code beside SQLite's. The values 26, 99, 1001 and -1 lie just outside
// the named ones and check that the lookup falls back to a name instead of failing.
TEST(CppSQLite3Exception, NamesCodesAndFormatsItsText) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "SQLITE_OK"},      {1, "SQLITE_ERROR"},   {13, "SQLITE_FULL"},  {17, "SQLITE_SCHEMA"},
               {25, "SQLITE_RANGE"},  {100, "SQLITE_ROW"},   {101, "SQLITE_DONE"}, {1000, "CPPSQLITE_ERROR"},
               {26, "UNKNOWN_ERROR"}, {-1, "UNKNOWN_ERROR"}, {99, "UNKNOWN_ERROR"}, {1001, "UNKNOWN_ERROR"}};
  for (const auto& c : cases) EXPECT_STREQ(CppSQLite3Exception::CodeName(c.code), c.name) << c.code;
  EXPECT_EQ(CppSQLite3Exception(1, "near \"x\": syntax error").Message(), "SQLITE_ERROR[1]: near \"x\": syntax error");
  // An empty message still leaves the whole prefix, with its colon and trailing space.
  const CppSQLite3Exception copy = CppSQLite3Exception(13, "");
  EXPECT_STREQ(copy.what(), "SQLITE_FULL[13]: ");
}

// Runs body and returns the text of the exception it throws ("" when none).
template <class Body>
std::string FailureOf(Body&& body) {
  // An exception of another type passes through and fails the test. "" cannot be mistaken for a
  // caught exception, whose text starts with the code name even when its message is empty.
  try {
    body();
  } catch (const CppSQLite3Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(CppSQLite3DB, AClosedConnectionRefusesEveryStatement) {
  CppSQLite3DB db;
  EXPECT_EQ(FailureOf([&] { db.RunStatement("create table t(a)"); }), "CPPSQLITE_ERROR[1000]: Database not open");
  EXPECT_EQ(FailureOf([&] { db.RunQuery("select 1"); }), "CPPSQLITE_ERROR[1000]: Database not open");
  EXPECT_EQ(FailureOf([&] { db.RunScalar("select 1"); }), "CPPSQLITE_ERROR[1000]: Database not open");
  EXPECT_NO_THROW(db.CloseFile());
}

class OpenDB : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. Without it an empty folder path would
    // put the database at "/layer.db".
    ASSERT_TRUE(folder_.ok());
    db_.OpenFile(folder_ / "layer.db");
    db_.RunStatement("create table t(_id INTEGER PRIMARY KEY, n INTEGER, s TEXT)");
  }
  // Declared before db_, so it is destroyed after it: the connection object is gone before the
  // folder is removed.
  TempFolder folder_;
  CppSQLite3DB db_;
};

TEST_F(OpenDB, ScalarsCountTablesAndRefuseEmptyResults) {
  const std::string exists = "select count(*) from sqlite_master where type='table' and name=?";
  // count(*) yields a row even when nothing matches, so a missing table reads as 0 and not as an
  // invalid scalar.
  EXPECT_EQ(db_.RunScalar(exists, {SqlText("t")}), 1);
  EXPECT_EQ(db_.RunScalar(exists, {SqlText("missing")}), 0);
  // t is still empty, so this select has no first row to read; the delete below returns no rows at
  // all. Both are refused rather than read as 0.
  EXPECT_EQ(FailureOf([&] { db_.RunScalar("select n from t"); }), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
  EXPECT_EQ(FailureOf([&] { db_.RunScalar("delete from t"); }), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
}

TEST_F(OpenDB, BoundTextsAreStoredAsTheyStand) {
  // Pasted into the SQL, these would end the string, add a condition or start a second statement;
  // "%s%d" would upset a printf-style builder.
  const char* texts[] = {"O'Neil", "a;b", "' OR 1=1 --", "'); drop table t; --", "\"quoted\"", "%s%d"};
  for (const char* text : texts) db_.RunStatement("insert into t(n, s) values(?, ?)", {SqlInt(1), SqlText(text)});
  db_.RunStatement("insert into t(n, s) values(?, ?)", {SqlInt(2), SqlText("other")});
  for (const char* text : texts) {
    EXPECT_EQ(db_.RunScalar("select count(*) from t where s = ?", {SqlText(text)}), 1) << text;
  }
  db_.RunStatement("delete from t where s = ?", {SqlText("' OR 1=1 --")});
  // Six texts and "other" make 7 rows, and the delete takes one. Had its text acted as SQL, "OR
  // 1=1" would have matched every row.
  EXPECT_EQ(db_.RunScalar("select count(*) from t"), 6);
}

TEST_F(OpenDB, NullsReadAsZeroAndEmptyAndRowsWalkForward) {
  db_.RunStatement("insert into t(n, s) values(?, ?)", {SqlValue{}, SqlText("")});
  db_.RunStatement("insert into t(n, s) values(?, ?)", {SqlInt(42), SqlText("x")});
  // The INTEGER column keeps "7abc" as text because it is no whole number; reading it as an
  // integer takes the leading digits, 7.
  db_.RunStatement("insert into t(n, s) values(?, ?)", {SqlText("7abc"), SqlText("y")});
  CppSQLite3Query rows = db_.RunQuery("select n, s from t order by _id");
  ASSERT_FALSE(rows.AtEnd());
  EXPECT_EQ(rows.ColumnCount(), 2);
  EXPECT_EQ(rows.FieldInt(0), 0);
  EXPECT_EQ(rows.FieldText(1), nullptr);  // the empty text went in as NULL
  rows.Advance();
  EXPECT_EQ(rows.FieldInt(0), 42);
  EXPECT_STREQ(rows.FieldText(1), "x");
  rows.Advance();
  EXPECT_EQ(rows.FieldInt(0), 7);
  // With two columns the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(FailureOf([&] { rows.FieldText(2); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(FailureOf([&] { rows.FieldText(-1); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  rows.Advance();
  EXPECT_TRUE(rows.AtEnd());
  rows.Finish();
  rows.Finish();  // a second release does nothing
  // Index 0 was valid before, so this failure comes from the released statement and not from the
  // index.
  EXPECT_EQ(FailureOf([&] { rows.FieldText(0); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(OpenDB, StatementErrorsReachTheCaller) {
  // Takes _id 1, so that the first case below collides with it.
  db_.RunStatement("insert into t(_id, n) values(?, ?)", {SqlInt(1), SqlInt(1)});
  const struct {
    const char* name;
    std::string sql;
    SqlParams params;
    const char* failure_prefix;
  } cases[] = {
      {"duplicate key", "insert into t(_id, n) values(?, ?)", {SqlInt(1), SqlInt(2)}, "SQLITE_CONSTRAINT[19]: "},
      {"syntax", "selec 1", {}, "SQLITE_ERROR[1]: "},
      {"missing table", "select * from nowhere", {}, "SQLITE_ERROR[1]: no such table"},
      {"too few values", "insert into t(n, s) values(?, ?)", {SqlInt(1)}, "SQLITE_RANGE[25]: "},
      {"too many values", "select ?", {SqlInt(1), SqlInt(2)}, "SQLITE_RANGE[25]: "},
  };
  for (const auto& c : cases) {
    const std::string failure = FailureOf([&] { db_.RunStatement(c.sql, c.params); });
    // rfind with start 0 can match at the front alone, so 0 means the text begins with the prefix;
    // the rest is SQLite's wording and is left open.
    EXPECT_EQ(failure.rfind(c.failure_prefix, 0), 0u) << c.name << ": " << failure;
  }
  // An update or delete that matches nothing is no failure.
  EXPECT_EQ(db_.RunStatement("update t set n = 3 where _id = ?", {SqlInt(99)}), 0);
  // The delete runs inside RunQuery and returns no rows, so the result is at its end at once.
  EXPECT_TRUE(db_.RunQuery("delete from t where _id = ?", {SqlInt(99)}).AtEnd());
  EXPECT_EQ(db_.Changes(), 0);
}

TEST(CppSQLite3DB, OpeningAnUnusableFileFails) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  CppSQLite3DB db;
  // SQLite can create a missing file but not the folders above it.
  const std::string failure = FailureOf([&] { db.OpenFile(folder / "no/such/folder/x.db"); });
  EXPECT_EQ(failure.rfind("SQLITE_CANTOPEN[14]: ", 0), 0u) << failure;
  EXPECT_FALSE(db.IsOpen());
}

}  // namespace
