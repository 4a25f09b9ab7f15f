/*
 * Builds log lines and appends them to a file opened only when a line needs it. Log calls LogV,
 * which formats the line and passes it to WriteLog; that asks NeedNewFile and lets InitLogFile
 * open the next file before writing. Init only stores settings. These calls nest while holding
 * m_cs, so the lock must allow the same thread to enter it again.
 */
#include "streaming/base/qwlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/fatal.h"
#include "streaming/base/qwthread.h"

namespace {

// Shared by all logs; null means the system clock. It is atomic because a log's lock does not
// cover it.
std::atomic<void (*)(SYSTEMTIME*)> g_time_source{nullptr};

void Now(SYSTEMTIME* t) {
  auto* source = g_time_source.load();
  if (source) source(t);
  else GetSystemTime(t);
}

const char* LevelTag(int level) {
  static const char* const kTags[] = {"", "[Assert]", "[Fail]", "[Warm]", "[Info]", "[Trace]"};
  if (level < 1 || level > 6) platform::fatal_invariant("CQWLog: level outside 1 to 6");
  return kTags[level - 1];
}

// The room includes a terminating zero, so 64 keeps 63 characters. A null source gives an empty
// string.
void CopyCut(std::string& dst, std::size_t room, const char* src) {
  const std::size_t n = src ? std::min(std::strlen(src), room - 1) : 0;
  dst.assign(src ? src : "", n);
}

}  // namespace

void CQWLog::SetTimeSource(void (*source)(SYSTEMTIME*)) { g_time_source.store(source); }

CQWLog::CQWLog() { InitializeCriticalSection(&m_cs); }

CQWLog::~CQWLog() {
  CloseFile();
  delete[] m_pHeader;
  DeleteCriticalSection(&m_cs);
}

// Takes no lock itself: callers hold m_cs, except the destructor.
void CQWLog::CloseFile() {
  // A failed close loses at most the log's tail; it never ends the process.
  if (m_hFile >= 0) close(m_hFile);
  m_hFile = -1;
}

// Keeps its own copy; null or empty text removes the header. A file already begun is not changed.
void CQWLog::SetHeader(const char* text) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  delete[] m_pHeader;
  m_pHeader = nullptr;
  if (text && *text) {
    const std::size_t n = std::strlen(text);
    m_pHeader = new char[n + 1];
    std::memcpy(m_pHeader, text, n + 1);
  }
}

void CQWLog::Init(int partition_mode, const char* name, const char* directory, int level, int id,
                  std::uint64_t size_or_period) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  CloseFile();
  m_nPartitionMode = partition_mode;
  m_nLevel = level;
  m_nId = id;
  // A size limit of 0 turns the size check off, so the other modes never split by size.
  if (partition_mode == 4) {
    m_nSizeLimit = size_or_period;
    m_nPeriodMinutes = 0;
  } else {
    m_nPeriodMinutes = static_cast<int>(size_or_period);
    m_nSizeLimit = 0;
  }
  m_nCurDate = 0;
  m_nCurPeriod = 0;
  m_nSize = 0;
  CopyCut(m_name, kNameRoom, name);
  CopyCut(m_directory, kPathRoom, directory);
}

// Gives the number that changes when a new file is due. In mode 1 with 15 minutes, 14:37 gives
// 1400 + 15 * 2 = 1430. Mode 3 is constant, leaving the date alone to decide.
int CQWLog::PeriodValue(const SYSTEMTIME& t) const {
  switch (m_nPartitionMode) {
    case 1:
      // A period of 0 minutes would divide by zero: it counts as one hour.
      return t.wHour * 100 + (m_nPeriodMinutes > 0 ? m_nPeriodMinutes * (t.wMinute / m_nPeriodMinutes) : 0);
    case 2: return t.wHour;
    case 3: return 0;
    default: return t.wHour * 10000 + t.wMinute * 100 + t.wSecond;
  }
}

bool CQWLog::NeedNewFile() {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_hFile < 0) return true;
  if (m_nPartitionMode >= 1 && m_nPartitionMode <= 3) {
    SYSTEMTIME t;
    Now(&t);
    const int date = t.wYear * 10000 + t.wMonth * 100 + t.wDay;
    if (date != m_nCurDate || PeriodValue(t) != m_nCurPeriod) return true;
  }
  // The size is tested before a line is written, so a file may pass its limit by the last line.
  return m_nSizeLimit != 0 && m_nSize > m_nSizeLimit;
}

int CQWLog::InitLogFile() {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  // A log without a directory never opens a file.
  if (m_directory.empty()) return 0;
  SYSTEMTIME t;
  Now(&t);
  m_nCurPeriod = PeriodValue(t);
  m_nCurDate = t.wYear * 10000 + t.wMonth * 100 + t.wDay;
  char time_part[16] = "";
  switch (m_nPartitionMode) {
    case 1: std::snprintf(time_part, sizeof time_part, "%04d", m_nCurPeriod); break;
    case 2: std::snprintf(time_part, sizeof time_part, "%02d", m_nCurPeriod); break;
    case 3: break;
    default: std::snprintf(time_part, sizeof time_part, "%06d", t.wHour * 10000 + t.wMinute * 100 + t.wSecond);
  }
  // Names are cut to the fields' sizes.
  char name[512];
  if (m_nId != 0) {
    std::snprintf(name, sizeof name, "%s_%010d_%d%s.log", m_name.c_str(), m_nId, m_nCurDate, time_part);
  } else {
    std::snprintf(name, sizeof name, "%s_%d%s.log", m_name.c_str(), m_nCurDate, time_part);
  }
  CopyCut(m_fileName, kNameRoom, name);
  char path[1024];
  std::snprintf(path, sizeof path, "%s/%s", m_directory.c_str(), m_fileName.c_str());
  CopyCut(m_fullPath, kPathRoom, path);
  CloseFile();
  // An existing file of the same name is continued, and its present length counts towards the size
  // limit.
  m_hFile = open(m_fullPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (m_hFile < 0) return 0;
  struct stat st {};
  if (fstat(m_hFile, &st) != 0) {
    CloseFile();
    return 0;
  }
  m_nSize = static_cast<std::uint64_t>(st.st_size);
  // Only an empty file gets the header. This calls back into WriteLog, which needs m_hFile and
  // m_nSize already set.
  if (m_nSize == 0 && m_pHeader) WriteLog(m_pHeader);
  return 1;
}

int CQWLog::WriteLog(const char* text) {
  if (!text) text = "";
  if (m_bConsole) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  // The console echo comes first, so it also works while the file log is disabled.
  if (!m_bEnable) return 0;
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (NeedNewFile() && !InitLogFile()) return 0;
  std::size_t left = std::strlen(text);
  const char* p = text;
  // write may accept only part of the text, so the loop continues from the first unwritten byte.
  while (left > 0) {
    ssize_t n = write(m_hFile, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    m_nSize += static_cast<std::uint64_t>(n);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 1;
}

int CQWLog::Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = LogV(level, format, args);
  va_end(args);
  return r;
}

int CQWLog::LogV(int level, const char* format, va_list args) {
  if (!m_bEnable) return 0;
  // A line filtered out by level counts as success.
  if (level > m_nLevel) return 1;
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  SYSTEMTIME t;
  Now(&t);
  const char* tag = LevelTag(level);
  char line[4096] = {};
  const int prefix = std::snprintf(line, sizeof line, "[%.2d:%.2d:%.2d.%.3d]%s ", t.wHour, t.wMinute, t.wSecond,
                                   t.wMilliseconds, tag);
  // A normal prefix is at most 23 characters, as in "[14:05:09.042][Assert] ".
  if (prefix < 1 || prefix > 31) platform::fatal_invariant("CQWLog: bad line prefix");
  // A message too long for the buffer is cut, including its line ending.
  std::vsnprintf(line + prefix, sizeof line - static_cast<std::size_t>(prefix), format ? format : "", args);
  line[sizeof line - 1] = 0;
  return WriteLog(line);
}

// The new name stays in the log's folder. Afterwards the log has no open file, even when the
// rename fails, so the next line opens one.
int CQWLog::CloseAndRename(const char* new_name) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_hFile < 0 || !new_name) return 0;
  std::string new_path = m_directory + "/" + new_name;
  if (new_path.size() >= kPathRoom) return 0;
  CloseFile();
  if (std::rename(m_fullPath.c_str(), new_path.c_str()) != 0) return 0;
  CopyCut(m_fullPath, kPathRoom, new_path.c_str());
  return 1;
}

CWebLog& WebLog() {
  static CWebLog log;
  return log;
}
