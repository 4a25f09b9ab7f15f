/*
 * A static label whose look is decided at paint time: CtlColor hands over the text colour, font
 * and background brush each time the control asks for them. Other methods change only that state
 * and ask for a repaint. A timer tick flips one blink phase, which either swaps the window text or
 * selects the other brush. A click reads the text now shown and opens it if it passes the link
 * test.
 */
#include "app/skin/label.h"

#include <strings.h>

#include <cstring>

namespace corvala::skin {
namespace {
CString& face() {
  static CString f = "DS-Digital";
  return f;
}
}  // namespace
CString digital_font_face() { return face(); }
void set_digital_font_face(const CString& f) { face() = f; }

bool is_web_link(const CString& text) {
  const char* t = text;
  return strncasecmp(t, "http://", 7) == 0 || strncasecmp(t, "https://", 8) == 0;
}
}  // namespace corvala::skin

BEGIN_MESSAGE_MAP(CLabel, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_SETCURSOR()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLabel::CLabel()
    : m_crText(GetSysColor(COLOR_WINDOWTEXT)),
      m_hBackBrush(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))),
      m_hAltBrush(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(m_lf), &m_lf);
}

CLabel::~CLabel() {
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  if (m_hAltBrush) DeleteObject(m_hAltBrush);
}

void CLabel::SetText(const CString& text) {
  SetWindowText(text);
  m_strText = text;
}

bool CLabel::Shows(const CString& text) {
  CString shown;
  GetWindowText(shown);
  return shown == text;
}

// Only the face in m_lf changes here and the old font object is dropped. CtlColor selects no font
// until ReconstructFont has built one from m_lf.
void CLabel::SetFontName() {
  std::strncpy(m_lf.lfFaceName, corvala::skin::digital_font_face(), LF_FACESIZE - 1);
  m_lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  m_font.DeleteObject();
  RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CLabel::ReconstructFont() {
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&m_lf);
  if (m_hWnd) SetFont(&m_font, TRUE);
}

void CLabel::SetBkColor(COLORREF color, COLORREF alternate) {
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  if (m_hAltBrush) DeleteObject(m_hAltBrush);
  m_hBackBrush = CreateSolidBrush(color);
  m_hAltBrush = CreateSolidBrush(alternate);
  if (m_hWnd) Invalidate(TRUE);
}

// The returned brush stays owned by the label, so it must live until SetBkColor replaces it or the
// label goes away.
HBRUSH CLabel::CtlColor(CDC* dc, UINT) {
  if (m_font.m_hObject) dc->SelectObject(&m_font);
  dc->SetTextColor(m_crText);
  dc->SetBkMode(TRANSPARENT);
  return (m_nBlinkKind == kBlinkBackground && !m_bBlinkPhase) ? m_hAltBrush : m_hBackBrush;
}

// The text follows the phase before the flip: starting from FALSE, the first tick blanks the label
// and the second shows m_strBlinkText.
void CLabel::OnTimer(UINT_PTR id) {
  const BOOL was_on = m_bBlinkPhase;
  m_bBlinkPhase = !m_bBlinkPhase;
  if (m_nBlinkKind == kBlinkText) {
    SetWindowText(was_on ? m_strBlinkText : CString(""));
  } else if (m_nBlinkKind == kBlinkBackground) {
    Invalidate(TRUE);
    UpdateWindow();
  }
  CStatic::OnTimer(id);
}

void CLabel::OnLButtonDown(UINT flags, CPoint p) {
  if (m_bLink) {
    CString text;
    GetWindowText(text);
    // Only a web link is opened; a label's text is never run.
    if (!text.IsEmpty() && corvala::skin::is_web_link(text)) ShellExecuteA(nullptr, "open", text, nullptr, nullptr, SW_SHOWNORMAL);
  }
  CStatic::OnLButtonDown(flags, p);
}

BOOL CLabel::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
  if (m_hCursor) {
    ::SetCursor(m_hCursor);
    return TRUE;
  }
  return CStatic::OnSetCursor(wnd, hit, msg);
}

void CLabel::OnDestroy() {
  m_font.DeleteObject();
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  // Cleared so that the destructor does not delete the same brush again.
  m_hBackBrush = nullptr;
  CStatic::OnDestroy();
}
