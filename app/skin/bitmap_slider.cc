/*
 * Draws a slider from bitmaps and turns mouse and keyboard input into a position it posts to the
 * parent window. The two picture setters load the bitmaps and fix the sizes that all the pixel
 * arithmetic rests on. Position and pixels meet in ValueToPixel and PixelToValue, which work on
 * the centre of the thumb along the slider's direction. Mouse input runs through DragTo, which
 * posts a moving message for a change of place, and the release posts a moved message; keys go
 * through SetPos and post only the moved one. Painting reads m_nPos afresh, so a handler just
 * changes state and invalidates.
 */
#include "app/skin/bitmap_slider.h"

#include <algorithm>

#include "app/skin/memory_dc.h"

BEGIN_MESSAGE_MAP(CBitmapSlider, CStatic)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_KEYDOWN()
  ON_WM_GETDLGCODE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
HBITMAP load(UINT id) { return LoadBitmapA(nullptr, MAKEINTRESOURCEA(id)); }

// A focus frame drawn by inverting, so that drawing it again removes it.
void invert_frame(HDC dc, const RECT& r) {
  PatBlt(dc, r.left, r.top, r.right - r.left, 1, DSTINVERT);
  PatBlt(dc, r.left, r.bottom - 1, r.right - r.left, 1, DSTINVERT);
  // The sides start one pixel down and are two shorter than the frame, so that no corner is
  // inverted twice and thereby restored. In a 100 x 20 frame they are 18 high.
  PatBlt(dc, r.left, r.top + 1, 1, r.bottom - r.top - 2, DSTINVERT);
  PatBlt(dc, r.right - 1, r.top + 1, 1, r.bottom - r.top - 2, DSTINVERT);
}
}  // namespace

CBitmapSlider::~CBitmapSlider() = default;

// The active picture is optional: with an id of 0 the normal one covers the whole channel. The
// size is taken from the normal picture alone and OnPaint copies both with it, so the two should
// match.
BOOL CBitmapSlider::SetBitmapChannel(UINT normal, UINT active) {
  m_bmChannel.DeleteObject();
  m_bmChannelActive.DeleteObject();
  if (!m_bmChannel.Attach(load(normal))) return FALSE;
  if (active && !m_bmChannelActive.Attach(load(active))) {
    m_bmChannel.DeleteObject();
    return FALSE;
  }
  m_bChannelActive = m_bmChannelActive.m_hObject != nullptr;
  const CSize s = m_bmChannel.GetSize();
  m_nWidth = s.cx;
  m_nHeight = s.cy;
  // An existing window is resized to the picture; before creation only m_rect takes the size.
  if (m_hWnd) {
    SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(&m_rect);
  } else {
    m_rect = CRect(0, 0, s.cx, s.cy);
  }
  m_bChannel = TRUE;
  m_bTransparentChannel = FALSE;
  return TRUE;
}

// Builds the monochrome mask and also changes the image itself: its key pixels turn black, which
// the OR step in OnPaint relies on.
BOOL CBitmapSlider::MakeMask(CBitmap& image, CBitmap& mask) {
  const CSize s = image.GetSize();
  HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  HGDIOBJ os = SelectObject(src, image);
  // The top-left pixel's colour is the transparent one.
  const COLORREF key = GetPixel(src, 0, 0);
  mask.Attach(CreateBitmap(s.cx, s.cy, 1, 1, nullptr));
  HGDIOBJ od = SelectObject(dst, mask);
  // Copying colour to monochrome gives 1 where the source pixel equals the source's background
  // colour, so the mask is 1 on the transparent part.
  SetBkColor(src, key);
  BitBlt(dst, 0, 0, s.cx, s.cy, src, 0, 0, SRCCOPY);
  // Mono to colour: 1 bits take the background colour, 0 bits the text
  // colour, so the key pixels go black and the others stay.
  SetTextColor(src, RGB(255, 255, 255));
  SetBkColor(src, RGB(0, 0, 0));
  BitBlt(src, 0, 0, s.cx, s.cy, dst, 0, 0, SRCAND);
  SelectObject(src, os);
  SelectObject(dst, od);
  DeleteDC(src);
  DeleteDC(dst);
  return mask.m_hObject != nullptr;
}

// Unlike the channel, the thumb needs both pictures. If a load or a mask fails, all four bitmaps
// are dropped, so no picture is left without its mask.
BOOL CBitmapSlider::SetBitmapThumb(UINT normal, UINT active) {
  for (CBitmap* b : {&m_bmThumb, &m_bmThumbMask, &m_bmThumbActive, &m_bmThumbActiveMask}) b->DeleteObject();
  auto fail = [this] {
    for (CBitmap* b : {&m_bmThumb, &m_bmThumbMask, &m_bmThumbActive, &m_bmThumbActiveMask}) b->DeleteObject();
    return FALSE;
  };
  if (!m_bmThumb.Attach(load(normal)) || !m_bmThumbActive.Attach(load(active))) return fail();
  if (!MakeMask(m_bmThumb, m_bmThumbMask) || !MakeMask(m_bmThumbActive, m_bmThumbActiveMask)) return fail();
  const CSize s = m_bmThumb.GetSize();
  m_nThumbWidth = s.cx;
  m_nThumbHeight = s.cy;
  // Without a channel picture the client area sets the length of the travel; with one, the
  // channel's size stands.
  if (!m_bChannel) {
    if (m_hWnd) GetClientRect(&m_rect);
    m_nWidth = m_rect.Width();
    m_nHeight = m_rect.Height();
  }
  m_bThumbActive = TRUE;
  m_bThumb = TRUE;
  m_bTransparentThumb = TRUE;
  return TRUE;
}

// Clamps and repaints but posts nothing, so the parent can set the position without getting a
// message back.
void CBitmapSlider::SetPos(int pos) {
  m_nPos = std::max(std::min(pos, m_nMax), m_nMin);
  if (m_hWnd) Invalidate(TRUE);
}

// Every division is guarded: a range or a travel of 0 puts the thumb at the
// start and gives the minimum.
int CBitmapSlider::ValueToPixel(int value) const {
  // Returns the thumb's centre, not its edge. With a width of 200, side margins of 10, a thumb of
  // 20 and a range of 0 to 100, the travel is 160; value 25 gives 10 + 40 + 10 = 60.
  const int range = m_nMax - m_nMin;
  if (m_bVertical) {
    const int travel = m_nHeight - m_nMarginBottom - m_nThumbHeight - m_nMarginTop;
    const int part = range ? static_cast<int>(static_cast<double>(travel) * (value - m_nMin) / range) : 0;
    return m_nMarginTop + part + m_nThumbHeight / 2;
  }
  const int travel = m_nWidth - m_nMarginRight - m_nThumbWidth - m_nMarginLeft;
  const int part = range ? static_cast<int>(static_cast<double>(travel) * (value - m_nMin) / range) : 0;
  return m_nMarginLeft + part + m_nThumbWidth / 2;
}

// The inverse of ValueToPixel, except that both truncate: in a travel of 160 for 0 to 100, value
// 33 lies 52 pixels along, and 52 pixels give back 32.
int CBitmapSlider::PixelToValue(int pixel) const {
  const int range = m_nMax - m_nMin;
  const int travel = m_bVertical ? m_nHeight - m_nMarginBottom - m_nMarginTop - m_nThumbHeight
                                 : m_nWidth - m_nMarginRight - m_nMarginLeft - m_nThumbWidth;
  if (travel == 0) return m_nMin;
  const int offset = m_bVertical ? pixel - m_nThumbHeight / 2 - m_nMarginTop : pixel - m_nThumbWidth / 2 - m_nMarginLeft;
  return static_cast<int>(static_cast<double>(offset) / travel * range + m_nMin);
}

int CBitmapSlider::TravelFirst() const { return m_bVertical ? m_nMarginTop + m_nThumbHeight / 2 : m_nMarginLeft + m_nThumbWidth / 2; }
int CBitmapSlider::TravelLast() const {
  return m_bVertical ? m_nHeight - m_nMarginBottom - m_nThumbHeight / 2 : m_nWidth - m_nMarginRight - m_nThumbWidth / 2;
}

void CBitmapSlider::Post(UINT msg) {
  // The parent gets the control's id in WPARAM and the position at the time of posting in LPARAM.
  if (CWnd* parent = GetParent()) parent->PostMessage(msg, static_cast<WPARAM>(GetDlgCtrlID()), m_nPos);
}

void CBitmapSlider::OnLButtonDown(UINT flags, CPoint p) {
  if (!m_bEnable) return;
  SetCapture();
  SetFocus();
  m_bLButtonDown = TRUE;
  const int along = m_bVertical ? p.y : p.x;
  const int half = (m_bVertical ? m_nThumbHeight : m_nThumbWidth) / 2;
  // With the centre at 60 and a half width of 10, a press at 66 keeps an offset of 6 and nothing
  // moves; a press at 100 is off the thumb, so the offset is 0 and the centre goes to 100.
  const int offset = along - ValueToPixel(m_nPos);
  // On the thumb the grab point is kept; elsewhere the thumb jumps to it.
  m_nMouseOffset = (offset > half || offset < -half) ? 0 : offset;
  DragTo(p);
  Invalidate(TRUE);
  CStatic::OnLButtonDown(flags, p);
}

void CBitmapSlider::DragTo(CPoint p) {
  const int first = TravelFirst(), last = TravelLast();
  int centre = (m_bVertical ? p.y : p.x) - m_nMouseOffset;
  // A control too short for its thumb and margins has last before first, which std::clamp does not
  // allow; the thumb then stays at the start.
  centre = last < first ? first : std::clamp(centre, first, last);
  // Compared in pixels, so that pressing the thumb without moving it cannot shift the value
  // through the truncation in PixelToValue.
  if (centre == ValueToPixel(m_nPos)) return;
  // With an odd thumb size, TravelLast lies one pixel beyond the centre for the maximum, so the
  // converted value can overshoot and is clamped. The bounds are sorted because std::clamp needs
  // them in order.
  m_nPos = std::clamp(PixelToValue(centre), std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
  Invalidate(TRUE);
  Post(WM_BITMAPSLIDER_MOVING);
}

void CBitmapSlider::OnMouseMove(UINT flags, CPoint p) {
  if (m_bLButtonDown && m_bEnable) DragTo(p);
  CStatic::OnMouseMove(flags, p);
}

void CBitmapSlider::OnLButtonUp(UINT flags, CPoint p) {
  if (!m_bEnable) return;
  ReleaseCapture();
  m_bLButtonDown = FALSE;
  Invalidate(TRUE);
  // Posted on release even if the value did not change.
  Post(WM_BITMAPSLIDER_MOVED);
  CStatic::OnLButtonUp(flags, p);
}

void CBitmapSlider::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (!m_bEnable) return;
  // The virtual key codes from VK_PRIOR to VK_DOWN are consecutive, so the default case below is
  // left with just VK_RIGHT and VK_DOWN.
  if (key >= VK_PRIOR && key <= VK_DOWN) {
    switch (key) {
      case VK_PRIOR: SetPos(m_nPos - m_nPage); break;
      case VK_NEXT: SetPos(m_nPos + m_nPage); break;
      case VK_END: SetPos(m_nMax); break;
      case VK_HOME: SetPos(m_nMin); break;
      case VK_LEFT:
      case VK_UP: SetPos(m_nPos - 1); break;
      default: SetPos(m_nPos + 1); break;
    }
    Post(WM_BITMAPSLIDER_MOVED);
  }
  CStatic::OnKeyDown(key, repeat, flags);
}

UINT CBitmapSlider::OnGetDlgCode() {
  // While Tab is held the default answer lets the dialog move the focus; otherwise the slider
  // claims all keys, or the dialog would take the arrows for itself.
  if (GetKeyState(VK_TAB) < 0) return static_cast<UINT>(Default());
  return DLGC_WANTALLKEYS;
}

void CBitmapSlider::OnSetFocus(CWnd* old) {
  m_bFocus = TRUE;
  Invalidate(TRUE);
  CStatic::OnSetFocus(old);
}

void CBitmapSlider::OnKillFocus(CWnd* next) {
  m_bFocus = FALSE;
  Invalidate(TRUE);
  CStatic::OnKillFocus(next);
}

void CBitmapSlider::OnDestroy() {
  for (CBitmap* b : {&m_bmChannel, &m_bmChannelMask, &m_bmChannelActive, &m_bmChannelActiveMask, &m_bmThumb,
                     &m_bmThumbMask, &m_bmThumbActive, &m_bmThumbActiveMask, &m_bmThumbBg})
    b->DeleteObject();
  CStatic::OnDestroy();
}

void CBitmapSlider::OnPaint() {
  CPaintDC paint(this);
  CMemoryDC dc(&paint, &m_rect, m_bTransparentChannel);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  // With no opaque channel to paint over it, the old focus frame has to be inverted away first,
  // before the thumb's background is saved below.
  if (m_bFocusRect && (m_bTransparentChannel || !m_bChannel)) {
    invert_frame(dc, m_rect);
    m_bFocusRect = FALSE;
  }
  const int centre = ValueToPixel(m_nPos);
  if (m_bChannel) {
    CBitmap* old = mem.SelectObject(&m_bmChannel);
    // The active picture fills the channel from the start to the thumb's centre and the normal one
    // the rest. A disabled slider shows the normal channel and no thumb.
    if (!m_bChannelActive || !m_bEnable) {
      dc.BitBlt(0, 0, m_nWidth, m_nHeight, &mem, 0, 0, SRCCOPY);
    } else if (m_bVertical) {
      dc.BitBlt(0, centre, m_nWidth, m_nHeight - centre, &mem, 0, centre, SRCCOPY);
      mem.SelectObject(&m_bmChannelActive);
      dc.BitBlt(0, 0, m_nWidth, centre, &mem, 0, 0, SRCCOPY);
    } else {
      dc.BitBlt(centre, 0, m_nWidth - centre, m_nHeight, &mem, centre, 0, SRCCOPY);
      mem.SelectObject(&m_bmChannelActive);
      dc.BitBlt(0, 0, centre, m_nHeight, &mem, 0, 0, SRCCOPY);
    }
    mem.SelectObject(old);
  }
  if (m_bThumb && m_bEnable) {
    const int x = m_bVertical ? m_nMarginLeft : centre - m_nThumbWidth / 2;
    const int y = m_bVertical ? centre - m_nThumbHeight / 2 : m_nMarginTop;
    if (m_bTransparentChannel || !m_bChannel) {
      // Put back what the last thumb covered, keep what this one covers.
      if (!m_bmThumbBg.m_hObject) m_bmThumbBg.CreateCompatibleBitmap(&dc, m_nThumbWidth, m_nThumbHeight);
      CBitmap* old = mem.SelectObject(&m_bmThumbBg);
      // Restoring comes before saving: where the old and new places overlap, the copy would
      // otherwise contain the old thumb. An X of -1 means that nothing has been saved yet.
      if (m_nThumbBgX != -1) dc.BitBlt(m_nThumbBgX, m_nThumbBgY, m_nThumbWidth, m_nThumbHeight, &mem, 0, 0, SRCCOPY);
      mem.BitBlt(0, 0, m_nThumbWidth, m_nThumbHeight, &dc, x, y, SRCCOPY);
      m_nThumbBgX = x, m_nThumbBgY = y;
      mem.SelectObject(old);
    }
    const bool active = m_bLButtonDown && m_bThumbActive;
    // The monochrome mask takes white where it is 1 and black where it is 0.
    dc.SetBkColor(RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 0, 0));
    CBitmap& image = active ? m_bmThumbActive : m_bmThumb;
    CBitmap& mask = active ? m_bmThumbActiveMask : m_bmThumbMask;
    CBitmap* old = mem.SelectObject(&mask);
    if (m_bTransparentThumb) {
      // AND keeps the background under the key pixels and blackens the thumb's shape; OR then adds
      // the image, whose key pixels MakeMask made black, so they change nothing.
      dc.BitBlt(x, y, m_nThumbWidth, m_nThumbHeight, &mem, 0, 0, SRCAND);
      mem.SelectObject(&image);
      dc.BitBlt(x, y, m_nThumbWidth, m_nThumbHeight, &mem, 0, 0, SRCPAINT);
    } else {
      mem.SelectObject(&image);
      dc.BitBlt(x, y, m_nThumbWidth, m_nThumbHeight, &mem, 0, 0, SRCCOPY);
    }
    mem.SelectObject(old);
  }
  if (m_bDrawFocusRect && m_bFocus && m_bEnable) {
    // Drawn last, over channel and thumb; m_bFocusRect records it for the next paint to remove.
    invert_frame(dc, m_rect);
    m_bFocusRect = TRUE;
  }
}
