/*
 * Draws a push button, check box or radio button from bitmaps and keeps the check state itself.
 * The kind is taken from the style before the control becomes owner-drawn. From then on clicks and
 * the space key go through Toggle, which sends BM_SETCHECK, and the handler stores the state and
 * repaints. A radio button being checked also posts an uncheck message to the rest of its group.
 * The mouse handlers keep m_bHover and m_bCaptured, which DrawItem reads to choose the picture and
 * to follow a held press.
 */
#include "app/skin/xskin_button.h"

BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_LBUTTONUP()
  ON_WM_KEYDOWN()
  ON_WM_KILLFOCUS()
  ON_MESSAGE(BM_SETCHECK, OnSetCheck)
  ON_MESSAGE(BM_GETCHECK, OnGetCheck)
  ON_MESSAGE(WM_SKINBUTTON_UNCHECK, OnUncheck)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
// The next item of a control's group among its siblings, wrapping from the
// group's last item to its first (the first has WS_GROUP).
HWND next_group_item(HWND control) {
  // In a group A, B, C with WS_GROUP on A, B gives C, and C, with no member after it, walks back
  // to A. A control alone in its group gives itself, which ends the loop in OnSetCheck.
  auto group_start = [](HWND h) { return (GetWindowLongA(h, GWL_STYLE) & WS_GROUP) != 0; };
  HWND next = GetWindow(control, GW_HWNDNEXT);
  if (next && !group_start(next)) return next;
  HWND first = control;
  while (!group_start(first)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  return first;
}
}  // namespace

CxSkinButton::CxSkinButton() : m_TextColor(GetSysColor(COLOR_BTNTEXT)) {}

void CxSkinButton::PreSubclassWindow() {
  // The style has to be read first, because BS_OWNERDRAW replaces the type bits below.
  const DWORD style = GetStyle();
  // BS_AUTOCHECKBOX is 3 and BS_AUTORADIOBUTTON is 9, whose low two bits are 1, so this test does
  // not catch radio buttons.
  if ((style & 0x3) == 0x3) m_nKind = kCheckBox;
  else if ((style & BS_AUTORADIOBUTTON) == BS_AUTORADIOBUTTON) m_nKind = kRadio;
  else m_nKind = kPush;
  CButton::PreSubclassWindow();
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

// A hover id of 0 leaves m_bOver empty, and DrawItem then keeps the normal picture. A disabled id
// of 0 loads the normal picture a second time, so that each CBitmap owns its own handle.
void CxSkinButton::SetSkin(UINT normal, UINT pressed, UINT hover, UINT disabled) {
  for (CBitmap* b : {&m_bNormal, &m_bDown, &m_bDisabled, &m_bFocus, &m_bMask, &m_bOver}) b->DeleteObject();
  auto load = [](CBitmap& b, UINT id) { b.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(id))); };
  load(m_bNormal, normal);
  load(m_bDown, pressed);
  if (hover) load(m_bOver, hover);
  load(m_bDisabled, disabled ? disabled : normal);
  m_DrawMode = 0;
  m_Border = FALSE;
  m_FocusRectMargin = 0;
}

bool CxSkinButton::PointerInside() const {
  POINT p;
  GetCursorPos(&p);
  CRect r;
  GetWindowRect(&r);
  return r.PtInRect(p) != FALSE;
}

void CxSkinButton::OnMouseMove(UINT flags, CPoint p) {
  if (m_bCaptured) {
    CRect r;
    GetClientRect(&r);
    const bool over = r.PtInRect(p) != FALSE;
    const bool pushed = (GetState() & BST_PUSHED) != 0;
    if (over != pushed) {
      SetState(over);
      Invalidate(TRUE);
    }
  } else if (!m_bHover) {
    TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, m_hWnd, 0};
    // Hover is set only once tracking is armed, since WM_MOUSELEAVE is what ends it.
    if (TrackMouseEvent(&t)) {
      m_bHover = true;
      Invalidate(TRUE);
    }
  }
  CButton::OnMouseMove(flags, p);
}

void CxSkinButton::OnMouseLeave() {
  m_bHover = false;
  Invalidate(TRUE);
}

void CxSkinButton::OnLButtonDown(UINT flags, CPoint p) {
  if (m_bHover) {
    TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE | TME_CANCEL, m_hWnd, 0};
    if (TrackMouseEvent(&t)) m_bHover = false;
  }
  CButton::OnLButtonDown(flags, p);
  // Read after the base class has handled the press, because that is what takes the capture.
  m_bCaptured = GetCapture() == this || ::GetCapture() == m_hWnd;
}

void CxSkinButton::OnLButtonDblClk(UINT flags, CPoint p) {
  // The second press of a double click counts as an ordinary one, so quick clicks each toggle.
  SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(p.x, p.y));
}

void CxSkinButton::Toggle() {
  // A check box flips, while a radio button only turns on: clicking it again leaves it checked.
  if (m_nKind == kCheckBox) SendMessage(BM_SETCHECK, !m_Checked);
  else if (m_nKind == kRadio) SendMessage(BM_SETCHECK, 1);
}

void CxSkinButton::OnLButtonUp(UINT flags, CPoint p) {
  CRect r;
  GetClientRect(&r);
  // Only a release that completes a press on this button toggles it.
  if (m_bCaptured && r.PtInRect(p)) Toggle();
  // Cleared before the base class handles the release. Otherwise a repaint during that call could
  // find the pointer inside and the button no longer pushed, and DrawItem would push it again.
  m_bCaptured = false;
  CButton::OnLButtonUp(flags, p);
}

void CxSkinButton::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_SPACE) Toggle();
  CButton::OnKeyDown(key, repeat, flags);
}

void CxSkinButton::OnKillFocus(CWnd* next) {
  // Losing the focus during a press drops the press, so a later release no longer toggles.
  if (::GetCapture() == m_hWnd) {
    ReleaseCapture();
    m_bCaptured = false;
  }
  CButton::OnKillFocus(next);
}

LRESULT CxSkinButton::OnSetCheck(WPARAM wp, LPARAM) {
  // A push button stays unchecked whatever value it is sent.
  m_Checked = wp != 0 && m_nKind != kPush;
  if (m_Checked && m_nKind == kRadio) {
    // The rest of the group repaint after this message.
    for (HWND h = next_group_item(m_hWnd); h && h != m_hWnd; h = next_group_item(h))
      ::PostMessageA(h, WM_SKINBUTTON_UNCHECK, 0, 0);
  }
  Invalidate(TRUE);
  return 0;
}

LRESULT CxSkinButton::OnGetCheck(WPARAM, LPARAM) { return m_Checked; }

LRESULT CxSkinButton::OnUncheck(WPARAM, LPARAM) {
  if (m_Checked) {
    m_Checked = FALSE;
    Invalidate(TRUE);
  }
  return 0;
}

void CxSkinButton::DrawPicture(CDC* dc, CBitmap& picture, const CRect& r) {
  if (!picture.m_hObject) {
    dc->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    return;
  }
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&picture);
  const CSize s = picture.GetSize();
  // Mode 0, which SetSkin sets, draws the picture at its own size from the top left corner; other
  // modes stretch it to the rectangle.
  if (m_DrawMode == 0)
    dc->BitBlt(r.left, r.top, s.cx, s.cy, &mem, 0, 0, SRCCOPY);
  else
    dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, s.cx, s.cy, SRCCOPY);
  mem.SelectObject(old);
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (m_bCaptured) {
    // While a press holds the pointer the pushed state follows it; the
    // change itself repaints.
    const bool pushed = (GetState() & BST_PUSHED) != 0;
    if (PointerInside() && !pushed) {
      SetState(TRUE);
      return;
    }
    if (!PointerInside() && pushed) {
      SetState(FALSE);
      return;
    }
  }
  CRect item(dis->rcItem);
  CRect text_rect = item;
  text_rect.DeflateRect(m_FocusRectMargin + 2, 0);
  CString text;
  GetWindowText(text);
  dc->SetBkMode(TRANSPARENT);
  if (dis->itemState & ODS_DISABLED) {
    DrawPicture(dc, m_bDisabled, item);
    if (m_Border) dc->Draw3dRect(&item, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
    // Disabled text is a light copy with a grey one over it, 1 px up and to the left. When
    // checked, the two sit at offsets 1 and 0 instead of 0 and -1.
    CRect r = text_rect;
    if (m_Checked) r.OffsetRect(1, 1);
    dc->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    r.OffsetRect(-1, -1);
    dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  if ((dis->itemState & ODS_SELECTED) || m_Checked) {
    DrawPicture(dc, m_bDown, item);
    text_rect.OffsetRect(1, 1);
    if (m_Border) dc->Draw3dRect(&item, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DHILIGHT));
  } else {
    DrawPicture(dc, (m_bHover && m_bOver.m_hObject) ? m_bOver : m_bNormal, item);
    if (m_Border) dc->Draw3dRect(&item, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
  }
  // The focus mark also on a checked box: the keys reach it either way.
  if ((dis->itemState & ODS_FOCUS) && m_FocusRectMargin > 0) {
    CRect f = item;
    f.DeflateRect(m_FocusRectMargin, m_FocusRectMargin);
    dc->FrameRect(&f, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
  }
  dc->SetTextColor(m_TextColor);
  dc->DrawText(text, &text_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
