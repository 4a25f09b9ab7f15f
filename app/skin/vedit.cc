/*
 * Centres the text line by shrinking the client area during WM_NCCALCSIZE and painting the strips
 * this leaves. A colour query that finds the upper band empty forces a frame change, the
 * calculation stores both bands, and the non-client paint fills them.
 */
#include "app/skin/vedit.h"

BEGIN_MESSAGE_MAP(CVEdit, CEdit)
  ON_WM_NCCALCSIZE()
  ON_WM_NCPAINT()
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

namespace corvala::skin {

// A 100 x 40 window with a 96 x 36 client and 16 px text gives borders of 2 and d = 10: `above`
// spans rows 2 to 12, `below` rows 28 to 38, and the text keeps the 16 rows between.
EditBands centre_edit_line(const CRect& window, const CRect& client, const CRect& proposed, int text_height) {
  const int hx = (window.Width() - client.Width()) / 2;
  const int vy = (window.Height() - client.Height()) / 2;
  const int d = (client.Height() - text_height) / 2;
  EditBands b;
  b.above = CRect(hx, vy, window.Width() - hx, window.Height() - vy - d - text_height);
  b.below = CRect(hx, vy + d + text_height, window.Width() - hx, window.Height() - vy);
  b.client = proposed;
  b.client.left += hx;
  b.client.right -= vy;
  b.client.top += d;
  b.client.bottom -= d;
  return b;
}

}  // namespace corvala::skin

void CVEdit::OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params) {
  if (!params) return;
  CRect text(0, 0, 1000, 0);
  CClientDC dc(this);
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  dc.DrawText("Ky", &text, DT_CALCRECT);
  if (old) dc.SelectObject(old);
  CRect client, window;
  GetClientRect(&client);
  ClientToScreen(&client);
  GetWindowRect(&window);
  // With `calc` FALSE the message points to a single RECT, not to the structure.
  RECT* proposed = calc ? &params->rgrc[0] : reinterpret_cast<RECT*>(params);
  const auto bands = corvala::skin::centre_edit_line(window, client, CRect(*proposed), text.Height());
  m_rectNCTop = bands.above;
  m_rectNCBottom = bands.below;
  *proposed = bands.client;
}

void CVEdit::OnNcPaint() {
  Default();
  // A window DC, since the bands lie outside the client area.
  CWindowDC dc(this);
  CBrush brush(GetSysColor(COLOR_WINDOW));
  dc.FillRect(&m_rectNCTop, &brush);
  dc.FillRect(&m_rectNCBottom, &brush);
}

HBRUSH CVEdit::CtlColor(CDC*, UINT) {
  // The first colour query asks for the frame calculation above.
  if (m_rectNCTop.IsRectEmpty())
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  return nullptr;
}
