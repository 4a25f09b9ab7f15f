// The old-clip clean-up: once per run, a thread of its own deletes the day
// folders of the record folder that are more than a month old, with their
// clips and the clips' database rows.
//
// Only folders whose names are dates as the recorder makes them
// ("YYYYMMDD", eight digits) are candidates; a symbolic link is never
// followed (one in the record folder is left alone, one inside a day
// folder is removed as a link); a row is deleted only for a file that was.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <thread>

class RecordDB;

// The threshold as a day-folder number: the same day one calendar month
// earlier (on 15 January 2027, 20261215).
int CleanupThreshold(const std::tm& local_now);
// The date of a day-folder name, or -1 when the name is not eight digits.
int DayFolderDate(const std::string& name);

struct CleanupResult {
  int folders_deleted = 0;
  int files_deleted = 0;
  int folders_kept = 0;  // old folders that could not be emptied
};

// Deletes the old day folders directly under record_folder (which ends in
// a separator or not). on_file_deleted gets the full path of every deleted
// clip file, on_folder_deleted that of every day folder deleted.
CleanupResult DeleteOldDayFolders(const std::string& record_folder, int threshold,
                                  const std::function<void(const std::string&)>& on_file_deleted,
                                  const std::function<void(const std::string&)>& on_folder_deleted = {});

// The thread: started once by the main window, joined by its owner.
class ClipCleanup {
 public:
  ClipCleanup() = default;
  ~ClipCleanup() { Join(); }
  ClipCleanup(const ClipCleanup&) = delete;
  ClipCleanup& operator=(const ClipCleanup&) = delete;

  // Starts the one pass over record_folder (no-op when one was started);
  // with debug on, its lines go to the trace log.
  void Start(std::string record_folder, RecordDB* db, bool debug);
  void Join();
  bool started() const { return thread_.joinable() || done_; }

 private:
  std::thread thread_;
  bool done_ = false;
};
