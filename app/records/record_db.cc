/*
 * Stores recorded clips as rows of a SQLite table and prepares the folders and names of their
 * files. Open checks the file's pages and replaces a damaged file with a fresh one, keeping the
 * old bytes under another name. Database operations go to Run as lambdas with a value for failure,
 * and the error is kept per thread for LastError. SelectPTT fills a cached list that GetPTTList
 * then copies out, so a caller that needs the two to match must hold the database across both.
 * Saved times are UTC in the table and local in the records.
 */
#include "app/records/record_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/records/identifiers.h"
#include "app/records/record_db_internal.h"
#include "app/records/record_time.h"
#include "platform/core/folders.h"

namespace {

constexpr char kCreatePttDatetime[] =
    "create table ptt (_id INTEGER PRIMARY KEY, isSender INTEGER, lockedTime TEXT, lockedChannel TEXT, "
    "lockedName TEXT, playTime TEXT, folderPath TEXT, filePath TEXT, serverName TEXT, channelId TEXT, "
    "location TEXT, fileSize INTEGER, savedTime DATETIME, serverAddress TEXT, serverId TEXT, isPlay INTEGER, "
    "reserved1 INTEGER, reserved2 INTEGER, reserved3 TEXT, reserved4 TEXT)";
constexpr char kCreatePttText[] =
    "create table ptt (_id INTEGER PRIMARY KEY, isSender INTEGER, lockedTime TEXT, lockedChannel TEXT, "
    "lockedName TEXT, playTime TEXT, folderPath TEXT, filePath TEXT, serverName TEXT, channelId TEXT, "
    "location TEXT, fileSize INTEGER, savedTime TEXT, serverAddress TEXT, serverId TEXT, isPlay INTEGER, "
    "reserved1 INTEGER, reserved2 INTEGER, reserved3 TEXT, reserved4 TEXT)";

// PttRow reads these columns by position, so their order and its indices must change together.
constexpr char kPttColumns[] =
    "_id, isSender, lockedTime, lockedChannel, lockedName, playTime, folderPath, filePath, serverName, channelId, "
    "location, fileSize, savedTime, serverAddress, serverId, isPlay, reserved1, reserved2, reserved3, reserved4";

using record_db_detail::kChatDayIndex;
using record_db_detail::kPttDayIndex;
using record_db_detail::LayerError;

SqlValue Text(const CString& text) { return SqlText(text.str()); }

CString Column(const CppSQLite3Query& row, int column) {
  const char* text = row.FieldText(column);
  return CString(text != nullptr ? text : "");
}

PTTRecordInfo PttRow(const CppSQLite3Query& row) {
  PTTRecordInfo r;
  r._id = row.FieldInt(0);
  r.isSender = row.FieldInt(1);
  r.lockedTime = Column(row, 2);
  r.lockedChannel = Column(row, 3);
  r.lockedName = Column(row, 4);
  r.playTime = Column(row, 5);
  r.folderPath = Column(row, 6);
  r.filePath = Column(row, 7);
  r.serverName = Column(row, 8);
  r.channelId = Column(row, 9);
  r.location = Column(row, 10);
  r.fileSize = row.FieldInt(11);
  const CString saved = Column(row, 12);
  // A stored text that does not read as a UTC time is handed on unchanged, so the row still
  // appears in the list.
  r.savedTime = CString(UtcToLocalTime(saved.str()).value_or(saved.str()));
  r.serverAddress = Column(row, 13);
  r.serverId = Column(row, 14);
  r.isPlay = row.FieldInt(15);
  r.reserved1 = row.FieldInt(16);
  r.reserved2 = row.FieldInt(17);
  r.reserved3 = Column(row, 18);
  r.reserved4 = Column(row, 19);
  return r;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADb = 26;

// The low byte of an extended SQLite result is its primary code: 267 & 0xFF is 11, a damaged file.
// The layer's own error code is ruled out separately, because its low byte says nothing about
// SQLite.
bool DamagedFile(int code) {
  const int primary = code & 0xFF;
  return code != CppSQLite3Exception::kLayerError && (primary == kSqliteCorrupt || primary == kSqliteNotADb);
}

// The database holds chat lines, names and positions: owner-only, also
// when an older run left it readable by others. SQLite gives its journal
// the database file's mode.
void MakeOwnerOnlyFile(const std::string& path) {
  // Creating the file here, before SQLite would, gives it the narrow mode from the start. With
  // O_NOFOLLOW a symbolic link at this path fails the open, so the mode of its target is not
  // changed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the open that follows reports it
  ::fchmod(fd, 0600);
  ::close(fd);
}

// Renames the damaged file, and the journal files beside it, to
// "<name>.damaged-<UTC time>"; the bytes stay as they are. Returns the new
// path of the database file, "" when it could not be moved.
std::string MoveAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, ".damaged-%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string aside = path + stamp;
  // A second move within the same second would meet the same name, so "-2", "-3" and so on are
  // tried until one is free.
  for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) aside = path + stamp + "-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0) return "";
  // SQLite finds a journal by the database name plus a suffix. Moving these along keeps them
  // paired with the old file; one left behind could be taken for the journal of the fresh file.
  for (const char* tail : {"-journal", "-wal", "-shm"})
    if (::access((path + tail).c_str(), F_OK) == 0) ::rename((path + tail).c_str(), (aside + tail).c_str());
  return aside;
}

}  // namespace

namespace record_db_detail {
RecordDBError& ThreadError() {
  // With one error per thread, a failure elsewhere cannot replace the one this thread is about to
  // read.
  thread_local RecordDBError error;
  return error;
}
}  // namespace record_db_detail

bool CreateFolder(const std::string& path) {
  // Only parts followed by a slash are created, so the path must end in one: "/a/b/" makes "/a"
  // and "/a/b", while "/a/b" makes just "/a". The search starts at 1 to pass over the root slash.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// record_folder_ is built from data_folder_, so the class must declare data_folder_ first. An
// empty argument selects the user's local data folder.
RecordDB::RecordDB(std::string data_folder)
    : data_folder_(WithSlash(data_folder.empty() ? platform::local_app_data_folder() + "/Corvala" : data_folder)),
      record_folder_(data_folder_ + "Record/") {}

RecordDB::~RecordDB() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  ptt_cache_.clear();
  chat_cache_.clear();
  // An exception that left the destructor would end the process, so a failed close is swallowed.
  try {
    db_.CloseFile();
  } catch (const CppSQLite3Exception&) {
    // The connection is released by the layer's own destructor.
  }
}

RecordDBError RecordDB::LastError() { return record_db_detail::ThreadError(); }

bool RecordDB::TableExists(const char* name) {
  return db_.RunScalar("select count(*) from sqlite_master where type='table' and name=?", {SqlText(name)}) > 0;
}

// The index statement runs even when the table was already there, which gives an older table its
// index. It must therefore accept an index that exists.
void RecordDB::EnsureTable(const char* name, const char* create_sql, const char* index_sql) {
  if (!TableExists(name)) db_.RunStatement(create_sql);
  db_.RunStatement(index_sql);
}

// The flag decides only the declared type of savedTime in a new table; an existing table keeps the
// form it has.
void RecordDB::EnsurePtt(bool datetime_form) {
  EnsureTable("ptt", datetime_form ? kCreatePttDatetime : kCreatePttText, kPttDayIndex);
}

std::string RecordDB::ProblemText(const RecordDBError& error) {
  const int primary = error.code & 0xFF;
  if (error.code == 0) return "";
  if (DamagedFile(error.code)) return "the record database is damaged";
  if (error.code != CppSQLite3Exception::kLayerError && primary == kSqliteFull) return "the disk is full";
  if (error.code != CppSQLite3Exception::kLayerError && primary == kSqliteCantOpen)
    return "the record database cannot be opened";
  // This case is recognised by its wording alone, so a changed message would fall through to the
  // general text below.
  if (error.text.find("not open") != std::string::npos) return "the record database is not open";
  return "the record database cannot be written: " + error.text;
}

// The order matters: the folder must exist before the file, the file gets its mode before SQLite
// opens it, and the pages are checked before any statement changes the schema.
void RecordDB::OpenChecked() {
  if (!CreateFolder(data_folder_)) throw LayerError("cannot create the folder " + data_folder_);
  const std::string path = data_folder_ + "Corvala.db";
  MakeOwnerOnlyFile(path);
  db_.OpenFile(path);
  // A damaged file opens without complaint; its pages show it.
  std::string verdict;
  {
    // The argument 1 ends the check at the first problem, and a sound file yields the single row
    // "ok". The inner block destroys the query before the schema statements run.
    CppSQLite3Query check = db_.RunQuery("pragma quick_check(1)");
    const char* text = check.AtEnd() ? nullptr : check.FieldText(0);
    verdict = text != nullptr ? text : "";
  }
  // Using SQLite's own code for damage makes Open treat a failed check like a file that SQLite
  // itself rejects.
  if (verdict != "ok") throw CppSQLite3Exception(kSqliteCorrupt, "quick_check: " + verdict);
  EnsurePtt(true);
  if (TableExists("chat")) db_.RunStatement(kChatDayIndex);
}

bool RecordDB::Open() {
  damaged_copy_.clear();
  if (Run(false, [&] {
        OpenChecked();
        return true;
      }))
    return true;
  const RecordDBError error = LastError();
  // Other failures, such as a full disk or a missing permission, leave the file in place, since a
  // fresh one would not cure them.
  if (!DamagedFile(error.code)) return false;
  // Kept as it is for a person to look at; the clips go on into a fresh file.
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    try {
      db_.CloseFile();
    } catch (const CppSQLite3Exception&) {
      // The layer's destructor releases it.
    }
    damaged_copy_ = MoveAside(data_folder_ + "Corvala.db");
  }
  if (damaged_copy_.empty()) {
    // Restores the first failure, so that LastError names the damage and not something that came
    // after it.
    record_db_detail::ThreadError() = error;
    return false;
  }
  // The second attempt is the last. If it fails too, damaged_copy_ still tells where the old file
  // went.
  return Run(false, [&] {
    OpenChecked();
    return true;
  });
}

std::string RecordDB::DamagedCopy() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return damaged_copy_;
}

// A missing table counts as 0 clips, while -1 means that the count could not be made.
int RecordDB::CountPTTByFile(const CString& filePath) {
  return Run(-1, [&] {
    if (!TableExists("ptt")) return 0;
    return db_.RunScalar("select count(*) from ptt where filePath=?", {Text(filePath)});
  });
}

bool RecordDB::Close() {
  return Run(false, [&] {
    db_.CloseFile();
    return true;
  });
}

// The path is the base folder: "/a" and "/a/" both give "/a/Record/". A separate mutex guards this
// text, so reading it does not wait for a running query.
void RecordDB::SetRecordFolder(const CString& path) {
  std::lock_guard<std::mutex> hold(folder_mutex_);
  record_folder_ = WithSlash(path.str()) + "Record/";
}

CString RecordDB::RecordFolder() const {
  std::lock_guard<std::mutex> hold(folder_mutex_);
  return CString(record_folder_);
}

// The clips of 5 March 2024 go to "20240305/" under the record folder. The closing slash is needed
// by CreateFolder and stays in the result, so a file name can be appended directly. An empty
// result means failure.
CString RecordDB::MakeDayFolder(const UtcTime& at) {
  char day[16];
  std::snprintf(day, sizeof day, "%.4d%.2d%.2d/", at.year, at.month, at.day);
  const std::string folder = RecordFolder().str() + day;
  RecordDBError& error = record_db_detail::ThreadError();
  if (!CreateFolder(folder)) {
    error = RecordDBError{CppSQLite3Exception::kLayerError, "cannot create the day folder " + folder};
    return CString();
  }
  error = RecordDBError{};
  return CString(folder);
}

// The time part of 09:05:07 is "_090507.wav"; the random identifier before it keeps clips of the
// same second apart.
CString RecordDB::MakeFileName(const UtcTime& at) {
  char time[16];
  std::snprintf(time, sizeof time, "_%.2d%.2d%.2d.wav", at.hour, at.minute, at.second);
  return CreateGuidString() + time;
}

bool RecordDB::InsertPTT(const PTTRecordInfo& r) {
  return Run(false, [&] {
    const auto saved = LocalTimeToUtc(r.savedTime.str());
    // A row without a readable time would fall outside every day window, so it is refused before
    // anything is written.
    if (!saved) throw LayerError("savedTime is no time: \"" + r.savedTime.str() + "\"");
    EnsurePtt(true);
    // _id is left out, so SQLite assigns it. The nineteen values are bound by position and must
    // follow the column list exactly.
    db_.RunStatement(
        "insert into ptt(isSender, lockedTime, lockedChannel, lockedName, playTime, folderPath, filePath, "
        "serverName, channelId, location, fileSize, savedTime, serverAddress, serverId, isPlay, reserved1, "
        "reserved2, reserved3, reserved4) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {SqlInt(r.isSender), Text(r.lockedTime), Text(r.lockedChannel), Text(r.lockedName), Text(r.playTime),
         Text(r.folderPath), Text(r.filePath), Text(r.serverName), Text(r.channelId), Text(r.location),
         SqlInt(r.fileSize), SqlText(*saved), Text(r.serverAddress), Text(r.serverId), SqlInt(r.isPlay),
         SqlInt(r.reserved1), SqlInt(r.reserved2), Text(r.reserved3), Text(r.reserved4)});
    return true;
  });
}

// Returns how many of the day's clips are unheard, not how many were found; the rows themselves
// wait in ptt_cache_. A failure gives -1.
int RecordDB::SelectPTT(const CString& day, const PTTChannelInfo& channel, const LoginInfo& login) {
  return Run(-1, [&] {
    if (!TableExists("ptt")) {
      EnsurePtt(false);
      return 0;
    }
    // The local day becomes a pair of UTC texts. Year-first text of fixed width sorts in time
    // order, so plain comparison works, and the open end puts a clip saved exactly at midnight
    // into one day only.
    const auto window = LocalDayWindow(day.str());
    if (!window) throw LayerError("no such day: \"" + day.str() + "\"");
    std::string sql = std::string("select ") + kPttColumns +
                      " from ptt where channelId = ? and savedTime >= ? and savedTime < ? and serverAddress = ?";
    SqlParams params{Text(channel.ID), SqlText(window->begin), SqlText(window->end), Text(login.server.IP)};
    // Without a server ID the address alone selects the server's rows.
    if (!login.server.ID.IsEmpty()) {
      sql += " and serverId = ?";
      params.push_back(Text(login.server.ID));
    }
    sql += " order by _id";
    std::vector<PTTRecordInfo> rows;
    int unheard = 0;
    for (CppSQLite3Query row = db_.RunQuery(sql, params); !row.AtEnd(); row.Advance()) {
      rows.push_back(PttRow(row));
      if (rows.back().isPlay == 0) ++unheard;
    }
    // The cache is replaced only after the last row was read, so an error midway leaves the
    // earlier list whole.
    ptt_cache_ = std::move(rows);
    return unheard;
  });
}

void RecordDB::GetPTTList(std::vector<PTTRecordInfo>& rows) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  rows = ptt_cache_;
}

bool RecordDB::SetPlayed(int id) {
  return Run(false, [&] {
    if (!TableExists("ptt")) {
      EnsurePtt(false);
      return false;
    }
    // An id that matches no row is no error; true means that the statement ran.
    db_.RunStatement("update ptt set isPlay=1 where _id=?", {SqlInt(id)});
    return true;
  });
}

bool RecordDB::SetReserved1(int id, int value) {
  return Run(false, [&] {
    if (!TableExists("ptt")) {
      EnsurePtt(false);
      return false;
    }
    db_.RunStatement("update ptt set reserved1=? where _id=?", {SqlInt(value), SqlInt(id)});
    return true;
  });
}

// Both ends belong to the range: 5 and 9 mark rows 5 to 9 of this channel and pass over other
// channels' rows in between. With first above last nothing matches.
bool RecordDB::SetPlayedRange(int first, int last, const CString& channelId) {
  return Run(false, [&] {
    if (!TableExists("ptt")) {
      EnsurePtt(false);
      return false;
    }
    // The unary plus keeps the planner on the row-id range: the channel's
    // day index would walk every clip the channel ever had.
    db_.RunStatement("update ptt set isPlay=1 where _id between ? and ? and +channelId = ?",
                     {SqlInt(first), SqlInt(last), Text(channelId)});
    return true;
  });
}

// Removes the row alone: the sound file stays on disk, and ptt_cache_ still lists the clip until
// the next SelectPTT.
bool RecordDB::DeletePTT(int id) {
  return Run(false, [&] {
    if (!TableExists("ptt")) return false;
    db_.RunStatement("delete from ptt where _id=?", {SqlInt(id)});
    return true;
  });
}

bool RecordDB::DeletePTTByFile(const CString& filePath) {
  return Run(false, [&] {
    // Unlike the marking methods, the delete methods do not create a missing table.
    if (!TableExists("ptt")) return false;
    db_.RunStatement("delete from ptt where filePath=?", {Text(filePath)});
    return true;
  });
}

// Matches on the channel alone, so rows of every day and every server with this channel identifier
// go.
bool RecordDB::DeletePTTByChannel(const CString& channelId) {
  return Run(false, [&] {
    if (!TableExists("ptt")) return false;
    db_.RunStatement("delete from ptt where channelId=?", {Text(channelId)});
    return true;
  });
}
