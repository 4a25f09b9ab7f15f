#include "streaming/client/rtp_dump_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/core/clock.h"
#include "streaming/base/qwthread.h"

CRtpDumpFile::CRtpDumpFile() { InitializeCriticalSection(&lock_); }

CRtpDumpFile::~CRtpDumpFile() {
  if (file_) std::fclose(file_);
  DeleteCriticalSection(&lock_);
}

void CRtpDumpFile::Enable(const char* folder, const char* name, int mode, int duration_seconds) {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  std::snprintf(folder_, sizeof folder_, "%s", folder ? folder : "");
  folder_writable_ = access(folder_, W_OK) == 0 ? 1 : 0;
  hour_ = -1;
  enabled_ = 1;
  flag1_ = 1;
  flag2_ = 0;
  mode_ = mode;
  duration_s_ = duration_seconds;
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

void CRtpDumpFile::SetName(const char* name) {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  int i = 0;
  for (; name && name[i] && i < kMaxName; ++i) {
    name_[i] = std::strchr("\"*/:<>?\\|", name[i]) ? '_' : name[i];
  }
  name_[i] = 0;
}

void CRtpDumpFile::Path(char* out, std::size_t size) const {
  std::snprintf(out, size, "%s/%s.%s", folder_, name_, mode_ == 1 ? "dat" : "log");
}

bool CRtpDumpFile::OpenLocked() {
  char path[400];
  Path(path, sizeof path);
  struct stat st {};
  // The time limit counts from the file's creation.
  if (stat(path, &st) != 0) created_ms_ = platform::now_ms();
  if (file_ == nullptr) {
    file_ = std::fopen(path, "ab+");
    if (file_ == nullptr) return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    hour_ = local.tm_hour;
  }
  return true;
}

void CRtpDumpFile::Write(const uint8_t* data, int length) {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  if (!enabled_ || length < 0 || !OpenLocked()) return;
  const uint64_t elapsed_s = (platform::now_ms() - created_ms_) / 1000;
  if (duration_s_ == 0 || elapsed_s <= static_cast<uint64_t>(duration_s_)) {
    if (mode_ == 1) {
      const uint32_t prefix = static_cast<uint32_t>(length);
      std::fwrite(&prefix, sizeof prefix, 1, file_);
    }
    if (length > 0) std::fwrite(data, 1, static_cast<std::size_t>(length), file_);
    std::fflush(file_);
  }
  std::fclose(file_);
  file_ = nullptr;
}

long CRtpDumpFile::Size() {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  if (!enabled_) return 0;
  char path[400];
  Path(path, sizeof path);
  struct stat st {};
  // A file not made yet is empty; the next write creates it.
  if (stat(path, &st) != 0) return errno == ENOENT && access(folder_, W_OK) == 0 ? 0 : -1;
  return static_cast<long>(st.st_size);
}
