// Classes, creation and destruction, relations and window longs.
#include <algorithm>
#include <utility>
#include <cctype>
#include <cstring>

#include "platform/core/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/controls/commctrl.h"

namespace platform::ui {

// Keeps the process-wide table of window classes and windows and carries windows through creation,
// relinking and destruction. The shared state sits behind one mutex: functions ending in _locked
// expect the caller to hold it, and the exported ones take it themselves. Lookups turn a handle
// into a shared pointer, so a Window object can outlive its entry in the table. Messages are sent
// after the lock is released, because a window procedure may call straight back into these
// functions. Creation enters the window in the table before its first message, and destruction
// removes it after its last. The state is allocated once and not freed, so it is still there while
// static objects are torn down at exit.
UiState& state() {
  static UiState* s = new UiState;
  return *s;
}

// Null, stale and made-up handles simply miss in the map and give null, so callers need no
// separate check.
WindowPtr find_locked(HWND hwnd) {
  auto& m = state().windows;
  auto it = m.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == m.end() ? nullptr : it->second;
}

// A window that is hidden, or has a hidden ancestor, gets the flag but no entry in to_paint.
// Clearing removes the entry whatever the visibility.
void set_invalid_locked(Window& w, bool invalid) {
  w.invalid = invalid;
  if (invalid && visible_chain_locked(w)) {
    state().to_paint.insert(w.handle);
  } else if (!invalid) {
    state().to_paint.erase(w.handle);
  }
}

// Climbs from the window to its top-level ancestor and stops at the first one without WS_VISIBLE.
// A child whose parent is no longer in the table counts as hidden.
bool visible_chain_locked(const Window& w) {
  const Window* cur = &w;
  while (cur) {
    if (!(cur->style & WS_VISIBLE)) return false;
    if (!(cur->style & WS_CHILD) || !cur->parent) return true;
    WindowPtr p = find_locked(cur->parent);
    if (!p) return false;
    // The shared pointer ends with this pass of the loop, but the raw pointer stays good because
    // the table still holds the window and the caller holds the lock.
    cur = p.get();
  }
  return false;
}

// Copies the fields out under the lock, so the caller gets values that belong together and can use
// them unlocked. An unknown handle gives a default-made snapshot.
WindowSnapshot window_snapshot(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) return WindowSnapshot{};
  return WindowSnapshot{true, w->style, w->ex_style, w->rect, w->client, w->text};
}

// The result keeps the object alive after the lock is gone, but not the window: another call may
// have destroyed it by the time the caller looks.
WindowPtr find_window(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  return find_locked(hwnd);
}

// Follows parents, not owners, so an owned dialog is its own root. If a parent is missing, the
// last window reached is the answer.
HWND root_locked(HWND hwnd) {
  WindowPtr w = find_locked(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) {
    WindowPtr p = find_locked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

// A child's rectangle is relative to its parent's client area, so this and screen_client_locked
// call each other up the chain. With a parent at (100, 50) whose client area starts at (4, 24), a
// child at (10, 10) lands at 100 + 4 + 10 = 114 and 50 + 24 + 10 = 84.
POINT screen_origin_locked(const Window& w) {
  POINT pt{w.rect.left, w.rect.top};
  if ((w.style & WS_CHILD) && w.parent) {
    if (WindowPtr p = find_locked(w.parent)) {
      RECT pc = screen_client_locked(*p);
      pt.x += pc.left;
      pt.y += pc.top;
    }
  }
  return pt;
}

// The client rectangle is stored relative to the window's own top-left corner, so the window's
// screen origin is added to both corners.
RECT screen_client_locked(const Window& w) {
  POINT o = screen_origin_locked(w);
  return RECT{o.x + w.client.left, o.y + w.client.top, o.x + w.client.right, o.y + w.client.bottom};
}

std::vector<HWND> windows_of_thread(DWORD thread_id) {
  std::lock_guard lock(state().mutex);
  std::vector<HWND> out;
  for (auto& [h, w] : state().windows)
    if (w->thread_id == thread_id) out.push_back(w->handle);
  return out;
}

// Runs the window's procedure on the calling thread. A handle that is gone answers 0, and a window
// whose procedure was set to null falls back to DefWindowProcA.
LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return 0;
    // Copied under the lock and called without it: the procedure may replace itself or destroy the
    // window while it runs.
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

// Has to run on the thread named, since DestroyWindow refuses windows of other threads.
void destroy_thread_windows(DWORD thread_id) {
  for (HWND h : windows_of_thread(thread_id)) {
    // The list is a copy, and destroying one window can take its children and owned windows with
    // it, so later handles may already be gone.
    if (IsWindow(h)) DestroyWindow(h);
  }
}

namespace {

// Makes class names compare without regard to case. Null becomes an empty string, and the unsigned
// char step is needed because tolower is undefined for negative values other than EOF.
std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A name below 0x10000 is a number in pointer form and must not be read as a string. Null passes
// this test too.
bool is_atom(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Takes either a name or an atom. An atom is found by walking the classes and comparing it with
// the instance field, where RegisterClassExA stores it.
std::shared_ptr<const WindowClass> find_class_locked(LPCSTR name) {
  if (!name || is_atom(name)) {
    // Atoms are the order of registration plus 0xC000.
    const auto atom = reinterpret_cast<std::uintptr_t>(name);
    for (auto& [n, c] : state().classes)
      if (reinterpret_cast<std::uintptr_t>(c->instance) == atom) return c;
    return nullptr;
  }
  auto it = state().classes.find(lower(name));
  return it == state().classes.end() ? nullptr : it->second;
}

// Picks the list from the window's present style and parent, so it has to run before either of
// them changes; afterwards it would search the wrong list and leave a stale handle behind.
void unlink_locked(Window& w) {
  auto drop = [&](std::vector<HWND>& v) { std::erase(v, w.handle); };
  if ((w.style & WS_CHILD) && w.parent) {
    if (WindowPtr p = find_locked(w.parent)) drop(p->children);
  } else {
    drop(state().toplevels);
  }
}

// A new child goes to the end of its parent's list, a new top-level window to the front. GetWindow
// reads these orders for its first, last, next and previous relations.
void link_locked(Window& w) {
  if ((w.style & WS_CHILD) && w.parent) {
    if (WindowPtr p = find_locked(w.parent)) p->children.push_back(w.handle);
  } else {
    state().toplevels.insert(state().toplevels.begin(), w.handle);
  }
}

// Destroys a window and its children after the caller sent WM_DESTROY.
void destroy_tree(HWND hwnd) {
  // A copy is walked because each destroyed child unlinks itself from the parent's own list. For a
  // parent P with child C the messages run: P WM_DESTROY, C WM_DESTROY, C WM_NCDESTROY, P
  // WM_NCDESTROY.
  std::vector<HWND> children;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return;
    children = w->children;
  }
  for (HWND c : children) {
    WindowPtr cw = find_window(c);
    // Skips a child that a handler has already destroyed or whose destruction is under way further
    // up the call stack.
    if (!cw || cw->destroying) continue;
    cw->destroying = true;
    SendMessageA(c, WM_DESTROY, 0, 0);
    destroy_tree(c);
  }
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  // Holds the window past its removal from the table, so its queue and surface can still be
  // reached below and the object is not freed under the lock.
  WindowPtr gone;
  HRGN region = nullptr;
  {
    std::lock_guard lock(state().mutex);
    gone = find_locked(hwnd);
    if (!gone) return;
    // Unlinking and clearing the paint entry come before the erase, so no list still names the
    // handle once the lock is released.
    unlink_locked(*gone);
    set_invalid_locked(*gone, false);
    state().windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    region = gone->region_handle;
    gone->region_handle = nullptr;
  }
  forget_input_window(hwnd);
  // Uses the window's own queue, not the calling thread's, to drop what is still queued for the
  // handle.
  gone->queue->forget_window(hwnd);
  if (region) DeleteObject(region);
  if (gone->surface) display_window_gone(hwnd);
}

}  // namespace

namespace {
// Kept per thread, so a hook set on one thread does not fire for a window another thread happens
// to create.
thread_local CreationHook t_hook = nullptr;
thread_local void* t_hook_context = nullptr;
}  // namespace

// Arms the hook for the next window created on the calling thread. CreateWindowExA uses it up, so
// it has to be set again for a further window; a second call before then replaces the first.
void set_creation_hook(CreationHook hook, void* context) {
  t_hook = hook;
  t_hook_context = context;
}

}  // namespace platform::ui

using namespace platform::ui;

// Stores a copy of the fields under the lower-case name while keeping the original spelling for
// GetClassNameA. A name that differs from a registered one only in case is a duplicate and fails
// with 0.
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(state().mutex);
  const std::string key = lower(wc->lpszClassName);
  if (state().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->wnd_extra = std::max(wc->cbWndExtra, 0);
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // Counted before the class is added: with two classes in the table the new one gets 0xC002. The
  // value goes into the instance field for lookup by atom, so that field does not hold the
  // caller's module.
  const ATOM atom = static_cast<ATOM>(0xC000 + state().classes.size());
  c->instance = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(atom));
  state().classes[key] = c;
  return atom;
}

// Widens the older record to the extended one, with no small icon, so both calls share the same
// checks and storage.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,  wc->lpfnWndProc,   wc->cbClsExtra,  wc->cbWndExtra,
                 wc->hInstance,       wc->hIcon,  wc->hCursor,       wc->hbrBackground, wc->lpszMenuName,
                 wc->lpszClassName,   nullptr};
  return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  std::lock_guard lock(state().mutex);
  auto c = find_class_locked(name);
  if (!c) return FALSE;
  // A class with a living window stays registered, and the call fails.
  for (auto& [h, w] : state().windows)
    if (w->cls == c) return FALSE;
  state().classes.erase(lower(c->name.c_str()));
  return TRUE;
}

// The name pointer handed back points into the stored class, so it is valid only while that class
// exists. The module field comes out null because the stored instance is the atom.
BOOL GetClassInfoExA(HINSTANCE, LPCSTR name, WNDCLASSEXA* out) {
  std::lock_guard lock(state().mutex);
  auto c = find_class_locked(name);
  if (!c || !out) return FALSE;
  *out = WNDCLASSEXA{sizeof(WNDCLASSEXA), c->style, c->proc, 0, c->wnd_extra, nullptr,
                     nullptr, c->cursor, c->background, nullptr, c->name.c_str(), nullptr};
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  WindowPtr w = find_window(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // One byte is set aside for the terminator: "Button" into a buffer of 4 gives "But" and the
  // result 3.
  const int n = std::min<int>(static_cast<int>(w->cls->name.size()), size - 1);
  std::memcpy(buffer, w->cls->name.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

// The name is ignored; the address of a static byte serves as a non-null handle that is the same
// on each call.
HMODULE GetModuleHandleA(LPCSTR) {
  static char self;
  return &self;
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // The stock controls are there for every window and dialog template.
  register_stock_controls();
  auto queue = ThreadQueue::current();
  if (!queue) return nullptr;
  auto w = std::make_shared<Window>();
  {
    std::lock_guard lock(state().mutex);
    w->cls = find_class_locked(class_name);
    if (!w->cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Checked before a handle is handed out, so a child with a null or unknown parent leaves
    // nothing behind to undo.
    if ((style & WS_CHILD) && !find_locked(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // A default x resets y as well, and below a default width replaces the given height too:
    // (CW_USEDEFAULT, 90) becomes (0, 0).
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = 320, height = 240;
    w->handle = reinterpret_cast<HWND>(state().next_handle);
    state().next_handle += 4;
    w->queue = queue;
    w->thread_id = queue->thread_id();
    w->proc = w->cls->proc;
    // The visible bit is held back until the messages have been handled; ShowWindow at the end
    // then carries out a real change from hidden to shown.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->topmost = (ex_style & WS_EX_TOPMOST) != 0;
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries the control id that GetDlgItem searches for.
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parent) {
      // An owner is a top-level window: when a control is passed as parent, its root becomes the
      // owner.
      w->owner = root_locked(parent);
    }
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->client = RECT{0, 0, std::max(width, 0), std::max(height, 0)};
    w->text = window_name ? window_name : "";
    w->instance = instance;
    // Extra bytes are rounded up to 8-byte slots, with eight more added: 30 bytes give (30 + 7) /
    // 8 = 4, plus 8, so 12 zeroed slots.
    w->extra.assign(static_cast<std::size_t>((w->cls->wnd_extra + 7) / 8) + 8, 0);
    // Only top-level windows get a drawing surface at creation.
    if (!(style & WS_CHILD)) w->surface = std::make_shared<Surface>(width, height);
    // Entered before the first message, because the procedure is looked up through this table and
    // the handlers use the handle.
    state().windows[reinterpret_cast<std::uintptr_t>(w->handle)] = w;
    link_locked(*w);
  }
  HWND hwnd = w->handle;
  // Hook and context are cleared before the hook runs, so a window created inside it does not
  // trigger it again. It runs ahead of WM_NCCREATE and can still swap the window procedure to
  // catch that message.
  if (CreationHook hook = std::exchange(t_hook, nullptr)) hook(hwnd, std::exchange(t_hook_context, nullptr));
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                   window_name, is_atom(class_name) ? "" : class_name, ex_style};
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  recalc_client(hwnd, false, false);
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A WM_CREATE handler may destroy its own window and still report success.
  if (!IsWindow(hwnd)) return nullptr;
  recalc_client(hwnd, true, true);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return hwnd;
}

// Works on the owning thread only. Owned windows go first, then the window is hidden and told with
// WM_DESTROY, and destroy_tree takes down the children and the table entry.
BOOL DestroyWindow(HWND hwnd) {
  WindowPtr w = find_window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A handler that calls DestroyWindow again during the teardown gets success at once, so the
  // sequence does not start over.
  if (w->destroying) return TRUE;
  w->destroying = true;
  // Owned windows go first, as on Win32.
  std::vector<HWND> owned;
  {
    std::lock_guard lock(state().mutex);
    for (auto& [h, o] : state().windows)
      if (o->owner == hwnd) owned.push_back(o->handle);
  }
  for (HWND o : owned) {
    WindowPtr ow = find_window(o);
    if (ow && ow->thread_id == w->thread_id) {
      DestroyWindow(o);
    } else if (ow) {
      std::lock_guard lock(state().mutex);
      // A window owned from another thread cannot be destroyed here, so it lives on without an
      // owner and keeps no link to the dead handle.
      ow->owner = nullptr;
    }
  }
  if (IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  destroy_tree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find_window(hwnd) != nullptr; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  WindowPtr w = find_window(hwnd);
  // The windows in the table belong to this process, so a known handle gives its own process id
  // and an unknown one gives 0.
  if (process_id) *process_id = w ? GetCurrentProcessId() : 0;
  return w ? w->thread_id : 0;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Null as the new parent makes the window top-level. The rectangle keeps its numbers, so they are
// read against the new parent's client area from then on.
HWND SetParent(HWND child, HWND new_parent) {
  HWND old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(child);
    if (!w || (new_parent && !find_locked(new_parent))) return nullptr;
    old = w->parent;
    // The order matters: unlink under the old style and parent, change them, then link under the
    // new ones.
    unlink_locked(*w);
    w->parent = new_parent;
    if (new_parent) {
      w->style = (w->style & ~WS_POPUP) | WS_CHILD;
      w->surface.reset();
    } else {
      w->style &= ~WS_CHILD;
      if (!w->surface) w->surface = std::make_shared<Surface>(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    }
    link_locked(*w);
  }
  InvalidateRect(child, nullptr, TRUE);
  // Null is kept for failure, so a window that had no parent reports the desktop as its old one.
  return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
  return root_locked(hwnd);
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  // Top-level windows are siblings of each other; a child looks in its parent's list instead. The
  // handle is then found by position, so its neighbours are one step away.
  const std::vector<HWND>* siblings = &state().toplevels;
  if ((w->style & WS_CHILD) && w->parent) {
    WindowPtr p = find_locked(w->parent);
    if (!p) return nullptr;
    siblings = &p->children;
  }
  auto it = std::find(siblings->begin(), siblings->end(), hwnd);
  if (it == siblings->end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return siblings->front();
    case GW_HWNDLAST: return siblings->back();
    case GW_HWNDNEXT: return it + 1 == siblings->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings->begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000)); }

// Matches at any depth and not just for direct children. A window is not its own child, and the
// climb ends at the first window that is not a child.
BOOL IsChild(HWND parent, HWND hwnd) {
  if (!parent || !hwnd) return FALSE;
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = find_locked(w->parent);
  }
  return FALSE;
}

// Looks at direct children only, in creation order, and returns the first with the id when several
// share it.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    WindowPtr cw = find_locked(c);
    if (cw && cw->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  WindowPtr w = find_window(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

// Collects the handles first and calls back without the lock, so the callback may create or
// destroy windows. The result is TRUE even when the callback stops the walk.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM param) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(state().mutex);
    std::vector<HWND> stack{parent};
    while (!stack.empty()) {
      WindowPtr w = find_locked(stack.back());
      stack.pop_back();
      if (!w) continue;
      // Pushed in reverse so that the first child is popped first. For children A and B, where A
      // has a child A1, the order is A, A1, B.
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
      if (w->handle != parent) all.push_back(w->handle);
    }
  }
  for (HWND h : all)
    if (IsWindow(h) && !fn(h, param)) break;
  return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default:
      // The byte index selects an 8-byte slot, so 16 reads slot 2. The range check uses the slot
      // count, which includes the eight added slots.
      if (index >= 0 && static_cast<std::size_t>(index / 8) < w->extra.size()) return w->extra[index / 8];
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Returns the previous value, and 0 on failure too; since 0 may also be a real old value, the last
// error is what tells them apart.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  bool restyled = false;
  LONG_PTR old = 0;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    switch (index) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWLP_ID: old = std::exchange(w->id, value); break;
      case GWLP_USERDATA: old = std::exchange(w->user_data, value); break;
      case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        break;
      case GWL_STYLE: {
        old = static_cast<LONG_PTR>(w->style);
        // Visibility changes only through ShowWindow.
        const DWORD keep = w->style & WS_VISIBLE;
        w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | keep;
        restyled = true;
        break;
      }
      case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->ex_style);
        w->ex_style = static_cast<DWORD>(value);
        restyled = true;
        break;
      default:
        if (index >= 0 && static_cast<std::size_t>(index / 8) < w->extra.size()) {
          old = std::exchange(w->extra[index / 8], value);
        } else {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
    }
  }
  // Called after the lock is released, and only for the two style indexes.
  if (restyled) surface_changed(hwnd);
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  // Styles go through DWORD so that a set top bit, as in WS_POPUP, does not spread into the upper
  // half of a 64-bit value. Other values keep their sign, so -1 stays -1.
  LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, v));
}

// Calls the given procedure directly, without a table lookup or a thread change, so a replaced
// procedure can be handed the message. Null gives 0 and not the default handling.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(hwnd, msg, wp, lp) : 0;
}

// Goes through a message so that a control can keep its text in its own way; the result is the
// procedure's reply.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Cleared first, so the caller gets an empty string when the window is gone or its procedure
  // leaves the message unanswered.
  buffer[0] = '\0';
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
