/*
 * Counts clicks on the band, tests a path against the file system and reads two session strings
 * from the settings.
 */
#include "app/main/settings_rules.h"

#include <sys/stat.h>

#include "app/records/ini_file.h"
#include "app/session/session_account.h"

bool DebugSwitch::Click(int x, int y) {
  // The edges belong to the band: (700, 40) counts, (701, 40) does not. A miss leaves the count
  // unchanged.
  if (x > kBandWidth || y > kBandHeight) return false;
  if (++count_ < kClicks) return false;
  count_ = 0;
  return true;
}

RecordFolderCheck CheckRecordFolder(const std::string& path) {
  if (path.find_first_not_of(" \t") == std::string::npos) return RecordFolderCheck::kEmpty;
  struct stat st;
  // stat follows symbolic links, so a link to a folder passes.
  if (::stat(path.c_str(), &st) != 0) return RecordFolderCheck::kMissing;
  return S_ISDIR(st.st_mode) ? RecordFolderCheck::kOk : RecordFolderCheck::kNotAFolder;
}

void ReadSessionKeys(const IniFile& settings, SessionAccount& account) {
  settings.ReadString("Session", "AuthKey1", account.authKey1);
  settings.ReadString("Session", "TLSPassPhrase", account.tlsPassPhrase);
}
