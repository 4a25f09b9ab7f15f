// The framework's four-bitmap button without background erasing, and the
// one with a hover picture drawn through a mask colour.
#pragma once

#include "platform/ui/afxwin.h"

// Draws `bitmap` at (x, y) with every pixel of `mask` left out (XOR, AND
// with the monochrome mask, XOR).
void DrawTransparentBitmap(HBITMAP bitmap, HDC dc, int x, int y, COLORREF mask);

// Copies the top-left width x height of `bitmap` onto `dc` at (0, 0): a
// skinned dialog's background.
void DrawBackground(CDC* dc, CBitmap& bitmap, int width, int height);

class CxBitmapButton : public CBitmapButton {
 public:
  afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  DECLARE_MESSAGE_MAP()
};

class CxBitmapButtonHover : public CBitmapButton {
 public:
  CxBitmapButtonHover();
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  virtual void SetMaskColor(COLORREF color) { m_crMask = color; }
  virtual void SetHoverBitmap(UINT id);
  bool IsHovering() const { return m_bHover; }
  // The parent's picture, drawn under the button where its own picture is
  // see-through, from the button's place in the parent: a parent that
  // clips its children never paints there itself, and would leave what an
  // earlier face of it left. None (the default): the see-through parts
  // keep whatever is under them.
  void SetBackdrop(CBitmap* picture) { m_pBackdrop = picture; }

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnMouseMove(UINT flags, CPoint p);
  afx_msg void OnMouseLeave();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }

 protected:
  COLORREF m_crMask = 0xFF00FF;
  bool m_bHover = false;
  TRACKMOUSEEVENT m_tme{};
  UINT m_nHoverID = 0;
  CBitmap m_bitmapHover;
  CBitmap* m_pBackdrop = nullptr;
  // The face drawn last; another face, see-through elsewhere, first has
  // the parent paint again under the button.
  HGDIOBJ m_lastFace = nullptr;
  DECLARE_MESSAGE_MAP()

 private:
  void RepaintUnder();
};
