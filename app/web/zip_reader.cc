/*
 * Lists and extracts the entries of one zip archive through minizip, behind handle functions that
 * record a result code. After opening, an entry is described first: that checks its local header
 * and notes its raw name and encryption flag, and extraction relies on both. minizip has one
 * current position and one open entry, so each request closes the open entry before moving. File
 * data passes through a temporary file in the destination folder, and the first failure decides
 * the code handed back.
 */
#include "app/web/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <minizip/unzip.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "app/web/zip_entry_name.h"
#include "app/web/zip_times.h"

namespace {

constexpr std::size_t kTransferSize = 16384;
constexpr int kNeedPassword = -106;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::atomic<int> last_result{0};

unzFile Unz(void* p) { return static_cast<unzFile>(p); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Empty parts and "." are dropped, so "a//./b" gives a and b. A ".." is kept, so callers must have
// passed the path through IsSafeRelativePath.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty() && part != ".") out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

// Opens the folder base/components..., creating missing folders when asked;
// no component is followed when it is a symbolic link. Returns an fd or -1.
int OpenFolder(const std::string& base, const std::vector<std::string>& components, bool create) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : components) {
    if (fd < 0) return -1;
    // The result is not looked at because the folder may already exist; the openat below decides
    // whether the step worked.
    if (create) mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The parent is closed even when the child failed to open, so one descriptor at most is left
    // for the caller to close.
    close(fd);
    fd = next;
  }
  return fd;
}

// Whole seconds move to the 1970 epoch and the remaining 100-ns ticks become nanoseconds:
// 116444736010000005 gives 1 second and 500 ns.
timespec ToTimespec(ZipFileTime t) {
  const std::int64_t seconds = static_cast<std::int64_t>(t / kTicksPerSecond) - kSecondsFrom1601To1970;
  return timespec{static_cast<time_t>(seconds), static_cast<long>((t % kTicksPerSecond) * 100)};
}

// A temporary file beside the target, created exclusively.
int CreateTemporary(int folder, const std::string& name, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Cutting the name at 200 bytes leaves room for the suffixes within the usual 255-byte limit.
    // Lying in the target's own folder, the file can later be renamed without crossing file
    // systems.
    temporary = "." + name.substr(0, 200) + ".part" + std::to_string(getpid()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(random() % 100000);
    const int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name collision is worth another attempt; any other error goes straight back as -1.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    // A write may take fewer bytes than asked, so the loop advances by what was accepted.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

DWORD AttributesOf(const unz_file_info64& info, bool& symlink) {
  // The high byte tells which kind of system made the entry, and with it how the external
  // attributes are laid out.
  const unsigned host = static_cast<unsigned>(info.version >> 8);
  const unsigned long external = info.external_fa;
  DWORD attributes = 0;
  symlink = false;
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    if (external & 0x01) attributes |= kZipAttrReadOnly;
    if (external & 0x02) attributes |= kZipAttrHidden;
    if (external & 0x04) attributes |= kZipAttrSystem;
    if (external & 0x10) attributes |= kZipAttrDirectory;
    if (external & 0x20) attributes |= kZipAttrArchive;
    return attributes;
  }
  // Here the upper 16 bits are read as a Unix mode: 0x40000000 is the directory bit and 0x00800000
  // the owner's write permission. Mode 0100644 gives archive only, 0100444 archive and read-only.
  if (external & 0x40000000UL) attributes |= kZipAttrDirectory;
  attributes |= kZipAttrArchive;
  if (!(external & 0x00800000UL)) attributes |= kZipAttrReadOnly;
  symlink = host == 3 && ((external >> 16) & S_IFMT) == S_IFLNK;
  return attributes;
}

}  // namespace

ZipReader::~ZipReader() {
  CloseEntry();
  if (unzip_) unzClose(Unz(unzip_));
}

// May be called with nothing open. The close code is dropped, so Extract closes a fully read entry
// itself to learn the CRC verdict.
void ZipReader::CloseEntry() {
  if (entry_open_) unzCloseCurrentFile(Unz(unzip_));
  entry_open_ = false;
}

int ZipReader::Open(const std::string& path, const std::string& target_folder) {
  if (unzip_ || entry_open_) return kZipAlreadyOpen;
  if (target_folder.empty()) return kZipBadArgument;
  // One trailing '/', also for a folder written with a Windows separator.
  base_folder_ = target_folder;
  while (base_folder_.size() > 1 && IsSeparator(base_folder_.back())) base_folder_.pop_back();
  // The closing slash makes the prefix test in UnzipItem match whole folder names: "/a/snd/" does
  // not match "/a/snd2/x.wav".
  base_folder_ += '/';
  unzFile file = unzOpen64(path.c_str());
  if (!file) return kZipCannotOpen;
  unz_global_info64 global{};
  // Indexes are int, so an archive with more entries than an int can count is refused.
  if (unzGetGlobalInfo64(file, &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
    unzClose(file);
    return kZipCannotOpen;
  }
  unzip_ = file;
  entry_count_ = static_cast<int>(global.number_entry);
  current_index_ = -1;
  cached_index_ = -1;
  return kZipOk;
}

// minizip is stepped forward only, so a lower index restarts at the first entry: from 5 to 3 takes
// a rewind and three steps, from 5 to 7 just two. The caller has checked the range.
int ZipReader::MoveTo(int index) {
  if (current_index_ < 0 || index < current_index_) {
    if (unzGoToFirstFile(Unz(unzip_)) != UNZ_OK) return kZipCannotOpen;
    current_index_ = 0;
  }
  while (current_index_ < index) {
    if (unzGoToNextFile(Unz(unzip_)) != UNZ_OK) return kZipBadArgument;
    ++current_index_;
  }
  return kZipOk;
}

int ZipReader::GetItem(ZipEntry& entry, int index) {
  if (!unzip_) return kZipBadArgument;
  if (index < -1 || index >= entry_count_) return kZipBadArgument;
  CloseEntry();
  // The test for index >= 0 matters because an empty cache is also marked -1; without it, asking
  // for the entry count would return the blank cached entry.
  if (index == cached_index_ && index >= 0) {
    entry = cached_;
    return kZipOk;
  }
  if (index == -1) {
    entry = ZipEntry();
    entry.index = entry_count_;
    return kZipOk;
  }
  // Described into a local, so a failure leaves both the caller's entry and the cache as they
  // were.
  ZipEntry described;
  if (const int rc = Describe(described, index)) return rc;
  cached_ = described;
  cached_index_ = index;
  entry = described;
  return kZipOk;
}

int ZipReader::Describe(ZipEntry& entry, int index) {
  if (const int rc = MoveTo(index)) return rc;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(Unz(unzip_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kZipCannotOpen;
  }
  std::string raw(info.size_filename, '\0');  // at most 65535 bytes
  // The second call fills a buffer of exactly the stored length, so a zero byte inside the name
  // survives. SanitizeZipName cuts there, while IsSafeRelativePath refuses the raw name.
  if (unzGetCurrentFileInfo64(Unz(unzip_), &info, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    return kZipCannotOpen;
  }
  // The local header must match the directory; its extra field holds the
  // Unix times. Opened raw, so no password or inflate is involved.
  int method = 0, level = 0;
  if (unzOpenCurrentFile3(Unz(unzip_), &method, &level, 1, nullptr) != UNZ_OK) return kZipHeaderMismatch;
  // Set before the reads that can fail, so after an early return the next CloseEntry or the
  // destructor closes the entry.
  entry_open_ = true;
  std::vector<std::uint8_t> extra;
  const int extra_size = unzGetLocalExtrafield(Unz(unzip_), nullptr, 0);
  if (extra_size < 0) return kZipExtraFieldFailed;
  extra.resize(static_cast<std::size_t>(extra_size));
  if (extra_size > 0 && unzGetLocalExtrafield(Unz(unzip_), extra.data(), static_cast<unsigned>(extra_size)) < 0) {
    return kZipExtraFieldFailed;
  }
  CloseEntry();

  entry.index = index;
  entry.name = SanitizeZipName(raw);
  entry.attributes = AttributesOf(info, entry.symlink);
  entry.compressed_size = static_cast<long>(info.compressed_size);
  entry.uncompressed_size = static_cast<long>(info.uncompressed_size);
  // The date word is in the upper half and the time word in the lower. DOS times are local, so
  // they are converted, then used only for those times the extra field lacks.
  const ZipFileTime dos = LocalFileTimeToUtc(DosDateTimeToFileTime(static_cast<WORD>(info.dosDate >> 16),
                                                                   static_cast<WORD>(info.dosDate & 0xFFFF)));
  const ZipUnixTimes unix_times = ParseExtendedTimestamp(extra.data(), extra.size());
  entry.modification_time = unix_times.modification.value_or(dos);
  entry.access_time = unix_times.access.value_or(dos);
  entry.creation_time = unix_times.creation.value_or(dos);
  raw_name_ = raw;
  encrypted_ = (info.flag & 1) != 0;
  return kZipOk;
}

int ZipReader::UnzipItem(const std::string& target, int index) {
  if (!unzip_) return kZipBadArgument;
  CloseEntry();
  if (index < 0 || index >= entry_count_) return kZipBadArgument;
  ZipEntry entry;
  // Describing again also moves minizip to this entry, which Extract needs. After GetItem(1) and a
  // failed GetItem(2), the cache would still hold 1 while the position could be at 2.
  cached_index_ = -1;  // describe again: the raw name is needed
  if (const int rc = GetItem(entry, index)) return rc;
  std::string relative = target;
  // An absolute target is accepted only below the base folder and is cut to its relative rest:
  // with base "/a/snd/", "/a/snd/x.wav" becomes "x.wav".
  if (!target.empty() && IsSeparator(target.front())) {
    if (target.compare(0, base_folder_.size(), base_folder_) != 0) return kZipUnsafeEntry;
    relative = target.substr(base_folder_.size());
  }
  // The stored name is checked even though the file is written under the caller's target. An empty
  // target is refused here too.
  if (entry.symlink || !IsSafeRelativePath(raw_name_) || !IsSafeRelativePath(relative)) return kZipUnsafeEntry;
  return Extract(entry, relative);
}

int ZipReader::Extract(const ZipEntry& entry, const std::string& relative) {
  std::vector<std::string> parts = Components(relative);
  if (parts.empty()) return kZipUnsafeEntry;
  const bool folder = (entry.attributes & kZipAttrDirectory) || IsSeparator(relative.back());
  // Folders are finished before the password and size checks, which concern file data only.
  if (folder) return EnsureDirectory(base_folder_, relative) ? kZipOk : kZipCannotOpen;
  if (encrypted_) return kZipPasswordNeeded;
  // The cast makes a negative size huge, so it is refused as well.
  if (static_cast<std::uint64_t>(entry.uncompressed_size) > kZipMaxEntryBytes) return kZipEntryTooLarge;

  const std::string name = parts.back();
  parts.pop_back();
  std::error_code ignored;
  std::filesystem::create_directories(base_folder_, ignored);
  const int dir = OpenFolder(base_folder_, parts, true);
  if (dir < 0) return kZipCannotOpen;
  std::string temporary;
  const int fd = CreateTemporary(dir, name, temporary);
  if (fd < 0) {
    close(dir);
    return kZipCannotOpen;
  }
  int result = unzOpenCurrentFile(Unz(unzip_)) == UNZ_OK ? kZipOk : kZipHeaderMismatch;
  entry_open_ = result == kZipOk;
  if (buffer_.empty()) buffer_.resize(kTransferSize);
  std::uint64_t written = 0;
  while (result == kZipOk) {
    const int n = unzReadCurrentFile(Unz(unzip_), buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (n < 0) {
      result = n == kNeedPassword ? kZipPasswordNeeded : kZipInflateFailed;
    } else if (n > 0) {
      // The size in the header bounds what minizip hands out; this holds
      // even for a header that lies.
      written += static_cast<std::uint64_t>(n);
      if (written > kZipMaxEntryBytes) {
        result = kZipEntryTooLarge;
      } else if (!WriteAll(fd, buffer_.data(), static_cast<std::size_t>(n))) {
        result = kZipWriteFailed;
      }
    } else {
      // Zero bytes count as the end only if minizip has delivered the full stated size; otherwise
      // the data stopped early.
      if (unzeof(Unz(unzip_)) != 1) result = kZipInflateFailed;
      break;
    }
  }
  // Closing the entry checks the CRC of what was read.
  if (entry_open_ && unzCloseCurrentFile(Unz(unzip_)) != UNZ_OK && result == kZipOk) result = kZipInflateFailed;
  entry_open_ = false;
  if (result == kZipOk) {
    // Access time comes first, as futimens expects. Mode and times are set after the last write,
    // which would change the modification time, and before the rename, so the file appears under
    // its name already finished.
    const timespec times[2] = {ToTimespec(entry.access_time), ToTimespec(entry.modification_time)};
    fchmod(fd, (entry.attributes & kZipAttrReadOnly) ? 0444 : 0644);
    futimens(fd, times);
  }
  // Closing can report a delayed write error, so it comes before the rename, which would replace
  // an existing target.
  if (close(fd) != 0 && result == kZipOk) result = kZipWriteFailed;
  if (result == kZipOk && renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) result = kZipCannotOpen;
  if (result != kZipOk) unlinkat(dir, temporary.c_str(), 0);
  close(dir);
  return result;
}

bool EnsureDirectory(const std::string& base, const std::string& relative_path) {
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  // An empty path asks for the base folder alone; IsSafeRelativePath would refuse it.
  if (relative_path.empty()) return std::filesystem::is_directory(base, ignored);
  if (!IsSafeRelativePath(relative_path)) return false;
  const int fd = OpenFolder(base, Components(relative_path), true);
  if (fd < 0) return false;
  close(fd);
  return true;
}

struct ZipHandle {
  int kind = 1;  // 1: reader
  ZipReader reader;
};

namespace {

int Store(int code) {
  last_result.store(code);
  return code;
}

// Stores a code only on refusal; when the handle is accepted, the calling operation stores its
// own.
int CheckHandle(ZipHandle* handle) {
  if (!handle) return Store(kZipBadArgument);
  if (handle->kind != 1) return Store(kZipNotReader);
  return kZipOk;
}

}  // namespace

// The caller owns the returned handle until CloseZip. On failure it gets null, and the reason
// stays in ZipLastResult until another operation stores its code.
ZipHandle* OpenZip(const std::string& path, const std::string& target_folder) {
  auto* handle = new ZipHandle;
  if (Store(handle->reader.Open(path, target_folder)) != kZipOk) {
    delete handle;
    return nullptr;
  }
  return handle;
}

int GetZipItem(ZipHandle* handle, ZipEntry& entry, int index) {
  if (const int rc = CheckHandle(handle)) return rc;
  return Store(handle->reader.GetItem(entry, index));
}

int UnzipZipItem(ZipHandle* handle, const std::string& target, int index) {
  if (const int rc = CheckHandle(handle)) return rc;
  return Store(handle->reader.UnzipItem(target, index));
}

int CloseZip(ZipHandle* handle) {
  if (const int rc = CheckHandle(handle)) return rc;
  // Deleting the handle runs the reader's destructor, which closes the archive; the pointer must
  // not be used afterwards.
  delete handle;
  return Store(kZipOk);
}

// The value is shared by all handles and threads, so it may belong to another thread's later
// operation.
int ZipLastResult() { return last_result.load(); }
