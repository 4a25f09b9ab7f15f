#include "app/main/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <cstdlib>

#include "app/session/session_account.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/core/folders.h"

namespace {

constexpr char kFileName[] = "Corvala.log";
constexpr char kMaxFileSize[] = "5MB";
constexpr int kOlderFiles = 3;
// Time, thread, source file and line, class and function, then the text.
constexpr char kPattern[] = "%d{yyyy-MM-dd HH:mm:ss.SSS} [%t] %F(%L) %C::%M: %m%n";

std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return state;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state";
}

// The folder is made readable by its owner only; an existing one is left
// as the user set it. The file is created the same way before log4cxx
// opens it (it appends).
bool PrepareFolderAndFile(const std::string& folder, const std::string& file) {
  const bool existed = PathFileExistsA(folder.c_str());
  if (!platform::create_folders(folder)) return false;
  if (!existed) ::chmod(folder.c_str(), 0700);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::string TraceLogFolder() { return StateHome() + "/Corvala"; }

std::string ConfigureTraceLog(const std::string& program_folder) {
  const std::string properties = program_folder + "/" + kTraceLogProperties;
  if (PathFileExistsA(properties.c_str())) {
    log4cxx::PropertyConfigurator::configure(properties);
    return {};
  }
  const std::string folder = TraceLogFolder();
  const std::string file = folder + "/" + kFileName;
  if (!PrepareFolderAndFile(folder, file)) return {};

  auto appender = std::make_shared<log4cxx::rolling::RollingFileAppender>();
  appender->setName("trace");
  appender->setLayout(std::make_shared<log4cxx::PatternLayout>(kPattern));
  appender->setFile(file);
  appender->setAppend(true);
  appender->setMaxFileSize(kMaxFileSize);
  appender->setMaxBackupIndex(kOlderFiles);
  log4cxx::helpers::Pool pool;
  appender->activateOptions(pool);

  const log4cxx::LoggerPtr main = log4cxx::Logger::getLogger("main");
  main->removeAllAppenders();
  main->addAppender(appender);
  main->setLevel(log4cxx::Level::getTrace());
  main->setAdditivity(false);
  return file;
}

void ApplyDebugSetting(int debug) {
  if (CHttpThread* worker = SharedHttpThread()) worker->SetTrace(debug != 0);
  SetSessionDebug(debug);
}
