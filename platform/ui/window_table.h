// The process-wide table of windows and classes. Everything in it is guarded
// by one lock (state().mutex); window procedures are never called while it
// is held. A handle is a number that is never reused, so a handle to a
// destroyed window stays invalid for good.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/surface.h"
#include "platform/ui/window.h"

namespace platform::ui {

class ThreadQueue;
struct RegionData;

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<const WindowClass> cls;
  std::shared_ptr<ThreadQueue> queue;
  DWORD thread_id = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // top of the z-order first
  RECT rect{};                 // in the parent's client coordinates (screen for top-level)
  RECT client{};               // relative to the window's own top-left corner
  std::string text;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  HINSTANCE instance = nullptr;
  std::vector<LONG_PTR> extra;  // window extra bytes, in LONG_PTR slots
  std::atomic<bool> destroying{false};
  bool topmost = false;
  bool minimized = false;
  bool maximized = false;
  RECT restore_rect{};
  // The update region, in client coordinates, while `invalid`: the parts
  // invalidated since the last paint, not their bounding box, so that a
  // paint covers only what its children were told to paint again over it.
  // `invalid` changes only through set_invalid_locked.
  bool invalid = false;
  std::shared_ptr<RegionData> update;
  bool erase = false;
  bool frame_dirty = false;
  // Window shape and translucency.
  std::shared_ptr<RegionData> region;
  HRGN region_handle = nullptr;
  bool layered_alpha = false;
  BYTE alpha = 255;
  bool layered_key = false;
  COLORREF key = 0;
  // Top-level windows own the pixels they and their children draw into.
  SurfacePtr surface;
  DWORD track_flags = 0;
  HFONT font = nullptr;
  // A top-level window: the window in it that last held the keyboard focus
  // (or was given it while the top-level window was hidden). It takes the
  // focus again when the top-level window is activated.
  HWND focus_save = nullptr;
};

using WindowPtr = std::shared_ptr<Window>;

struct UiState {
  std::mutex mutex;
  std::map<std::uintptr_t, WindowPtr> windows;
  std::map<std::string, std::shared_ptr<const WindowClass>> classes;  // lower-case names
  std::vector<HWND> toplevels;  // top of the z-order first
  // The candidates for WM_PAINT: invalid windows that were shown when last
  // invalidated. One found hidden leaves at the next look; showing it (or a
  // window above it) invalidates it again.
  std::set<HWND> to_paint;
  std::uintptr_t next_handle = 0x10010;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursor{};
  BYTE keys[256] = {};
};

// Never destroyed: threads may end after static destruction began.
UiState& state();

// Lookups, under state().mutex held by the caller.
WindowPtr find_locked(HWND hwnd);
HWND root_locked(HWND hwnd);
POINT screen_origin_locked(const Window& w);  // the window's top-left corner
RECT screen_client_locked(const Window& w);   // the client area, in screen coordinates

// Sets or clears a window's `invalid` flag, under state().mutex.
void set_invalid_locked(Window& w, bool invalid);
bool visible_chain_locked(const Window& w);  // it and every parent up to its top-level shown

// Lookups that take the lock.
WindowPtr find_window(HWND hwnd);
std::vector<HWND> windows_of_thread(DWORD thread_id);

// Marks a top-level window's pixels as changed so the display presents them:
// `damage` in the top-level window's coordinates, or all of them.
void surface_changed(HWND any_window_of_the_tree, const RECT* damage = nullptr);

}  // namespace platform::ui
