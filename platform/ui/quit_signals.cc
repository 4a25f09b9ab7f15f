#include "platform/ui/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/thread.h"
#include "platform/ui/thread_queue.h"

namespace platform::ui {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr unsigned char kStopWatching = 0;

// The write end of the live object's pipe, for the handler.
std::atomic<int> g_signal_pipe{-1};
struct sigaction g_previous[2];

void on_signal(int signo) {
  const int saved = errno;
  const int fd = g_signal_pipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a request; nothing is lost by dropping this.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals() : ui_queue_(ThreadQueue::current()) {
  // Before SDL's events start: SDL would otherwise put its own handler in.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  g_signal_pipe = pipe_[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  installed_ = true;
  watcher_ = std::thread([this] { watch(); });
}

QuitOnSignals::~QuitOnSignals() {
  if (!installed_) return;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_signal_pipe = -1;
  const unsigned char stop = kStopWatching;
  while (::write(pipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void QuitOnSignals::watch() {
  platform::set_thread_name("quit signals");
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(pipe_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || byte == kStopWatching) return;
    int expected = 0;
    if (asked_by_.compare_exchange_strong(expected, byte)) {
      // The first: the UI thread closes the program as its own close does.
      if (ui_queue_) ui_queue_->post_quit(0);
      continue;
    }
    // Asked again while closing: the user wants it gone now.
    ::_exit(128 + byte);
  }
}

}  // namespace platform::ui
