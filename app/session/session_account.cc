/*
 * Keeps one SessionAccount behind one mutex, both built on first use. Readers and writers copy the
 * whole record under the lock, while SetSessionDebug changes its field in place, so it cannot
 * overwrite other fields with an older copy.
 */
#include "app/session/session_account.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <log4cxx/logger.h>

#include "app/records/login_info.h"

namespace {

std::mutex& account_mutex() {
  static std::mutex m;
  return m;
}

SessionAccount& account_record() {
  static SessionAccount a;
  return a;
}

}  // namespace

void FillFromLogin(SessionAccount& account, const LoginInfo& login) {
  account.userId = login.userId.str();
  account.userName = login.Name.str();
  account.serverName = login.server.Name.str();
  account.serverIp = login.server.IP.str();
  account.serverId = login.server.ID.str();
  account.discoveryAddress = login.Address.str();
  account.iniCodec = login.codec.str();
  account.debug = login.debug;
}

SessionAccount GetSessionAccount() {
  std::lock_guard<std::mutex> hold(account_mutex());
  return account_record();
}

void SetSessionAccount(const SessionAccount& account) {
  std::lock_guard<std::mutex> hold(account_mutex());
  account_record() = account;
}

// "1.5" gives 1 and 5. Without a dot, substr(0, npos) takes the whole text, so "2" gives 2 and 0.
// A second dot ends the minor part: "1.4.2" gives 1 and 4.
ServerVersion ParseServerVersion(const std::string& text) {
  ServerVersion v;
  const std::size_t dot = text.find('.');
  v.major = std::atoi(text.substr(0, dot).c_str());
  if (dot != std::string::npos) v.minor = std::atoi(text.c_str() + dot + 1);
  return v;
}

void SetSessionDebug(int debug) {
  std::lock_guard<std::mutex> hold(account_mutex());
  account_record().debug = debug;
}

void SessionTraceAt(const log4cxx::spi::LocationInfo& where, const char* format, ...) {
  {
    // The lock covers only the debug test, so formatting and logging do not hold up threads that
    // read the account.
    std::lock_guard<std::mutex> hold(account_mutex());
    if (account_record().debug == 0) return;
  }
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
  if (!logger->isTraceEnabled()) return;
  va_list args;
  va_start(args, format);
  char line[1024];
  // Longer text is cut to 1023 characters and the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  logger->forcedLog(log4cxx::Level::getTrace(), std::string(line), where);
}
