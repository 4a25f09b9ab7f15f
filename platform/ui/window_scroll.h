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
// While the thumb is dragged (`tracking`), info.nTrackPos is where it is.
struct ScrollState {
  SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
  bool shown = false;
  bool enabled = true;
  bool tracking = false;
  int pressed = -1;  // the arrow (SB_LINEUP / SB_LINEDOWN) held down, drawn sunken
};
bool window_scroll_state(HWND hwnd, int bar, ScrollState* out);

// Where the parts of a bar lie along its length, for every bar (a window's
// own and the scroll-bar control): the arrow buttons at both ends, the track
// between them, and the thumb on the track. The thumb is as long as the page
// is of the range (page / (max - min + 1) of the track), never shorter than
// kMinThumb, a square of the bar's thickness when there is no page, and it
// stands where the position is between the first and the last; there is no
// thumb (size 0) when the range fits in a page or the track has no room.
struct ScrollBarLayout {
  int length = 0;  // the whole bar
  int arrow = 0;   // each arrow button
  int start = 0;   // the thumb's first pixel, from the bar's start
  int size = 0;    // the thumb's length, 0 for none
  // The number of positions past the first: max - min less the page (less one).
  int span = 0;
};
constexpr int kMinThumb = 8;
ScrollBarLayout scroll_bar_layout(int length, int thickness, const SCROLLINFO& info, int pos);
// The position of a thumb dragged so that its first pixel is at `start`.
int scroll_position_at(const ScrollBarLayout& layout, const SCROLLINFO& info, int start);
// The SB_ code of a point `v` pixels along the bar: SB_LINEUP / SB_LINEDOWN
// on the arrows, SB_PAGEUP / SB_PAGEDOWN on the track, SB_THUMBTRACK on the
// thumb, -1 off the bar or on a track without a thumb.
int scroll_bar_part(const ScrollBarLayout& layout, int v);

// A window's own scroll bars in its non-client area (window coordinates):
// where they are, drawing them, and the scroll code of a point on them.
bool own_scroll_bar_rect(HWND hwnd, int bar, RECT* out);
void paint_own_scroll_bars(HWND hwnd, HDC window_dc);
// Draws one bar of the window now, where it is seen (SetScrollInfo's redraw).
void redraw_own_scroll_bar(HWND hwnd, int bar);
// The layout of the window's bar as it is now (false when it has none).
bool own_scroll_bar_layout(HWND hwnd, int bar, RECT* rect, ScrollState* state, ScrollBarLayout* layout);
// The SB_ code for a point on the bar (window coordinates): SB_THUMBTRACK on
// the thumb, -1 nowhere.
int own_scroll_bar_part(HWND hwnd, int bar, POINT window_point);
// A press on the window's own bar, as the default procedure handles it: a
// press on an arrow or the track scrolls by a line or a page and repeats
// while the button is held there; a press on the thumb drags it, telling
// the window SB_THUMBTRACK as it moves and SB_THUMBPOSITION where it is let
// go. Ends with SB_ENDSCROLL. Runs its own message loop until the button is
// released.
void track_own_scroll_bar(HWND hwnd, int bar, POINT window_point);
// The tracking state the loop keeps in the window's scroll state.
void set_own_scroll_tracking(HWND hwnd, int bar, bool tracking, int track_pos, int pressed);

}  // namespace platform::ui
