// What the program kept of received talk, read from outside: the clip
// table's rows (read-only), the WAV files' headers and levels, and what is
// left over in the record folder.
#pragma once

#include <string>
#include <vector>

#include "app/main/tests/program_run.h"

namespace corvala::main_road {

struct ClipRow {
  std::string path, server_address, channel_id;
  long long file_size = 0;
};

// The ptt rows in the order they were filed; empty when unreadable.
std::vector<ClipRow> ClipRows(const std::string& database);
// Runs one statement on the database (the program not running).
bool RunSql(const std::string& database, const std::string& sql);

struct WavFacts {
  bool consistent = false;  // RIFF/WAVE, PCM 16-bit, sizes agree with the file's, whole frames
  long long file_size = 0;
  int rate = 0, channels = 0;
  long long data_ms = 0;
  int peak = -1;  // the loudest sample
};
WavFacts ReadWav(const std::string& path);

// Files of clips not finished (temporary files, descriptions) in the
// record folder.
std::vector<std::string> LeftOvers(const std::string& record_folder);

// One clip per burst, in order, each listed once with its file and its
// file with its row, headers agreeing with sizes and the talker's format
// (8 kHz mono), audible talk in each burst killed 400 ms or more into it
// (killed_at_ms, ms into the burst); nothing left over.
void ExpectClipsOfBursts(const UserFolders& user, const std::vector<int>& killed_at_ms);

// Nobody but the user may read the database, the data and record folders,
// the day folders and the clips.
void ExpectOwnerOnly(const UserFolders& user);

}  // namespace corvala::main_road
