// The server's record logs: the RTSP access log (one line per finished
// RTSP session that delivered media), the client-connect log (one line per
// finished relay client session) and the W3C log of the HTTP control
// server (one line per finished connection). Text fields are escaped so
// that no value can break a line or a column, and secrets in URLs, queries
// and cookies are masked.
#pragma once

#include <cstdint>
#include <string>

#include "streaming/base/qwlog.h"
#include "streaming/server/server_config.h"

struct tAccessRecord {
  std::string url;
  std::string clientIp;
  std::string userAgent;
  std::string lastMethod;
  long status = 0;
  std::string startTime;  // UTC "%y-%m-%d+%H:%M:%S"
  long timeTaken = 0;     // s since the session started
  long playTime = 0;      // s since playing started
  std::int64_t bytesSent = 0;
  std::int64_t bytesReceived = 0;
  // A connection the server refused (over the limit, or denied): its line
  // is written whatever moved.
  bool refused = false;
};

struct tClientRecord {
  unsigned current = 0;
  std::string url;
  std::string lastMethod;
  std::string transportMode;
  std::string startTime;  // local "%y-%m-%d %H:%M:%S"
  unsigned duration = 0;
  std::string sourceIp;
  unsigned sourcePort = 0;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  unsigned error = 0;
  unsigned sysError = 0;
};

struct tW3CRecord {
  std::string clientIp, userName, siteName, computerName, serverIp;
  unsigned serverPort = 0;
  std::string method, uriStem, uriQuery;
  unsigned status = 0, win32Status = 0, bytesSent = 0, bytesReceived = 0, timeTaken = 0;
  std::string version, host, userAgent, referer, cookie;
};

// The access log: a CQWLog that remembers how it was opened, so that it
// can close its file after every line (the next line opens it again).
class CAccessLog : public CQWLog {
 public:
  void Open(const tLogSettings& settings);
  void CloseFile();

 private:
  tLogSettings m_settings;
};

void AccessLogHeader(CQWLog& log);
// Writes the line only when bytes went both ways and the session played,
// or when the server refused the connection.
void AccessLogLine(const tAccessRecord& record, CAccessLog& log);
void ClientLogHeader(CQWLog& log);
void ClientLogLine(const tClientRecord& record, CQWLog& log);
// Opens the process-wide W3C log ("ex" files in weblog.path).
void WebLogOpen(const tHttpSettings& settings);
void WebLogLine(const tW3CRecord& record);
// The W3C line and header texts for a field mask (for WebLogLine and tests).
std::string WebLogHeaderText(int mask);
std::string WebLogLineText(const tW3CRecord& record, int mask);

// The UTC clock of the record logs and of every CQWLog (null: the system's).
void SetRecordLogClock(void (*source)(SYSTEMTIME*));
// The current UTC time in a strftime format.
std::string UtcNowText(const char* format);
