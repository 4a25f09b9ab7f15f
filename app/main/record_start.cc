/*
 * Opens the record database, points it at the record folder and then files left-over clips through
 * a store built on that same database, in that order. A failed open or a damaged file only adds a
 * notice for the caller; the later steps run either way.
 */
#include "app/main/record_start.h"

#include <cstdio>

#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/session/record_db_store.h"
#include "app/session/session_account.h"
#include "app/session/wave_recorder.h"

namespace {

// The text under key, or the English one when the file has none.
std::string Text(const UiTextFile& texts, const char* key, const char* english) {
  const CString text = texts.Get(key);
  return text.IsEmpty() ? english : text.str();
}

}  // namespace

std::string OpenRecordsAtStart(RecordDB& db, const std::string& settings_path, const std::string& ui_text_path) {
  std::string notice;
  if (!db.Open()) {
    const RecordDBError error = RecordDB::LastError();
    const UiTextFile texts = UiTextFile::Open(ui_text_path);
    notice = Text(texts, "Data55", "The record database cannot be used:") + " " + RecordDB::ProblemText(error) +
             ". " + Text(texts, "Data56", "Clips are still recorded and listed once it can be opened.");
  } else if (!db.DamagedCopy().empty()) {
    const std::string aside = db.DamagedCopy();
    std::fprintf(stderr, "Corvala: the damaged record database is kept as %s\n", aside.c_str());
    const UiTextFile texts = UiTextFile::Open(ui_text_path);
    // The notice shows the bare file name: "/a/b/c.db" becomes "c.db". Without a slash, rfind
    // gives npos, which wraps to 0 when 1 is added, so the whole name stays.
    notice = Text(texts, "Data57", "The record database was damaged: it is kept aside as") + " " +
             aside.substr(aside.rfind('/') + 1) + ". " + Text(texts, "Data58", "Clips go into a new one.");
  }
  // The folder the login dialog sets again from the same key.
  std::string base;
  IniFile(settings_path).ReadString("SavePath", "path", base);
  db.SetRecordFolder(CString(base.empty() ? DefaultRecordBase() : base));
  // Nobody has logged in yet, so the store is handed a default login record.
  RecordDbStore store(db, [] { return LoginInfo(); });
  const int filed = WaveRecorder::RecoverClips(&store);
  if (filed > 0) SessionTrace("%d left-over clips filed", filed);
  return notice;
}
