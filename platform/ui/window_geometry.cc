// Geometry, visibility, the non-client area, window shape and translucency.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/core/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {
constexpr int kCaption = 23;
constexpr int kFrame = 4;
// What a sizing frame adds to kFrame since Windows Vista: a maximised
// window's frame, kFrame plus this, lies beyond the display's edges.
constexpr int kPaddedBorder = 4;
constexpr int kBorder = 1;
constexpr int kEdge = 2;
constexpr int kScrollBar = 17;
constexpr UINT kAsyncShow = 0x0391;  // private: ShowWindowAsync carried to the owner thread

void invalidate_locked(Window& w, const RECT* rect, bool erase, std::vector<std::shared_ptr<ThreadQueue>>& wake);

// A child's frame (its borders, its own scroll bars) that the parent's area
// covers is drawn again with the child's next paint, even when none of its
// client area is covered.
void invalidate_frame_locked(Window& cw, const RECT& area_client, std::vector<std::shared_ptr<ThreadQueue>>& wake) {
  RECT over{};
  if (!IntersectRect(&over, &area_client, &cw.rect)) return;
  RECT client = cw.client;
  OffsetRect(&client, cw.rect.left, cw.rect.top);
  RECT inside{};
  if (IntersectRect(&inside, &over, &client) && EqualRect(&inside, &over)) return;
  cw.frame_dirty = true;
  if (!cw.invalid || !cw.update) {
    cw.update = std::make_shared<RegionData>();
    set_invalid_locked(cw, true);
    wake.push_back(cw.queue);
  }
}

void invalidate_children_locked(Window& w, const RECT& area_client, bool erase,
                                std::vector<std::shared_ptr<ThreadQueue>>& wake) {
  for (HWND c : w.children) {
    WindowPtr cw = find_locked(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    invalidate_frame_locked(*cw, area_client, wake);
    RECT in_child{area_client.left - cw->rect.left - cw->client.left, area_client.top - cw->rect.top - cw->client.top,
                  area_client.right - cw->rect.left - cw->client.left,
                  area_client.bottom - cw->rect.top - cw->client.top};
    RECT clipped{std::max<LONG>(in_child.left, 0), std::max<LONG>(in_child.top, 0),
                 std::min<LONG>(in_child.right, cw->client.right - cw->client.left),
                 std::min<LONG>(in_child.bottom, cw->client.bottom - cw->client.top)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) continue;
    invalidate_locked(*cw, &clipped, erase, wake);
  }
}

void invalidate_locked(Window& w, const RECT* rect, bool erase, std::vector<std::shared_ptr<ThreadQueue>>& wake) {
  RECT all{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
  RECT r = rect ? *rect : all;
  r = RECT{std::max(r.left, all.left), std::max(r.top, all.top), std::min(r.right, all.right),
           std::min(r.bottom, all.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (!w.invalid || !w.update) w.update = std::make_shared<RegionData>();
  const cairo_rectangle_int_t added{r.left, r.top, r.right - r.left, r.bottom - r.top};
  cairo_region_union_rectangle(w.update->r, &added);
  set_invalid_locked(w, true);
  w.erase = w.erase || erase;
  wake.push_back(w.queue);
  // Children draw into the same pixels: without WS_CLIPCHILDREN the parent's
  // painting covers them, so they are painted again after it.
  if (!(w.style & WS_CLIPCHILDREN)) invalidate_children_locked(w, r, erase, wake);
}

void wake_all(const std::vector<std::shared_ptr<ThreadQueue>>& wake) {
  for (auto& q : wake) q->wake_for_paint();
}

}  // namespace

RECT default_frame(DWORD style, DWORD ex_style) {
  RECT f{0, 0, 0, 0};
  int edge = 0;
  if (style & WS_THICKFRAME) {
    edge = kFrame;
  } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) || (style & WS_BORDER)) {
    edge = (style & WS_DLGFRAME) ? kFrame - 1 : kBorder;
  }
  if (ex_style & WS_EX_CLIENTEDGE) edge += kEdge;
  f = RECT{edge, edge, edge, edge};
  if ((style & WS_CAPTION) == WS_CAPTION) f.top += kCaption;
  // The window's own scroll bars sit between the frame and the client area.
  if (style & WS_VSCROLL) ((ex_style & WS_EX_LEFTSCROLLBAR) ? f.left : f.right) += kScrollBar;
  if (style & WS_HSCROLL) f.bottom += kScrollBar;
  return f;
}

void recalc_client(HWND hwnd, bool moved, bool sized) {
  RECT wr{};
  RECT old_client{};
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return;
    wr = w->rect;
    old_client = w->client;
  }
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = wr;
  p.rgrc[1] = wr;
  p.rgrc[2] = wr;
  SendMessageA(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  RECT c{p.rgrc[0].left - wr.left, p.rgrc[0].top - wr.top, p.rgrc[0].right - wr.left, p.rgrc[0].bottom - wr.top};
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  WPARAM kind = SIZE_RESTORED;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return;
    w->client = c;
    if (w->maximized) kind = SIZE_MAXIMIZED;
    if (w->minimized) kind = SIZE_MINIMIZED;
    w->frame_dirty = true;
  }
  const bool client_sized = (c.right - c.left) != (old_client.right - old_client.left) ||
                            (c.bottom - c.top) != (old_client.bottom - old_client.top);
  if (sized || client_sized) SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(c.right - c.left, c.bottom - c.top));
  if (moved) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(wr.left + c.left, wr.top + c.top));
}

namespace {

// Where a window comes in a walk of the window trees (top-level windows in
// z-order, each window before its children, children from the bottom of
// the z-order up): its place among the top-level windows, then among its
// parent's children at each level down. Empty when the window or one above
// it is hidden.
std::vector<std::size_t> paint_order_locked(const Window& w) {
  std::vector<std::size_t> path;
  const Window* cur = &w;
  for (;;) {
    if (!(cur->style & WS_VISIBLE)) return {};
    const bool child = (cur->style & WS_CHILD) && cur->parent;
    WindowPtr parent = child ? find_locked(cur->parent) : nullptr;
    if (child && !parent) return {};
    const std::vector<HWND>& siblings = parent ? parent->children : state().toplevels;
    auto at = std::find(siblings.begin(), siblings.end(), cur->handle);
    if (at == siblings.end()) return {};
    // Siblings from the bottom of the z-order up, as RedrawWindow brings
    // them up to date: where two overlap, the upper one is painted last and
    // stays on top, whichever road painted them.
    const auto index = static_cast<std::size_t>(at - siblings.begin());
    path.push_back(parent ? siblings.size() - 1 - index : index);
    if (!parent) break;
    cur = parent.get();
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

HWND find_window_to_paint(DWORD thread_id) {
  std::lock_guard lock(state().mutex);
  // Parents before children, so a child paints over its parent, and lower
  // siblings before upper ones: of the thread's invalid windows that are
  // shown, the first in the walk. Only the candidates are looked at,
  // however many windows there are.
  HWND first = nullptr;
  std::vector<std::size_t> first_at;
  auto& candidates = state().to_paint;
  for (auto it = candidates.begin(); it != candidates.end();) {
    WindowPtr w = find_locked(*it);
    if (!w || !w->invalid) {
      it = candidates.erase(it);
      continue;
    }
    if (w->thread_id != thread_id) {
      ++it;
      continue;
    }
    std::vector<std::size_t> at = paint_order_locked(*w);
    if (at.empty()) {
      it = candidates.erase(it);  // hidden: back when shown
      continue;
    }
    if (!first || at < first_at) {
      first = *it;
      first_at = std::move(at);
    }
    ++it;
  }
  return first;
}

void surface_changed(HWND hwnd, const RECT* damage) {
  HWND root = nullptr;
  {
    std::lock_guard lock(state().mutex);
    root = root_locked(hwnd);
  }
  if (root) display_surface_changed(root, damage);
}

LRESULT async_show_message() { return kAsyncShow; }

}  // namespace platform::ui

using namespace platform::ui;

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !rect) return FALSE;
  POINT o = screen_origin_locked(*w);
  *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false;
  HWND parent = nullptr;
  RECT old_rect{};
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    old_rect = w->rect;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (w->surface && sized) w->surface->resize(r.right - r.left, r.bottom - r.top);
    if (!(flags & SWP_NOZORDER)) {
      std::vector<HWND>* siblings = &state().toplevels;
      if ((w->style & WS_CHILD) && w->parent) {
        if (WindowPtr p = find_locked(w->parent)) siblings = &p->children;
      }
      if (insert_after == HWND_TOPMOST) w->topmost = true;
      if (insert_after == HWND_NOTOPMOST) w->topmost = false;
      std::erase(*siblings, hwnd);
      if (insert_after == HWND_BOTTOM) {
        siblings->push_back(hwnd);
      } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
        siblings->insert(siblings->begin(), hwnd);
      } else {
        auto it = std::find(siblings->begin(), siblings->end(), insert_after);
        siblings->insert(it == siblings->end() ? siblings->begin() : it + 1, hwnd);
      }
    }
    parent = (w->style & WS_CHILD) ? w->parent : nullptr;
  }
  if (moved || sized || (flags & SWP_FRAMECHANGED)) recalc_client(hwnd, moved, sized);
  // Shown so, a top-level window is activated too unless asked not to be,
  // as on Windows (a dialog that places and shows itself this way).
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!(flags & SWP_NOREDRAW) && (moved || sized || !(flags & SWP_NOZORDER))) {
    if (parent) {
      // The uncovered part of the parent is painted again.
      RECT pr = old_rect;
      InvalidateRect(parent, &pr, TRUE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  if (!parent) display_window_moved(hwnd);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !pt) return FALSE;
  RECT c = screen_client_locked(*w);
  pt->x += c.left;
  pt->y += c.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !pt) return FALSE;
  RECT c = screen_client_locked(*w);
  pt->x -= c.left;
  pt->y -= c.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from) ClientToScreen(from, &a);
  if (to) ClientToScreen(to, &b);
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) points[i].x += dx, points[i].y += dy;
  return MAKELPARAM(dx, dy);
}

namespace {
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// skip_disabled: a disabled child is looked through, so that its parent
// gets the pointer (what the mouse reaches); ChildWindowFromPoint keeps it.
HWND child_at_locked(const Window& w, POINT screen, bool skip_disabled) {
  for (HWND c : w.children) {
    WindowPtr cw = find_locked(c);
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->ex_style & WS_EX_TRANSPARENT)) continue;
    if (skip_disabled && (cw->style & WS_DISABLED)) continue;
    POINT o = screen_origin_locked(*cw);
    RECT r{o.x, o.y, o.x + cw->rect.right - cw->rect.left, o.y + cw->rect.bottom - cw->rect.top};
    if (contains(r, screen)) return c;
  }
  return nullptr;
}

bool in_region_locked(const Window& w, POINT screen) {
  if (!w.region) return true;
  POINT o = screen_origin_locked(w);
  return region_contains(*w.region, screen.x - o.x, screen.y - o.y);
}

// The deepest enabled child of top under the pointer (top itself when none).
HWND deepest_child_locked(HWND top, POINT screen) {
  HWND found = top;
  for (;;) {
    WindowPtr cur = find_locked(found);
    HWND c = cur ? child_at_locked(*cur, screen, true) : nullptr;
    if (!c) return found;
    found = c;
  }
}
}  // namespace

HWND WindowFromPoint(POINT pt) {
  std::lock_guard lock(state().mutex);
  for (HWND top : state().toplevels) {
    WindowPtr w = find_locked(top);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r = w->rect;
    if (!contains(r, pt) || !in_region_locked(*w, pt)) continue;
    return deepest_child_locked(top, pt);
  }
  return nullptr;
}

namespace platform::ui {
HWND window_from_point_in(HWND top, POINT pt) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(top);
  if (!w || !(w->style & WS_VISIBLE) || !contains(w->rect, pt) || !in_region_locked(*w, pt)) return nullptr;
  return deepest_child_locked(top, pt);
}
}  // namespace platform::ui

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(parent);
  if (!w) return nullptr;
  RECT c = screen_client_locked(*w);
  POINT s{pt.x + c.left, pt.y + c.top};
  HWND child = child_at_locked(*w, s, false);
  return child ? child : parent;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return display_primary_bounds().right - display_primary_bounds().left;
    case SM_CYSCREEN: return display_primary_bounds().bottom - display_primary_bounds().top;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CMONITORS: return display_count();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBar;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    default: return 0;
  }
}

namespace {

// A window centred on its owner is kept wholly on a display, as Windows'
// own centring keeps a dialog inside the work area: an owner near or past
// the screen's edge would leave part of it (its buttons) out of reach.
// Windows placed otherwise keep their place.
void keep_centred_on_screen(HWND hwnd) {
  RECT me{}, around{};
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    WindowPtr o = w ? find_locked(w->owner) : nullptr;
    if (!o) return;
    me = w->rect;
    around = o->rect;
  }
  auto centred = [](LONG a0, LONG a1, LONG b0, LONG b1) { return std::abs((a0 + a1) - (b0 + b1)) <= 2; };
  if (!centred(me.left, me.right, around.left, around.right) || !centred(me.top, me.bottom, around.top, around.bottom))
    return;
  const RECT kept = keep_on_display(me, display_bounds());
  if (kept.left != me.left || kept.top != me.top)
    SetWindowPos(hwnd, nullptr, kept.left, kept.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool was_visible = false, show = cmd != SW_HIDE;
  bool toplevel = false;
  bool resize = false;
  bool ask_max = false;
  int max_frame = 0;
  RECT target{};
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return FALSE;
    was_visible = (w->style & WS_VISIBLE) != 0;
    toplevel = !(w->style & WS_CHILD);
    if (cmd == SW_SHOWMAXIMIZED && !w->maximized) {
      if (!w->minimized) w->restore_rect = w->rect;
      w->maximized = true;
      w->minimized = false;
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      target = toplevel ? display_bounds_of(w->rect) : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
      resize = true;
      ask_max = toplevel;
      max_frame = (w->style & WS_THICKFRAME) ? kFrame + kPaddedBorder : 0;
    } else if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) {
      w->minimized = true;
      w->style |= WS_MINIMIZE;
    } else if ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (w->maximized || w->minimized)) {
      const bool was_max = w->maximized;
      w->maximized = w->minimized = false;
      w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
      if (was_max) target = w->restore_rect, resize = true;
    }
  }
  if (ask_max) {
    // As on Windows: a maximised window's frame lies beyond the display's
    // edges (its client area fills the display), unless the window says
    // otherwise.
    MINMAXINFO info{};
    info.ptMaxPosition = POINT{target.left - max_frame, target.top - max_frame};
    info.ptMaxSize = POINT{target.right - target.left + 2 * max_frame, target.bottom - target.top + 2 * max_frame};
    info.ptMaxTrackSize = info.ptMaxSize;
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    target = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
                  info.ptMaxPosition.y + info.ptMaxSize.y};
  }
  if (show != was_visible) {
    if (show && toplevel) keep_centred_on_screen(hwnd);
    std::optional<ShowingChild> showing;
    if (show && !toplevel) showing.emplace(hwnd);
    SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    HWND parent = nullptr;
    RECT area{};
    {
      std::lock_guard lock(state().mutex);
      WindowPtr w = find_locked(hwnd);
      if (!w) return FALSE;
      w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
      parent = (w->style & WS_CHILD) ? w->parent : nullptr;
      area = w->rect;
    }
    if (!show) pointer_window_hidden(hwnd);
    if (show) {
      // Everything in the window comes into sight: it and its children
      // paint afresh, frames and scroll bars too (a child shown again keeps
      // nothing of its picture).
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
      // A top-level window shown by its own thread is painted, children
      // included, before it reaches the screen: its first frame is its
      // picture, not the empty (or old) surface it had until its paint
      // message came round.
      if (toplevel && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        PresentHold hold(hwnd);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      }
    } else if (parent) {
      InvalidateRect(parent, &area, TRUE);
    }
    if (toplevel) display_window_visibility(hwnd, show);
    if (!show) input_window_hidden(hwnd);
    if (showing) showing->shown();
  }
  if (resize) {
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) {
    RECT c{};
    GetClientRect(hwnd, &c);
    SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(c.right, c.bottom));
  }
  if (show && !was_visible && toplevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_MINIMIZE &&
      GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    SetActiveWindow(hwnd);
  }
  return was_visible ? TRUE : FALSE;
}

BOOL ShowWindowAsync(HWND hwnd, int cmd) {
  WindowPtr w = find_window(hwnd);
  if (!w) return FALSE;
  if (w->thread_id == GetCurrentThreadId()) return ShowWindow(hwnd, cmd);
  return PostMessageA(hwnd, kAsyncShow, static_cast<WPARAM>(cmd), 0);
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  return w && visible_chain_locked(*w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  return w && w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  return w && w->maximized ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_disabled = false;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return FALSE;
    was_disabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
  }
  if (was_disabled == static_cast<bool>(enable)) {
    if (!enable && GetFocus() == hwnd) SetFocus(nullptr);
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowPtr w = find_window(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  HRGN old = nullptr;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return 0;
    old = w->region_handle;
    w->region_handle = region;
    w->region = region ? region_data(region) : nullptr;
  }
  if (old && old != region) DeleteObject(old);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  surface_changed(hwnd);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  std::shared_ptr<RegionData> r;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w || !w->region) return 0;  // ERROR
    r = w->region;
  }
  return region_copy_into(region, *r);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED)) return FALSE;
    w->layered_alpha = (flags & LWA_ALPHA) != 0;
    w->alpha = alpha;
    w->layered_key = (flags & LWA_COLORKEY) != 0;
    w->key = key;
  }
  surface_changed(hwnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !(w->ex_style & WS_EX_LAYERED)) return FALSE;
  if (key) *key = w->key;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = (w->layered_alpha ? LWA_ALPHA : 0) | (w->layered_key ? LWA_COLORKEY : 0);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
  std::vector<std::shared_ptr<ThreadQueue>> wake;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return hwnd ? FALSE : TRUE;
    invalidate_locked(*w, rect, erase, wake);
  }
  wake_all(wake);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  auto shape = region ? gdi_object_as<RegionObject>(region, GdiKind::kRegion) : nullptr;
  if (!shape) return InvalidateRect(hwnd, nullptr, erase);
  std::vector<std::shared_ptr<ThreadQueue>> wake;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return FALSE;
    // Each rectangle of the region, so that the update region is the shape
    // and not its bounding box.
    const int n = cairo_region_num_rectangles(shape->data->r);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t c;
      cairo_region_get_rectangle(shape->data->r, i, &c);
      const RECT part{c.x, c.y, c.x + c.width, c.y + c.height};
      invalidate_locked(*w, &part, erase, wake);
    }
  }
  wake_all(wake);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, LPCRECT rect) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w) return FALSE;
  if (rect && w->invalid && w->update) {
    const cairo_rectangle_int_t done{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    cairo_region_subtract_rectangle(w->update->r, &done);
  }
  if (!rect || !w->update || cairo_region_is_empty(w->update->r)) {
    set_invalid_locked(*w, false);
    w->update.reset();
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard lock(state().mutex);
  WindowPtr w = find_locked(hwnd);
  if (!w || !w->invalid || !w->update) {
    if (rect) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  cairo_rectangle_int_t e;
  cairo_region_get_extents(w->update->r, &e);
  if (rect) *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowPtr w = find_window(hwnd);
  if (!w) return FALSE;
  bool dirty = false;
  {
    std::lock_guard lock(state().mutex);
    dirty = w->invalid && visible_chain_locked(*w);
  }
  if (dirty) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, LPCRECT rect, HRGN region, UINT flags) {
  if (flags & RDW_FRAME) {
    std::lock_guard lock(state().mutex);
    if (WindowPtr w = find_locked(hwnd)) w->frame_dirty = true;
  }
  if (flags & RDW_INVALIDATE) {
    if (region) {
      InvalidateRgn(hwnd, region, (flags & RDW_ERASE) != 0);
    } else {
      InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
    }
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> children;
      {
        std::lock_guard lock(state().mutex);
        if (WindowPtr w = find_locked(hwnd)) children = w->children;
      }
      // The children take the part of the area that lies over them (a
      // label's rectangle repaints the label, not every control of the
      // page); without an area, all of each.
      RECT area{};
      const bool limited = rect ? (area = *rect, true) : region ? GetRgnBox(region, &area) != 0 : false;
      for (HWND c : children) {
        if (!limited) {
          RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
          continue;
        }
        RECT placed{};
        if (!GetWindowRect(c, &placed)) continue;
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<LPPOINT>(&placed), 2);
        RECT over{};
        if (!IntersectRect(&over, &area, &placed)) continue;
        MapWindowPoints(hwnd, c, reinterpret_cast<LPPOINT>(&over), 2);
        RedrawWindow(c, &over, nullptr, flags & ~RDW_UPDATENOW);
      }
    }
  }
  if ((flags & RDW_FRAME) && IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(hwnd);
    // With RDW_ALLCHILDREN the children are brought up to date too, after
    // their parent, so that they end up on top of what it painted.
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> children;
      {
        std::lock_guard lock(state().mutex);
        if (WindowPtr w = find_locked(hwnd)) children = w->children;
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        RedrawWindow(*it, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  // The DC paints only the update region: a paint whose region is two
  // labels' rectangles leaves the controls between them alone.
  std::shared_ptr<RegionData> area;
  bool erase = false, frame = false;
  {
    std::lock_guard lock(state().mutex);
    WindowPtr w = find_locked(hwnd);
    if (!w) return nullptr;
    if (w->invalid) area = std::move(w->update);
    erase = w->erase;
    frame = w->frame_dirty;
    set_invalid_locked(*w, false);
    w->update.reset();
    w->erase = false;
    w->frame_dirty = false;
  }
  if (!area) area = std::make_shared<RegionData>();
  if (frame) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  HDC dc = create_window_dc(hwnd, false, area.get());
  cairo_rectangle_int_t e;
  cairo_region_get_extents(area->r, &e);
  ps->hdc = dc;
  ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  if (erase) ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}
