// The trace log's set-up on real files: which configuration decides (the
// user's LOG4CXX_CONFIGURATION, then the properties file beside the
// program, then the built-in rolling file), and the modes of every file
// of the built-in log, the older files a rollover leaves included.
#include <gtest/gtest.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/main/trace_log.h"
#include "app/records/tests/temp_folder.h"
#include "app/session/session_account.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets an environment variable (or unsets it) for one test and puts the
// old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    log4cxx::LogManager::resetConfiguration();
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    log4cxx::LogManager::resetConfiguration();
    ::umask(old_umask_);
  }

  // A properties file whose "main" logger writes bare lines to `log`.
  std::string Properties(const std::string& name, const std::string& log) {
    const std::string path = folder_ / name;
    std::ofstream(path) << "log4j.logger.main=TRACE, U\n"
                           "log4j.additivity.main=false\n"
                           "log4j.appender.U=org.apache.log4j.FileAppender\n"
                           "log4j.appender.U.File=" << log << "\n"
                           "log4j.appender.U.layout=org.apache.log4j.PatternLayout\n"
                           "log4j.appender.U.layout.ConversionPattern=%m%n\n";
    return path;
  }
  // The same as a log4cxx XML file.
  std::string Xml(const std::string& name, const std::string& log) {
    const std::string path = folder_ / name;
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                           " <appender name=\"U\" class=\"org.apache.log4j.FileAppender\">\n"
                           "  <param name=\"File\" value=\"" << log << "\"/>\n"
                           "  <layout class=\"org.apache.log4j.PatternLayout\">\n"
                           "   <param name=\"ConversionPattern\" value=\"%m%n\"/>\n"
                           "  </layout>\n"
                           " </appender>\n"
                           " <logger name=\"main\" additivity=\"false\">\n"
                           "  <level value=\"trace\"/><appender-ref ref=\"U\"/>\n"
                           " </logger>\n"
                           "</log4j:configuration>\n";
    return path;
  }

  records_test::TempFolder folder_;
  mode_t old_umask_ = 022;
};

// Each row: what LOG4CXX_CONFIGURATION names and whether the properties
// file lies beside the program; the line must land in exactly one file.
TEST_F(TraceLog, TheUsersFileThenThePropertiesFileThenTheBuiltInOne) {
  struct Row {
    const char* name;
    const char* user;  // "properties", "xml", "missing", "empty" or "" (unset)
    bool beside;
    const char* written;  // "user", "beside" or "built-in"
  };
  const Row rows[] = {
      {"user's properties over the program's", "properties", true, "user"},
      {"user's XML over the program's", "xml", true, "user"},
      {"user's file alone", "properties", false, "user"},
      {"no user's file: the program's", "", true, "beside"},
      {"a user's file that is missing: the program's", "missing", true, "beside"},
      {"an empty variable: the program's", "empty", true, "beside"},
      {"nothing: the built-in file", "", false, "built-in"},
      {"a user's file that is missing, nothing else: the built-in file", "missing", false, "built-in"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string run = folder_ / ("run" + std::to_string(++n));
    const std::string program = run + "/program", state = run + "/state";
    std::filesystem::create_directories(program);
    const std::string user_log = run + "/user.log", beside_log = run + "/beside.log";
    const std::string built_in = state + "/Corvala/Corvala.log";
    std::optional<std::string> user;
    const std::string kind = row.user;
    if (kind == "properties") user = Properties("user" + std::to_string(n) + ".properties", user_log);
    if (kind == "xml") user = Xml("user" + std::to_string(n) + ".xml", user_log);
    if (kind == "missing") user = run + "/none.properties";
    if (kind == "empty") user = "";
    if (row.beside) {
      const std::string p = Properties("beside.properties", beside_log);
      std::filesystem::rename(p, program + "/" + kTraceLogProperties);
    }
    {
      ScopedEnv configuration("LOG4CXX_CONFIGURATION", user);
      ScopedEnv state_home("XDG_STATE_HOME", state);
      const std::string file = ConfigureTraceLog(program);
      EXPECT_EQ(file, std::string(row.written) == "built-in" ? built_in : "");
      LOG4CXX_TRACE(log4cxx::Logger::getLogger("main"), "line " << n);
      log4cxx::LogManager::resetConfiguration();  // closes and flushes the files
    }
    const std::string line = "line " + std::to_string(n);
    const std::string written = row.written;
    EXPECT_EQ(ReadAll(user_log).find(line) != std::string::npos, written == "user");
    EXPECT_EQ(ReadAll(beside_log).find(line) != std::string::npos, written == "beside");
    EXPECT_EQ(ReadAll(built_in).find(line) != std::string::npos, written == "built-in");
    if (written != "built-in") {
      EXPECT_FALSE(std::filesystem::exists(built_in)) << "the built-in file was made too";
    }
  }
}

// Every file of the built-in log is the owner's only, under a umask that
// would leave others reading: the active file, the older files of several
// rollovers, and an older file a run before left readable.
TEST_F(TraceLog, EveryFileOfTheRollingLogIsOwnerOnly) {
  const std::string state = folder_ / "state";
  const std::string file = state + "/Corvala/Corvala.log";
  std::filesystem::create_directories(state + "/Corvala");
  std::ofstream(file + ".3") << "left by an older run\n";
  ::chmod((file + ".3").c_str(), 0644);

  ScopedEnv configuration("LOG4CXX_CONFIGURATION", std::nullopt);
  ScopedEnv state_home("XDG_STATE_HOME", state);
  ASSERT_EQ(ConfigureTraceLog(folder_ / "program"), file);
  const log4cxx::LoggerPtr main = log4cxx::Logger::getLogger("main");
  LOG4CXX_TRACE(main, "the first line makes the file");
  EXPECT_EQ(ModeOf(file), 0600);
  EXPECT_EQ(ModeOf(file + ".3"), 0600) << "an older file left readable";

  // Three rollovers at 5 MB: 16 MB of lines.
  const std::string text(1000, 'x');
  for (int i = 0; i < 16 * 1024; ++i) {
    LOG4CXX_TRACE(main, text);
    if (i == 6 * 1024) {
      EXPECT_EQ(ModeOf(file), 0600) << "the active file after the first rollover";
    }
  }
  log4cxx::LogManager::resetConfiguration();
  for (const std::string& name : {file, file + ".1", file + ".2", file + ".3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ModeOf(name), 0600);
  }
  EXPECT_FALSE(std::filesystem::exists(file + ".4")) << "three older files are kept";
  EXPECT_EQ(ModeOf(state + "/Corvala"), 0755) << "a folder that existed keeps its mode";
}

// Nothing is made before the first line (a run with the debug setting off
// writes none); the folder that line makes is the owner's only.
TEST_F(TraceLog, TheFolderAndFileAreMadeAtTheFirstLineOwnerOnly) {
  const std::string state = folder_ / "state";
  ScopedEnv configuration("LOG4CXX_CONFIGURATION", std::nullopt);
  ScopedEnv state_home("XDG_STATE_HOME", state);
  ASSERT_EQ(ConfigureTraceLog(folder_ / "program"), state + "/Corvala/Corvala.log");
  EXPECT_FALSE(std::filesystem::exists(state + "/Corvala")) << "made before any line";
  LOG4CXX_TRACE(log4cxx::Logger::getLogger("main"), "first");
  log4cxx::LogManager::resetConfiguration();
  EXPECT_EQ(ModeOf(state + "/Corvala"), 0700);
  EXPECT_EQ(ModeOf(state + "/Corvala/Corvala.log"), 0600);
  EXPECT_NE(ReadAll(state + "/Corvala/Corvala.log").find("first"), std::string::npos);
}

// FFmpeg's library lines (libspeex's note at an encoder's close, say) go to
// the trace log while the debug setting is on, in one line even when they
// come in pieces, and never to standard error; with the setting off they
// go nowhere and no file is made.
TEST_F(TraceLog, FfmpegLinesGoToTheTraceLogOnlyAndOnlyWithDebugOn) {
  const std::string state = folder_ / "state";
  const std::string file = state + "/Corvala/Corvala.log";
  ScopedEnv configuration("LOG4CXX_CONFIGURATION", std::nullopt);
  ScopedEnv state_home("XDG_STATE_HOME", state);
  ASSERT_EQ(ConfigureTraceLog(folder_ / "program"), file);

  SetSessionDebug(0);
  ::testing::internal::CaptureStderr();
  av_log(nullptr, AV_LOG_WARNING, "%d frames left in the queue on closing\n", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(file)) << "a file made with the debug setting off";

  SetSessionDebug(1);
  ::testing::internal::CaptureStderr();
  av_log(nullptr, AV_LOG_WARNING, "%d frames left ", 2);
  av_log(nullptr, AV_LOG_WARNING, "in the queue on closing\n");
  av_log(nullptr, AV_LOG_DEBUG, "below the library's level\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  SetSessionDebug(0);
  log4cxx::LogManager::resetConfiguration();
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("2 frames left in the queue on closing"), std::string::npos) << text;
  EXPECT_EQ(text.find("1 frames left"), std::string::npos) << text;
  EXPECT_EQ(text.find("below the library's level"), std::string::npos) << text;
  av_log_set_callback(av_log_default_callback);
}

}  // namespace
