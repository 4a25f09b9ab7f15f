// The real program on a real X display, driven from outside as a user
// would: a user's own folders (settings, data, runtime) written before the
// start, the program as a child process, its windows found by size among
// the visible windows of its process id, clicks and keys sent with xdotool
// (XTEST) and screenshots cut out of the screen with ffmpeg's x11grab.
// A wait polls a condition until a deadline, or, for what may last only a
// moment (a window mapped and gone), takes the X server's events as they
// come; nothing sleeps as a check.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvala::main_road {

// Polls done() every 50 ms until it holds or timeout_ms have passed.
bool PollUntil(const std::function<bool()>& done, int timeout_ms);

// Output of a shell command (standard output only).
std::string Shell(const std::string& command);

// A fresh folder under the build tree's work folder, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One user's folders and settings: the ini file names the account, the
// discovery stand-in's address, its test CA and the talk key's lock mode,
// as scripts/run writes them for the demo user.
struct UserFolders {
  std::string root;
  std::string config() const { return root + "/config"; }
  std::string data() const { return root + "/data"; }
  std::string runtime() const { return root + "/runtime"; }
  std::string state() const { return root + "/state"; }  // the trace log's folder is in it
  std::string database() const { return data() + "/Corvala/Corvala.db"; }
  std::string record_folder() const { return data() + "/Corvala/Record"; }
  bool Write(const std::string& user, const std::string& password, const std::string& address,
             const std::string& ca_file, bool auto_login = false) const;
};

// The program as a child process with the user's folders as its XDG
// folders, SDL's dummy audio driver and the synthetic capture devices (a
// test tone as microphone). Killed and reaped with the object when still
// running.
// The start of the line the program writes when threads of its own are
// still running after main has returned.
inline constexpr const char* kThreadsLeftLine = "Corvala: at exit, ";

class ProgramProcess {
 public:
  // extra_env: more NAME=VALUE settings for the program.
  ProgramProcess(const std::string& program, const UserFolders& user, const std::vector<std::string>& extra_env = {});
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; true with its exit status when it ended in time.
  // A program that reports threads left running at its exit fails the
  // test.
  bool WaitExit(int timeout_ms, int* status);
  // What the program wrote on its standard error so far.
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// A top-level window on the screen, in screen coordinates.
struct XWindow {
  std::string id;
  int x = 0, y = 0, w = 0, h = 0;
};

// The visible windows of a process.
std::vector<XWindow> VisibleWindows(pid_t pid);
// The process's visible window of that size, waited for.
std::optional<XWindow> WaitForWindow(pid_t pid, int w, int h, int timeout_ms = 20000);
// Until no visible window of that size is left.
bool WaitWindowGone(pid_t pid, int w, int h, int timeout_ms = 20000);

// The top-level windows shown and hidden on the display, in the X server's
// own order, from the moment the object is made. Its own connection listens
// to the root window (SubstructureNotify) and to each new window's
// properties, on a thread of its own that takes each event as the server
// sends it: a window's process and titles are read the moment it is mapped,
// so a window that shows only for a few milliseconds is still seen whole,
// however fast the machine and whenever the test looks.
class MapWatch {
 public:
  struct Change {
    std::string id;
    bool shown = false;  // mapped, or else unmapped
    int w = 0, h = 0;    // the window's size when it changed
    long pid = -1;       // its process (_NET_WM_PID), -1 when it had none
    std::string wm_name;      // its titles when it changed (WM_NAME,
    std::string net_wm_name;  // and _NET_WM_NAME in UTF-8)
  };
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  bool ok() const { return display_ != nullptr; }
  // Every change the X server made before this call, oldest first.
  std::vector<Change> Changes();
  // Waits until `holds` is true of the changes so far, checked as each one
  // comes in; false when timeout_ms passed first.
  bool WaitFor(const std::function<bool(const std::vector<Change>&)>& holds, int timeout_ms);

 private:
  struct Known;  // what the events told of one window so far
  void Run();
  void* display_ = nullptr;  // Display*, used by the thread only once it runs
  unsigned long marker_ = 0;  // an unmapped window of ours: Changes() writes its
                              // property, and the server tells it after all before
  long asked_ = 0;            // the last mark written (the test's thread only)
  long seen_ = 0;             // the last mark told back, guarded by mutex_
  int wake_[2] = {-1, -1};   // written to stop the thread
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> changes_;  // guarded by mutex_
};

// A window's title as the desktop reads it (a task bar, a window list):
// WM_NAME and _NET_WM_NAME (UTF-8); `readable` is false when the window
// could not be read (gone).
struct WindowTitles {
  bool readable = false;
  std::string wm_name;
  std::string net_wm_name;
  std::string wm_name_encoding;  // WM_NAME's type (STRING, COMPOUND_TEXT...)
  std::string wm_name_text;      // WM_NAME as UTF-8, as Xlib decodes it
};
WindowTitles TitlesOf(const XWindow& window);
// The X window holding the input focus now, as xdotool names windows ("0"
// or empty when none does; "1" for the pointer's root).
std::string FocusHolder();

// The colour (0x00RRGGBB) on the screen at a point of the window.
std::uint32_t ScreenPixel(const XWindow& window, int dx, int dy);
// The colours of a rectangle of the window, row by row, in one grab; empty
// when it is not wholly on the screen.
std::vector<std::uint32_t> ScreenPixels(const XWindow& window, int left, int top, int w, int h);

// Input through xdotool. Without a window manager nobody moves the input
// focus, so a click first gives the window under the point the focus.
void Click(const XWindow& window, int dx, int dy);
// A click as a user makes it: the input focus is left to the program (and
// to a window manager, where one runs).
void PlainClick(const XWindow& window, int dx, int dy);
void Focus(const XWindow& window);
// Puts the window over the others (without a window manager, windows stack
// in the order they were mapped).
void Raise(const XWindow& window);
// `times` clicks `delay_ms` apart at one point (quick clicks pair into
// double clicks where the window takes them).
void ClickTimes(const XWindow& window, int dx, int dy, int times, int delay_ms);
// Two clicks in quick succession (well inside the double-click time), at
// two points of the window.
void ClickPair(const XWindow& window, int x1, int y1, int x2, int y2);
// Presses the left button at a point of the window, moves the pointer by
// (by_x, by_y) in a few steps and releases it there.
void Drag(const XWindow& window, int dx, int dy, int by_x, int by_y);
// Presses the left button at a point of the window, holds it `hold_ms`
// and releases it there.
void Press(const XWindow& window, int dx, int dy, int hold_ms);
// One notch of the wheel at a point of the window (down: towards the user).
void Wheel(const XWindow& window, int dx, int dy, bool down);
// The window's place and size now; none when it is no longer shown.
std::optional<XWindow> Refreshed(pid_t pid, const XWindow& window);
void TypeText(const std::string& text);
// Holds a key down until KeyUp: the X server repeats it meanwhile (after
// about 660 ms), as a user's held key repeats.
void KeyDown(const std::string& key);
void KeyUp(const std::string& key);
// A key pressed and released in one xdotool call. KeyDown then KeyUp are two
// calls, which a busy machine can start seconds apart: the key would repeat.
void TapKey(const std::string& key);
// A key held for hold_ms (short of the X server's repeat), in one call.
void HoldKey(const std::string& key, int hold_ms);

// Waits until the window's picture stays the same for a moment (a window
// just mapped may not take input or show its face yet).
bool WaitSettled(const XWindow& window, int timeout_ms = 5000);
// Clicks a button of a window until something shows the click took
// (clicked() holds), at most `tries` times, waiting settle_ms between.
bool ClickUntil(const XWindow& window, int dx, int dy, const std::function<bool()>& clicked, int tries = 3,
                int settle_ms = 5000);

// The window's picture on the screen as a PNG file; false when ffmpeg
// could not write it.
bool ScreenShot(const XWindow& window, const std::string& path);
// Whether the screen shows ink (a pixel darker than mid-grey) inside a
// rectangle of the window (window coordinates): text on a light field.
bool ShowsInk(const XWindow& window, int left, int top, int right, int bottom);
// Whether a pixel of the rectangle (window coordinates) meets `holds`
// (given 0x00RRGGBB).
bool AnyPixel(const XWindow& window, int left, int top, int right, int bottom,
              const std::function<bool(std::uint32_t)>& holds);
// Whether every pixel there is darker than mid-grey (a dark background).
bool AllDark(const XWindow& window, int left, int top, int right, int bottom);

// Rows of a query on the program's SQLite database (opened read-only);
// -1 when it cannot be read.
int CountRows(const std::string& database, const std::string& sql);

// The WAV files under a folder and its sub-folders.
std::vector<std::string> WavFiles(const std::string& folder);
// The loudest 16-bit sample of a PCM WAV file's data; -1 when the file is
// not a 16-bit PCM WAV file.
int PeakOfWav(const std::string& path);

}  // namespace corvala::main_road
