// The streaming library's log files: time-stamped, level-tagged lines
// appended to a file in a given folder, with a new file per time period or
// past a size limit. Logging never throws; a failure makes the call
// return 0. Callers end their own lines with CR LF and never pass
// credentials into a line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/core/sync.h"

class CQWLog {
 public:
  CQWLog();
  virtual ~CQWLog();
  CQWLog(const CQWLog&) = delete;
  CQWLog& operator=(const CQWLog&) = delete;

  // Closes the open file and stores the settings. size_or_period is the
  // size limit in bytes in mode 4 and the period in minutes otherwise.
  void Init(int partition_mode, const char* name, const char* directory, int level, int id,
            std::uint64_t size_or_period);
  int Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int LogV(int level, const char* format, va_list args);
  int WriteLog(const char* text);
  int CloseAndRename(const char* new_name);

  void SetConsoleEcho(bool on) { m_bConsole = on; }
  void SetHeader(const char* text);
  void SetEnabled(bool on) { m_bEnable = on; }
  bool IsEnabled() const { return m_bEnable; }
  const char* GetFullPath() const { return m_fullPath.c_str(); }

  // Replaces the UTC clock of every log (null restores it), so tests can
  // write at chosen moments.
  static void SetTimeSource(void (*source)(SYSTEMTIME*));

 protected:
  int InitLogFile();
  bool NeedNewFile();

  bool m_bConsole = false;
  char* m_pHeader = nullptr;
  bool m_bEnable = true;
  int m_hFile = -1;
  int m_nCurDate = 0;
  int m_nCurPeriod = 0;
  int m_nId = 0;
  // Names are kept cut to these lengths less one. Strings, not arrays: a
  // log that never opens a file (most sessions') holds no room for them.
  static constexpr std::size_t kNameRoom = 64;
  static constexpr std::size_t kPathRoom = 260;
  std::string m_name;
  std::string m_fileName;
  std::string m_directory;
  std::string m_fullPath;
  CRITICAL_SECTION m_cs;
  std::uint64_t m_nSize = 0;
  int m_nLevel = 6;
  int m_nPartitionMode = 0;
  int m_nPeriodMinutes = 0;
  std::uint64_t m_nSizeLimit = 1000000;

 private:
  int PeriodValue(const SYSTEMTIME& t) const;
  void CloseFile();
};

// The streaming server's logs: types of their own, same behaviour.
class CServerSessionLog : public CQWLog {};
class CVodLog : public CQWLog {};
class CClientSessionLog : public CQWLog {};

// The HTTP server's log: one per process, built on first use and kept
// until the library unloads.
struct CWebLog {
  CString m_strText;
  CQWLog m_log;
  int m_nCount = 0;
};
CWebLog& WebLog();
