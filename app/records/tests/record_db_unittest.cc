/*
 * Exercises RecordDB against a real SQLite file in a temporary folder. Rows go in through the
 * object under test, and the results are read back either from its cached lists or over a second
 * connection to the same file. Texts passed in are local times while the file holds UTC, so tests
 * that depend on the day pin the time zone first. A select fills a cache inside the object and a
 * separate call copies it out, so both steps run under one hold. The later tests leave the shared
 * fixture to cover an unopened object, folder making, a full disk and a damaged file.
 */
#include "app/records/record_db.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/records/tests/temp_folder.h"
#include "app/records/tests/zone.h"
#include "platform/core/folders.h"

namespace {

// Leaves the sender and server fields at their defaults, which is enough where a test needs a chat
// row to exist or to be of a certain size.
ChatMessageInfo ChatLine(const char* time, const char* channel, const CString& message = "line") {
  ChatMessageInfo c;
  c.time = time;
  c.channelId = channel;
  c.message = message;
  return c;
}

using records_test::ScopedZone;
using records_test::TempFolder;

// Pasted into SQL text this would close the quote and match every row. Bound as a parameter it
// equals nothing but itself, which is what the counts further down measure.
constexpr char kHostile[] = "' OR 1=1 --";

// Address and server.IP differ on purpose of matching: clips are found by server.IP, chat lines by
// Address. A test that fills serverAddress must pick the one that belongs to its table.
LoginInfo Login(const char* ip = "10.0.0.1", const char* server_id = "S1") {
  LoginInfo login;
  login.Address = "discovery.example";
  login.loginId = "dispatch01";
  login.loginPassword = "secret-password";
  login.server.IP = ip;
  login.server.ID = server_id;
  login.server.Name = "Server";
  return login;
}

PTTChannelInfo Channel(const char* id, const char* name = "Fire", const char* url = "rtsp://relay/1") {
  PTTChannelInfo channel;
  channel.ID = id;
  channel.Name = name;
  channel.URL = url;
  return channel;
}

// The defaults agree with those of Login(), so a plain Clip() is listed for a plain Login(). A
// heard value of 0 counts as unheard. The file path is built from channel and time, so two clips
// of one channel and second share a path.
PTTRecordInfo Clip(const char* channel, const char* saved, int heard = 0, const char* ip = "10.0.0.1",
                   const char* server_id = "S1") {
  PTTRecordInfo r;
  r.channelId = channel;
  r.savedTime = saved;
  r.isPlay = heard;
  r.serverAddress = ip;
  r.serverId = server_id;
  r.lockedName = "Kim";
  r.filePath = CString("/clips/") + channel + "/" + saved + ".wav";
  r.fileSize = 3200;
  r.playTime = "2";
  return r;
}

class RecordDBTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a database that did
  // not open.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(db_.Open()) << RecordDB::LastError().text;
  }
  std::string DbPath() const { return folder_ / "Corvala/Corvala.db"; }
  // A second connection to the same file, for what the object does not show.
  int Scalar(const std::string& sql, const SqlParams& params = {}) {
    CppSQLite3DB peek;
    peek.OpenFile(DbPath());
    // A separate connection sees committed data only, so a count read here also shows that the
    // object's write was committed.
    return peek.RunScalar(sql, params);
  }
  // Changes the schema behind the object's back, to drop a table it relies on or to plant a
  // trigger that makes an insert fail.
  void Statement(const std::string& sql) {
    CppSQLite3DB peek;
    peek.OpenFile(DbPath());
    peek.RunStatement(sql);
  }
  std::vector<PTTRecordInfo> Day(const char* day, const PTTChannelInfo& channel, const LoginInfo& login,
                                 int* unheard = nullptr) {
    // The select leaves its rows in the object and GetPTTList copies them afterwards. Without the
    // hold, a select from another thread could replace the rows between the two calls.
    auto hold = db_.Hold();
    const int count = db_.SelectPTT(day, channel, login);
    // The select returns the number of unheard clips, not the number of rows, and -1 on failure.
    // Three listed clips of which one is unheard give 1.
    if (unheard) *unheard = count;
    std::vector<PTTRecordInfo> rows;
    db_.GetPTTList(rows);
    return rows;
  }

  // Must stay declared before db_: members are built in order and db_ takes its path from this
  // folder. Destruction runs the other way, so the database object goes before its folder.
  TempFolder folder_;
  RecordDB db_{folder_ / "Corvala"};
};

TEST_F(RecordDBTest, AFreshProfileGetsTheFileAndTheClipTableOnly) {
  EXPECT_TRUE(PathFileExistsA(DbPath().c_str()));
  // The tables for chat lines, servers and connected channels appear on first use, so a fresh file
  // has just the clip table. An AUTOINCREMENT key would add sqlite_sequence and raise this count
  // to 2.
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where type='table'"), 1);
  // The declared type tells this table from one made again later by a select, which declares
  // savedTime as TEXT.
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name='ptt' and sql like '%savedTime DATETIME%'"), 1);
  EXPECT_EQ(db_.RecordFolder(), (folder_ / "Corvala/Record/").c_str());
  // The folder is accepted with or without a trailing separator, and both forms must give the same
  // result with no doubled slash.
  db_.SetRecordFolder("/srv/clips");
  EXPECT_EQ(db_.RecordFolder(), "/srv/clips/Record/");
  db_.SetRecordFolder("/srv/clips/");
  EXPECT_EQ(db_.RecordFolder(), "/srv/clips/Record/");
}

// The day query of the clips searches the channel's day in an index.
TEST_F(RecordDBTest, TheDayQueriesUseAnIndex) {
  // The chat table does not exist before the first chat insert, and SQLite cannot explain a query
  // on a missing table.
  ASSERT_TRUE(db_.InsertChat(ChatLine("2026-12-13 10:00:00", "7")));
  CppSQLite3DB peek;
  peek.OpenFile(DbPath());
  const struct {
    const char* sql;
    const char* index;
  } cases[] = {
      {"explain query plan select * from ptt where channelId = ? and savedTime >= ? and savedTime < ? and "
       "serverAddress = ? order by _id",
       "ptt_channel_day"},
      {"explain query plan select * from chat where channelId = ? and time >= ? and time < ? and serverAddress = ? "
       "order by _id",
       "chat_channel_day"},
  };
  for (const auto& c : cases) {
    std::string plan;
    // Explaining a query does not run it, so the bound values need not match a row. The fourth
    // column, index 3, holds the readable text of each plan step.
    for (auto row = peek.RunQuery(c.sql, {SqlText("7"), SqlText("a"), SqlText("b"), SqlText("x")}); !row.AtEnd();
         row.Advance()) {
      plan += std::string(row.FieldText(3)) + "\n";
    }
    // A full scan names no index and fails here with the plan printed. Searching for the index
    // name also catches a plan that picks some other index.
    EXPECT_NE(plan.find(std::string("USING INDEX ") + c.index), std::string::npos) << plan;
  }
}

// Each test runs once per zone. Seoul keeps one offset all year, while Berlin has the 23-hour and
// 25-hour days that break arithmetic based on 24 hours.
class RecordDBDays : public RecordDBTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordDBDays, AClipBelongsToExactlyOneLocalDay) {
  ScopedZone zone(GetParam());
  const PTTChannelInfo channel = Channel("7");
  // The samples sit on the edges of Berlin's clock changes. On 2026-10-25 the day starts at 22:00
  // UTC the evening before, and 23:30 local is 22:30 UTC, so a window of 24 hours would lose that
  // clip. On 2026-03-29 a window of 24 hours would end at 23:00 UTC and also take in the clip of
  // 2026-03-30 00:00:00, which is 22:00 UTC.
  const char* saved[] = {"2026-03-28 23:59:59", "2026-03-29 00:00:00", "2026-03-29 12:00:00",
                         "2026-03-29 23:59:59", "2026-03-30 00:00:00", "2026-10-25 02:30:00",
                         "2026-10-25 23:30:00", "2026-10-26 00:00:00"};
  for (const char* s : saved) ASSERT_TRUE(db_.InsertPTT(Clip("7", s))) << RecordDB::LastError().text;
  const struct {
    const char* day;
    std::vector<std::string> saved;
  } cases[] = {
      {"2026-03-28 00:00:00", {"2026-03-28 23:59:59"}},
      {"2026-03-29 00:00:00", {"2026-03-29 00:00:00", "2026-03-29 12:00:00", "2026-03-29 23:59:59"}},
      {"2026-03-30 00:00:00", {"2026-03-30 00:00:00"}},
      {"2026-10-25 00:00:00", {"2026-10-25 02:30:00", "2026-10-25 23:30:00"}},
      {"2026-10-26 00:00:00", {"2026-10-26 00:00:00"}},
      {"2026-10-27 00:00:00", {}},
  };
  for (const auto& c : cases) {
    // Neither a count nor the failure value -1 can be -2, so a count that was not written shows
    // up.
    int unheard = -2;
    std::vector<std::string> found;
    for (const auto& row : Day(c.day, channel, Login(), &unheard)) found.push_back(row.savedTime.str());
    // Compares texts and order together. The stored UTC must convert back to the exact local text,
    // including 02:30 on the night when Berlin passes that time twice.
    EXPECT_EQ(found, c.saved) << GetParam() << " " << c.day;
    // Clip() makes these clips unheard, so here the unheard count equals the number of rows.
    EXPECT_EQ(unheard, static_cast<int>(c.saved.size()));
  }
}

TEST_P(RecordDBDays, ChatLinesAreListedUnderTheirLocalDay) {
  ScopedZone zone(GetParam());
  LoginInfo login = Login();
  // serverAddress carries the login's Address, not its server IP, because that is what SelectChat
  // matches. With the IP here the list would come back empty.
  auto line = [](const char* time, const char* text) {
    ChatMessageInfo c;
    c.isSender = 1;
    c.userId = "u1";
    c.userName = "Kim";
    c.time = time;
    c.channelId = "7";
    c.serverAddress = "discovery.example";
    c.serverId = "S1";
    c.message = text;
    return c;
  };
  ASSERT_TRUE(db_.InsertChat(line("2026-12-13 00:30:00", "first")));
  ASSERT_TRUE(db_.InsertChat(line("2026-12-13 23:59:59", "O'Neil; here")));
  ASSERT_TRUE(db_.InsertChat(line("2026-12-14 00:00:00", "next day")));
  // Keeps the select and the copying of its cached rows together, as Day() does for clips.
  auto hold = db_.Hold();
  ASSERT_TRUE(db_.SelectChat("2026-12-13 00:00:00", Channel("7"), login));
  std::vector<ChatMessageInfo> rows;
  db_.GetChatList(rows);
  // The line at 23:59:59 belongs to the day and the one at 00:00:00 to the next, so the day's end
  // is excluded.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].time, "2026-12-13 00:30:00");
  EXPECT_EQ(rows[0].message, "first");
  EXPECT_EQ(rows[1].message, "O'Neil; here");
  EXPECT_EQ(rows[1].isSender, 1);
  // The helper above does not set isChat, so the value 1 comes from the object and not from the
  // test's input.
  EXPECT_EQ(rows[1].isChat, 1);
}

// Test names may not contain a slash, so the zone is cut to its first four letters, giving Asia
// and Euro. A second zone of the same region would produce a duplicate name and needs a longer
// cut.
INSTANTIATE_TEST_SUITE_P(Zones, RecordDBDays, ::testing::Values("Asia/Seoul", "Europe/Berlin"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

TEST_F(RecordDBTest, ClipsAreStoredInUtc) {
  ScopedZone zone("Asia/Seoul");
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 23:30:00")));
  // Seoul is nine hours ahead of UTC, so 23:30 is stored as 14:30 of the same day. The chat line
  // below, at 00:30, moves back to 15:30 of the day before.
  EXPECT_EQ(Scalar("select count(*) from ptt where savedTime = '2026-12-13 14:30:00'"), 1);
  ChatMessageInfo chat;
  chat.time = "2026-12-13 00:30:00";
  ASSERT_TRUE(db_.InsertChat(chat));
  EXPECT_EQ(Scalar("select count(*) from chat where time = '2026-12-12 15:30:00'"), 1);
  // February has no 30th, so the time cannot be converted and the insert is refused. The count at
  // the end shows that no row was written with a broken or empty time.
  PTTRecordInfo bad = Clip("7", "2026-02-30 10:00:00");
  EXPECT_FALSE(db_.InsertPTT(bad));
  EXPECT_EQ(RecordDB::LastError().code, CppSQLite3Exception::kLayerError);
  EXPECT_EQ(Scalar("select count(*) from ptt"), 1);
}

TEST_F(RecordDBTest, ListsTheLoggedInServersClipsAndCountsTheUnheard) {
  ScopedZone zone("Asia/Seoul");
  const char* day = "2026-12-13 00:00:00";
  // The first three clips match the login and are heard, unheard, heard. The next three differ
  // from it in one thing each: server ID, address, channel.
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:00:00", 1)));
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:01:00", 0)));
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:02:00", 1)));
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:03:00", 0, "10.0.0.1", "S2")));
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:04:00", 0, "10.0.0.9", "S1")));
  ASSERT_TRUE(db_.InsertPTT(Clip("8", "2026-12-13 09:05:00", 0)));
  int unheard = 0;
  EXPECT_EQ(Day(day, Channel("7"), Login(), &unheard).size(), 3u);
  EXPECT_EQ(unheard, 1);
  // Without a server ID every server ID at the address is listed.
  EXPECT_EQ(Day(day, Channel("7"), Login("10.0.0.1", ""), &unheard).size(), 4u);
  EXPECT_EQ(unheard, 2);
  const auto rows = Day(day, Channel("7"), Login());
  ASSERT_EQ(rows.size(), 3u);
  // Rows come in the order of their _id, which is the order of filing. Callers that mark a range
  // from the first row to the last rely on this.
  EXPECT_LT(rows[0]._id, rows[1]._id);
  EXPECT_EQ(rows[1].lockedName, "Kim");
  EXPECT_EQ(rows[1].fileSize, 3200);
  EXPECT_EQ(rows[1].playTime, "2");
  EXPECT_TRUE(rows[1].location.IsEmpty());
}

TEST_F(RecordDBTest, MarkingARangeHeardTouchesOnlyTheGivenChannel) {
  ScopedZone zone("Europe/Berlin");
  // The channels alternate so that their ids interleave. If the ids run from 1 to 6, channel 7 has
  // 1, 3 and 5, and the range 1 to 5 also spans 2 and 4 of channel 8.
  const char* order[] = {"7", "8", "7", "8", "7", "8"};
  int minute = 0;
  for (const char* channel : order) {
    char saved[32];
    std::snprintf(saved, sizeof saved, "2026-12-13 10:%.2d:00", minute++);
    ASSERT_TRUE(db_.InsertPTT(Clip(channel, saved)));
  }
  const auto seven = Day("2026-12-13 00:00:00", Channel("7"), Login());
  ASSERT_EQ(seven.size(), 3u);
  ASSERT_TRUE(db_.SetPlayedRange(seven.front()._id, seven.back()._id, "7"));
  int unheard = 0;
  Day("2026-12-13 00:00:00", Channel("7"), Login(), &unheard);
  EXPECT_EQ(unheard, 0);
  Day("2026-12-13 00:00:00", Channel("8"), Login(), &unheard);
  // All three clips of channel 8 are still unheard although some of their ids lie inside the
  // marked range, so the channel limits the update as well as the ids.
  EXPECT_EQ(unheard, 3);

  const auto eight = Day("2026-12-13 00:00:00", Channel("8"), Login());
  // The two calls go to different rows, so the checks below can tell them apart: one clip heard
  // leaves two unheard, and the flag must show on the second row alone.
  ASSERT_TRUE(db_.SetPlayed(eight[0]._id));
  ASSERT_TRUE(db_.SetReserved1(eight[1]._id, 1));
  const auto after = Day("2026-12-13 00:00:00", Channel("8"), Login(), &unheard);
  EXPECT_EQ(unheard, 2);
  EXPECT_EQ(after[1].reserved1, 1);
  EXPECT_EQ(after[0].reserved1, 0);
}

TEST_F(RecordDBTest, DeletesRemoveOnlyWhatTheyName) {
  ScopedZone zone("Asia/Seoul");
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:00:00")));
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:01:00")));
  ASSERT_TRUE(db_.InsertPTT(Clip("8", "2026-12-13 09:02:00")));
  ASSERT_TRUE(db_.InsertPTT(Clip("9", "2026-12-13 09:03:00")));
  // The deletes below need a real _id and a stored path, which are known only after the rows have
  // been listed.
  const auto seven = Day("2026-12-13 00:00:00", Channel("7"), Login());
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_TRUE(db_.DeletePTTByFile(""));  // compares with NULL: nothing goes
  EXPECT_EQ(Scalar("select count(*) from ptt"), 4);
  // Four rows shrink by one with each delete: by id, by path, then by channel 8. The clip of
  // channel 9 is named by none of them and must be the one left.
  EXPECT_TRUE(db_.DeletePTT(seven[0]._id));
  EXPECT_TRUE(db_.DeletePTTByFile(seven[1].filePath));
  EXPECT_EQ(Scalar("select count(*) from ptt where channelId = '7'"), 0);
  EXPECT_TRUE(db_.DeletePTTByChannel("8"));
  EXPECT_EQ(Scalar("select count(*) from ptt"), 1);
}

TEST_F(RecordDBTest, AMissingClipTableIsMadeAgainOrLeftAlone) {
  ScopedZone zone("Asia/Seoul");
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:00:00")));
  // Fills the cache with one row, which the select after the drop is later seen to leave in place.
  ASSERT_EQ(Day("2026-12-13 00:00:00", Channel("7"), Login()).size(), 1u);
  Statement("drop table ptt");
  // Deletes fail on a missing table and do not make it again, as the zero count below confirms. A
  // select does.
  EXPECT_FALSE(db_.DeletePTT(1));
  EXPECT_FALSE(db_.DeletePTTByChannel("7"));
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name='ptt'"), 0);
  int unheard = -1;
  // This select finds no table, makes an empty one and reports 0 unheard, not the failure value
  // -1. No error is left behind either.
  const auto cached = Day("2026-12-13 00:00:00", Channel("7"), Login(), &unheard);
  EXPECT_EQ(unheard, 0);
  EXPECT_EQ(cached.size(), 1u);  // the cache of the last select stays
  EXPECT_EQ(RecordDB::LastError().code, 0);
  // The declared type is TEXT here and DATETIME in the table that Open() makes, so this proves
  // that the select made the table.
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name='ptt' and sql like '%savedTime TEXT%'"), 1);
  // The new table has no row 1. An update that matches nothing still counts as a success, so true
  // does not mean that a clip was changed.
  EXPECT_TRUE(db_.SetPlayed(1));
}

// Quotes, semicolons and SQL in every text field change nothing but their
// own row.
TEST_F(RecordDBTest, HostileTextsStayInTheirOwnRow) {
  ScopedZone zone("Asia/Seoul");
  const char* texts[] = {"O'Neil", "a; delete from ptt", kHostile};
  for (const char* text : texts) {
    // The same text serves as channel, address and server ID, so it passes through the conditions
    // of the select as well as through the stored columns.
    PTTRecordInfo r = Clip(text, "2026-12-13 09:00:00", 0, text, text);
    for (CString* field : {&r.lockedTime, &r.lockedChannel, &r.lockedName, &r.playTime, &r.folderPath, &r.filePath,
                           &r.serverName, &r.location, &r.reserved3, &r.reserved4}) {
      *field = text;
    }
    ASSERT_TRUE(db_.InsertPTT(r));
  }
  // An ordinary clip as a bystander: any statement that reaches beyond its own row would delete or
  // mark this one too.
  ASSERT_TRUE(db_.InsertPTT(Clip("7", "2026-12-13 09:00:00")));
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto rows = Day("2026-12-13 00:00:00", Channel(text), Login(text, text));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lockedName, text);
    EXPECT_EQ(rows[0].location, text);
    EXPECT_EQ(rows[0].reserved4, text);
  }
  // The path delete removes the one row that carries this text. The channel delete and the range
  // mark then find nothing, yet succeed. Four rows become three and none is heard; if the text
  // acted as SQL, the table would be empty.
  ASSERT_TRUE(db_.DeletePTTByFile(kHostile));
  ASSERT_TRUE(db_.DeletePTTByChannel(kHostile));
  ASSERT_TRUE(db_.SetPlayedRange(0, 1000, kHostile));
  EXPECT_EQ(Scalar("select count(*) from ptt"), 3);
  EXPECT_EQ(Scalar("select count(*) from ptt where isPlay = 1"), 0);

  LoginInfo login = Login();
  login.Address = kHostile;
  // Three channels with hostile texts and one plain one make four rows. The delete that follows
  // takes out the one whose ID is that text, leaving three.
  for (const char* text : texts) ASSERT_TRUE(db_.AddConnectChannel(login, 1, Channel(text, text, text)));
  ASSERT_TRUE(db_.AddConnectChannel(Login(), 2, Channel("7")));
  ASSERT_TRUE(db_.DeleteConnectChannel(login, Channel(kHostile)));
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 3);

  ChatMessageInfo chat;
  chat.time = "2026-12-13 10:00:00";
  chat.channelId = kHostile;
  chat.serverAddress = kHostile;
  chat.serverId = "S1";
  // As SQL this would end the insert and drop the table. The select below would then fail or find
  // no row instead of returning the text unchanged.
  chat.message = "'); drop table chat; --";
  ASSERT_TRUE(db_.InsertChat(chat));
  auto hold = db_.Hold();
  ASSERT_TRUE(db_.SelectChat("2026-12-13 00:00:00", Channel(kHostile), login));
  std::vector<ChatMessageInfo> rows;
  db_.GetChatList(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].message, "'); drop table chat; --");
}

TEST_F(RecordDBTest, TheServerTableHoldsTheLastLoginWithoutItsPassword) {
  LoginInfo first = Login();
  // Only the first login has a URL. Finding NULL in that column afterwards shows that the second
  // login replaced the row and was not merged into it.
  first.server.URL = "https://first/api";
  ASSERT_TRUE(db_.ReplaceServers(first));
  LoginInfo second = Login("10.0.0.2", "S2");
  ASSERT_TRUE(db_.ReplaceServers(second));
  EXPECT_EQ(Scalar("select count(*) from Server"), 1);
  // The column names mislead: ServerID holds the user's login ID, while the server's own ID goes
  // to the column ID.
  EXPECT_EQ(Scalar("select count(*) from Server where IP = '10.0.0.2' and ServerID = 'dispatch01'"), 1);
  // The login carries a password, yet its column stays NULL. Empty texts are stored as NULL as
  // well, so queries have to use "is null" and not compare with ''.
  EXPECT_EQ(Scalar("select count(*) from Server where ServerPass is null and URL is null"), 1);
  // A log-out empties the server fields: the row holds NULLs.
  LoginInfo logged_out = second;
  logged_out.server = ServerInfo();
  ASSERT_TRUE(db_.ReplaceServers(logged_out));
  EXPECT_EQ(Scalar("select count(*) from Server where IP is null and ID is null and Name is null"), 1);
}

// The board files the log-in's whole channel list at once: a reader of the
// file (another program, a watcher) never sees part of it, and a failure
// part-way files none of it.
TEST_F(RecordDBTest, AChannelListIsFiledWholeOrNotAtAll) {
  const LoginInfo login = Login();
  // Channel 7 already holds slot 0, so the list below has to move an existing row as well as add
  // two. That is why the count is 3 and not 4.
  ASSERT_TRUE(db_.AddConnectChannel(login, 0, Channel("7")));
  ASSERT_TRUE(db_.FileConnectChannels(login, {{1, Channel("7")}, {2, Channel("8")}, {3, Channel("9")}}));
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 3);
  EXPECT_EQ(Scalar("select Border from ConnectChannels where ID = 7"), 1) << "a filed row takes its new slot";
  EXPECT_EQ(Scalar("select Border from ConnectChannels where ID = 9"), 3);

  // The third row's insert fails, as on a full disk.
  Statement("create trigger no_room before insert on ConnectChannels when new.ID = 11 "
            "begin select raise(abort, 'database or disk is full'); end");
  // Channel 7 is to move to slot 5 and channel 10 to be added before channel 11 fails. The abort
  // undoes just the failing statement, so the two earlier changes vanish only if the whole list is
  // rolled back.
  EXPECT_FALSE(db_.FileConnectChannels(login, {{5, Channel("7")}, {4, Channel("10")}, {6, Channel("11")}}));
  EXPECT_NE(RecordDB::LastError().code, 0);
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 3) << "no row of the failed list is filed";
  EXPECT_EQ(Scalar("select Border from ConnectChannels where ID = 7"), 1) << "no slot of the failed list is filed";

  // The database takes the next list.
  Statement("drop trigger no_room");
  // A transaction left open by the failed list would get in the way of this one. Three rows plus
  // the new channel 10 make four.
  EXPECT_TRUE(db_.FileConnectChannels(login, {{4, Channel("10")}}));
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 4);
}

TEST_F(RecordDBTest, ConnectedChannelsAreKeptBySlot) {
  const LoginInfo login = Login();
  EXPECT_FALSE(db_.UpdateConnectChannelBorder(login, 3, Channel("7")));  // makes the empty table
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 0);
  EXPECT_TRUE(db_.AddConnectChannel(login, 0, Channel("7")));
  // The same channel again is refused even with another slot, and the error code stays 0. A caller
  // must read false with code 0 as "already there", not as a database error.
  EXPECT_FALSE(db_.AddConnectChannel(login, 4, Channel("7")));
  EXPECT_EQ(RecordDB::LastError().code, 0);
  EXPECT_TRUE(db_.UpdateConnectChannelBorder(login, 4, Channel("7")));
  EXPECT_EQ(Scalar("select Border from ConnectChannels where ID = 7"), 4);
  // Same ID but another name counts as a different channel, so a second row is added. With channel
  // 8 that makes three.
  EXPECT_TRUE(db_.AddConnectChannel(login, 5, Channel("7", "Fire renamed")));
  EXPECT_TRUE(db_.AddConnectChannel(login, 6, Channel("8")));
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 3);
  // The delete goes by ID and ignores the name, so both rows of channel 7 go and three rows become
  // one.
  EXPECT_TRUE(db_.DeleteConnectChannel(login, Channel("7")));
  EXPECT_EQ(Scalar("select count(*) from ConnectChannels"), 1);
  EXPECT_TRUE(db_.DropConnectChannels());
  // Dropping fails when there is no table left. The delete below fails too and does not make the
  // table again, unlike the slot update at the start.
  EXPECT_FALSE(db_.DropConnectChannels());
  EXPECT_FALSE(db_.DeleteConnectChannel(login, Channel("8")));
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name='ConnectChannels'"), 0);
}

TEST_F(RecordDBTest, ThreadsFileAndListClipsTogether) {
  ScopedZone zone("Asia/Seoul");
  // Both threads share one object, so its own locking has to keep the inserts apart. A failed
  // assertion leaves just this lambda and ends that thread's loop.
  auto writer = [&](const char* channel) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(db_.InsertPTT(Clip(channel, "2026-12-13 10:00:00")));
  };
  std::thread a(writer, "7");
  std::thread b(writer, "8");
  for (int i = 0; i < 20; ++i) {
    // Runs while both writers are filing. The number of rows varies, so only the channel is
    // checked: a row of channel 8 would mean that another result had slipped into the cache.
    const auto rows = Day("2026-12-13 00:00:00", Channel("7"), Login());
    for (const auto& row : rows) ASSERT_EQ(row.channelId, "7");
  }
  a.join();
  b.join();
  // After both joins all inserts are done, so the count is exact and a single lost insert would
  // show.
  EXPECT_EQ(Day("2026-12-13 00:00:00", Channel("8"), Login()).size(), 100u);
}

TEST(RecordDBClosed, OperationsFailWithAnErrorInsteadOfThrowing) {
  TempFolder folder;
  RecordDB db(folder / "Corvala");
  EXPECT_FALSE(db.InsertPTT(Clip("7", "2026-12-13 10:00:00")));
  EXPECT_EQ(RecordDB::LastError().text, "CPPSQLITE_ERROR[1000]: Database not open");
  // -1 marks a failure, since 0 is a valid answer for a day without unheard clips.
  EXPECT_EQ(db.SelectPTT("2026-12-13 00:00:00", Channel("7"), Login()), -1);
  EXPECT_FALSE(db.InsertChat(ChatMessageInfo()));
  EXPECT_FALSE(db.ReplaceServers(Login()));
  EXPECT_NE(RecordDB::LastError().code, 0);
}

TEST(RecordDBFolders, CreateFolderMakesEveryFolderBeforeTheLastSeparator) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // What follows the last separator is taken as a file name and not created, so a caller can pass
  // the path of the clip it is about to write.
  EXPECT_TRUE(CreateFolder(folder / "a/b/clip.wav"));
  struct stat st {};
  EXPECT_EQ(::stat((folder / "a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(::stat((folder / "a/b/clip.wav").c_str(), &st), 0);
  EXPECT_TRUE(CreateFolder(folder / "a/b/"));  // present already
  std::ofstream(folder / "file") << "x";
  // A regular file stands where a folder is needed, so nothing can be made beneath it and the call
  // must report that.
  EXPECT_FALSE(CreateFolder(folder / "file/c/d/"));
  EXPECT_NE(::stat((folder / "file/c").c_str(), &st), 0);
}

TEST(RecordDBFolders, DayFoldersAndClipNames) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // The database is never opened in this test: making folders and names does not depend on it.
  RecordDB db(folder / "Corvala");
  db.SetRecordFolder(folder.path());
  const std::string day = db.MakeDayFolder().str();
  // The nine extra characters are an eight-character folder name starting with 2 and the closing
  // slash. Callers can append a file name directly.
  ASSERT_EQ(day.size(), (folder / "Record/").size() + 9) << day;
  EXPECT_EQ(day.rfind(folder / "Record/2", 0), 0u) << day;
  EXPECT_EQ(day.back(), '/');
  EXPECT_TRUE(PathFileExistsA(day.c_str()));

  const std::string name = RecordDB::MakeFileName().str();
  // 36 characters, an underscore, six more and the four of ".wav" make 47. Two names made in a row
  // must differ, or one clip would overwrite another.
  ASSERT_EQ(name.size(), 36u + 1 + 6 + 4) << name;
  EXPECT_EQ(name[36], '_');
  EXPECT_EQ(name.substr(name.size() - 4), ".wav");
  EXPECT_NE(name, RecordDB::MakeFileName().str());

  // A record folder that cannot be made reports it.
  std::ofstream(folder / "blocked") << "x";
  // The target is a regular file, so no Record folder fits beneath it. The empty result is the
  // failure signal, and the reason is in LastError().
  db.SetRecordFolder(folder / "blocked");
  EXPECT_TRUE(db.MakeDayFolder().IsEmpty());
  EXPECT_NE(RecordDB::LastError().code, 0);
}

// A disk that fills up: inserts fail with SQLITE_FULL, the process goes on,
// and the rows written before stay readable.
TEST(RecordDBDiskFull, InsertsFailWithAnErrorAndNothingEnds) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // Runs in a child process, so the ignored signal and the size limit do not reach other tests.
  // Each exit code marks the step that failed, because the parent sees nothing else of the child.
  const auto run = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    RecordDB db(folder / "Corvala");
    if (!db.Open()) std::_Exit(2);
    // Caps each file at 65536 bytes. Growing past a cap raises SIGXFSZ, which ends a process by
    // default; with the signal ignored, the write fails with an error that SQLite can report.
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    PTTRecordInfo clip = Clip("7", "2026-12-13 10:00:00");
    // A thousand bytes per row reach the cap after a few dozen inserts, far from the loop's bound
    // of 10000.
    clip.location = CString(std::string(1000, 'x'));
    int written = 0;
    for (; written < 10000 && db.InsertPTT(clip); ++written) {
    }
    // Taken at once, because later calls on the database may replace the last error.
    const RecordDBError error = RecordDB::LastError();
    // 10000 means that the cap never took effect, and 0 that no row was stored for the reading
    // check below. Either way the test would prove nothing.
    if (written == 10000 || written == 0) std::_Exit(4);
    if (error.code != 13 && error.code != 10) std::_Exit(5);  // SQLITE_FULL, or an I/O error
    // 100000 bytes exceed the whole cap, so this insert cannot fit whatever space is left in the
    // file.
    if (db.InsertChat(ChatLine("2026-12-13 10:00:00", "7", CString(std::string(100000, 'y'))))) {
      std::_Exit(6);
    }
    ScopedZone zone("UTC");
    // The clips are all unheard, so the returned count equals the number of rows written before
    // the disk was full.
    if (db.SelectPTT("2026-12-13 00:00:00", Channel("7"), Login("10.0.0.1", "S1")) != written) std::_Exit(7);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A file that is no database, or a database cut short, is set aside byte
// for byte and a fresh one opened in its place; a sound one is kept with
// its rows. The data folder and the file are owner-only either way.
TEST(RecordDbOpen, ADamagedFileIsSetAsideUntouchedAndAFreshOneTakesItsPlace) {
  // The function receives the bytes of a sound database and returns what is to stand in its place,
  // so one loop serves the intact and the damaged cases.
  struct Case {
    const char* name;
    bool damaged;
    std::function<std::string(const std::string& sound)> bytes;
  } cases[] = {
      {"sound", false, [](const std::string& sound) { return sound; }},
      {"random bytes", true,
       [](const std::string&) {
         std::string b;
         // Fixed arithmetic gives the same bytes on each run, so a failure can be repeated. The
         // first byte is 13, so the SQLite header cannot match.
         for (int i = 0; i < 30000; ++i) b += static_cast<char>((i * 7919 + 13) % 251);
         return b;
       }},
      {"cut in half", true, [](const std::string& sound) { return sound.substr(0, sound.size() / 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string data = dir / "data";
    const std::string file = data + "/Corvala.db";
    {
      RecordDB db(data);
      ASSERT_TRUE(db.Open());
      // Gives the file enough pages that half of it still has a valid header but has lost content.
      for (int i = 0; i < 80; ++i) ASSERT_TRUE(db.InsertPTT(Clip("7", "2026-03-01 10:00:00")));
      // Closed before the bytes are read, so that the file is complete and no open connection sees
      // it being overwritten.
      ASSERT_TRUE(db.Close());
    }
    const std::string bytes = c.bytes(FileBytes(file));
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the next object opens it. The mode is then widened, to show that opening narrows it again.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(file.c_str(), 0644);

    RecordDB db(data);
    ASSERT_TRUE(db.Open()) << RecordDB::LastError().text;
    EXPECT_EQ(!db.DamagedCopy().empty(), c.damaged);
    if (c.damaged) {
      EXPECT_EQ(FileBytes(db.DamagedCopy()), bytes);
    }
    // The clips share one channel and time and therefore one path, so this counts them all: 80 if
    // the file was kept, 0 if a fresh one took its place.
    EXPECT_EQ(db.CountPTTByFile(Clip("7", "2026-03-01 10:00:00").filePath), c.damaged ? 0 : 80);
    EXPECT_TRUE(db.InsertPTT(Clip("7", "2026-03-01 11:00:00")));
    for (const std::string& path : {data, file}) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // The mask 077 picks the bits for group and others; whatever the owner may do is left open.
      EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
    db.Close();
  }
}

}  // namespace
