// CxSkinButton: an owner-drawn button with a picture per state (normal,
// pressed, hover, disabled) and real check-box and radio behaviour.
#pragma once

#include "platform/ui/afxwin.h"

// Posted to the other radio buttons of a group when one is checked.
constexpr UINT WM_SKINBUTTON_UNCHECK = WM_USER + 0x0E51;

class CxSkinButton : public CButton {
 public:
  enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };

  CxSkinButton();
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  // Resource numbers; hover 0 for none, disabled 0 for the normal picture.
  void SetSkin(UINT normal, UINT pressed, UINT hover, UINT disabled);
  void SetTextColor(COLORREF c) { m_TextColor = c; }
  int Kind() const { return m_nKind; }
  bool IsHovering() const { return m_bHover; }

  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnMouseLeave();
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg LRESULT OnSetCheck(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnGetCheck(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnUncheck(WPARAM wp, LPARAM lp);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }

  // Owners set these directly.
  WORD m_FocusRectMargin = 0;
  COLORREF m_TextColor;
  HRGN m_hClipRgn = nullptr;
  BOOL m_Border = FALSE;
  WORD m_DrawMode = 1;  // 1 stretched, 0 unscaled at the top-left

 protected:
  void Toggle();
  bool PointerInside() const;
  void DrawPicture(CDC* dc, CBitmap& picture, const CRect& r);

  BOOL m_Checked = FALSE;
  int m_nKind = kPush;
  bool m_bHover = false;
  bool m_bCaptured = false;
  CBitmap m_bNormal, m_bDown, m_bDisabled, m_bFocus, m_bMask, m_bOver;
  DECLARE_MESSAGE_MAP()
};
