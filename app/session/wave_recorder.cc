#include "app/session/wave_recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/session/clip_description.h"
#include "app/session/session_account.h"
#include "platform/audio/volume.h"

namespace {

constexpr char kTempPrefix[] = "__TmpPTTWaveFile__";
constexpr char kTempSuffix[] = ".wtmp";
constexpr char kInfoSuffix[] = ".info";

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PWriteAll(int fd, const unsigned char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Written whole under a temporary name, then renamed: a reader finds the
// file complete or not at all.
bool WriteFileAtomic(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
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
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  unsigned char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    ok = n > 0 && WriteAll(out, buf, static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(out) == 0;
  ::close(in);
  if (out >= 0) ::close(out);
  if (!ok) {
    ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

CString LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  CString s;
  s.Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  return s;
}

bool SystemOutputAudible() {
  return !platform::audio::play_mute() && platform::audio::play_volume() > 0.0f;
}

// Writes the header over the room kept for it, moves the file into the day
// folder and files the row. The file is left where it is (for the next
// start) when it cannot be moved; a row is filed only for a moved file.
bool FileClip(ClipStore* store, int fd, const std::string& temp_path, const PcmFormat& format,
              std::uint64_t data_bytes, PTTRecordInfo row) {
  const auto header = BuildWavHeader(format, data_bytes);
  bool ok = PWriteAll(fd, header.data(), header.size(), 0) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    SessionTrace("clip header not written: %s", temp_path.c_str());
    return false;
  }
  const std::string day = store->MakeDayFolder();
  if (day.empty()) return false;
  const std::string path = day + store->MakeFileName();
  if (!MoveFile(temp_path, path)) {
    SessionTrace("clip not moved to %s", path.c_str());
    return false;
  }
  ::unlink((temp_path + kInfoSuffix).c_str());
  row.playTime.Format("%u", format.Seconds(data_bytes));
  row.folderPath = day;
  row.filePath = path;
  row.fileSize = static_cast<int>(std::min<std::uint64_t>(kWavHeaderSize + data_bytes, INT32_MAX));
  if (!store->InsertClip(row)) SessionTrace("clip row not filed: %s", path.c_str());
  return true;
}

}  // namespace

WaveRecorder::WaveRecorder(ClipStore* store) : store_(store) {}

WaveRecorder::~WaveRecorder() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ >= 0) FinishLocked();
}

void WaveRecorder::SetFormat(const PcmFormat& format) {
  std::lock_guard<std::mutex> hold(mutex_);
  format_ = format;
}

void WaveRecorder::SetSnapshot(int play_volume, int mute, int mute_model4) {
  std::lock_guard<std::mutex> hold(mutex_);
  play_volume_ = play_volume;
  mute_ = mute;
  mute_model4_ = mute_model4;
}

bool WaveRecorder::Recording() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fd_ >= 0;
}

void WaveRecorder::StartRecord(ChannelStatus status, CString name, int kind, PTTChannelInfo channel) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ >= 0) FinishLocked();
  if (store_ == nullptr) return;
  if (!format_.Usable()) {
    SessionTrace("%s clip refused: no usable audio format", channel.ID.GetString());
    return;
  }
  std::string folder = store_->RecordFolder();
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  std::vector<char> templ(folder.begin(), folder.end());
  const std::string tail = std::string(kTempPrefix) + "XXXXXX" + kTempSuffix;
  templ.insert(templ.end(), tail.begin(), tail.end());
  templ.push_back('\0');
  const int fd = ::mkstemps(templ.data(), static_cast<int>(sizeof kTempSuffix - 1));
  if (fd < 0) {
    SessionTrace("%s clip file not made in %s", channel.ID.GetString(), folder.c_str());
    return;
  }
  temp_path_ = templ.data();
  const SessionAccount account = GetSessionAccount();
  ClipDescription d;
  d.format = format_;
  PTTRecordInfo& r = d.row;
  r.lockedTime = status.lockTimeText;
  r.lockedChannel = channel.URL;
  r.lockedName = kind == 2 ? status.groupTalkerName + " (" + name + ")" : status.talkerName;
  r.channelId = channel.ID;
  r.location = status.talkerLocation;
  r.savedTime = LocalTime(std::time(nullptr));
  r.serverName = account.serverName;
  r.serverAddress = account.serverIp;
  r.serverId = account.serverId;
  // Room for the header from the first byte; the description beside it.
  const unsigned char room[kWavHeaderSize] = {};
  if (!WriteAll(fd, room, sizeof room) || !WriteFileAtomic(temp_path_ + kInfoSuffix, WriteClipDescription(d))) {
    SessionTrace("%s clip not started in %s", channel.ID.GetString(), folder.c_str());
    ::close(fd);
    ::unlink(temp_path_.c_str());
    return;
  }
  fd_ = fd;
  failed_ = false;
  data_bytes_ = 0;
  row_ = r;
}

void WaveRecorder::WriteData(int size, const unsigned char* data) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ < 0 || failed_ || size <= 0 || data == nullptr) return;
  if (!WriteAll(fd_, data, static_cast<std::size_t>(size))) {
    // A full disk: the clip keeps what it has, the rest of the burst is lost.
    failed_ = true;
    SessionTrace("clip write failed: %s", temp_path_.c_str());
    // What was written may end in part of a write: count what the file holds.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(kWavHeaderSize))
      data_bytes_ = static_cast<std::uint64_t>(st.st_size) - kWavHeaderSize;
    return;
  }
  data_bytes_ += static_cast<std::uint64_t>(size);
}

void WaveRecorder::StopRecord(int) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ < 0) {
    if (store_ != nullptr) store_->MakeDayFolder();
    return;
  }
  FinishLocked();
}

void WaveRecorder::FinishLocked() {
  PTTRecordInfo row = row_;
  const SessionAccount account = GetSessionAccount();
  row.serverName = account.serverName;
  row.serverAddress = account.serverIp;
  row.serverId = account.serverId;
  row.isPlay = SystemOutputAudible() && play_volume_ != 0 && mute_ != 1 && mute_model4_ != 1 ? 1 : 0;
  const int fd = fd_;
  fd_ = -1;
  FileClip(store_, fd, temp_path_, format_, data_bytes_, row);
}

int WaveRecorder::RecoverClips(ClipStore* store) {
  if (store == nullptr) return 0;
  std::string folder = store->RecordFolder();
  if (folder.empty()) return 0;
  if (folder.back() != '/') folder += '/';
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind(kTempPrefix, 0) == 0 && name.size() > sizeof kTempSuffix &&
          name.compare(name.size() - (sizeof kTempSuffix - 1), std::string::npos, kTempSuffix) == 0)
        found.push_back(folder + name);
    }
    ::closedir(dir);
  }
  int filed = 0;
  for (const std::string& path : found) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    const auto text = ReadSmallFile(path + kInfoSuffix, kClipDescriptionLimit);
    const auto d = text ? ReadClipDescription(*text) : std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (!d) {
      // Killed before the clip's description was written: nothing was
      // recorded yet. A file with audio is kept for a person to look at.
      ::close(fd);
      if (size <= kWavHeaderSize) {
        ::unlink(path.c_str());
        ::unlink((path + kInfoSuffix).c_str());
      }
      continue;
    }
    // The last write may have been cut inside a sample frame.
    std::uint64_t data = size > kWavHeaderSize ? size - kWavHeaderSize : 0;
    data -= data % (d->format.blockAlign != 0 ? d->format.blockAlign : 1);
    if (::ftruncate(fd, static_cast<off_t>(kWavHeaderSize + data)) != 0) {
      ::close(fd);
      continue;
    }
    PTTRecordInfo row = d->row;
    row.isPlay = 0;
    if (FileClip(store, fd, path, d->format, data, row)) ++filed;
  }
  return filed;
}
