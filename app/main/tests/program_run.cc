/*
 * Runs the program under test as a child process, drives its windows with xdotool and reads back
 * what it leaves on the screen and on disk. The settings file has to be written before the fork;
 * the child's pid then picks its windows out of the X server's list, and each window's screen
 * rectangle serves both the clicks and the pixel grabs. Most waits poll for a condition, since the
 * child runs at its own pace. MapWatch instead records windows coming and going from X events, on
 * a thread and connection of its own, so that a window shown only briefly is not missed.
 */
#include "app/main/tests/program_run.h"
#include "platform/ui/tests/x11_readback.h"

// Before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace corvala::main_road {

namespace fs = std::filesystem;

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. The time the condition itself takes is not bounded: one that
// waits 2000 ms inside can overrun the deadline by that much.
bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Another process answers at its own pace; there is nothing to inject.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Returns standard output only. Reading goes on until every holder of the pipe has closed it, so a
// command left in the background must redirect its output or this call waits for it too.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

TempFolder::TempFolder(const std::string& parent) {
  fs::create_directories(parent);
  // mkdtemp replaces the X's in place. On failure path_ stays empty, which the destructor and the
  // callers test for.
  std::string pattern = parent + "/run-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code form keeps a file that cannot be removed from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

namespace {

// Standard Base64 with padding: "demo" gives "ZGVt" for its first three bytes and "bw==" for the
// one left over.
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an input shorter than two
  // bytes.
  for (; i + 2 < in.size(); i += 3) {
    // Without the unsigned char casts a byte above 127 could turn negative and spread its sign
    // bits over the whole group.
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
  }
  // One byte left gives two characters and "==", two bytes left give three characters and "=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

bool UserFolders::Write(const std::string& user, const std::string& password, const std::string& address,
                        const std::string& ca_file, bool auto_login) const {
  std::error_code error;
  fs::create_directories(config() + "/Corvala", error);
  fs::create_directories(data(), error);
  fs::create_directories(runtime(), error);
  ::chmod(runtime().c_str(), 0700);
  const std::string ini = config() + "/Corvala/Corvala.ini";
  // [Config] has to stay the last section: a test adds keys to it by appending lines to the file.
  std::ofstream out(ini);
  // Each user has an installation identity of its own.
  out << "[UserInfo]\nId=" << std::hash<std::string>{}(root) << "\nSaveID=" << user
      << "\nSavePASS=" << Base64(password) << "\nAutoLogin=" << (auto_login ? 1 : 0) << "\n"
      << "[DiscoveryServer]\nAddress=" << address << "\n"
      << "[Config]\nCAFile=" << ca_file << "\nKeyLockMode=1\n";
  // Closing flushes the buffer and records a failed write in the stream's state, so the return
  // value covers the whole file and not just its opening.
  out.close();
  ::chmod(ini.c_str(), 0600);
  return static_cast<bool>(out);
}

// The parent returns at once with the child's pid, or -1 when the fork failed. The child never
// returns from here: it becomes the program or ends in _exit.
ProgramProcess::ProgramProcess(const std::string& program, const UserFolders& user,
                               const std::vector<std::string>& extra_env)
    : log_(user.root + "/corvala.log") {
  pid_ = fork();
  if (pid_ != 0) return;
  // Both outputs are duplicates of one descriptor and so share one file offset: their lines follow
  // each other instead of overwriting.
  const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  ::setenv("XDG_CONFIG_HOME", user.config().c_str(), 1);
  ::setenv("XDG_DATA_HOME", user.data().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", user.runtime().c_str(), 1);
  ::setenv("XDG_STATE_HOME", user.state().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
  ::unsetenv("ZARN_DISPLAY");
  ::unsetenv("CORVALA_SCREENSHOTS");
  ::unsetenv("CORVALA_CLOSE_AFTER");
  // Applied after the defaults and the unsetenv calls, so a test's setting wins. The split is at
  // the first '=', later ones stay in the value, and "NAME=" sets an empty variable rather than
  // removing it.
  for (const std::string& setting : extra_env) {
    const std::size_t eq = setting.find('=');
    if (eq != std::string::npos) ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
  }
  // execl returns only on failure. _exit then skips the exit handlers and the buffered output
  // copied from the test process; the test sees an ordinary exit with status 127.
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Covers a test that returned early on a failed assertion. After a successful WaitExit pid_ is -1,
// so a pid the system has since given to another process is not killed.
ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// False means nothing to wait for or still running at the timeout; in the second case pid_ is kept
// for the destructor. The status is the raw one from waitpid, to be read with WIFEXITED and
// WEXITSTATUS.
bool ProgramProcess::WaitExit(int timeout_ms, int* status) {
  if (pid_ <= 0) return false;
  int s = 0;
  const bool ended = PollUntil([&] { return waitpid(pid_, &s, WNOHANG) == pid_; }, timeout_ms);
  if (!ended) return false;
  pid_ = -1;
  if (status) *status = s;
  // The program names the threads of its own still running when main has
  // returned: each is a fault of the close, whatever the test checks.
  const std::string log = Log();
  const std::size_t at = log.find(kThreadsLeftLine);
  // When the line has no newline, find gives npos, the length becomes huge and substr cuts it to
  // the end of the log.
  if (at != std::string::npos)
    ADD_FAILURE() << "the program left threads running at its exit: " << log.substr(at, log.find('\n', at) - at);
  return true;
}

// Reads the file afresh at each call, so it also works while the program is still writing.
std::string ProgramProcess::Log() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

// One connection to the X server for the test's own thread (a MapWatch has
// its own). Errors (a window gone between two calls) are noted for the
// thread that made the call, not fatal.
thread_local bool g_x_error = false;
// Xlib's default handler ends the process on such an error. Returning from this one lets the
// failed call report through its own result instead.
int NoteXError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// Opened at the first call and kept; a failed open is remembered as null and not tried again. The
// error handler is process-wide, so it serves MapWatch's connection as well.
Display* X() {
  static Display* display = [] {
    Display* d = XOpenDisplay(nullptr);
    if (d) XSetErrorHandler(NoteXError);
    return d;
  }();
  return display;
}

long WindowPid(Display* d, Window w) {
  // Atoms belong to the server, not to a connection, so the cached value also holds for MapWatch's
  // display.
  static const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 1) {
    // Xlib hands over format 32 items as longs, even where a long has 64 bits. A window without
    // the property gives -1.
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

}  // namespace

// Only direct children of the root are looked at, so their positions are screen coordinates. The
// server lists them from the bottom of the stack to the top, and the result keeps that order.
std::vector<XWindow> VisibleWindows(pid_t pid) {
  std::vector<XWindow> windows;
  Display* d = X();
  if (!d) return windows;
  g_x_error = false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return windows;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // A window may have been destroyed since the tree was read; the call then gives 0 and the
    // window is passed over.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (WindowPid(d, children[i]) != pid) continue;
    windows.push_back({std::to_string(children[i]), a.x, a.y, a.width, a.height});
  }
  if (children) XFree(children);
  return windows;
}

// Windows are told apart by their exact size. If several match, the last one found, highest in the
// stack, is returned.
std::optional<XWindow> WaitForWindow(pid_t pid, int w, int h, int timeout_ms) {
  std::optional<XWindow> found;
  PollUntil(
      [&] {
        for (const XWindow& x : VisibleWindows(pid))
          if (x.w == w && x.h == h) found = x;
        return found.has_value();
      },
      timeout_ms);
  return found;
}

// Also true at once when the window was never there, so a caller who means "closed" must have seen
// it first.
bool WaitWindowGone(pid_t pid, int w, int h, int timeout_ms) {
  return PollUntil(
      [&] {
        for (const XWindow& x : VisibleWindows(pid))
          if (x.w == w && x.h == h) return false;
        return true;
      },
      timeout_ms);
}

namespace {
// Blocks until xdotool ends, including any sleep in its arguments. Its result is dropped: callers
// judge by what the program does afterwards.
void Xdo(const std::string& args) { [[maybe_unused]] int ignored = std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
}  // namespace

void Focus(const XWindow& window) { Xdo("windowfocus " + window.id); }
void Raise(const XWindow& window) { Xdo("windowraise " + window.id); }

// The offsets are added to the position held in `window`, a snapshot; after a move, take a new one
// with Refreshed.
void Click(const XWindow& window, int dx, int dy) {
  Focus(window);
  Xdo("mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) + " click 1");
}

// Leaves the focus where it is, unlike Click.
void PlainClick(const XWindow& window, int dx, int dy) {
  Xdo("mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) + " click 1");
}

void ClickTimes(const XWindow& window, int dx, int dy, int times, int delay_ms) {
  Focus(window);
  Xdo("mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) + " click --repeat " +
      std::to_string(times) + " --delay " + std::to_string(delay_ms) + " 1");
}

// Both clicks go in one xdotool run, so no process start delays the second.
void ClickPair(const XWindow& window, int x1, int y1, int x2, int y2) {
  Focus(window);
  Xdo("mousemove " + std::to_string(window.x + x1) + " " + std::to_string(window.y + y1) + " click 1 mousemove " +
      std::to_string(window.x + x2) + " " + std::to_string(window.y + y2) + " click 1");
}

// Multiplying before dividing keeps the steps even and the last one exact: by_x = 10 passes
// through 2, 5 and 7 and ends at 10.
void Drag(const XWindow& window, int dx, int dy, int by_x, int by_y) {
  Focus(window);
  const int x = window.x + dx, y = window.y + dy;
  std::string steps = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
  // A few motions on the way, each given time to arrive, then the end point.
  for (int k = 1; k <= 4; ++k)
    steps += " sleep 0.1 mousemove " + std::to_string(x + by_x * k / 4) + " " + std::to_string(y + by_y * k / 4);
  steps += " sleep 0.2 mouseup 1";
  Xdo(steps);
}

void Press(const XWindow& window, int dx, int dy, int hold_ms) {
  Focus(window);
  char hold[32];
  std::snprintf(hold, sizeof hold, "%.3f", hold_ms / 1000.0);
  Xdo("mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) + " mousedown 1 sleep " +
      hold + " mouseup 1");
}

// X reports the wheel as buttons: 4 is up, 5 is down.
void Wheel(const XWindow& window, int dx, int dy, bool down) {
  Focus(window);
  Xdo("mousemove " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) + " click " +
      (down ? "5" : "4"));
}

WindowTitles TitlesOf(const XWindow& window) {
  WindowTitles t;
  platform::ui::testing::X11Titles read;
  t.readable = platform::ui::testing::read_x11_titles(std::stoull(window.id), &read);
  t.wm_name = read.wm_name;
  t.net_wm_name = read.net_wm_name;
  t.wm_name_encoding = read.wm_name_encoding;
  t.wm_name_text = read.wm_name_utf8;
  return t;
}

// Given as decimal text so that it compares directly with XWindow::id.
std::string FocusHolder() { return std::to_string(platform::ui::testing::x11_input_focus()); }

// Matches by id, not by size, so it follows a window that moved or changed size; empty once the
// window is no longer shown.
std::optional<XWindow> Refreshed(pid_t pid, const XWindow& window) {
  for (const XWindow& x : VisibleWindows(pid))
    if (x.id == window.id) return x;
  return std::nullopt;
}

// The text goes to the shell between single quotes, so it must not contain one itself.
void TypeText(const std::string& text) { Xdo("type --delay 15 '" + text + "'"); }
// The key stays down on the server after xdotool has ended, until KeyUp releases it.
void KeyDown(const std::string& key) { Xdo("keydown " + key); }
void KeyUp(const std::string& key) { Xdo("keyup " + key); }
void TapKey(const std::string& key) { Xdo("key " + key); }
void HoldKey(const std::string& key, int hold_ms) {
  Xdo("keydown " + key + " sleep " + std::to_string(hold_ms / 1000.0) + " keyup " + key);
}

namespace {

// The window's part of the screen (kept to the screen: a window may reach
// past its edges), 0x00RRGGBB per pixel; empty when it cannot be read.
struct Grab {
  // The size after clipping to the screen, which may be less than the window's; the pixels lie row
  // by row, w * h of them.
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
};

// Reads from the root window, so anything lying over the window is in the picture too. A window at
// x = -20 with width 100 gives x = 0 and w = 80.
Grab GrabScreen(const XWindow& window) {
  Grab g;
  Display* d = X();
  if (!d) return g;
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int x = std::max(window.x, 0), y = std::max(window.y, 0);
  const int w = std::min(window.x + window.w, sw) - x, h = std::min(window.y + window.h, sh) - y;
  // Entirely off the screen; a negative size would turn into a huge one in the unsigned casts
  // below.
  if (w <= 0 || h <= 0) return g;
  g_x_error = false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
  if (!image) return g;
  g.w = w;
  g.h = h;
  g.pixels.reserve(static_cast<std::size_t>(w) * h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      g.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu);
  XDestroyImage(image);
  return g;
}

}  // namespace

// Gives 0 when the pixel cannot be read, the same value as black.
std::uint32_t ScreenPixel(const XWindow& window, int dx, int dy) {
  const Grab g = GrabScreen({window.id, window.x + dx, window.y + dy, 1, 1});
  return g.pixels.empty() ? 0 : g.pixels.front();
}

// A clipped grab is refused, so a caller can rely on index row * w + column.
std::vector<std::uint32_t> ScreenPixels(const XWindow& window, int left, int top, int w, int h) {
  const Grab g = GrabScreen({window.id, window.x + left, window.y + top, w, h});
  return g.w == w && g.h == h ? g.pixels : std::vector<std::uint32_t>();
}

namespace {

// Grabs until two grabs in a row agree (or the last one after a few tries).
Grab SettledGrab(const XWindow& window, int timeout_ms, bool* settled) {
  Grab g = GrabScreen(window);
  *settled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // If the window's area becomes unreadable, the grab is empty and the loop ends unsettled. With a
  // timeout of 0 no comparison is made and the result is unsettled as well.
  while (!g.pixels.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Grab again = GrabScreen(window);
    *settled = again.pixels == g.pixels;
    g = std::move(again);
    if (*settled) break;
  }
  return g;
}

}  // namespace

bool WaitSettled(const XWindow& window, int timeout_ms) {
  bool settled = false;
  SettledGrab(window, timeout_ms, &settled);
  return settled;
}

// Meant for controls where a repeated click does no harm, as the effect of one click may show only
// after the next has been sent.
bool ClickUntil(const XWindow& window, int dx, int dy, const std::function<bool()>& clicked, int tries,
                int settle_ms) {
  for (int i = 0; i < tries; ++i) {
    WaitSettled(window);
    Click(window, dx, dy);
    if (PollUntil(clicked, settle_ms)) return true;
  }
  return false;
}

bool ScreenShot(const XWindow& window, const std::string& path) {
  // A window may be half redrawn: the picture is taken once it settled.
  bool settled = false;
  // A window that keeps changing is still pictured, with its last grab, once the time is up.
  Grab g = SettledGrab(window, 1200, &settled);
  if (g.pixels.empty()) return false;
  for (auto& p : g.pixels) p |= 0xFF000000u;
  // The surface uses the memory of g.pixels without copying it, so it must be destroyed before g
  // goes. The stride is w * 4 because the rows are packed.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(g.pixels.data()), CAIRO_FORMAT_RGB24, g.w, g.h, g.w * 4);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

namespace {
// All three channels must be below 128: 0x7F7F7F is dark, 0x808080 and pure blue 0x0000FF are not.
bool Dark(std::uint32_t p) { return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128; }
}  // namespace

// The right and bottom edges are exclusive: left 10, right 20 covers ten columns. An unreadable
// area gives false.
bool ShowsInk(const XWindow& window, int left, int top, int right, int bottom) {
  const Grab g = GrabScreen({window.id, window.x + left, window.y + top, right - left, bottom - top});
  return std::any_of(g.pixels.begin(), g.pixels.end(), Dark);
}

bool AnyPixel(const XWindow& window, int left, int top, int right, int bottom,
              const std::function<bool(std::uint32_t)>& holds) {
  const Grab g = GrabScreen({window.id, window.x + left, window.y + top, right - left, bottom - top});
  return std::any_of(g.pixels.begin(), g.pixels.end(), holds);
}

bool AllDark(const XWindow& window, int left, int top, int right, int bottom) {
  const Grab g = GrabScreen({window.id, window.x + left, window.y + top, right - left, bottom - top});
  // all_of is true for an empty range, so an area that could not be read has to be ruled out
  // first.
  return !g.pixels.empty() && std::all_of(g.pixels.begin(), g.pixels.end(), Dark);
}

// Counts the rows the query returns, so a SELECT COUNT(*) would give 1. An error gives -1,
// distinct from 0 rows.
int CountRows(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite may hand out a connection even when opening fails, and it has to be closed as well.
    sqlite3_close(db);
    return -1;
  }
  // The program may be writing at this moment; wait up to 2 s for its lock rather than fail at
  // once.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* statement = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    rows = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) ++rows;
    // Any end other than SQLITE_DONE means the count is incomplete, so it is dropped.
    if (step != SQLITE_DONE) rows = -1;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> WavFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".wav") files.push_back(it->path().string());
  }
  return files;
}

// Returns the largest absolute sample, 0 for silence up to 32768, or -1 when the file is not a
// well-formed 16-bit PCM WAV file with "fmt " ahead of "data".
int PeakOfWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Little-endian and without a bounds check: bytes 34 12 give 0x1234. The callers make sure the
  // bytes are there.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return -1;
  bool pcm16 = false;
  // Chunks in order; each length is checked against what is there.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t length = u32(at + 4);
    const std::size_t body = at + 8;
    // The loop condition guarantees body <= size, so this subtraction cannot wrap, as body +
    // length might.
    if (length > bytes.size() - body) return -1;
    // In the format chunk, offset 0 holds the coding (1 is PCM) and offset 14 the bits per sample;
    // 16 bytes cover both.
    if (id == "fmt " && length >= 16) pcm16 = u16(body) == 1 && u16(body + 14) == 16;
    if (id == "data") {
      if (!pcm16) return -1;
      int peak = 0;
      for (std::size_t i = body; i + 1 < body + length; i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(u16(i)))));
      return peak;
    }
    // RIFF pads chunks to an even length: after one of 5 bytes the next starts 6 bytes on.
    at = body + length + (length & 1);
  }
  return -1;
}

namespace {

// A window's title property as its bytes; empty when it is not set or the
// window is gone (the reply's status says so: the error handler is not
// needed).
std::string TitleProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace

// What the events have told about a window so far, so that an unmap can be recorded with size, pid
// and titles even if the window is already gone.
struct MapWatch::Known {
  int w = 0, h = 0;
  long pid = -1;
  std::string wm_name, net_wm_name;
};

// The thread starts last, once the fields it reads are set. Any failure before that leaves
// display_ unset and no thread, and the destructor copes with both.
MapWatch::MapWatch() {
  X();  // its error handler, for a window gone before this connection asked it
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    XCloseDisplay(d);
    return;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Never mapped; it exists only to carry the property that Changes() writes and Run() sees come
  // back.
  const Window marker = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, marker, PropertyChangeMask);
  // The round trip makes sure the server has the event selections before the constructor returns,
  // so a window mapped after that is reported.
  XSync(d, False);
  marker_ = marker;
  display_ = d;
  thread_ = std::thread([this] { Run(); });
}

MapWatch::~MapWatch() {
  if (thread_.joinable()) {
    // The byte wakes Run() from its poll. The display is closed only after the join, as the thread
    // uses it until then.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
    thread_.join();
  }
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::vector<MapWatch::Change> MapWatch::Changes() {
  // A mark written through another connection reaches the watch after every
  // event the server made before it: once it is back, nothing earlier is
  // still on its way.
  Display* x = X();
  if (x && display_) {
    static const Atom mark = XInternAtom(x, "CORVALA_TEST_MARK", False);
    // Each call uses a higher number, so seen_ >= value holds for this mark or a later one, not
    // for an earlier call's.
    const long value = ++asked_;
    XChangeProperty(x, marker_, mark, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                    1);
    // Without the flush the request could sit in Xlib's buffer and the wait below would run its
    // full 10 s.
    XFlush(x);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_ >= value; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

// The condition is first tried on the changes already recorded, so an event that came before the
// call counts. It runs with mutex_ held and must not call Changes() or WaitFor() on the same
// watch.
bool MapWatch::WaitFor(const std::function<bool(const std::vector<Change>&)>& holds, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return holds(changes_); });
}

void MapWatch::Run() {
  auto* d = static_cast<Display*>(display_);
  const Atom wm_name = XA_WM_NAME;
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  // Used by this thread alone and so needs no lock; changes_ and seen_ are shared and are touched
  // under mutex_.
  std::map<Window, Known> known;
  // Reads what the window has now; what cannot be read (the window is gone)
  // keeps what its last events gave.
  auto read_now = [&](Window w, Known& k) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return;
    k.w = a.width, k.h = a.height;
    const long pid = WindowPid(d, w);
    if (pid != -1) k.pid = pid;
    std::string text = TitleProperty(d, w, wm_name);
    if (!text.empty()) k.wm_name = text;
    text = TitleProperty(d, w, net_wm_name);
    if (!text.empty()) k.net_wm_name = text;
  };
  for (;;) {
    // The queue is emptied before polling: the requests in read_now can pull events off the socket
    // into Xlib's queue, where poll would not notice them.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      switch (e.type) {
        case CreateNotify: {
          if (e.xcreatewindow.parent != DefaultRootWindow(d)) break;
          Known& k = known[e.xcreatewindow.window];
          k.w = e.xcreatewindow.width, k.h = e.xcreatewindow.height;
          // Its properties from now on, and those set before this.
          XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
          read_now(e.xcreatewindow.window, k);
          break;
        }
        case ConfigureNotify:
          if (known.count(e.xconfigure.window))
            known[e.xconfigure.window].w = e.xconfigure.width, known[e.xconfigure.window].h = e.xconfigure.height;
          break;
        case PropertyNotify:
          if (e.xproperty.window == marker_) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, marker_, e.xproperty.atom, 0, 1, False, XA_INTEGER, &type, &format, &count,
                                   &after, &data) == Success &&
                data && format == 32 && count == 1) {
              std::lock_guard<std::mutex> lock(mutex_);
              // Two marks in quick succession may both read as the later value, since each
              // replaces the property; the maximum keeps seen_ from going back.
              seen_ = std::max(seen_, *reinterpret_cast<long*>(data));
            }
            if (data) XFree(data);
            changed_.notify_all();
            break;
          }
          // Updates only what is known of the window; a change already recorded keeps the titles
          // it had at that moment.
          if (known.count(e.xproperty.window) &&
              (e.xproperty.atom == wm_name || e.xproperty.atom == net_wm_name || e.xproperty.atom == net_wm_pid))
            read_now(e.xproperty.window, known[e.xproperty.window]);
          break;
        case MapNotify:
        case UnmapNotify: {
          // A window withdrawn also sends the root a copy of its unmap, for
          // a window manager: no change of its own.
          if (e.xany.send_event) break;
          const Window w = e.type == MapNotify ? e.xmap.window : e.xunmap.window;
          // Creates an entry for a window older than the watch, for which no CreateNotify came.
          Known& k = known[w];
          if (e.type == MapNotify) read_now(w, k);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            changes_.push_back({std::to_string(w), e.type == MapNotify, k.w, k.h, k.pid, k.wm_name, k.net_wm_name});
          }
          changed_.notify_all();
          break;
        }
        case DestroyNotify:
          // The server may give the id to a new window later, which must not inherit these values.
          if (e.xdestroywindow.event == DefaultRootWindow(d)) known.erase(e.xdestroywindow.window);
          break;
        default:
          break;
      }
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // An interrupted poll leaves revents at 0, so the loop simply goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

}  // namespace corvala::main_road
