// CBitmapSlider: a slider drawn from a channel pair and a thumb pair of
// bitmaps, with a transparent thumb, dragging and keyboard steps. It posts
// WM_BITMAPSLIDER_MOVING while dragged and WM_BITMAPSLIDER_MOVED when
// released or stepped (wParam its control id, lParam the position).
#pragma once

#include "platform/ui/afxwin.h"

constexpr UINT WM_BITMAPSLIDER_MOVING = WM_USER + 9425;
constexpr UINT WM_BITMAPSLIDER_MOVED = WM_USER + 9426;

class CBitmapSlider : public CStatic {
 public:
  CBitmapSlider() = default;
  ~CBitmapSlider() override;

  BOOL SetBitmapChannel(UINT normal, UINT active);
  BOOL SetBitmapThumb(UINT normal, UINT active);
  void SetPos(int pos);
  int GetPos() const { return m_nPos; }
  void SetRange(int min, int max) { m_nMin = min, m_nMax = max; }
  void Enable(BOOL on = TRUE) {
    m_bEnable = on;
    if (m_hWnd) Invalidate(TRUE);
  }
  // Thumb centre of a value, and value of a thumb centre, along the slider.
  int ValueToPixel(int value) const;
  int PixelToValue(int pixel) const;

  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnDestroy();

  // Owners set these directly.
  int m_nMax = 100, m_nMin = 0, m_nPos = 0, m_nPage = 20;
  CRect m_rect;
  int m_nWidth = 0, m_nHeight = 0, m_nThumbWidth = 0, m_nThumbHeight = 0;
  int m_nMarginLeft = 0, m_nMarginRight = 0, m_nMarginTop = 0, m_nMarginBottom = 0;
  int m_nThumbBgX = -1, m_nThumbBgY = -1;
  BOOL m_bVertical = FALSE;
  BOOL m_bChannelActive = FALSE, m_bThumbActive = FALSE;
  BOOL m_bTransparentChannel = FALSE, m_bTransparentThumb = FALSE;
  BOOL m_bThumb = FALSE, m_bChannel = FALSE;
  BOOL m_bLButtonDown = FALSE, m_bFocus = FALSE, m_bFocusRect = FALSE, m_bDrawFocusRect = TRUE, m_bEnable = TRUE;
  int m_nMouseOffset = 0;
  CBitmap m_bmChannel, m_bmChannelMask, m_bmChannelActive, m_bmChannelActiveMask;
  CBitmap m_bmThumb, m_bmThumbMask, m_bmThumbActive, m_bmThumbActiveMask, m_bmThumbBg;

 protected:
  // Travel of the thumb centre: [first, last].
  int TravelFirst() const;
  int TravelLast() const;
  void DragTo(CPoint p);
  void Post(UINT msg);
  static BOOL MakeMask(CBitmap& image, CBitmap& mask);
  DECLARE_MESSAGE_MAP()
};
