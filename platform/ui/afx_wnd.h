// CWnd and the message maps: a window object attached to its handle from
// the window's first message on, messages dispatched through the maps of
// the class and its bases to handlers named On..., and everything else to
// the window's previous procedure or the default handling.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/display.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/ui/controls/commctrl.h"

#define afx_msg

// Wraps a window handle in an object and turns raw messages into typed member calls. A class lists
// its handlers between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP; an entry holds a small function that
// casts the CWnd to that class, unpacks wp and lp and calls the handler. The tables are chained
// from derived class to base, and the stock On... handlers mostly fall back on Default(), which
// works on the message in progress. The control kind and the reflected result don't fit in wp and
// lp, so they come from two free functions that have meaning only during such a message. The
// inline window calls pass m_hWnd straight to Win32.
class CWnd;
class CScrollBar;
using LPCREATESTRUCT = CREATESTRUCTA*;

// One row of a message map. The row with a null pfn ends the table, so a real entry must have a
// function.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;    // WM_COMMAND / WM_NOTIFY code
  UINT nID;      // first control id
  UINT nLastID;  // last control id (ranges)
  // A plain function pointer, so only a lambda without captures fits; whatever the handler needs
  // has to come in through self, wp and lp.
  LRESULT (*pfn)(CWnd* self, WPARAM wp, LPARAM lp);
};

// The base is kept as a function, not as a pointer to its map, so a base map is built when first
// asked for and the order in which source files are initialised doesn't matter.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// WM_CTLCOLOR* all reach OnCtlColor with the kind of control.
constexpr UINT WM_CTLCOLOR = 0x0019;
// The kinds follow the order of the Win32 messages WM_CTLCOLORMSGBOX (0x0132) to WM_CTLCOLORSTATIC
// (0x0138), so a kind equals the message less 0x0132: 0x0138 gives 6, CTLCOLOR_STATIC. Renumbering
// them would break that match.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;


class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  // An object stands for one handle, so copying is barred: two copies would both claim the same
  // window.
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Null until a window is attached. The inline wrappers don't test it, and Win32 gives null its
  // own meaning in places: PostMessage then posts to the calling thread, and InvalidateRect
  // repaints all windows. Call them only while a window is attached.
  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object attached to a handle; a temporary one (valid on this thread)
  // when none is attached.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  virtual BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x, int y, int w,
                        int h, HWND parent, HMENU menu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  // The dispatch path.
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  // The BOOL and the LRESULT are kept apart because 0 is a valid answer to many messages and so
  // can't also mean that no handler was found.
  virtual BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
  virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Empty here, so the base class doesn't free the object; a class whose objects live on the heap
  // and end with their window has to arrange that in an override.
  virtual void PostNcDestroy() {}
  virtual void PreSubclassWindow() {}
  // Default processing of the message being handled.
  LRESULT Default();
  // Message reflection: a control's own handlers for the notifications it
  // sends its parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM,
  // WM_MEASUREITEM, WM_HSCROLL / WM_VSCROLL). The parent offers the message
  // to the control first (WM_COMMAND, WM_NOTIFY) or when it has no handler
  // of its own (the others).
  virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  static BOOL ReflectChildNotify(HWND child, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

  // Scroll state of the window's own bars.
  BOOL SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw = TRUE) { return ::SetScrollInfo(m_hWnd, bar, info, redraw); }
  // Fills in cbSize and fMask itself, overwriting what the caller put there; info must not be
  // null. SetScrollInfo above passes the structure on unchanged, so there the caller must set both
  // fields.
  BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL) const {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
  }
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, bar, pos, redraw); }
  int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
  void SetScrollRange(int bar, int min, int max, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, bar, min, max, redraw); }
  void GetScrollRange(int bar, int* min, int* max) const { ::GetScrollRange(m_hWnd, bar, min, max); }
  // The largest position: the maximum less the page (less one), at least 0.
  int GetScrollLimit(int bar) const;
  void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show); }
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = 0);
  BOOL CheckDlgButton(int id, UINT check) { return static_cast<BOOL>(::SendMessageA(::GetDlgItem(m_hWnd, id), BM_SETCHECK, check, 0) == 0); }
  // An id with no control gives a null handle and the send returns 0, which reads the same as
  // BST_UNCHECKED.
  UINT IsDlgButtonChecked(int id) const { return static_cast<UINT>(::SendMessageA(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0)); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendMessageA(::GetDlgItem(m_hWnd, id), msg, wp, lp);
  }
  // PreTranslateMessage from the message's window up to `stop`.
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

  // Window functions.
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageA(m_hWnd, msg, wp, lp); }
  // Returns before the message is handled, so lp must not point to something that may be gone by
  // then, such as a local variable of the caller. SendMessage waits for the answer and has no such
  // limit.
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageA(m_hWnd, msg, wp, lp); }
  // The result tells whether the window was visible before the call, not whether the call worked.
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  // The result is nonzero if the window was disabled before the call, so it can be used to restore
  // the earlier state.
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  // Turns edges into a size: {10, 20, 110, 70} becomes position 10, 20 with width 100 and height
  // 50. As in Win32, the position is relative to the parent's client area for a child and to the
  // screen for a top-level window.
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  // Left and top come back as 0, so right and bottom are the client width and height;
  // GetWindowRect gives screen coordinates instead.
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void CenterWindow(CWnd* alternate = nullptr);
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  // Only marks the area, the whole client area when r is null; painting waits for the next
  // WM_PAINT. UpdateWindow forces that paint at once if something is marked.
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  // With the default flags the window is erased and painted before the call returns. A region
  // takes precedence over the rectangle, and with neither the whole client area is redrawn.
  BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, flags);
  }
  void SetWindowText(LPCTSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowText(LPTSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  void GetWindowText(CString& out) const;
  // The length leaves out the terminating null, so a buffer for GetWindowText needs one more:
  // "Hello" gives 5 and needs a size of 6. With a smaller size the text is cut.
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  // The result may be a temporary plain CWnd, so cast it to a derived class only when an object of
  // that class is known to be attached to the control.
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetWindowTextA(::GetDlgItem(m_hWnd, id), text); }
  int GetDlgItemText(int id, CString& out) const;
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  // Returns the former parent. A null parent moves the window to the desktop, but WS_CHILD and
  // WS_POPUP stay as they were and have to be changed separately.
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
  // GA_ROOT follows parents but not owners, so an owned popup yields itself, while GetParent would
  // yield its owner.
  CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  // Win32 looks only at the calling thread's own windows here, as it does for GetCapture and
  // GetActiveWindow; null from it doesn't mean that no window on the desktop has the focus.
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  // Without proc the ticks arrive as WM_TIMER and reach OnTimer through ON_WM_TIMER; with proc the
  // callback gets them instead. Reusing an id on the same window replaces its timer. A tick
  // already in the queue can still arrive after KillTimer.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  // The control keeps the font handle without owning it, so the CFont must outlive its use there.
  // A null font selects the system font.
  void SetFont(CFont* font, BOOL redraw = TRUE) {
    ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
  }
  CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0))); }
  // Each DC taken here or from GetWindowDC must go back through ReleaseDC on the same window,
  // since window DCs are a limited resource.
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
  // On success the system owns the region; the caller must neither use nor delete the handle
  // afterwards.
  int SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
  // Works only on a window with WS_EX_LAYERED. The flags choose whether key, alpha or both count.
  BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags) {
    return ::SetLayeredWindowAttributes(m_hWnd, key, alpha, flags);
  }
  // Dropped files arrive as WM_DROPFILES, which has no ON_WM_ macro here, so a class takes it with
  // ON_MESSAGE.
  void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }

  // Default handlers; a derived handler calls them for the default processing.
  afx_msg int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  // Like the other stock handlers it ignores its arguments and has the current message processed
  // by default, so changed values passed up by a derived handler have no effect, and it should be
  // called only while its own message is being handled. These handlers aren't virtual: a derived
  // one is reached through its class's map entry, not by overriding.
  afx_msg void OnDestroy() { Default(); }
  afx_msg void OnPaint() { Default(); }
  afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  afx_msg void OnSize(UINT, int, int) { Default(); }
  afx_msg void OnMove(int, int) { Default(); }
  afx_msg void OnTimer(UINT_PTR) { Default(); }
  afx_msg void OnClose() { Default(); }
  afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
  afx_msg void OnSetFocus(CWnd*) { Default(); }
  afx_msg void OnKillFocus(CWnd*) { Default(); }
  afx_msg void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
  afx_msg BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
  afx_msg void OnMouseLeave() { Default(); }
  afx_msg void OnNcMouseLeave() { Default(); }
  afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
  afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
  afx_msg void OnSysKeyDown(UINT, UINT, UINT) { Default(); }
  afx_msg void OnChar(UINT, UINT, UINT) { Default(); }
  afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
  afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
  // The default colours: the control's own reflected handler when it has
  // one, else the default processing.
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT);
  afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT);
  afx_msg void OnMeasureItem(int, LPMEASUREITEMSTRUCT);
  afx_msg void OnNcPaint() { Default(); }
  afx_msg BOOL OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
  afx_msg void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
  afx_msg LRESULT OnNcHitTest(CPoint) { return Default(); }
  afx_msg void OnNcLButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnNcLButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnNcMouseMove(UINT, CPoint) { Default(); }
  afx_msg void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
  afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
  afx_msg void OnEnterSizeMove() { Default(); }
  afx_msg void OnExitSizeMove() { Default(); }
  afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
  afx_msg BOOL OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
  afx_msg void OnCaptureChanged(CWnd*) { Default(); }
  afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
  afx_msg void OnRButtonDblClk(UINT, CPoint) { Default(); }

  // Virtual, so dispatch through a CWnd pointer starts at the map of the object's real class.
  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  // Static and bound to one class, which is what the chain to the base needs: the virtual
  // GetMessageMap would return the most derived map at each step and never reach the end.
  static const AFX_MSGMAP* GetThisMessageMap();
  WNDPROC m_pfnSuper = nullptr;

 private:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend void afx_attach_new_window(HWND, void*);
};

// The procedure of every window with a CWnd attached.
LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Leaves the access at private, so members declared after it need their own access label.
// GetThisMessageMap is protected so that a derived class can name it as its base map.
#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
                                                    \
 public:                                            \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 private:

// Opens the function that holds the table; only entry macros belong between this and
// END_MESSAGE_MAP. They bring their own trailing commas and rely on the ThisClass alias set up
// here.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                   \
    using ThisClass = theClass;                                                       \
    using TheBaseClass = baseClass;                                                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
// Adds the closing row with the null pfn, then links the table to the base map. Both are static
// locals, so the returned pointer stays valid while the program runs.
#define END_MESSAGE_MAP()                                                   \
  { 0, 0, 0, 0, nullptr }                                                   \
  }                                                                         \
  ;                                                                         \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                              \
  }

// The lambda sits inside a member function of ThisClass, so it may call private and protected
// handlers. The static_cast is unchecked: a map must be used only with objects of its own class.
// The body must return a value on each path and may hold commas only inside parentheses, or the
// preprocessor splits it.
#define AFX_ENTRY(msg, body) \
  {msg, 0, 0, 0, [](CWnd* w_, WPARAM wp_, LPARAM lp_) -> LRESULT { auto* t_ = static_cast<ThisClass*>(w_); (void)t_; (void)wp_; (void)lp_; body }},

#define ON_MESSAGE(message, fn) AFX_ENTRY(message, return t_->fn(wp_, lp_);)
// BN_CLICKED is 0, the same code a menu choice carries in the high word of wp, so one entry serves
// both a menu item and a button with this id.
#define ON_COMMAND(id, fn) \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), [](CWnd* w_, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(w_)->fn(); return 0; }},
#define ON_BN_CLICKED(id, fn) ON_COMMAND(id, fn)
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), [](CWnd* w_, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(w_)->fn(); return 0; }},
// Both ends are included, and the handler gets the id that fired: for 100 to 104, a wp with low
// word 102 calls fn(102).
#define ON_COMMAND_RANGE(id1, id2, fn) \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id1), static_cast<UINT>(id2), [](CWnd* w_, WPARAM wp_, LPARAM) -> LRESULT { static_cast<ThisClass*>(w_)->fn(LOWORD(wp_)); return 0; }},
// The result starts at 0, so a handler that leaves it alone answers 0. Common notification codes
// are negative numbers; the cast stores them as their unsigned equivalents.
#define ON_NOTIFY(code, id, fn) \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), [](CWnd* w_, WPARAM, LPARAM lp_) -> LRESULT { LRESULT r_ = 0; static_cast<ThisClass*>(w_)->fn(reinterpret_cast<NMHDR*>(lp_), &r_); return r_; }},

// Returning -1 from OnCreate makes the window's creation fail; 0 lets it go on.
#define ON_WM_CREATE() AFX_ENTRY(WM_CREATE, return t_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lp_));)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, t_->OnDestroy(); return 0;)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, t_->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() AFX_ENTRY(WM_ERASEBKGND, return t_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wp_)));)
#define ON_WM_SIZE() AFX_ENTRY(WM_SIZE, t_->OnSize(static_cast<UINT>(wp_), LOWORD(lp_), HIWORD(lp_)); return 0;)
// Signed extraction matters here: a low word of 0xFFF6 is -10, where LOWORD would give 65526.
// OnSize can use LOWORD because a client size isn't negative.
#define ON_WM_MOVE() AFX_ENTRY(WM_MOVE, t_->OnMove(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_)); return 0;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, t_->OnTimer(wp_); return 0;)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, t_->OnClose(); return 0;)
#define ON_WM_SHOWWINDOW() AFX_ENTRY(WM_SHOWWINDOW, t_->OnShowWindow(static_cast<BOOL>(wp_), static_cast<UINT>(lp_)); return 0;)
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, t_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp_))); return 0;)
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, t_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp_))); return 0;)
#define ON_WM_ACTIVATE() AFX_ENTRY(WM_ACTIVATE, t_->OnActivate(LOWORD(wp_), CWnd::FromHandle(reinterpret_cast<HWND>(lp_)), HIWORD(wp_)); return 0;)
// The coordinates are signed because a window that has the capture also gets positions left of or
// above its client area.
#define AFX_MOUSE(msg, fn) AFX_ENTRY(msg, t_->fn(static_cast<UINT>(wp_), CPoint(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_))); return 0;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
// For the non-client messages wp is a hit-test code such as HTCAPTION, not key flags, and the
// point is in screen coordinates.
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() AFX_MOUSE(WM_NCLBUTTONUP, OnNcLButtonUp)
#define ON_WM_NCMOUSEMOVE() AFX_MOUSE(WM_NCMOUSEMOVE, OnNcMouseMove)
// The wheel delta is signed, 120 per notch and negative towards the user. The point is in screen
// coordinates, unlike the other client mouse messages, so use ScreenToClient before comparing it
// with client positions.
#define ON_WM_MOUSEWHEEL() AFX_ENTRY(WM_MOUSEWHEEL, return t_->OnMouseWheel(LOWORD(wp_), GET_WHEEL_DELTA_WPARAM(wp_), CPoint(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_)));)
// Arrives only after a TrackMouseEvent request with TME_LEAVE, and once per request, so tracking
// has to be asked for again when the mouse returns.
#define ON_WM_MOUSELEAVE() AFX_ENTRY(WM_MOUSELEAVE, t_->OnMouseLeave(); return 0;)
#define ON_WM_NCMOUSELEAVE() AFX_ENTRY(WM_NCMOUSELEAVE, t_->OnNcMouseLeave(); return 0;)
// The low word of lp is the repeat count and the high word the key flags; there 0x4000 says the
// key was already down, which tells auto-repeat from a first press.
#define AFX_KEY(msg, fn) AFX_ENTRY(msg, t_->fn(static_cast<UINT>(wp_), LOWORD(lp_), HIWORD(lp_)); return 0;)
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
// The position has only 16 bits and counts only for thumb codes: 70000 arrives as 4464, so long
// ranges should read nTrackPos through GetScrollInfo. A zero lp means the window's own bar.
// CScrollBar is only declared here, hence the reinterpret_cast.
#define ON_WM_HSCROLL() AFX_ENTRY(WM_HSCROLL, t_->OnHScroll(LOWORD(wp_), HIWORD(wp_), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lp_)))); return 0;)
#define ON_WM_VSCROLL() AFX_ENTRY(WM_VSCROLL, t_->OnVScroll(LOWORD(wp_), HIWORD(wp_), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lp_)))); return 0;)
// Reflected entries live under the message number plus WM_REFLECT_BASE.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// The offset keeps a control's own notifications apart from those of its children: a reflected
// WM_NOTIFY is stored as 0x004E + 0xBC00 = 0xBC4E. The id range covers all values, since the
// control handles its own messages whatever id it has.
#define AFX_REFLECT(msg, code, body) \
  {msg + WM_REFLECT_BASE, static_cast<UINT>(code), 0, 0xFFFFFFFFu, [](CWnd* w_, WPARAM wp_, LPARAM lp_) -> LRESULT { auto* t_ = static_cast<ThisClass*>(w_); (void)t_; (void)wp_; (void)lp_; body }},
// A reflected handler answers through *result; the entry's return value
// says whether it handled the message (ON_NOTIFY_REFLECT always does).
#define ON_NOTIFY_REFLECT(code, fn) AFX_REFLECT(WM_NOTIFY, code, t_->fn(reinterpret_cast<NMHDR*>(lp_), afx_reflect_result()); return TRUE;)
// Here the handler's own return value decides: FALSE reports the notification as not handled, even
// if the result was written.
#define ON_NOTIFY_REFLECT_EX(code, fn) AFX_REFLECT(WM_NOTIFY, code, return t_->fn(reinterpret_cast<NMHDR*>(lp_), afx_reflect_result());)
#define ON_CONTROL_REFLECT(code, fn) AFX_REFLECT(WM_COMMAND, code, t_->fn(); return TRUE;)
#define ON_CONTROL_REFLECT_EX(code, fn) AFX_REFLECT(WM_COMMAND, code, return t_->fn();)
// A null brush counts as not handled, which leaves the colours to the default. The system doesn't
// free a returned brush, so the control has to keep it.
#define ON_WM_CTLCOLOR_REFLECT() AFX_REFLECT(WM_CTLCOLOR, 0, { HBRUSH b_ = t_->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp_)), afx_current_ctlcolor()); *afx_reflect_result() = reinterpret_cast<LRESULT>(b_); return b_ != nullptr; })
#define ON_WM_HSCROLL_REFLECT() AFX_REFLECT(WM_HSCROLL, 0, t_->HScroll(LOWORD(wp_), HIWORD(wp_)); return TRUE;)
#define ON_WM_VSCROLL_REFLECT() AFX_REFLECT(WM_VSCROLL, 0, t_->VScroll(LOWORD(wp_), HIWORD(wp_)); return TRUE;)
#define ON_WM_DRAWITEM() AFX_ENTRY(WM_DRAWITEM, t_->OnDrawItem(static_cast<int>(wp_), reinterpret_cast<LPDRAWITEMSTRUCT>(lp_)); return TRUE;)
#define ON_WM_MEASUREITEM() AFX_ENTRY(WM_MEASUREITEM, t_->OnMeasureItem(static_cast<int>(wp_), reinterpret_cast<LPMEASUREITEMSTRUCT>(lp_)); return TRUE;)
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, return static_cast<LRESULT>(t_->OnGetDlgCode());)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
// Both wp and lp are taken, by the DC and the control's handle, so the kind of control comes from
// afx_current_ctlcolor().
#define ON_WM_CTLCOLOR() AFX_ENTRY(WM_CTLCOLOR, return reinterpret_cast<LRESULT>(t_->OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp_)), CWnd::FromHandle(reinterpret_cast<HWND>(lp_)), afx_current_ctlcolor()));)
#define ON_WM_NCPAINT() AFX_ENTRY(WM_NCPAINT, t_->OnNcPaint(); return 0;)
// When wp is FALSE, returning FALSE stops the window from being deactivated, so a handler that
// draws its own frame should normally return TRUE.
#define ON_WM_NCACTIVATE() AFX_ENTRY(WM_NCACTIVATE, return t_->OnNcActivate(static_cast<BOOL>(wp_));)
// When the flag is FALSE, lp points to a single RECT, so the handler may touch only rgrc[0]. The
// rectangle it leaves there becomes the client area.
#define ON_WM_NCCALCSIZE() AFX_ENTRY(WM_NCCALCSIZE, t_->OnNcCalcSize(static_cast<BOOL>(wp_), reinterpret_cast<NCCALCSIZE_PARAMS*>(lp_)); return 0;)
// Screen coordinates, which are negative on a monitor left of or above the primary one; hence the
// signed extraction.
#define ON_WM_NCHITTEST() AFX_ENTRY(WM_NCHITTEST, return t_->OnNcHitTest(CPoint(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_)));)
#define ON_WM_GETMINMAXINFO() AFX_ENTRY(WM_GETMINMAXINFO, t_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp_)); return 0;)
// TRUE ends the cursor processing; FALSE lets it go on and perhaps set another cursor.
#define ON_WM_SETCURSOR() AFX_ENTRY(WM_SETCURSOR, return t_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wp_)), LOWORD(lp_), HIWORD(lp_));)
#define ON_WM_ENTERSIZEMOVE() AFX_ENTRY(WM_ENTERSIZEMOVE, t_->OnEnterSizeMove(); return 0;)
#define ON_WM_EXITSIZEMOVE() AFX_ENTRY(WM_EXITSIZEMOVE, t_->OnExitSizeMove(); return 0;)
// The system uses the low four bits of wp itself and they are passed on unmasked, so compare after
// & 0xFFF0: 0xF012 becomes 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() AFX_ENTRY(WM_SYSCOMMAND, t_->OnSysCommand(static_cast<UINT>(wp_), lp_); return 0;)
#define ON_WM_QUERYDRAGICON() AFX_ENTRY(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(t_->OnQueryDragIcon());)
#define ON_WM_DEVICECHANGE() AFX_ENTRY(WM_DEVICECHANGE, return t_->OnDeviceChange(static_cast<UINT>(wp_), static_cast<DWORD_PTR>(lp_));)
// The window passed is the one gaining the capture. The message also comes when the window
// releases the capture itself, so cleanup in the handler must stand being run after a normal
// release.
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, t_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lp_))); return 0;)

// The kind of control of the WM_CTLCOLOR* message being handled.
UINT afx_current_ctlcolor();
// Where a reflected handler leaves its result.
LRESULT* afx_reflect_result();
