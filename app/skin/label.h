// CLabel: a static text with its own colour, background brush and font,
// optional blinking of text or background, an optional cursor, and a click
// that opens its text when the text is a web link.
#pragma once

#include "platform/ui/afxwin.h"

namespace corvala::skin {
// The face of the digital counters ("DS-Digital" unless the program sets
// another at start-up).
CString digital_font_face();
void set_digital_font_face(const CString& face);
// Whether a label's text is a link it may open: http:// or https://.
bool is_web_link(const CString& text);
}  // namespace corvala::skin

class CLabel : public CStatic {
 public:
  enum BlinkKind { kNoBlink = 0, kBlinkText = 1, kBlinkBackground = 2 };

  CLabel();
  ~CLabel() override;

  void SetText(const CString& text);
  // Whether the label shows exactly `text` now: setting it again would only
  // repaint the same picture.
  bool Shows(const CString& text);
  void SetFontName();
  // Builds the font object again from m_lf after an owner changed it.
  void ReconstructFont();
  // A new solid background brush (and alternate brush for blinking).
  void SetBkColor(COLORREF color, COLORREF alternate);

  HBRUSH CtlColor(CDC* dc, UINT kind);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg);
  afx_msg void OnDestroy();

  // Owners set these directly.
  CString m_strText;
  COLORREF m_crText;
  HBRUSH m_hBackBrush;
  HBRUSH m_hAltBrush;
  LOGFONTA m_lf{};
  CFont m_font;
  CString m_strBlinkText;
  BOOL m_bBlinkPhase = FALSE;
  int m_nBlinkKind = kNoBlink;
  BOOL m_bLink = TRUE;
  HCURSOR m_hCursor = nullptr;
  DECLARE_MESSAGE_MAP()
};
