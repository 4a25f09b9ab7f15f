/*
 * Gives a window bitmap scroll bars by moving it into a frame and replacing its window procedure.
 * SkinWndScroll builds the frame and its children, then installs HookWndProc, which finds the
 * frame through the window's user data. Scroll state flows from window to bars, through the hook
 * on background erases and a timer, while scrolling on the bars goes back through Forward. A new
 * frame size runs from OnSize through the hook's WM_NCCALCSIZE step to OnLayout. While m_bOp is
 * set, the hook adds nothing to the window's own handling.
 */
#include "app/skin/skin_scroll_wnd.h"

#include <cstring>

namespace {
constexpr const char* kFrameClass = "CorvalaSkinScrollFrame";
constexpr UINT_PTR kSyncTimer = 100;

const char* frame_class() {
  static const char* name = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kFrameClass;
    RegisterClassExA(&wc);
    return kFrameClass;
  }();
  return name;
}

bool differs(const SCROLLINFO& a, const SCROLLINFO& b) {
  return a.nMax != b.nMax || a.nMin != b.nMin || a.nPos != b.nPos || a.nPage != b.nPage;
}

CSkinScrollWnd* frame_of(HWND hwnd) { return reinterpret_cast<CSkinScrollWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK HookWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CSkinScrollWnd* frame = frame_of(hwnd);
  if (!frame) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_DESTROY) {
    // The previous procedure is read before the frame object goes away.
    WNDPROC previous = frame->m_funOldProc;
    UnSkinWndScroll(hwnd);
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
  }
  // The window's own procedure runs first: the WM_NCCALCSIZE step below corrects the client
  // rectangle it has worked out.
  const LRESULT result = CallWindowProcA(frame->m_funOldProc, hwnd, msg, wp, lp);
  if (frame->m_bOp) return result;
  const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const auto ex = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  const int w = frame->m_nScrollWid;
  if (msg == WM_ERASEBKGND) {
    struct Bar { DWORD flag; int which; CSkinScrollBar* bar; } const bars[] = {
        {WS_VSCROLL, SB_VERT, &frame->m_sbVert}, {WS_HSCROLL, SB_HORZ, &frame->m_sbHorz}};
    for (const Bar& b : bars) {
      if (!(style & b.flag)) continue;
      SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(hwnd, b.which, &si);
      if (differs(si, b.bar->m_si)) {
        b.bar->SetScrollInfo(&si, TRUE);
        // With nMax 99 and page 100 everything fits and the bar is disabled; with page 50 it is
        // enabled.
        b.bar->EnableWindow(si.nMax >= static_cast<int>(si.nPage));
      }
    }
  } else if (msg == WM_NCCALCSIZE && wp) {
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
    RECT& c = params->rgrc[0];
    const RECT window = params->rgrc[1];
    // With system bars 17 wide and w 16, b - w is 1: the client area grows by one pixel and the
    // strip shrinks from 17 to 16.
    const int b = GetSystemMetrics(SM_CXVSCROLL);
    const bool has_v = style & WS_VSCROLL, has_h = style & WS_HSCROLL, left = ex & WS_EX_LEFTSCROLLBAR;
    // The window's own bars keep a strip exactly w wide at its edge.
    if (has_v) {
      if (left) c.left -= b - w;
      else c.right += b - w;
    }
    if (has_h) c.bottom += b - w;
    // In the frame the window sits at x 0 (or -w), y 0.
    const int origin_x = left && has_v ? -w : 0;
    const int client_left = origin_x + (c.left - window.left), client_right = origin_x + (c.right - window.left);
    const int client_bottom = c.bottom - window.top;
    if (has_v)
      frame->m_sbVert.SetWindowPos(nullptr, left ? 0 : client_right, 0, w, client_bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
      frame->m_sbVert.ShowWindow(SW_HIDE);
    if (has_h)
      frame->m_sbHorz.SetWindowPos(nullptr, left && has_v ? w : client_left, client_bottom, client_right - client_left, w,
                                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
      frame->m_sbHorz.ShowWindow(SW_HIDE);
    frame->m_nAngleType = has_v && has_h ? (left ? 1 : 2) : 0;
    // Posted, not sent: the window is still in the middle of its own size change, and OnLayout
    // moves it again.
    frame->PostMessage(WM_SKINSCROLL_LAYOUT, has_v, left);
  }
  return result;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSkinScrollWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_MESSAGE(WM_SKINSCROLL_LAYOUT, OnLayout)
END_MESSAGE_MAP()

LRESULT CSkinScrollWnd::OnLayout(WPARAM has_vertical, LPARAM vertical_left) {
  // The message is posted, so it can arrive after UnSkinWndScroll has let the window go.
  if (!m_hWrapped) return 0;
  m_bOp = TRUE;
  CRect r;
  GetClientRect(&r);
  if (m_sbHorz.IsWindowVisible()) r.bottom -= m_nScrollWid;
  if (has_vertical) {
    if (vertical_left) r.left += m_nScrollWid;
    else r.right -= m_nScrollWid;
  }
  // A 200 by 100 frame client with w 16 and both bars leaves 184 by 84 here. With the vertical bar
  // on the left, the window then goes to x -16, which pushes its own strip out of sight.
  m_wndLimit.MoveWindow(&r);
  ::SetWindowPos(m_hWrapped, nullptr, has_vertical && vertical_left ? -m_nScrollWid : 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_bOp = FALSE;
  return 0;
}

void CSkinScrollWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // m_bOp is not set here, since the hook has to see the resulting WM_NCCALCSIZE to place the bars
  // and post the layout.
  if (cx && cy && m_hWrapped) ::MoveWindow(m_hWrapped, 0, 0, cx, cy, TRUE);
}

void CSkinScrollWnd::Sync(CSkinScrollBar& bar, int which, BOOL redraw) {
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ::GetScrollInfo(m_hWrapped, which, &si);
  bar.SetScrollInfo(&si, redraw);
}

// The window gets lParam 0, as from a standard bar of its own. Sync then reads back the position
// the window settled on, which may differ from pos.
void CSkinScrollWnd::Forward(UINT msg, UINT code, UINT pos, CSkinScrollBar& bar, int which) {
  if (!m_hWrapped) return;
  m_bOp = TRUE;
  ::SendMessageA(m_hWrapped, msg, MAKEWPARAM(code, pos), 0);
  m_bOp = FALSE;
  // During a thumb drag the window's position is not written back into the bar under the pointer.
  if (code != SB_THUMBTRACK) Sync(bar, which, TRUE);
}

void CSkinScrollWnd::OnVScroll(UINT code, UINT pos, CScrollBar*) { Forward(WM_VSCROLL, code, pos, m_sbVert, SB_VERT); }
void CSkinScrollWnd::OnHScroll(UINT code, UINT pos, CScrollBar*) { Forward(WM_HSCROLL, code, pos, m_sbHorz, SB_HORZ); }

// Picks up scroll changes that came without a background erase. Hidden bars and a bar being
// dragged are skipped, and an unchanged state causes no redraw.
void CSkinScrollWnd::OnTimer(UINT_PTR) {
  if (!m_hWrapped) return;
  struct Bar { CSkinScrollBar* bar; int which; } const bars[] = {{&m_sbVert, SB_VERT}, {&m_sbHorz, SB_HORZ}};
  for (const Bar& b : bars) {
    if (!b.bar->IsWindowVisible() || b.bar->IsDragging()) continue;
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWrapped, b.which, &si);
    if (differs(si, b.bar->m_si)) b.bar->SetScrollInfo(&si, TRUE);
  }
}

void CSkinScrollWnd::OnPaint() {
  // Made before the early return: CPaintDC validates the update region, and without it WM_PAINT
  // would keep coming.
  CPaintDC dc(this);
  if (!m_hBmpScroll || !m_nAngleType) return;
  CRect r;
  GetClientRect(&r);
  const int w = m_nScrollWid;
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  HGDIOBJ old = SelectObject(mem, m_hBmpScroll);
  // The picture is nine columns of w pixels, with the corner pieces in the ninth: for w 16 they
  // start at x 128, the right-hand one in the top row, the left-hand one a row below.
  if (m_nAngleType == 1)
    dc.BitBlt(0, r.bottom - w, w, w, &mem, 8 * w, w, SRCCOPY);
  else
    dc.BitBlt(r.right - w, r.bottom - w, w, w, &mem, 8 * w, 0, SRCCOPY);
  SelectObject(mem, old);
}

BOOL SkinWndScroll(CWnd* wnd, CSkinScrollWnd* frame, HBITMAP bitmap) {
  // Any non-zero user data counts as already wrapped, so a window that uses that slot itself is
  // refused too.
  if (!wnd || !::IsWindow(wnd->m_hWnd) || !frame || frame_of(wnd->m_hWnd)) {
    delete frame;
    return FALSE;
  }
  const HWND hwnd = wnd->m_hWnd;
  frame->m_hBmpScroll = bitmap;
  BITMAP bm{};
  if (bitmap && GetObjectA(bitmap, sizeof(bm), &bm)) frame->m_nScrollWid = bm.bmWidth / 9;
  CWnd* parent = wnd->GetParent();
  CRect r;
  wnd->GetWindowRect(&r);
  if (parent) parent->ScreenToClient(&r);
  const int id = wnd->GetDlgCtrlID();
  const DWORD style = wnd->GetStyle(), ex = wnd->GetExStyle();
  DWORD frame_style = WS_CHILD | 0x100 | (style & WS_VISIBLE);
  DWORD frame_ex = (ex & WS_EX_TOOLWINDOW) ? (WS_EX_TOOLWINDOW | WS_EX_TOPMOST) : 0;
  int cx = r.Width(), cy = r.Height();
  // The frame's border takes room from its client area, so the window shrinks by as much: 200 wide
  // with 2-pixel client edges leaves 196.
  if (style & WS_BORDER) {
    frame_style |= WS_BORDER;
    cx -= 2 * GetSystemMetrics(SM_CXBORDER);
    cy -= 2 * GetSystemMetrics(SM_CYBORDER);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    frame_ex |= WS_EX_CLIENTEDGE;
    cx -= 2 * GetSystemMetrics(SM_CXEDGE);
    cy -= 2 * GetSystemMetrics(SM_CYEDGE);
  }
  cy -= 1;
  if (!frame->CreateEx(frame_ex, frame_class(), "SkinScrollBarFrame", frame_style, r.left, r.top, r.Width(), r.Height(),
                       parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)))) {
    delete frame;
    return FALSE;
  }
  const bool inner = frame->m_wndLimit.CreateEx(0, frame_class(), "LIMIT", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame->m_hWnd,
                                                reinterpret_cast<HMENU>(200)) &&
                     frame->m_sbHorz.Create(WS_CHILD, CRect(0, 0, 0, 0), frame, 100) &&
                     frame->m_sbVert.Create(WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), frame, 101);
  // The wrapped window has not been changed up to here, so only the frame has to go; DestroyWindow
  // takes the children created so far with it.
  if (!inner) {
    frame->DestroyWindow();
    delete frame;
    return FALSE;
  }
  frame->m_sbHorz.SetBitmap(bitmap);
  frame->m_sbVert.SetBitmap(bitmap);
  // The frame wears the window's border from now on.
  frame->m_dwTakenStyle = style & WS_BORDER;
  frame->m_dwTakenExStyle = ex & WS_EX_CLIENTEDGE;
  if (frame->m_dwTakenStyle) wnd->ModifyStyle(WS_BORDER, 0);
  if (frame->m_dwTakenExStyle) wnd->ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  frame->m_hWrapped = hwnd;
  ::SetParent(hwnd, frame->m_wndLimit.m_hWnd);
  // Set before the procedure is swapped, since the hook falls back to DefWindowProcA without it.
  // SWP_FRAMECHANGED below then sends the first WM_NCCALCSIZE through the hook, which places the
  // bars.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  frame->m_funOldProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndProc)));
  ::SetWindowPos(hwnd, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  frame->SetTimer(kSyncTimer, 500);
  return TRUE;
}

BOOL UnSkinWndScroll(HWND hwnd) {
  CSkinScrollWnd* frame = frame_of(hwnd);
  // Goes ahead only while the hook is the window's current procedure: restoring m_funOldProc under
  // a later subclass would cut that one out of the chain.
  if (!frame || GetWindowLongPtrA(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&HookWndProc)) return FALSE;
  CWnd* outer = frame->GetParent();
  CRect r;
  frame->GetWindowRect(&r);
  if (outer) outer->ScreenToClient(&r);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame->m_funOldProc));
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  // From here on OnSize, OnTimer and a late OnLayout leave the window alone.
  frame->m_hWrapped = nullptr;
  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style | frame->m_dwTakenStyle));
  SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(ex | frame->m_dwTakenExStyle));
  ::SetParent(hwnd, outer ? outer->m_hWnd : nullptr);
  ::MoveWindow(hwnd, r.left, r.top, r.Width(), r.Height(), TRUE);
  // Has to follow SetParent: destroying the frame destroys every window still inside it.
  frame->DestroyWindow();
  delete frame;
  return TRUE;
}

BOOL UnSkinWndScroll(CWnd* wnd) { return wnd ? UnSkinWndScroll(wnd->m_hWnd) : FALSE; }
