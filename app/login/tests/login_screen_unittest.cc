// A new user's log-in on a real X display (Xvfb in CI), through the real
// dialogs of a separate program (login_try), with keys and clicks sent by
// xdotool: the address typed in the address dialog, the ID and password in
// the login dialog, Enter, and the channel configuration reaches the test
// main window. Skips without a display or without xdotool.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/login/tests/login_fixture.h"

namespace corvala::login::testing {
namespace {

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args; }

// The X window under a screen point (the pointer is moved there).
std::string WindowAt(int x, int y) {
  const std::string shell = Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " getmouselocation --shell 2>/dev/null");
  const std::size_t at = shell.find("WINDOW=");
  return at == std::string::npos ? std::string() : shell.substr(at + 7, shell.find('\n', at) - at - 7);
}

// Gives the window under the point the X input focus (without a window
// manager nobody else does) and clicks there. xdotool reports a failure of
// its focus check on some servers even when the focus moved: not checked.
void FocusAndClick(int x, int y) {
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  [[maybe_unused]] int ignored = std::system(("xdotool windowfocus " + WindowAt(x, y) + " >/dev/null 2>&1").c_str());
  ignored = std::system(("xdotool mousemove " + at + " click 1 >/dev/null 2>&1").c_str());
}

// The size of the window under a screen point: "WxH", empty when none.
std::string SizeAt(int x, int y) {
  const std::string id = WindowAt(x, y);
  if (id.empty()) return {};
  const std::string shell = Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
  auto value = [&](const char* key) {
    const std::size_t at = shell.find(key);
    return at == std::string::npos ? std::string() : shell.substr(at + std::strlen(key), shell.find('\n', at) - at - std::strlen(key));
  };
  return value("WIDTH=") + "x" + value("HEIGHT=");
}

// Waits (bounded) until a window of that size is under the point: another
// process's window, so there is nothing to inject, only to look again.
bool WaitForWindow(int x, int y, const std::string& size) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (SizeAt(x, y) == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class TryProgram {
 public:
  TryProgram(const std::string& folder, const std::string& ca) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string ini = folder + "/Corvala.ini", data = folder + "/data/", result = folder + "/out.xml";
      execl(LOGIN_TRY, LOGIN_TRY, ini.c_str(), LOGIN_TEST_STRINGS, ca.c_str(), data.c_str(), result.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~TryProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);  // SDL turns SIGTERM into a quit event the modal loop may not see
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // The next line that begins with `prefix`; empty after the time-out.
  std::string Line(const std::string& prefix, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return {};
      char c[256];
      const ssize_t n = read(fd_, c, sizeof c);
      if (n <= 0) return {};
      buffer_.append(c, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

TEST(LoginOnScreen, NewUserTypesAddressIdAndPasswordAndReachesTheMainWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  peers::DiscoveryStandInProcess& server = StandIn();
  TempFolder folder;
  TryProgram program(folder.path(), server.ca_file());
  const std::string shown = program.Line("login ");
  ASSERT_FALSE(shown.empty()) << "the login dialog did not open";
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(shown.c_str(), "login %d %d %d %d", &x, &y, &w, &h), 4);
  ASSERT_EQ(w, 300);
  ASSERT_EQ(h, 460);

  ASSERT_TRUE(WaitForWindow(x + 150, y + 20, "300x460")) << "the login dialog is not on the screen";
  // SERVER opens the address dialog over the login dialog.
  Xdo("mousemove " + std::to_string(x + 74) + " " + std::to_string(y + 341) + " click 1");
  const int field_x = x + 150, field_y = y + 140 + 99;
  ASSERT_TRUE(WaitForWindow(field_x, field_y, "300x180")) << "the address dialog did not open";
  // The new dialog has the input focus already.
  Xdo("mousemove " + std::to_string(field_x) + " " + std::to_string(field_y) + " click 1");
  Xdo("type --delay 20 127.0.0.1:" + std::to_string(server.port()));
  Xdo("key Return");
  ASSERT_TRUE(WaitForWindow(field_x, field_y, "300x460")) << "the address dialog did not close";

  FocusAndClick(x + 150, y + 93);
  Xdo("type --delay 20 demo");
  Xdo("mousemove " + std::to_string(x + 150) + " " + std::to_string(y + 156) + " click 1");
  Xdo("type --delay 20 demo1234");
  Xdo("key Return");

  const std::string main_window = program.Line("main-window ");
  ASSERT_FALSE(main_window.empty()) << "no configuration reached the main window";
  std::ifstream in(folder.path() + "/out.xml");
  const std::string channels((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(main_window, "main-window " + std::to_string(channels.size()));
  EXPECT_NE(channels.find("QrxChannelConfig"), std::string::npos);
  std::ifstream ini(folder.path() + "/Corvala.ini");
  const std::string settings((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(settings.find("Address=127.0.0.1:" + std::to_string(server.port())), std::string::npos) << settings;
}

}  // namespace
}  // namespace corvala::login::testing
