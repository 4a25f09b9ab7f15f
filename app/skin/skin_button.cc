/*
 * Turns a push button into an owner-drawn one and paints it off screen in layers: state colour,
 * stretched picture, caption. PreSubclassWindow takes over the style, and OnSetStyle and
 * OnGetDlgCode keep the default-button state that owner drawing would lose. DrawItem copies the
 * item state into the flags first, because DrawBackground reads them. SetBitmap replaces the
 * picture set as a whole, with ClearBitmap releasing the owned copy and mask.
 */
#include "app/skin/skin_button.h"

#include "app/skin/memory_dc.h"
#include "app/skin/skin_global.h"

BEGIN_MESSAGE_MAP(CSkinButton, CButton)
  ON_WM_GETDLGCODE()
  ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_ERASEBKGND()
  ON_WM_MOVE()
END_MESSAGE_MAP()

namespace {
// The caller owns the result. Both bitmaps are deselected before returning because a bitmap can be
// in one context at a time, and CreateBitmapMask selects the copy next.
HBITMAP copy_of(HBITMAP source, int w, int h) {
  HDC screen = GetDC(nullptr);
  HBITMAP copy = CreateCompatibleBitmap(screen, w, h);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HGDIOBJ of = SelectObject(from, source), ot = SelectObject(to, copy);
  BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
  SelectObject(from, of);
  SelectObject(to, ot);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return copy;
}
}  // namespace

HBITMAP CreateBitmapMask(HBITMAP bitmap, COLORREF key) {
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof(bm), &bm)) return nullptr;
  HBITMAP mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  if (!mask) return nullptr;
  HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  HGDIOBJ os = SelectObject(src, bitmap), od = SelectObject(dst, mask);
  // A blit from colour to monochrome writes 1 where the pixel equals the source context's
  // background colour and 0 elsewhere, so setting the key here makes GDI do the comparison.
  SetBkColor(src, key);
  BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
  // Mono to colour: 1 bits take the background colour, 0 bits the text
  // colour, so the key pixels go black and the others stay.
  SetTextColor(src, RGB(255, 255, 255));
  SetBkColor(src, RGB(0, 0, 0));
  BitBlt(src, 0, 0, bm.bmWidth, bm.bmHeight, dst, 0, 0, SRCAND);
  SelectObject(src, os);
  SelectObject(dst, od);
  DeleteDC(src);
  DeleteDC(dst);
  return mask;
}

CSkinButton::CSkinButton() {
  for (int i = 0; i < 3; ++i) {
    m_crBack[i] = g_Global.m_clrBackground;
    m_crText[i] = GetSysColor(COLOR_BTNTEXT);
  }
}

CSkinButton::~CSkinButton() { ClearBitmap(); }

void CSkinButton::ClearBitmap() {
  if (m_picture.bitmap) DeleteObject(m_picture.bitmap);
  if (m_picture.mask) DeleteObject(m_picture.mask);
  m_picture = Picture{};
}

// Owner draw uses the same type bits as BS_DEFPUSHBUTTON, so the default state has to be saved in
// m_bIsDefault before the style is replaced.
void CSkinButton::PreSubclassWindow() {
  UINT type = GetStyle() & 0x1F;
  if (type == BS_DEFPUSHBUTTON) {
    m_bIsDefault = TRUE;
    type = BS_PUSHBUTTON;
  }
  m_nButtonType = type;
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

// The owner-draw style no longer says whether this is the default button, so the answer for the
// dialog manager comes from m_bIsDefault.
UINT CSkinButton::OnGetDlgCode() {
  const UINT code = static_cast<UINT>(Default());
  return code | (m_bIsDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

// Records a change between plain and default button; other types leave the flag as it was.
// Clearing 0x14 and then setting 0x0B makes the low four bits BS_OWNERDRAW: a request for 1
// (default) goes on as 0x0B.
LRESULT CSkinButton::OnSetStyle(WPARAM wp, LPARAM lp) {
  const UINT type = static_cast<UINT>(wp) & 0xF;
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) m_bIsDefault = type == BS_DEFPUSHBUTTON;
  // The button stays owner-drawn whatever style is asked for.
  return DefWindowProc(BM_SETSTYLE, (wp & ~static_cast<WPARAM>(0x14)) | 0x0B, lp);
}

BOOL CSkinButton::PreTranslateMessage(MSG* msg) {
  // The second press of a quick pair is passed on as an ordinary press, so fast clicking does not
  // lose clicks.
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  return CButton::PreTranslateMessage(msg);
}

HBRUSH CSkinButton::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); }

void CSkinButton::OnMove(int x, int y) {
  CButton::OnMove(x, y);
  Invalidate(TRUE);
}

// The old picture is released before the new one is read, so a failure leaves the button with
// none. Null removes the picture and returns 0. The same handle again returns early, without a new
// copy being made.
int CSkinButton::SetBitmap(HBITMAP bitmap) {
  if (bitmap && bitmap == m_picture.source && m_picture.key == 0xFF00FF) return 0;
  ClearBitmap();
  m_ptImageOffset = CPoint(0, 0);
  m_crKey = 0xFF00FF;
  if (!bitmap) return 0;
  BITMAP bm{};
  if (!GetObjectA(bitmap, sizeof(bm), &bm)) return 1;
  m_picture.source = bitmap;
  m_picture.width = bm.bmWidth;
  m_picture.height = bm.bmHeight;
  // Masking blackens the key pixels, so it works on our own copy: the same
  // shared picture may sit on several buttons.
  m_picture.bitmap = copy_of(bitmap, bm.bmWidth, bm.bmHeight);
  // A failed copy is null, for which CreateBitmapMask returns null, so the check below covers both
  // steps.
  m_picture.mask = CreateBitmapMask(m_picture.bitmap, m_crKey);
  if (!m_picture.bitmap || !m_picture.mask) {
    ClearBitmap();
    return 2;
  }
  if (m_hWnd) Invalidate(TRUE);
  return 0;
}

// Checked or pressed wins over focused, and focused over normal.
void CSkinButton::DrawBackground(CDC* dc, const CRect& r) {
  const COLORREF c = (m_bChecked || m_bPressed) ? m_crBack[kPressedOrChecked]
                     : m_bFocused                 ? m_crBack[kFocused]
                                                  : m_crBack[kNormal];
  dc->FillSolidRect(&r, c);
}

void CSkinButton::DrawBitmap(CDC* dc, const CRect& client) {
  if (!m_picture.source) return;
  // The picture as handed, so that its key colour is still the key.
  CDC mem;
  mem.CreateCompatibleDC(dc);
  // The caller's own bitmap is drawn here, so it must stay alive while the button can paint. It is
  // deselected afterwards because other buttons may need to select the same handle.
  HGDIOBJ old = SelectObject(mem, m_picture.source);
  dc->TransparentBlt(client.left, client.top, client.Width(), client.Height(), &mem, 0, 0, m_picture.width,
                     m_picture.height, m_crKey);
  SelectObject(mem, old);
}

// Everything goes into the memory context, whose destructor copies it to the target on return.
void CSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* target = CDC::FromHandle(dis->hDC);
  CRect item(dis->rcItem);
  CMemoryDC dc(target, &item);
  CFont* font = GetFont();
  CFont* old_font = font ? dc.SelectObject(font) : nullptr;
  m_bPressed = (dis->itemState & ODS_SELECTED) != 0;
  m_bFocused = (dis->itemState & ODS_FOCUS) != 0;
  m_bDisabled = (dis->itemState & ODS_DISABLED) != 0;
  dc.SetBkMode(TRANSPARENT);
  DrawBackground(&dc, item);
  CRect client;
  GetClientRect(&client);
  DrawBitmap(&dc, client);
  CString text;
  GetWindowText(text);
  if (!text.IsEmpty()) {
    CRect box = item;
    dc.DrawText(text, &box, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    // Centres the measured text. For an item of 100 x 30 at (0, 0) and text of 40 x 16, the box
    // moves to (30, 7); a pressed button then shifts it to (31, 8) with the default offset.
    box.OffsetRect((item.Width() - box.Width()) / 2 - box.left + item.left, (item.Height() - box.Height()) / 2 - box.top + item.top);
    if (m_bPressed) box.OffsetRect(m_ptPressedOffset.x, m_ptPressedOffset.y);
    if (m_nTextAlign == 1) box.left = 30;
    const UINT format = DT_WORDBREAK | (m_nTextAlign == 1 ? 0 : DT_CENTER);
    if (m_bDisabled) {
      CRect shadow = box;
      shadow.OffsetRect(1, 1);
      // Disabled text is drawn twice, a highlight one pixel down and right and the shadow colour
      // over it, which makes it look engraved.
      dc.SetTextColor(GetSysColor(COLOR_3DHILIGHT));
      dc.DrawText(text, &shadow, DT_WORDBREAK | DT_CENTER);
      dc.SetTextColor(GetSysColor(COLOR_3DSHADOW));
      dc.DrawText(text, &box, DT_WORDBREAK | DT_CENTER);
    } else {
      dc.SetTextColor((m_bChecked || m_bPressed) ? m_crText[kPressedOrChecked] : m_crText[kNormal]);
      dc.DrawText(text, &box, format);
    }
  }
  if (old_font) dc.SelectObject(old_font);
}
