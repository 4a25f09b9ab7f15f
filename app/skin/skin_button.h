// CSkinButton: one bitmap stretched over the whole button with the key
// colour transparent, over a state colour, with the caption on top.
#pragma once

#include "platform/ui/afxwin.h"

// A monochrome mask of `bitmap` (1 where it has `key`), and the key pixels
// of `bitmap` set to black. Null when the mask cannot be made.
HBITMAP CreateBitmapMask(HBITMAP bitmap, COLORREF key);

class CSkinButton : public CButton {
 public:
  enum ColorState { kPressedOrChecked = 0, kNormal = 1, kFocused = 2 };

  CSkinButton();
  ~CSkinButton() override;

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  virtual void DrawBackground(CDC* dc, const CRect& r);
  virtual void DrawIcon(CDC*, const CRect&) {}
  virtual void DrawBitmap(CDC* dc, const CRect& client);

  // 0 success, 1 the bitmap cannot be read, 2 its mask cannot be made. The
  // button keeps its own copy; the caller's bitmap is never changed.
  int SetBitmap(HBITMAP bitmap);
  void SetColors(ColorState state, COLORREF back, COLORREF text) {
    m_crBack[state] = back;
    m_crText[state] = text;
  }

  afx_msg UINT OnGetDlgCode();
  afx_msg LRESULT OnSetStyle(WPARAM wp, LPARAM lp);
  HBRUSH CtlColor(CDC* dc, UINT kind);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  afx_msg void OnMove(int x, int y);

  // Owners set these directly.
  int m_nTextAlign = 0;  // 0 centred; 1 from x 30, word-wrapped
  BOOL m_bChecked = FALSE;
  COLORREF m_crBack[3];
  COLORREF m_crText[3];

 protected:
  void ClearBitmap();

  CPoint m_ptImageOffset{0, 0};
  CPoint m_ptPressedOffset{1, 1};
  BOOL m_bPressed = FALSE, m_bFocused = FALSE, m_bDisabled = FALSE, m_bIsDefault = FALSE;
  UINT m_nButtonType = 31;
  COLORREF m_crKey = 0xFF00FF;
  struct Picture {
    HBITMAP source = nullptr;  // what the caller handed (not owned)
    HBITMAP bitmap = nullptr;  // our copy (owned)
    HBITMAP mask = nullptr;    // owned
    int width = 0, height = 0;
    COLORREF key = 0xFF00FF;
  } m_picture;
  DECLARE_MESSAGE_MAP()
};
