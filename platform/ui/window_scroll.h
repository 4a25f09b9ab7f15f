// The scroll bars of windows: the scroll state every window keeps for its
// own two bars (SB_HORZ, SB_VERT), the calls that set and read it, and the
// bars the default window procedure draws in the non-client area and hit
// tests. The scroll-bar control (SB_CTL) answers the same calls through
// its SBM_ messages.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x1;
constexpr UINT SIF_PAGE = 0x2;
constexpr UINT SIF_POS = 0x4;
constexpr UINT SIF_DISABLENOSCROLL = 0x8;
constexpr UINT SIF_TRACKPOS = 0x10;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0;
constexpr UINT ESB_DISABLE_BOTH = 3;
constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

BOOL SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
// Flat scroll bars are drawn like the others here; the calls keep their state.
BOOL InitializeFlatSB(HWND hwnd);
BOOL FlatSB_EnableScrollBar(HWND hwnd, int bar, UINT arrows);

namespace platform::ui {

// Per-window scroll state of the window's own bars (SB_HORZ / SB_VERT).
struct ScrollState {
  SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
  bool shown = false;
  bool enabled = true;
};
bool window_scroll_state(HWND hwnd, int bar, ScrollState* out);

// A window's own scroll bars in its non-client area (window coordinates):
// where they are, drawing them, and the scroll code of a point on them.
bool own_scroll_bar_rect(HWND hwnd, int bar, RECT* out);
void paint_own_scroll_bars(HWND hwnd, HDC window_dc);
// The SB_ code for a point on the bar (window coordinates), -1 for the thumb or nowhere.
int own_scroll_bar_part(HWND hwnd, int bar, POINT window_point);

}  // namespace platform::ui
