// The zip reader for downloaded sounds: a thin layer over minizip that
// describes entries (sanitised name, Windows attributes, times as 100-ns
// intervals since 1601 in UTC) and extracts them below a target folder.
//
// Extraction never leaves the target folder given at opening: entries whose
// raw name is absolute, has a drive letter or a ".." component, symbolic-link
// entries, and targets outside the folder are refused (kZipUnsafeEntry);
// folders on the way are not followed when they are symbolic links. A file
// is written under a temporary name and renamed into place only when it is
// complete, so a failed extraction leaves no partial file. An entry that
// says or turns out to inflate to more than kZipMaxEntryBytes is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win32_types.h"

// Result codes.
constexpr int kZipOk = 0;
constexpr int kZipUnsafeEntry = 0x100;
constexpr int kZipCannotOpen = 0x200;     // not a zip, or the target cannot be created
constexpr int kZipWriteFailed = 0x400;
constexpr int kZipHeaderMismatch = 0x700;
constexpr int kZipExtraFieldFailed = 0x800;
constexpr int kZipPasswordNeeded = 0x1000;
constexpr int kZipBadArgument = 0x10000;
constexpr int kZipNotReader = 0x80000;
constexpr int kZipAlreadyOpen = 0x1000000;
constexpr int kZipInflateFailed = 0x5000000;
constexpr int kZipEntryTooLarge = 0x6000000;  // inflates to more than kZipMaxEntryBytes

// The most one entry may inflate to: far above any notification sound,
// far below what fills a disk.
constexpr std::uint64_t kZipMaxEntryBytes = 32ULL << 20;

// Windows attribute bits of an entry.
constexpr DWORD kZipAttrReadOnly = 0x1;
constexpr DWORD kZipAttrHidden = 0x2;
constexpr DWORD kZipAttrSystem = 0x4;
constexpr DWORD kZipAttrDirectory = 0x10;
constexpr DWORD kZipAttrArchive = 0x20;

// 100-ns intervals since 1601-01-01 UTC.
using ZipFileTime = std::uint64_t;

struct ZipEntry {
  int index = 0;  // for index -1: the number of entries
  std::string name;
  DWORD attributes = 0;
  ZipFileTime access_time = 0;
  ZipFileTime creation_time = 0;
  ZipFileTime modification_time = 0;
  long compressed_size = 0;
  long uncompressed_size = 0;
  // Not a Windows attribute: the entry is a symbolic link (Unix hosts).
  bool symlink = false;
};

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive; entries are extracted below target_folder.
  int Open(const std::string& path, const std::string& target_folder);
  // Describes entry index; index -1 gives the number of entries.
  int GetItem(ZipEntry& entry, int index);
  // Extracts entry index to target: a path below the target folder, or an
  // absolute path inside it.
  int UnzipItem(const std::string& target, int index);

 private:
  int MoveTo(int index);
  int Describe(ZipEntry& entry, int index);
  int Extract(const ZipEntry& entry, const std::string& relative);
  void CloseEntry();

  void* unzip_ = nullptr;  // unzFile
  int entry_count_ = 0;
  int current_index_ = -1;
  bool entry_open_ = false;
  ZipEntry cached_;
  int cached_index_ = -1;
  std::vector<char> buffer_;
  std::string base_folder_;  // ends with '/'
  std::string raw_name_;     // of the entry last described, as stored
  bool encrypted_ = false;   // of the entry last described
};

// Creates the folders of relative_path below base that do not exist,
// parents first; folders that are symbolic links are not followed. False
// when a folder cannot be made or the path is not a safe relative path.
bool EnsureDirectory(const std::string& base, const std::string& relative_path);

// DOS date and time words to a time value, without time-zone change.
ZipFileTime DosDateTimeToFileTime(WORD dos_date, WORD dos_time);

// Handle operations as the board uses them; each stores its code in the
// process-wide last result (ZipLastResult).
struct ZipHandle;
ZipHandle* OpenZip(const std::string& path, const std::string& target_folder);
int GetZipItem(ZipHandle* handle, ZipEntry& entry, int index);
int UnzipZipItem(ZipHandle* handle, const std::string& target, int index);
int CloseZip(ZipHandle* handle);
int ZipLastResult();
