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
  std::string folder;      // the day folder
  std::string saved_time;  // when the talk began, "YYYY-MM-DD hh:mm:ss" UTC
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

// Bytes in the open clip's temporary file (header and talk so far); 0
// while there is none.
long long OpenClipBytes(const std::string& record_folder);

// A burst as the test left it: when the program was killed (ms into the
// burst, for the failure's trace) and the bytes of talk its clip's file
// held just before.
struct KeptBurst {
  int killed_at_ms = 0;
  long long talk_bytes = 0;
};

// One clip per burst, in order, each listed once with its file and its
// file with its row, headers agreeing with sizes and the talker's format
// (8 kHz mono), each holding at least the talk its file held at the kill,
// audible where that was 100 ms or more; nothing left over.
void ExpectClipsOfBursts(const UserFolders& user, const std::vector<KeptBurst>& bursts);

// Nobody but the user may read the database, the data and record folders,
// the day folders and the clips.
void ExpectOwnerOnly(const UserFolders& user);

}  // namespace corvala::main_road
