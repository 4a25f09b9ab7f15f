/*
 * Reads what the program left on disk, the rows of the ptt table, the WAV files and the temporary
 * files in the record folder, and holds them against each other with gtest expectations. The
 * readers report trouble through what they return (an empty list, zero, a flag left false), so a
 * test can poll them while the program is still recording. ExpectClipsOfBursts joins them: row k
 * belongs to burst k, and the file that row names is read and compared with both. Nothing is kept
 * between calls; each opens and closes its own database or folder.
 */
#include "app/main/tests/clip_checks.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace corvala::main_road {
namespace {

// Needs at + 3 to lie inside the vector. The top byte is made unsigned before its shift, since 128
// or more shifted by 24 does not fit a signed int. Bytes 40 1F 00 00 (hex) give 8000.
std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// SQL NULL arrives as a null pointer, which a std::string cannot be built from, so it reads as
// empty text. The copy is needed because SQLite's buffer does not outlive the next step or the
// finalize.
std::string Text(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

std::vector<ClipRow> ClipRows(const std::string& database) {
  std::vector<ClipRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open usually still hands back a handle that must be closed; closing a null one does
    // nothing.
    sqlite3_close(db);
    return rows;
  }
  // The program may hold a lock while it files a clip; wait up to five seconds for it instead of
  // failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "select filePath, serverAddress, channelId, fileSize, folderPath, savedTime from ptt order by _id", -1, &s,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.push_back(ClipRow{Text(s, 0), Text(s, 1), Text(s, 2), sqlite3_column_int64(s, 3), Text(s, 4), Text(s, 5)});
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

bool RunSql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Accepts only the plain 44-byte header with the data chunk right after a 16-byte format chunk.
// For anything else, a missing file included, only file_size is filled in, and peak stays -1.
WavFacts ReadWav(const std::string& path) {
  WavFacts f;
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  f.file_size = static_cast<long long>(b.size());
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(b.data() + 36, "data", 4) != 0)
    return f;
  const std::uint16_t tag = Le16(b, 20), channels = Le16(b, 22), align = Le16(b, 32), bits = Le16(b, 34);
  const std::uint32_t rate = Le32(b, 24), byte_rate = Le32(b, 28), data = Le32(b, 40);
  f.rate = static_cast<int>(rate);
  f.channels = channels;
  // One second at 8 kHz mono: 16000 bytes of data, 16044 in the file, 16036 in the RIFF size,
  // align 2, byte rate 16000. The order matters: channels > 0 and the align test come before data
  // % align, so it never divides by zero.
  f.consistent = Le32(b, 4) == b.size() - 8 && data == b.size() - 44 && Le32(b, 16) == 16 && tag == 1 &&
                 bits == 16 && channels > 0 && align == 2 * channels && byte_rate == align * rate &&
                 data % align == 0;
  // Widened before the multiplication, which would overflow 32 bits from about 4.3 million bytes
  // of data.
  if (byte_rate > 0) f.data_ms = static_cast<long long>(data) * 1000 / byte_rate;
  f.peak = 0;
  // An odd last byte is left out. The sample is widened to int before abs, so -32768 counts as
  // 32768.
  for (std::size_t at = 44; at + 1 < b.size(); at += 2) {
    const int v = std::abs(static_cast<int>(static_cast<std::int16_t>(Le16(b, at))));
    if (v > f.peak) f.peak = v;
  }
  return f;
}

std::vector<std::string> LeftOvers(const std::string& record_folder) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(record_folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "__Tmp", 5) == 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

long long OpenClipBytes(const std::string& record_folder) {
  long long biggest = 0;
  for (const std::string& name : LeftOvers(record_folder)) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".wtmp") != 0) continue;
    struct stat st {};
    // A temporary file can vanish between the listing and this call; it is then passed over.
    if (::stat((record_folder + "/" + name).c_str(), &st) == 0) biggest = std::max(biggest, static_cast<long long>(st.st_size));
  }
  return biggest;
}

void ExpectClipsOfBursts(const UserFolders& user, const std::vector<KeptBurst>& bursts) {
  const std::vector<ClipRow> rows = ClipRows(user.database());
  // Has to be fatal: the loop below indexes bursts by row number.
  ASSERT_EQ(rows.size(), bursts.size()) << "one row per burst";
  std::set<std::string> listed;
  for (const ClipRow& r : rows) EXPECT_TRUE(listed.insert(r.path).second) << "listed twice: " << r.path;
  const std::vector<std::string> files = WavFiles(user.record_folder());
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), listed) << "every file with its row and back";
  // The message is evaluated only when the expectation fails, so front() is not reached for an
  // empty list.
  EXPECT_TRUE(LeftOvers(user.record_folder()).empty()) << LeftOvers(user.record_folder()).front();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("burst " + std::to_string(k) + " killed at " + std::to_string(bursts[k].killed_at_ms) +
                 " ms holding " + std::to_string(bursts[k].talk_bytes) + " bytes of talk");
    const WavFacts wav = ReadWav(rows[k].path);
    EXPECT_TRUE(wav.consistent) << rows[k].path;
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(rows[k].file_size, wav.file_size);
    // The talk on disk before the kill is all in it (a write cut by the
    // kill may leave half a sample, which the recovery drops), and audible.
    // How much talk that is depends on how soon the engine decodes the
    // first frames on a busy machine, not on when the kill came.
    const long long whole_samples = bursts[k].talk_bytes / 2 * 2;
    EXPECT_GE(wav.file_size - 44, whole_samples);
    // A tenth of a second: 8000 * 1 * 2 / 10 = 1600 bytes. The rate test keeps an unreadable file,
    // whose limit would be 0, out of the peak check.
    if (wav.rate > 0 && whole_samples >= wav.rate * wav.channels * 2 / 10) {
      EXPECT_GT(wav.peak, 300);
    }
  }
}

void ExpectOwnerOnly(const UserFolders& user) {
  std::vector<std::string> paths = {user.data() + "/Corvala", user.database(), user.record_folder()};
  for (const std::string& clip : WavFiles(user.record_folder())) {
    paths.push_back(clip);
    paths.push_back(clip.substr(0, clip.rfind('/')));  // its day folder
  }
  // Three paths are there from the start, so a fourth proves that a clip was found.
  ASSERT_GT(paths.size(), 3u) << "no clip to look at";
  for (const std::string& path : paths) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Masks the group and other bits: 0600 and 0700 pass, 0640 leaves 040 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << path << " mode " << std::oct << (st.st_mode & 0777);
  }
}

}  // namespace corvala::main_road
