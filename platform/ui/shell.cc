/*
 * Lets a window layer open links and folders, receive dropped files and get file icons. A request
 * to open passes an allow test, then goes to a replaceable launcher or to a spawned xdg-open. A
 * drop becomes a heap object whose pointer travels in a posted message; the receiver reads it with
 * the query functions and ends it with DragFinish. Until then a table under its own mutex
 * remembers the drop and its target, so a later drop can free those whose window has gone. Icons
 * come from the picture in a PNG or from one shared drawing.
 */
#include "platform/ui/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/core/thread.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"

extern char** environ;

// Filled in before the message is posted and only read afterwards, so the query functions take no
// lock. The paths are copies and stay valid until the object is deleted.
struct HDROP__ {
  std::vector<std::string> files;
  POINT point;  // client coordinates of the target
};

namespace platform::ui {
namespace {

// Allocated once and never deleted, so it remains usable while static objects are being destroyed
// at exit. The other function-level objects allocated with new follow the same rule.
std::mutex& launcher_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<bool(const std::string&)>& launcher() {
  static auto* f = new std::function<bool(const std::string&)>;
  return *f;
}

// xdg-open in a process of its own, reaped by a detached waiter so that no
// zombie stays; argv only, no shell, so the text is never interpreted.
bool xdg_open(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself. Zero means only that the process was started:
  // the exit status of xdg-open is collected by the waiter but not reported to the caller.
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  std::thread([pid] {
    platform::set_thread_name("xdg-open wait");
    waitpid(pid, nullptr, 0);
  }).detach();
  return true;
}

bool starts_with_nocase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The generic document picture of dropped files: a sheet with a folded
// corner and two text lines.
HBITMAP document_picture() {
  // Drawn once, at the first call, and shared by every later one, so callers must not delete it.
  static HBITMAP picture = [] {
    HDC screen = GetDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(screen, 32, 32);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, b);
    RECT all{0, 0, 32, 32};
    HBRUSH back = CreateSolidBrush(RGB(255, 0, 255)), sheet = CreateSolidBrush(RGB(236, 240, 244));
    HBRUSH line = CreateSolidBrush(RGB(60, 143, 221));
    FillRect(dc, &all, back);
    const POINT shape[] = {{7, 3}, {19, 3}, {26, 10}, {26, 29}, {7, 29}};
    HGDIOBJ ob = SelectObject(dc, sheet);
    Polygon(dc, shape, 5);
    SelectObject(dc, ob);
    for (int y : {15, 20}) {
      RECT r{11, y, 22, y + 2};
      FillRect(dc, &r, line);
    }
    DeleteObject(back);
    DeleteObject(sheet);
    DeleteObject(line);
    // The bitmap outlives this device context, so it is deselected before the context is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return b;
  }();
  return picture;
}

bool is_program_or_library(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".exe" || ext == ".dll" || ext == ".so" || ext == ".com") return true;
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // A file that is shorter than four bytes or cannot be opened gives a smaller count and is not
  // taken for a program. The literal is split because E is a hex digit and would otherwise be read
  // as part of the \x7f escape.
  return in.gcount() == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

}  // namespace

bool shell_may_open(const std::string& target) {
  if (starts_with_nocase(target, "http://") || starts_with_nocase(target, "https://")) {
    // A link is one token: no spaces or control characters.
    return std::none_of(target.begin(), target.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
  }
  std::error_code ec;
  // Folders must be absolute paths. The error_code overload turns a failed lookup into false
  // instead of an exception.
  return !target.empty() && target[0] == '/' && std::filesystem::is_directory(target, ec);
}

void set_shell_launcher(std::function<bool(const std::string&)> f) {
  std::lock_guard lock(launcher_mutex());
  launcher() = std::move(f);
}

namespace {
// Drops on their way, with their target: a drop whose window went away
// before it took the message is freed at the next drop, so none is kept
// for longer than that.
std::mutex& drops_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// An entry means the drop is not finished and may still be freed by the sweep in drop_files;
// whoever deletes a drop must take its entry out as well.
std::map<HDROP, HWND>& pending_drops() {
  static auto* d = new std::map<HDROP, HWND>;
  return *d;
}
void forget_drop(HDROP drop) {
  std::lock_guard lock(drops_mutex());
  pending_drops().erase(drop);
}
}  // namespace

bool drop_files(POINT screen, const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  {
    std::lock_guard lock(drops_mutex());
    for (auto it = pending_drops().begin(); it != pending_drops().end();) {
      if (IsWindow(it->second)) {
        ++it;
        continue;
      }
      delete it->first;
      it = pending_drops().erase(it);
    }
  }
  HWND target = WindowFromPoint(screen);
  while (target && !(GetWindowLongA(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetParent(target);
  if (!target) return false;
  auto* drop = new HDROP__{paths, screen};
  ScreenToClient(target, &drop->point);
  // Held across both the post and the insertion: the target's thread may call DragFinish at once,
  // and it then waits in forget_drop until the entry exists. Otherwise the entry could be added
  // after the drop was deleted, and a later sweep would delete it twice.
  std::lock_guard lock(drops_mutex());
  if (!PostMessageA(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
    delete drop;
    return false;
  }
  pending_drops()[drop] = target;
  return true;
}

}  // namespace platform::ui

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  auto refused = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
  if (!file || (verb && std::strcmp(verb, "open") != 0)) return refused;
  const std::string target = file;
  if (!platform::ui::shell_may_open(target)) return refused;
  std::function<bool(const std::string&)> f;
  {
    std::lock_guard lock(platform::ui::launcher_mutex());
    // Copied out so that the launcher runs without the lock and may itself call
    // set_shell_launcher.
    f = platform::ui::launcher();
  }
  const bool ok = f ? f(target) : platform::ui::xdg_open(target);
  return ok ? reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42)) : refused;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  const LONG ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
  SetWindowLongA(hwnd, GWL_EXSTYLE, accept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES))
                                          : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& f = drop->files[index];
  if (!buffer) return static_cast<UINT>(f.size());
  // Must come before size - 1, which would wrap around for an unsigned zero.
  if (size == 0) return 0;
  // With a 10-character path and size 5, four characters are copied, the terminator goes to
  // buffer[4] and 4 is returned.
  const std::size_t n = std::min<std::size_t>(f.size(), size - 1);
  std::memcpy(buffer, f.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  if (!drop || !point) return FALSE;
  *point = drop->point;
  return TRUE;
}

void DragFinish(HDROP drop) {
  if (!drop) return;
  // Forgotten before it is deleted, so that a sweep on another thread cannot find a pointer
  // already freed.
  platform::ui::forget_drop(drop);
  delete drop;
}

HICON ExtractIconA(HINSTANCE, LPCSTR file, UINT index) {
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(file, ec)) return nullptr;
  const std::string path = file;
  if (platform::ui::is_program_or_library(path)) return nullptr;
  // The count travels in the handle's value: this 1 is no icon and must not be destroyed.
  if (index == 0xFFFFFFFFu) return reinterpret_cast<HICON>(1);
  if (index != 0) return nullptr;
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") {
    // A PNG that cannot be loaded falls through to the document picture.
    if (HBITMAP picture = platform::ui::load_png_bitmap(path)) {
      HICON icon = platform::ui::create_icon(picture);
      DeleteObject(picture);
      return icon;
    }
  }
  return platform::ui::create_icon(platform::ui::document_picture());
}
