/*
 * Turns finished sessions and HTTP connections into log lines and hands them to CQWLog. Text
 * passes through LogField on its way, and URLs, queries and cookies through a mask before that.
 * The clock source and the W3C log's switch and field mask are process-wide atomics, so threads
 * read them without a lock. WebLogOpen has to run before WebLogLine writes anything, and one field
 * table gives both the header names and the values their order.
 */
#include "streaming/server/record_logs.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "common/text.h"
#include "streaming/server/log_text.h"

namespace {

std::atomic<void (*)(SYSTEMTIME*)> g_clock{nullptr};
// Off until WebLogOpen runs, so earlier lines are dropped.
std::atomic<bool> g_web_enabled{false};
std::atomic<int> g_web_mask{-1};

SYSTEMTIME UtcNow() {
  SYSTEMTIME t{};
  // Loaded once into a local: a clock reset between the test and the call cannot make this call go
  // through null.
  if (auto* source = g_clock.load()) source(&t);
  else GetSystemTime(&t);
  return t;
}

constexpr std::size_t kWebLimit = 4096;

// Cut to the W3C limit: at the limit, CR LF replaces the last two characters.
std::string WebCut(std::string text) {
  // A text of exactly 4096 characters is cut as well. One of 5000 keeps its first 4094 and gets a
  // new CR LF, so the line still ends where the next begins.
  if (text.size() >= kWebLimit) {
    text.resize(kWebLimit - 2);
    text += "\r\n";
  }
  return text;
}

// Cookie values are session secrets: only the names are kept.
std::string MaskCookies(const std::string& cookie) {
  if (cookie.empty()) return cookie;
  std::string out;
  // "a=1; b=2" becomes "a=***;b=***". Leading blanks are dropped, items of blanks alone are
  // skipped, and an item without '=' is kept as it is, since it has no value to hide.
  for (const std::string& item : zelbase::split(cookie, ";")) {
    std::size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t eq = item.find('=', start);
    if (!out.empty()) out += ";";
    out += eq == std::string::npos ? item.substr(start) : item.substr(start, eq - start) + "=***";
  }
  return out;
}

// One W3C column: the bit that selects it in the field mask and the name it has in the #Fields
// line.
struct WebField {
  int bit;
  const char* name;
};
// Output order: Cookie comes before Referer.
constexpr WebField kWebFields[] = {
    {0x1, "date"},          {0x2, "time"},           {0x4, "c-ip"},           {0x8, "cs-username"},
    {0x10, "s-sitenam"},    {0x20, "s-computername"}, {0x40, "s-ip"},          {0x80, "s-port"},
    {0x100, "cs-method"},   {0x200, "cs-uri-stem"},  {0x400, "cs-uri-query"},   {0x800, "sc-status"},
    {0x1000, "sc-win32-status"}, {0x2000, "sc-bytes"}, {0x4000, "cs-bytes"},   {0x8000, "time-taken"},
    {0x10000, "cs-version"}, {0x20000, "cs-host"},   {0x40000, "cs(User-Agent)"}, {0x100000, "cs(Cookie)"},
    {0x80000, "cs(Referer)"}};

// Formats one column, with the blank that separates it from the next. Text goes through LogField,
// so blanks inside it become '+' and an empty value becomes "-"; the number of columns stays the
// same whatever the record holds.
std::string WebValue(const tW3CRecord& r, int bit, const SYSTEMTIME& t) {
  char buf[32];
  auto text = [](const std::string& s) { return LogField(s, false) + " "; };
  auto number = [&](unsigned v) {
    std::snprintf(buf, sizeof buf, "%u ", v);
    return std::string(buf);
  };
  switch (bit) {
    case 0x1:
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u ", t.wYear, t.wMonth, t.wDay);
      return buf;
    case 0x2:
      std::snprintf(buf, sizeof buf, "%02u:%02u:%02u ", t.wHour, t.wMinute, t.wSecond);
      return buf;
    case 0x4: return text(r.clientIp);
    case 0x8: return text(r.userName);
    case 0x10: return text(r.siteName);
    case 0x20: return text(r.computerName);
    case 0x40: return text(r.serverIp);
    case 0x80: return number(r.serverPort);
    case 0x100: return text(r.method);
    case 0x200: return text(r.uriStem);
    // MaskUrlSecrets looks for keys after a '?', so one is put in front and taken off again:
    // "token=x&a=1" becomes "token=***&a=1".
    case 0x400: return text(r.uriQuery.empty() ? "" : MaskUrlSecrets("?" + r.uriQuery).substr(1));
    case 0x800: return number(r.status);
    case 0x1000: return number(r.win32Status);
    case 0x2000: return number(r.bytesSent);
    case 0x4000: return number(r.bytesReceived);
    case 0x8000: return number(r.timeTaken);
    case 0x10000: return text(r.version);
    case 0x20000: return text(r.host);
    case 0x40000: return text(r.userAgent);
    case 0x100000: return text(MaskCookies(r.cookie));
    // The bits come from kWebFields alone, so what is left here is 0x80000, the referer.
    default: return text(r.referer);
  }
}

}  // namespace

// Both clocks are set together, so that header dates and CQWLog's own times agree.
void SetRecordLogClock(void (*source)(SYSTEMTIME*)) {
  g_clock.store(source);
  CQWLog::SetTimeSource(source);
}

std::string UtcNowText(const char* format) {
  const SYSTEMTIME t = UtcNow();
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 2024 is stored as 124, March as 2. Weekday
  // and day of the year are not filled in, so a format should keep to date and time fields.
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  char buf[64] = "";
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Keeps a copy of the settings because CloseFile repeats the same Init with them.
void CAccessLog::Open(const tLogSettings& settings) {
  m_settings = settings;
  SetEnabled(settings.enable != 0);
  Init(settings.partition, settings.fileName.c_str(), settings.path.c_str(), settings.level, 0,
       static_cast<std::uint64_t>(settings.cycle));
}

void CAccessLog::CloseFile() {
  // Init closes the file under the log's lock and keeps the settings.
  Init(m_settings.partition, m_settings.fileName.c_str(), m_settings.path.c_str(), m_settings.level, 0,
       static_cast<std::uint64_t>(m_settings.cycle));
}

void AccessLogHeader(CQWLog& log) {
  const std::string header =
      "\r\n#Software: Quorvane Brivon Darvik\r\n#Version: 0.1\r\n#Date: [" + UtcNowText("%y-%m-%d %H:%M:%S") +
      "]\r\n#Fields: time cs-uri c-ip cs(User-Agent) sc-rtsp_status sc-status start-time time-taken "
      "playtime-taken sc-bytes cs-bytes\r\n";
  log.SetHeader(header.c_str());
}

void AccessLogLine(const tAccessRecord& r, CAccessLog& log) {
  // A play time of 0 seconds drops the line even when bytes went both ways; a refused connection
  // passes with all its counters at zero.
  if (!r.refused && (r.bytesSent <= 0 || r.bytesReceived <= 0 || r.playTime == 0)) return;
  log.Log(1, "%s %s %s %s %ld %s %ld %ld %" PRId64 " %" PRId64 "\r\n",
          LogField(MaskUrlSecrets(r.url), true).c_str(), LogField(r.clientIp, true).c_str(),
          LogField(r.userAgent, true).c_str(), LogField(r.lastMethod, true).c_str(), r.status,
          LogField(r.startTime, true).c_str(), r.timeTaken, r.playTime, r.bytesSent, r.bytesReceived);
  log.CloseFile();
}

void ClientLogHeader(CQWLog& log) {
  const std::string header = "\r\n#[" + UtcNowText("%y-%m-%d %H:%M:%S") +
                             "] Start Service \r\n#time, cur, rtsp_url, last_method, t-mode, s-time, dur, s-ip, "
                             "s-port, snd, rcv, err, syserr\r\n";
  log.SetHeader(header.c_str());
}

// The URL arrives unmasked from GetCloseRecord and is masked here. startTime is the one text
// written without LogField: the session formats it itself, and its blank is meant to stay.
void ClientLogLine(const tClientRecord& r, CQWLog& log) {
  // ", " separates the columns, so commas inside a field are escaped too.
  log.Log(1, "%u, %s, %s, %s, %s, %u, %s, %u, %" PRId64 ", %" PRId64 ", %u, %u\r\n", r.current,
          LogField(MaskUrlSecrets(r.url), true).c_str(), LogField(r.lastMethod, true).c_str(),
          LogField(r.transportMode, true).c_str(), r.startTime.c_str(), r.duration,
          LogField(r.sourceIp, true).c_str(), r.sourcePort, r.sent, r.received, r.error, r.sysError);
}

std::string WebLogHeaderText(int mask) {
  const SYSTEMTIME t = UtcNow();
  char head[160];
  std::snprintf(head, sizeof head,
                "#Software: Tarvello 1.0\r\n#Version: 1.0\r\n#Date: %04u-%02u-%02u %02u:%02u:%02u\r\n#Fields: ",
                t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  std::string text = head;
  // Names come in table order, as the values do in WebLogLineText, so both must be given the same
  // mask. Mask 0x6 lists "time c-ip ".
  for (const auto& f : kWebFields) {
    if (mask & f.bit) text += std::string(f.name) + " ";
  }
  return WebCut(text + "\r\n");
}

std::string WebLogLineText(const tW3CRecord& record, int mask) {
  // One clock reading serves the date and the time column, so they cannot fall on two sides of
  // midnight.
  const SYSTEMTIME t = UtcNow();
  std::string line;
  for (const auto& f : kWebFields) {
    if (mask & f.bit) line += WebValue(record, f.bit, t);
  }
  return WebCut(line + "\r\n");
}

void WebLogOpen(const tHttpSettings& settings) {
  CWebLog& web = WebLog();
  g_web_enabled.store(settings.weblog.enable != 0);
  g_web_mask.store(settings.webFlag);
  web.m_log.SetEnabled(settings.weblog.enable != 0);
  web.m_log.Init(settings.weblog.partition, "ex", settings.weblog.path.c_str(), settings.weblog.level, 0, 0);
  // The header text is kept in the log object, so the pointer passed on does not belong to a
  // temporary.
  web.m_strText = WebLogHeaderText(settings.webFlag).c_str();
  web.m_log.SetHeader(web.m_strText.GetString());
}

void WebLogLine(const tW3CRecord& record) {
  // Tested first, so a switched-off log costs no formatting.
  if (!g_web_enabled.load()) return;
  WebLog().m_log.WriteLog(WebLogLineText(record, g_web_mask.load()).c_str());
}
