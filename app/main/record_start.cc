#include "app/main/record_start.h"

#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/session/record_db_store.h"
#include "app/session/session_account.h"
#include "app/session/wave_recorder.h"

std::string OpenRecordsAtStart(RecordDB& db, const std::string& settings_path) {
  std::string notice;
  if (!db.Open()) {
    const RecordDBError error = RecordDB::LastError();
    notice = "The record database cannot be opened (" + RecordDB::ProblemText(error) +
             "). Received talk is still recorded; the clips are listed once the database opens again.";
  } else if (!db.DamagedCopy().empty()) {
    notice = "The record database was damaged and has been set aside unchanged as " + db.DamagedCopy() +
             ". Clips and chat are kept in a new database from now on.";
  }
  // The folder the login dialog sets again from the same key.
  std::string base;
  IniFile(settings_path).ReadString("SavePath", "path", base);
  db.SetRecordFolder(CString(base.empty() ? DefaultRecordBase() : base));
  RecordDbStore store(db, [] { return LoginInfo(); });
  const int filed = WaveRecorder::RecoverClips(&store);
  if (filed > 0) SessionTrace("%d left-over clips filed", filed);
  return notice;
}
