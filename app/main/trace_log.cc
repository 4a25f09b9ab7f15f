#include "app/main/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/rolloverdescription.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>
#include <log4cxx/xml/domconfigurator.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "app/session/session_account.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/core/folders.h"

namespace {

constexpr char kFileName[] = "Corvala.log";
constexpr std::size_t kMaxFileSize = 5 * 1024 * 1024;
constexpr int kOlderFiles = 3;
// Time, thread, source file and line, class and function, then the text.
constexpr char kPattern[] = "%d{yyyy-MM-dd HH:mm:ss.SSS} [%t] %F(%L) %C::%M: %m%n";

std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return state;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state";
}

// Creates the file readable and writable by its owner only, or makes an
// existing one so; log4cxx then opens it (appending or truncating), which
// keeps its mode. A symbolic link is not followed.
bool MakeOwnerOnly(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool done = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return done;
}

// The folder is made readable by its owner only; an existing one is left
// as the user set it. The file and the older files a run before left are
// made owner-only as well.
bool PrepareFolderAndFiles(const std::string& folder, const std::string& file) {
  const bool existed = PathFileExistsA(folder.c_str());
  if (!platform::create_folders(folder)) return false;
  if (!existed) ::chmod(folder.c_str(), 0700);
  for (int i = 1; i <= kOlderFiles; ++i) {
    const std::string older = file + "." + std::to_string(i);
    if (PathFileExistsA(older.c_str())) MakeOwnerOnly(older);
  }
  return MakeOwnerOnly(file);
}

// Runs the rollover's own action (the renames), then creates the new active
// file owner-only before the appender opens it: left to log4cxx, it would
// be created with the umask's mode, and become the next older file so.
class OwnerOnlyActiveFile : public log4cxx::rolling::Action {
 public:
  OwnerOnlyActiveFile(log4cxx::rolling::ActionPtr before, std::string file)
      : before_(std::move(before)), file_(std::move(file)) {}
  bool execute(log4cxx::helpers::Pool& pool) const override {
    if (before_ && !before_->execute(pool)) return false;
    MakeOwnerOnly(file_);
    return true;
  }

 private:
  log4cxx::rolling::ActionPtr before_;
  std::string file_;
};

// The fixed window of older files ("Corvala.log.1" to ".3"), every file of
// it owner-only.
class OwnerOnlyRollingPolicy : public log4cxx::rolling::FixedWindowRollingPolicy {
 public:
  log4cxx::rolling::RolloverDescriptionPtr initialize(const log4cxx::LogString& active, bool append,
                                                      log4cxx::helpers::Pool& pool) override {
    return OwnerOnly(FixedWindowRollingPolicy::initialize(active, append, pool));
  }
  log4cxx::rolling::RolloverDescriptionPtr rollover(const log4cxx::LogString& active, bool append,
                                                    log4cxx::helpers::Pool& pool) override {
    return OwnerOnly(FixedWindowRollingPolicy::rollover(active, append, pool));
  }

 private:
  static log4cxx::rolling::RolloverDescriptionPtr OwnerOnly(const log4cxx::rolling::RolloverDescriptionPtr& d) {
    if (!d) return d;
    const std::string active = d->getActiveFileName();
    return std::make_shared<log4cxx::rolling::RolloverDescription>(
        active, d->getAppend(), std::make_shared<OwnerOnlyActiveFile>(d->getSynchronous(), active),
        d->getAsynchronous());
  }
};

// The built-in file appender, opened at its first line: while the debug
// setting is off nothing is written, and no empty file or folder is left.
// log4cxx calls append under the appender's own lock, one line at a time.
class OpenedOnFirstLine : public log4cxx::rolling::RollingFileAppender {
 public:
  OpenedOnFirstLine(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file)) {}
  void activateOptions(log4cxx::helpers::Pool&) override {}
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool& pool) override {
    if (!tried_) {
      tried_ = true;
      opened_ = PrepareFolderAndFiles(folder_, file_);
      if (opened_) RollingFileAppender::activateOptions(pool);
    }
    if (opened_) RollingFileAppender::append(event, pool);
  }

 private:
  const std::string folder_;
  const std::string file_;
  bool tried_ = false;
  bool opened_ = false;
};

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The user's own log4cxx configuration file (properties, or XML by its
// ending); false when it cannot be read or configures nothing.
bool ConfigureFrom(const std::string& path) {
  if (!Readable(path)) return false;
  const bool xml = path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
  const log4cxx::spi::ConfigurationStatus status = xml ? log4cxx::xml::DOMConfigurator::configure(path)
                                                       : log4cxx::PropertyConfigurator::configure(path);
  return status == log4cxx::spi::ConfigurationStatus::Configured;
}

// FFmpeg's own lines (a codec library's notes such as libspeex's count of
// the frames its encoder still accounts for when it closes) mean nothing to
// a user: they go to the trace log, as the sessions' lines do (while the
// debug setting is on), never to standard error. A line may come in pieces;
// each thread joins its own.
void FfmpegLineToTrace(void* object, int level, const char* format, va_list args) {
  if (level > av_log_get_level()) return;
  thread_local int print_prefix = 1;
  thread_local std::string pending;
  char piece[1024];
  av_log_format_line2(object, level, format, args, piece, sizeof piece, &print_prefix);
  pending += piece;
  if (pending.empty() || pending.back() != '\n') {
    if (pending.size() < 4096) return;  // a line without its end is cut here
  } else {
    pending.pop_back();
  }
  SessionTrace("%s", pending.c_str());
  pending.clear();
}

}  // namespace

void RouteLibraryLogsToTrace() { av_log_set_callback(FfmpegLineToTrace); }

std::string TraceLogFolder() { return StateHome() + "/Corvala"; }

std::string ConfigureTraceLog(const std::string& program_folder) {
  RouteLibraryLogsToTrace();
  const char* user = std::getenv("LOG4CXX_CONFIGURATION");
  if (user && *user) {
    if (ConfigureFrom(user)) return {};
    std::fprintf(stderr, "Corvala: LOG4CXX_CONFIGURATION names %s, which sets up no log; the trace log is set up "
                 "as without it\n", user);
  }
  const std::string properties = program_folder + "/" + kTraceLogProperties;
  if (PathFileExistsA(properties.c_str())) {
    log4cxx::PropertyConfigurator::configure(properties);
    return {};
  }
  const std::string folder = TraceLogFolder();
  const std::string file = folder + "/" + kFileName;

  auto policy = std::make_shared<OwnerOnlyRollingPolicy>();
  policy->setFileNamePattern(file + ".%i");
  policy->setMinIndex(1);
  policy->setMaxIndex(kOlderFiles);
  auto trigger = std::make_shared<log4cxx::rolling::SizeBasedTriggeringPolicy>();
  trigger->setMaxFileSize(kMaxFileSize);
  log4cxx::helpers::Pool pool;
  policy->activateOptions(pool);
  auto appender = std::make_shared<OpenedOnFirstLine>(folder, file);
  appender->setName("trace");
  appender->setLayout(std::make_shared<log4cxx::PatternLayout>(kPattern));
  appender->setFile(file);
  appender->setAppend(true);
  appender->setRollingPolicy(policy);
  appender->setTriggeringPolicy(trigger);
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
