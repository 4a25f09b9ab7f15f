// The program itself, started twice for one user (the same XDG folders):
// the second start prints the refusal text from string.txt and ends with
// code 3 while the first keeps running; another user's start is not
// refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/records/tests/temp_folder.h"

namespace {

struct Started {
  pid_t pid = -1;
  int out = -1;  // the child's standard error
};

// Starts the program off-screen for the user whose folders are in home.
Started Start(const std::string& home) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::setenv("ZARN_DISPLAY", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl(CORVALA_PROGRAM, CORVALA_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// Waits (bounded) for the child to end; -1 when it did not.
int WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

void Stop(const Started& s) {
  ::kill(s.pid, SIGKILL);
  ::waitpid(s.pid, nullptr, 0);
  ::close(s.out);
}

TEST(SingleInstance, ASecondStartOfTheSameUserIsRefused) {
  records_test::TempFolder user, other;
  Started first = Start(user.path());
  ASSERT_GT(first.pid, 0);
  // Whichever copy takes the name first is the first: when the later start
  // won the race, the earlier one was the refused one, and the roles swap.
  int code = -1;
  std::string said;
  for (int attempt = 0; attempt < 10 && code != 3; ++attempt) {
    const Started second = Start(user.path());
    code = WaitExit(second.pid, 20);
    if (code != -1) said = ReadAll(second.out);  // only an ended child's pipe ends
    if (code == -1) {
      const int earlier = WaitExit(first.pid, 20);
      if (earlier != -1) said = ReadAll(first.out);
      if (earlier == 3) {
        code = 3;
        first = second;
        break;
      }
      Stop(second);
    }
  }
  EXPECT_EQ(code, 3);
  EXPECT_NE(said.find("Corvala is open for this user."), std::string::npos) << said;
  EXPECT_EQ(WaitExit(first.pid, 0), -1) << "the first copy runs on";

  // Another user (other folders) starts.
  const Started third = Start(other.path());
  EXPECT_EQ(WaitExit(third.pid, 1), -1);
  Stop(third);
  Stop(first);
}

}  // namespace
