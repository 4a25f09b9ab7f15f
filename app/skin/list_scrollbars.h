// The bitmap scroll bars beside the two skinned lists: a horizontal bar
// under the list and a vertical bar at its right, static controls that paint
// themselves from 19 x 19 pictures and scroll their list with the standard
// scroll messages. The four classes differ only in their pictures and
// background colour.
#pragma once

#include "platform/ui/afxwin.h"

namespace corvala::skin {
struct HBarPictures {
  COLORREF back;
  UINT left, track, right, thumb;
};
struct VBarPictures {
  COLORREF back;
  UINT top_cap, up, track, down, bottom_cap, thumb;
};
}  // namespace corvala::skin

class CListHorizontalScrollbar : public CStatic {
 public:
  explicit CListHorizontalScrollbar(const corvala::skin::HBarPictures& pictures);
  ~CListHorizontalScrollbar() override = default;
  void UpdateThumbPosition();
  int ThumbX() const { return m_nThumbLeft; }

  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnTimer(UINT_PTR id);

  CListCtrl* m_pList = nullptr;

 protected:
  void Line(WORD code);
  int Width() const;
  bool m_bMouseDownArrowRight = false, m_bMouseDownArrowLeft = false, m_bDragging = false, m_bMouseDown = false;
  int m_nThumbLeft = 19;
  double m_dbThumbRemainder = 0, m_dbThumbInterval = 0;
  corvala::skin::HBarPictures pictures_;
  DECLARE_MESSAGE_MAP()
};

class CListVerticalScrollbar : public CStatic {
 public:
  explicit CListVerticalScrollbar(const corvala::skin::VBarPictures& pictures);
  ~CListVerticalScrollbar() override = default;
  void UpdateThumbPosition();
  int ThumbY() const { return m_nThumbTop; }

  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnEraseBkgnd(CDC* dc) { return CStatic::OnEraseBkgnd(dc); }

  CListCtrl* m_pList = nullptr;

 protected:
  void Line(WORD code);
  int Height() const;
  bool m_bMouseDownArrowUp = false, m_bMouseDownArrowDown = false, m_bMouseDown = false;
  int m_nThumbTop = 38;
  double m_dbThumbInterval = 0;
  corvala::skin::VBarPictures pictures_;
  DECLARE_MESSAGE_MAP()
};

// The channel list pop-up's bars (light) and the channel list view's (dark).
class CMainSkinHorizontalScrollbar : public CListHorizontalScrollbar {
 public:
  CMainSkinHorizontalScrollbar() : CListHorizontalScrollbar({0xFBFBFB, 524, 526, 525, 527}) {}
};
class CSkinHorizontalScrollbar : public CListHorizontalScrollbar {
 public:
  CSkinHorizontalScrollbar() : CListHorizontalScrollbar({0x76554C, 281, 283, 282, 284}) {}
};
class CMainSkinVerticleScrollbar : public CListVerticalScrollbar {
 public:
  CMainSkinVerticleScrollbar() : CListVerticalScrollbar({0xFBFBFB, 289, 531, 529, 528, 532, 530}) {}
};
class CSkinVerticleScrollbar : public CListVerticalScrollbar {
 public:
  CSkinVerticleScrollbar() : CListVerticalScrollbar({0x6B524A, 289, 290, 287, 286, 285, 288}) {}
};
