// CSkinScrollBar: a real scroll-bar control drawn from one bitmap of 9 x 3
// square pieces (arrows, thumb, track, corner; normal, hover, pressed), with
// a thumb in three slices, tiled track areas and auto-repeat.
#pragma once

#include "platform/ui/afxwin.h"

namespace corvala::skin {

// Parts of a bar: the standard scroll codes.
enum ScrollPart : int { kPartNone = -1, kPartLineUp = 0, kPartLineDown = 1, kPartPageUp = 2, kPartPageDown = 3, kPartThumb = 5 };

// The layout of a bar along its length, in one place for drawing and hit
// testing.
struct ScrollLayout {
  int length = 0;      // bar length
  int piece = 16;      // piece size w
  int min = 0, max = 0, page = 0, pos = 0;
  int track_pos = -1;  // while dragged

  int Track() const;        // t: the length between the arrows
  int ThumbLength() const;  // s: 0 when there is no room or nothing to scroll
  int Span() const;         // n: positions the thumb can take - 1 (0: none)
  int Arrow() const;        // a
  int ThumbStart() const;   // p
  // The part's extent along the bar [first, second).
  std::pair<int, int> Extent(int part) const;
  int HitTest(int along) const;
  // The position a drag by `delta` pixels from `start` gives, clamped.
  int DragPosition(int start, int delta) const;
};

}  // namespace corvala::skin

class CSkinScrollBar : public CScrollBar {
 public:
  CSkinScrollBar() = default;
  ~CSkinScrollBar() override = default;

  void SetBitmap(HBITMAP bitmap);
  int HitTest(CPoint p) const;
  CRect GetRect(int part) const;
  bool IsVertical() const { return (GetStyle() & SBS_VERT) != 0; }
  bool IsDragging() const { return m_bDrag; }
  corvala::skin::ScrollLayout Layout() const;

  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnMouseLeave();

  HBITMAP m_hBmp = nullptr;  // not owned
  int m_nWid = 16;
  int m_nFrmHei = 0;
  int m_nLength = 0;
  SCROLLINFO m_si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, -1};
  BOOL m_bDrag = FALSE;
  CPoint m_ptDrag;
  int m_nDragPos = 0;
  int m_uClicked = -1;
  BOOL m_bNotify = FALSE;
  int m_uHtPrev = -1;
  BOOL m_bPause = FALSE;
  BOOL m_bTrace = FALSE;

 protected:
  void Notify(int code, int pos = 0);
  void Repeat();
  void DrawPart(CDC* dc, int part, int row);
  void DrawPiece(CDC* dc, const CRect& dest, int col, int row);
  void DrawThumb(CDC* dc, const CRect& r, int row);
  void TileTrack(CDC* dc, const CRect& r);
  int Along(CPoint p) const { return IsVertical() ? p.y : p.x; }
  void UpdateHover(CPoint p);
  DECLARE_MESSAGE_MAP()
};
