/*
 * Binds CWnd objects to window handles and routes each message to its handler. A process-wide map
 * leads AfxWndProc from the handle to the object; creation, Attach and subclassing fill it, and
 * WM_NCDESTROY or Detach empties it. WindowProc tries OnWndMsg, which searches the message maps
 * and offers notifications to the control they concern, and falls back to DefWindowProc. The
 * current message is kept per thread so that Default can pass it on unchanged. Helpers for
 * placement, text and styles follow.
 */
#include "platform/ui/afx_wnd.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/afx_temporaries.h"

namespace {

// Handles with a lasting object, shared by all threads and therefore guarded by the mutex. The map
// does not own the objects.
struct Permanent {
  std::mutex mutex;
  std::map<HWND, CWnd*> map;
};

Permanent& permanent() {
  // Never deleted, so windows that go away during static destruction at exit can still look
  // themselves up.
  static Permanent* p = new Permanent;
  return *p;
}

struct TempWnd : CWnd {
  // With the handle cleared, ~CWnd finds nothing to destroy or to remove from the map.
  ~TempWnd() override { m_hWnd = nullptr; }
};

// The message that AfxWndProc is handling on this thread; Default and the reflecting handlers read
// it.
thread_local MSG t_current{};
thread_local UINT t_ctlcolor = 0;

constexpr const char* kAfxClass = "ZarnAfxWnd";

void register_afx_class() {
  static const bool once = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    // Without this style the windows would get no double-click messages.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AfxWndProc;
    wc.lpszClassName = kAfxClass;
    RegisterClassExA(&wc);
    return true;
  }();
  (void)once;
}

void remember(HWND hwnd, CWnd* w) {
  std::lock_guard lock(permanent().mutex);
  permanent().map[hwnd] = w;
}

void forget(HWND hwnd) {
  std::lock_guard lock(permanent().mutex);
  permanent().map.erase(hwnd);
}

// The control a parent notification is about, for reflection.
HWND reflect_target(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) return reinterpret_cast<HWND>(lp);
  // Null for the window's own scroll bars, which have no control to ask.
  if (msg == WM_HSCROLL || msg == WM_VSCROLL) return reinterpret_cast<HWND>(lp);
  if (msg == WM_DRAWITEM && lp) return reinterpret_cast<const DRAWITEMSTRUCT*>(lp)->hwndItem;
  (void)wp;
  return nullptr;
}

// Searches the class's own entries first and then those of its bases, so a derived handler hides a
// base one. An entry without a function ends each table. With by_id the code must be equal and the
// id within the entry's range: 100 to 110 takes 105.
const AFX_MSGMAP_ENTRY* find_entry(const AFX_MSGMAP* map, UINT msg, UINT code, UINT id, bool by_id) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (e->nMessage != msg) continue;
      if (!by_id || (e->nCode == code && id >= e->nID && id <= e->nLastID)) return e;
    }
    if (!map->pfnGetBaseMap) break;
  }
  return nullptr;
}

}  // namespace

// Called through the creation hook with the object as context. The object is in the map before the
// procedure is swapped, so AfxWndProc finds it from the first message on.
void afx_attach_new_window(HWND hwnd, void* context) {
  auto* w = static_cast<CWnd*>(context);
  w->m_hWnd = hwnd;
  remember(hwnd, w);
  auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // Windows of our own class already have AfxWndProc; keeping it as the former procedure would
  // make DefWindowProc call back into it without end.
  w->m_pfnSuper = previous == &AfxWndProc ? nullptr : previous;
  // As when a window is subclassed: the class adjusts its style first.
  w->PreSubclassWindow();
}

UINT afx_current_ctlcolor() { return t_ctlcolor; }

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* w = CWnd::FromHandlePermanent(hwnd);
  if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
  // Handlers send further messages that arrive here nested, so the outer one is put back
  // afterwards.
  const MSG saved = t_current;
  t_current = MSG{hwnd, msg, wp, lp, 0, {}};
  LRESULT r = w->WindowProc(msg, wp, lp);
  t_current = saved;
  // This is a window's last message. The look-up is repeated because a handler may have deleted
  // the object, which w must not be used to find out.
  if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == w) {
    w->Detach();
    // Comes last and after Detach, since an override may delete the object.
    w->PostNcDestroy();
  }
  return r;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The root of every chain: no entries and no base, which ends the search in find_entry.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// Messages sent while the window is destroyed here reach only CWnd's own virtual methods, since
// the derived parts are gone. A derived class that needs them must destroy its window earlier.
CWnd::~CWnd() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    HWND h = m_hWnd;
    // A window whose object goes away is destroyed with it, on its own thread.
    if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
      ::DestroyWindow(h);
    } else {
      // DestroyWindow works only on the thread that made the window, so elsewhere the window just
      // gets its former procedure back.
      UnsubclassWindow();
    }
    // Usually WM_NCDESTROY has removed the entry already; erasing it again does nothing.
    forget(h);
    m_hWnd = nullptr;
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard lock(permanent().mutex);
  auto it = permanent().map.find(hwnd);
  return it == permanent().map.end() ? nullptr : it->second;
}

// Returns the lasting object if there is one, else this thread's temporary wrapper, which is not
// in the map and so receives no messages. Do not delete it or hand it to another thread.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  thread_local platform::ui::Temporaries<HWND, TempWnd> temps;
  TempWnd& wrapper = temps.get(hwnd, [](HWND h) { return ::IsWindow(h) != FALSE; });
  wrapper.m_hWnd = hwnd;
  return &wrapper;
}

BOOL CWnd::Attach(HWND hwnd) {
  // One object holds one window at a time; Detach first to take another.
  if (!hwnd || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  remember(hwnd, this);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) forget(h);
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  // Runs while the old procedure is still in place and before m_pfnSuper is set.
  PreSubclassWindow();
  auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  m_pfnSuper = previous == &AfxWndProc ? nullptr : previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  // A missing control gives a null handle, which Attach refuses.
  return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
  // The procedure is restored while m_hWnd is still known; Detach clears it.
  if (m_pfnSuper && m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Makes a child window: WS_CHILD is added in any case, the rectangle is turned into a size, and
// the id travels in the menu argument, as Win32 expects for children.
BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& r, CWnd* parent, UINT id, void*) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x, int y, int w, int h,
                    HWND parent, HMENU menu, LPVOID param) {
  if (!class_name) {
    register_afx_class();
    class_name = kAfxClass;
  }
  // As for dialogs, the hook attaches the window during the call, so handlers can already run
  // before CreateWindowExA returns.
  platform::ui::set_creation_hook(&afx_attach_new_window, this);
  HWND made = CreateWindowExA(ex_style, class_name, window_name, style, x, y, w, h, parent, menu, nullptr, param);
  platform::ui::set_creation_hook(nullptr, nullptr);
  return made ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (!OnWndMsg(msg, wp, lp, &r)) r = DefWindowProc(msg, wp, lp);
  return r;
}

// Returns TRUE when a handler took the message, with its answer in result; FALSE sends it on to
// DefWindowProc.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_COMMAND) {
    // A control's notification goes to the control's own handler first.
    if (lp && ReflectChildNotify(reinterpret_cast<HWND>(lp), msg, wp, lp, result)) {
      *result = 0;
      return TRUE;
    }
    if (!OnCommand(wp, lp)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr && ReflectChildNotify(hdr->hwndFrom, msg, wp, lp, result)) return TRUE;
    return OnNotify(wp, lp, result);
  }
  UINT key = msg;
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    // The seven colour messages share one map key, and the offset keeps the kind: WM_CTLCOLORDLG
    // less WM_CTLCOLORMSGBOX is 4, which is CTLCOLOR_DLG.
    key = WM_CTLCOLOR;
    t_ctlcolor = msg - WM_CTLCOLORMSGBOX;
  }
  // Here the parent's handler comes before the control's, the reverse of WM_COMMAND and WM_NOTIFY
  // above.
  const AFX_MSGMAP_ENTRY* e = find_entry(GetMessageMap(), key, 0, 0, false);
  if (!e) {
    // Without a handler of the parent's own, the control may answer.
    HWND child = msg == WM_MEASUREITEM ? ::GetDlgItem(m_hWnd, static_cast<int>(wp)) : reflect_target(msg, wp, lp);
    if (child && ReflectChildNotify(child, msg, wp, lp, result)) return TRUE;
    return FALSE;
  }
  *result = e->pfn(this, wp, lp);
  return TRUE;
}

namespace {
thread_local LRESULT* t_reflect_result = nullptr;
}  // namespace

LRESULT* afx_reflect_result() { return t_reflect_result; }

// Looks for the control's own handler under the message number plus WM_REFLECT_BASE, which keeps
// it apart from messages sent to the control directly. The id sought is 0, so entries must cover
// 0.
BOOL CWnd::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  UINT key = msg, code = 0;
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) key = WM_CTLCOLOR;
  if (msg == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lp)->code;
  if (msg == WM_COMMAND) code = HIWORD(wp);
  const AFX_MSGMAP_ENTRY* e = find_entry(GetMessageMap(), key + WM_REFLECT_BASE, code, 0, true);
  if (!e) return FALSE;
  // A reflected handler can set off another, so the outer result pointer is put back afterwards.
  LRESULT* saved = t_reflect_result;
  LRESULT local = 0;
  t_reflect_result = &local;
  const bool handled = e->pfn(this, wp, lp) != 0;
  t_reflect_result = saved;
  // The handler's return value only says whether it took the message; the actual answer is in
  // local.
  if (handled && result) *result = local;
  return handled;
}

BOOL CWnd::ReflectChildNotify(HWND child, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // Only lasting objects are asked; a control without one leaves the message to the parent.
  CWnd* c = child ? FromHandlePermanent(child) : nullptr;
  return c ? c->OnChildNotify(msg, wp, lp, result) : FALSE;
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* control, UINT) {
  LRESULT r = 0;
  // Reflects the original message, not the unpacked arguments. A null brush counts as no answer
  // and leads to the default colours.
  if (control && ReflectChildNotify(control->m_hWnd, t_current.message, t_current.wParam, t_current.lParam, &r) && r)
    return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  LRESULT r = 0;
  if (dis && ReflectChildNotify(dis->hwndItem, WM_DRAWITEM, t_current.wParam, t_current.lParam, &r)) return;
  Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT) {
  LRESULT r = 0;
  // The structure names the control by id only, hence the look-up.
  if (ReflectChildNotify(::GetDlgItem(m_hWnd, id), WM_MEASUREITEM, t_current.wParam, t_current.lParam, &r)) return;
  Default();
}

int CWnd::GetScrollLimit(int bar) const {
  SCROLLINFO i{sizeof(i), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  if (!::GetScrollInfo(m_hWnd, bar, &i)) return 0;
  const int page = static_cast<int>(i.nPage);
  // The last position at which a full page still shows: maximum 99 and page 10 give 90. Without a
  // page it is 99, and a page larger than the range gives 0.
  return std::max(0, i.nMax - std::max(page - 1, 0));
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
  // The high word is the notification code and the low word the id of the control or menu item.
  const AFX_MSGMAP_ENTRY* e = find_entry(GetMessageMap(), WM_COMMAND, HIWORD(wp), LOWORD(wp), true);
  if (!e) return FALSE;
  e->pfn(this, wp, lp);
  return TRUE;
}

BOOL CWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lp);
  if (!hdr) return FALSE;
  const AFX_MSGMAP_ENTRY* e =
      find_entry(GetMessageMap(), WM_NOTIFY, hdr->code, static_cast<UINT>(hdr->idFrom), true);
  if (!e) return FALSE;
  *result = e->pfn(this, wp, lp);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // A subclassed window falls back to the procedure it had before, so a standard control keeps its
  // behaviour.
  if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, msg, wp, lp);
  return ::DefWindowProcA(m_hWnd, msg, wp, lp);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Meaningful only inside a handler, as it repeats the message being handled with its original
// parameters, whatever the handler changed.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  // Offers the message to the target window first and then to its parents up to and including
  // stop. A popup's GetParent may be its owner, so without stop the walk could leave the dialog.
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    if (h == stop) break;
  }
  return FALSE;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  HWND a = nullptr;
  // These values are window constants cast to pointers, not objects, and must not be dereferenced.
  // Null is HWND_TOP.
  if (after == reinterpret_cast<const CWnd*>(HWND_TOPMOST) || after == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST) ||
      after == reinterpret_cast<const CWnd*>(HWND_BOTTOM) || after == nullptr) {
    a = reinterpret_cast<HWND>(const_cast<CWnd*>(after));
  } else {
    a = after->m_hWnd;
  }
  return ::SetWindowPos(m_hWnd, a, x, y, cx, cy, flags);
}

void CWnd::ClientToScreen(LPRECT r) const {
  // Moves the rectangle by the screen position of the client origin, so its size is unchanged.
  POINT p{0, 0};
  ::ClientToScreen(m_hWnd, &p);
  ::OffsetRect(r, p.x, p.y);
}

void CWnd::ScreenToClient(LPRECT r) const {
  POINT p{0, 0};
  ::ClientToScreen(m_hWnd, &p);
  ::OffsetRect(r, -p.x, -p.y);
}

void CWnd::CenterWindow(CWnd* alternate) {
  RECT me{}, around{};
  GetWindowRect(&me);
  // For a top-level window GetParent gives the owner, if it has one.
  HWND base = alternate ? alternate->m_hWnd : ::GetParent(m_hWnd);
  if (base) {
    ::GetWindowRect(base, &around);
  } else {
    around = platform::ui::display_primary_bounds();
  }
  const int w = me.right - me.left, h = me.bottom - me.top;
  // An area from 100 to 900 and a width of 300 give 100 + (800 - 300) / 2 = 350.
  int x = around.left + ((around.right - around.left) - w) / 2;
  int y = around.top + ((around.bottom - around.top) - h) / 2;
  if (!(GetStyle() & WS_CHILD)) {
    // As MFC does: a window centred on a window near a display's edge is
    // kept on that display, its top-left corner first.
    const RECT screen = platform::ui::display_bounds_of(around);
    // On a display from 0 to 1920, a window 300 wide at 1700 moves to 1620. The maximum is applied
    // last, so a window wider than the display starts at its left edge.
    x = std::max(std::min(x, static_cast<int>(screen.right) - w), static_cast<int>(screen.left));
    y = std::max(std::min(y, static_cast<int>(screen.bottom) - h), static_cast<int>(screen.top));
  }
  // A child is placed in its parent's client coordinates, while x and y are still on the screen.
  if (GetStyle() & WS_CHILD) {
    POINT p{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x, y = p.y;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& out) const {
  const int n = GetWindowTextLength();
  char* buf = out.GetBufferSetLength(n);
  ::GetWindowTextA(m_hWnd, buf, n + 1);
  out.ReleaseBuffer(n);
}

int CWnd::GetDlgItemText(int id, CString& out) const {
  CWnd* item = GetDlgItem(id);
  // A missing control reads as empty text, so the caller cannot tell it from an empty one.
  if (!item) {
    out.Empty();
    return 0;
  }
  item->GetWindowText(out);
  return out.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD old = GetStyle();
  // Bits are removed before others are added, so one named in both ends up set.
  const DWORD next = (old & ~remove) | add;
  // FALSE means that the style was already as asked, not that something failed.
  if (next == old) return FALSE;
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  // Pass SWP_FRAMECHANGED when border or caption bits change, as the frame is recalculated only
  // then. Size, place and order stay as they are.
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  const DWORD old = GetExStyle();
  const DWORD next = (old & ~remove) | add;
  if (next == old) return FALSE;
  ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
  // As in ModifyStyle, zero flags change the bits without a SetWindowPos call.
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}
