#include "app/session/clip_filing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "app/session/clip_description.h"
#include "app/session/session_account.h"

namespace clip_filing {
namespace {

bool PWriteAll(int fd, const unsigned char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > limit) break;
  }
  ::close(fd);
  return text;
}

// Moves the finished file to its place: a rename inside one file system,
// else a copy that is checked before the original goes.
bool MoveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  unsigned char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    ok = n > 0 && WriteAll(out, buf, static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(out) == 0;
  const int error = errno;
  ::close(in);
  if (out >= 0) ::close(out);
  if (!ok) {
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

std::string NotFiled(const std::string& why) { return "not filed: " + why + ". It is filed at the next start"; }

std::string NotListed(const std::string& why) {
  return "saved but not listed: " + why + ". It is listed at the next start";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool RegularFile(const std::string& path, std::uint64_t* size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void FillSizes(PTTRecordInfo& row, const PcmFormat& format, std::uint64_t data_bytes) {
  row.playTime.Format("%u", format.Seconds(data_bytes));
  row.fileSize = static_cast<int>(std::min<std::uint64_t>(kWavHeaderSize + data_bytes, INT32_MAX));
}

// A temporary file with its description: cut to whole frames and filed.
bool RecoverTemp(ClipStore* store, const std::string& folder, const std::string& temp, int fd, std::uint64_t size,
                 const ClipDescription& d) {
  // A copy to another file system cut short by the kill: the temporary
  // file is the whole clip.
  const std::string moved = d.row.filePath.str();
  if (!moved.empty() && moved.compare(0, folder.size(), folder) == 0) ::unlink(moved.c_str());
  std::uint64_t data = size > kWavHeaderSize ? size - kWavHeaderSize : 0;
  data -= data % (d.format.blockAlign != 0 ? d.format.blockAlign : 1);
  if (::ftruncate(fd, static_cast<off_t>(kWavHeaderSize + data)) != 0) {
    ::close(fd);
    return false;
  }
  PTTRecordInfo row = d.row;
  row.isPlay = 0;
  row.filePath.Empty();
  row.folderPath.Empty();
  // Filed where its talk's own time puts it, as the row shows it, not under
  // the restart's hour or day; a description without a readable time
  // files it now.
  const UtcTime talk = UtcTimeOfLocal(row.savedTime.str()).value_or(NowUtc());
  const std::string problem = FileClip(store, fd, temp, d.format, data, row, talk);
  if (!problem.empty()) SessionTrace("left-over clip %s %s", temp.c_str(), problem.c_str());
  return problem.empty();
}

// Only the moved clip and its description: the row, unless it is there.
bool RecoverMoved(ClipStore* store, const std::string& folder, const std::string& info, const ClipDescription& d) {
  const std::string path = d.row.filePath.str();
  std::uint64_t size = 0;
  if (path.compare(0, folder.size(), folder) != 0 || !RegularFile(path, &size)) {
    ::unlink(info.c_str());  // nothing left to list
    return false;
  }
  const std::optional<bool> listed = store->ClipListed(path);
  if (!listed) return false;  // the database cannot tell: the next start
  if (*listed) {
    ::unlink(info.c_str());
    return false;
  }
  PTTRecordInfo row = d.row;
  row.isPlay = 0;
  FillSizes(row, d.format, size > kWavHeaderSize ? size - kWavHeaderSize : 0);
  std::string why;
  if (!store->InsertClip(row, &why)) {
    SessionTrace("left-over clip %s not listed: %s", path.c_str(), why.c_str());
    return false;
  }
  ::unlink(info.c_str());
  return true;
}

}  // namespace

std::string FileProblem(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "the disk is full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "the record folder cannot be written";
    default:
      return std::strerror(error);
  }
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size()) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(part.c_str());
    errno = error != 0 ? error : errno;
    return false;
  }
  return true;
}

std::string FileClip(ClipStore* store, int fd, const std::string& temp_path, const PcmFormat& format,
                     std::uint64_t data_bytes, PTTRecordInfo row, const UtcTime& filed_at) {
  // Whole sample frames only: a part frame at the end shifts every
  // channel of a player that reads on past it.
  if (format.blockAlign != 0 && data_bytes % format.blockAlign != 0) {
    data_bytes -= data_bytes % format.blockAlign;
    if (::ftruncate(fd, static_cast<off_t>(kWavHeaderSize + data_bytes)) != 0) {
      // The header states the whole frames; the stray byte after them stays.
    }
  }
  const auto header = BuildWavHeader(format, data_bytes);
  const bool written = PWriteAll(fd, header.data(), header.size(), 0) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) return NotFiled(FileProblem(error));
  const std::string day = store->MakeDayFolder(filed_at);
  if (day.empty()) return NotFiled("its day folder cannot be made");
  const std::string path = day + store->MakeFileName(filed_at);
  row.folderPath = day;
  row.filePath = path;
  FillSizes(row, format, data_bytes);
  const std::string info = temp_path + kInfoSuffix;
  if (!WriteFileAtomic(info, WriteClipDescription(ClipDescription{format, row}))) return NotFiled(FileProblem(errno));
  if (!MoveFile(temp_path, path)) return NotFiled(FileProblem(errno));
  std::string why;
  if (!store->InsertClip(row, &why)) return NotListed(why.empty() ? "the record database refused it" : why);
  ::unlink(info.c_str());
  return "";
}

int RecoverClips(ClipStore* store) {
  if (store == nullptr) return 0;
  std::string folder = store->RecordFolder();
  if (folder.empty()) return 0;
  if (folder.back() != '/') folder += '/';
  const std::string temp_tail = kTempSuffix;
  const std::string info_tail = temp_tail + kInfoSuffix;
  std::set<std::string> clips;  // the temporary paths, with or without their file
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind(kTempPrefix, 0) != 0) continue;
      if (EndsWith(name, temp_tail)) clips.insert(folder + name);
      else if (EndsWith(name, info_tail)) clips.insert(folder + name.substr(0, name.size() - std::strlen(kInfoSuffix)));
      else if (EndsWith(name, info_tail + ".part")) ::unlink((folder + name).c_str());
    }
    ::closedir(dir);
  }
  int filed = 0;
  for (const std::string& temp : clips) {
    const std::string info = temp + kInfoSuffix;
    const auto text = ReadSmallFile(info, kClipDescriptionLimit);
    const auto d = text ? ReadClipDescription(*text) : std::nullopt;
    std::uint64_t size = 0;
    const int fd = RegularFile(temp, &size) ? ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0 && d) {
      if (RecoverTemp(store, folder, temp, fd, size, *d)) ++filed;
    } else if (fd >= 0) {
      // Killed before the clip's description was written: nothing was
      // recorded yet. A file with audio is kept for a person to look at.
      ::close(fd);
      if (size <= kWavHeaderSize) {
        ::unlink(temp.c_str());
        ::unlink(info.c_str());
      }
    } else if (d && !d->row.filePath.IsEmpty()) {
      if (RecoverMoved(store, folder, info, *d)) ++filed;
    } else if (text) {
      ::unlink(info.c_str());  // a description without a clip
    }
  }
  return filed;
}

}  // namespace clip_filing
