/*
 * Deletes day folders older than one calendar month from the record folder, on a thread of its
 * own. Start works out the threshold and runs DeleteOldDayFolders, which compares folder names as
 * yyyymmdd numbers and reports each deleted file, so that its database record goes too. The thread
 * uses the database pointer given to Start, so the database must live until Join returns.
 */
#include "app/main/clip_cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cxx/logger.h>

#include <cstdio>
#include <vector>

#include "app/records/record_db.h"
#include "platform/core/thread.h"

int CleanupThreshold(const std::tm& local_now) {
  int year = local_now.tm_year + 1900;
  int month = local_now.tm_mon + 1;  // 1..12
  // One calendar month back; January goes to December of the year before.
  if (--month == 0) {
    month = 12;
    --year;
  }
  // The day is not fitted to the shorter month, and need not be, as the number is only compared:
  // 31 March 2024 gives 20240231, so 20240229 is older and 20240301 is not.
  return year * 10000 + month * 100 + local_now.tm_mday;
}

// Takes exactly eight digits, which fit an int, and returns -1 for any other name. The calendar is
// not checked: "20241399" gives 20241399.
int DayFolderDate(const std::string& name) {
  if (name.size() != 8) return -1;
  int value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

namespace {

// The names are collected before the caller deletes anything, so removals cannot disturb the
// directory read. A folder that cannot be opened counts as empty.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Deletes everything under folder and the folder; symbolic links are
// removed as links. True when the folder itself went.
bool DeleteFolder(const std::string& folder, CleanupResult& result,
                  const std::function<void(const std::string&)>& on_file_deleted) {
  for (const std::string& name : EntriesOf(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat describes a link itself, so a link to a directory is unlinked and its target is never
    // entered.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The result can be ignored: a subfolder that stays makes the rmdir of this folder fail as
      // well.
      DeleteFolder(path, result, on_file_deleted);
      continue;
    }
    if (::unlink(path.c_str()) != 0) break;  // a clip in use: try again next run
    // Only regular files are counted and reported, and only once they are really gone.
    if (S_ISREG(st.st_mode)) {
      ++result.files_deleted;
      if (on_file_deleted) on_file_deleted(path);
    }
  }
  // rmdir removes only an empty folder, so anything left behind makes this false.
  return ::rmdir(folder.c_str()) == 0;
}

}  // namespace

CleanupResult DeleteOldDayFolders(const std::string& record_folder, int threshold,
                                  const std::function<void(const std::string&)>& on_file_deleted,
                                  const std::function<void(const std::string&)>& on_folder_deleted) {
  CleanupResult result;
  std::string base = record_folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const std::string& name : EntriesOf(base)) {
    const int date = DayFolderDate(name);
    // The threshold day itself stays: with 20240215, folder 20240214 goes and 20240215 is kept.
    if (date < 0 || date >= threshold) continue;
    const std::string path = base + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // files and links stay
    if (DeleteFolder(path, result, on_file_deleted)) {
      ++result.folders_deleted;
      if (on_folder_deleted) on_folder_deleted(path);
    } else {
      // Files already deleted from a kept folder still count in files_deleted.
      ++result.folders_kept;
    }
  }
  return result;
}

void ClipCleanup::Start(std::string record_folder, RecordDB* db, bool debug) {
  if (started()) return;
  thread_ = std::thread([folder = std::move(record_folder), db, debug] {
    platform::set_thread_name("clip cleanup");
    // With the debug setting on, each deleted folder and the pass's sum go
    // to the trace log (never to standard error).
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
    const bool trace = debug && logger->isTraceEnabled();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const CleanupResult r = DeleteOldDayFolders(
        folder, CleanupThreshold(local),
        [db](const std::string& path) {
          // Without a database the files are deleted all the same.
          if (db) db->DeletePTTByFile(CString(path.c_str()));
        },
        [trace](const std::string& path) {
          if (trace) LOG4CXX_TRACE(logger, "clean-up: deleted " + path);
        });
    if (trace) {
      char line[160];
      std::snprintf(line, sizeof line, "clean-up: %d old day folders deleted (%d clips), %d kept", r.folders_deleted,
                    r.files_deleted, r.folders_kept);
      LOG4CXX_TRACE(logger, std::string(line));
    }
  });
}

void ClipCleanup::Join() {
  // Not joinable means never started or already joined; done_ is then left as it is.
  if (thread_.joinable()) {
    thread_.join();
    done_ = true;
  }
}
