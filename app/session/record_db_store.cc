/*
 * Forwards each clip and connected-channel call to the shared RecordDB and turns its result into
 * the plain strings, bools and optionals of the two store interfaces. Rows for connected channels
 * take a new login copy from login_ on each call, or a default LoginInfo when no callback was
 * given.
 */
#include "app/session/record_db_store.h"

#include "app/session/session_account.h"

namespace {

// Stays silent when the last error's code is 0, so a false result without a database error leaves
// no trace line.
void LogFailure(const char* what) {
  const RecordDBError e = RecordDB::LastError();
  if (e.code != 0) SessionTrace("%s failed: [%d] %s", what, e.code, e.text.c_str());
}

}  // namespace

RecordDbStore::RecordDbStore(RecordDB& db, std::function<LoginInfo()> login) : db_(db), login_(std::move(login)) {}

std::string RecordDbStore::RecordFolder() {
  std::string folder = db_.RecordFolder().str();
  // CreateFolder gets the path with a trailing slash, the caller gets it as the database gave it.
  // An empty path and a failed creation both return "".
  if (folder.empty() || !CreateFolder(folder.back() == '/' ? folder : folder + "/")) return "";
  return folder;
}

std::string RecordDbStore::MakeDayFolder(const UtcTime& at) {
  const std::string day = db_.MakeDayFolder(at).str();
  if (day.empty()) LogFailure("day folder");
  return day;
}

std::string RecordDbStore::MakeFileName(const UtcTime& at) { return RecordDB::MakeFileName(at).str(); }

bool RecordDbStore::InsertClip(const PTTRecordInfo& clip, std::string* why) {
  if (db_.InsertPTT(clip)) return true;
  LogFailure("clip row");
  if (why != nullptr) *why = RecordDB::ProblemText(RecordDB::LastError());
  return false;
}

// A negative count is a failed lookup and gives nullopt, which a caller must keep apart from
// false, the answer for 0 rows.
std::optional<bool> RecordDbStore::ClipListed(const std::string& file_path) {
  const int rows = db_.CountPTTByFile(CString(file_path));
  if (rows < 0) {
    LogFailure("clip row lookup");
    return std::nullopt;
  }
  return rows > 0;
}

bool RecordDbStore::AddConnectChannel(int slot, const PTTChannelInfo& channel) {
  const bool added = db_.AddConnectChannel(login_ ? login_() : LoginInfo(), slot, channel);
  if (!added) LogFailure("connected channel row");
  return added;
}

void RecordDbStore::UpdateConnectChannelBorder(int slot, const PTTChannelInfo& channel) {
  if (!db_.UpdateConnectChannelBorder(login_ ? login_() : LoginInfo(), slot, channel)) LogFailure("connected channel slot");
}

void RecordDbStore::DeleteConnectChannel(const PTTChannelInfo& channel) {
  if (!db_.DeleteConnectChannel(login_ ? login_() : LoginInfo(), channel)) LogFailure("connected channel delete");
}
