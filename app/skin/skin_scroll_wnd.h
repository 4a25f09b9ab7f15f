// CSkinScrollWnd and SkinWndScroll: give any window a pair of bitmap scroll
// bars. The window moves into a frame (its old place and identifier), inside
// a clipping window that cuts off the strip where the window draws its own
// bars; the skin bars sit there instead and follow the window's scroll state.
#pragma once

#include "app/skin/skin_scroll_bar.h"

constexpr UINT WM_SKINSCROLL_LAYOUT = WM_USER + 100;

class CSkinScrollWnd : public CWnd {
 public:
  CSkinScrollWnd() = default;
  ~CSkinScrollWnd() override = default;

  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg LRESULT OnLayout(WPARAM has_vertical, LPARAM vertical_left);

  int m_nScrollWid = 16;
  CSkinScrollBar m_sbHorz, m_sbVert;
  CWnd m_wndLimit;
  HBITMAP m_hBmpScroll = nullptr;
  BOOL m_bOp = FALSE;  // busy: the frame itself moves or scrolls the window
  int m_nAngleType = 0;
  WNDPROC m_funOldProc = nullptr;
  HWND m_hWrapped = nullptr;
  DWORD m_dwTakenStyle = 0, m_dwTakenExStyle = 0;  // the frame wears these for the window

 protected:
  void Forward(UINT msg, UINT code, UINT pos, CSkinScrollBar& bar, int which);
  void Sync(CSkinScrollBar& bar, int which, BOOL redraw);
  DECLARE_MESSAGE_MAP()
};

// Wraps `wnd` in `frame` (allocated by the caller with new) with the piece
// bitmap (not owned). TRUE on success; on failure the frame object is
// deleted and the window is left as it was.
BOOL SkinWndScroll(CWnd* wnd, CSkinScrollWnd* frame, HBITMAP bitmap);
// Puts the window back in its old parent at the frame's place and deletes
// the frame; runs by itself when the wrapped window is destroyed.
BOOL UnSkinWndScroll(CWnd* wnd);
BOOL UnSkinWndScroll(HWND wnd);
