/*
 * Turns range, page and position into pixel extents along a bar, draws the bar's parts from one
 * bitmap and turns mouse input into scroll messages for the parent. Drawing and hit testing both
 * go through Layout, which is built afresh from m_si. The bar does not change its own position:
 * Notify tells the parent, and the parent answers with SBM_SETSCROLLINFO. SetBitmap has to come
 * before anything can be drawn.
 */
#include "app/skin/skin_scroll_bar.h"

#include <algorithm>

namespace {
// Both values are timer ids, not durations; the times are given where SetTimer is called.
constexpr UINT_PTR kRepeatTimer = 100;  // every 100 ms
constexpr UINT_PTR kDelayTimer = 200;   // 500 ms before the repeat
}  // namespace

namespace corvala::skin {

int ScrollLayout::Track() const { return std::max(0, length - 2 * piece); }

int ScrollLayout::Span() const { return std::max(0, max + 1 - min - page); }

// The thumb's share of the track is the page's share of the range, but at least 13 pixels;
// returning early for a track of up to 12 keeps the clamp's bounds in order. Length 200, piece 16,
// range 0 to 99 and page 10 give a track of 168 and a thumb of 10 * 168 / 100 = 16.
int ScrollLayout::ThumbLength() const {
  const int t = Track();
  const long long range = static_cast<long long>(max) - min + 1;
  if (t <= 12 || Span() == 0 || range <= 0) return 0;
  const long long s = static_cast<long long>(page) * t / range;
  return static_cast<int>(std::clamp<long long>(s, 13, t));
}

// A bar too short for a track is shared by the two arrows: length 30 with piece 16 gives 15 each.
int ScrollLayout::Arrow() const { return Track() == 0 ? length / 2 : piece; }

// Maps the position onto the track left free by the thumb. With length 200, piece 16, range 0 to
// 99 and page 10, s is 16 and n is 90, so position 45 gives 16 + 45 * 152 / 90 = 92. With nothing
// to scroll, s is 0 and the two page areas meet in the middle.
int ScrollLayout::ThumbStart() const {
  const int a = Arrow(), t = Track(), s = ThumbLength(), n = Span();
  if (n == 0) return a + (t - s) / 2;
  // Positions count from the minimum, so a bar whose minimum is not 0 starts
  // its thumb at the top too.
  const int at = (track_pos >= 0 ? track_pos : pos) - min;
  const long long offset = static_cast<long long>(std::clamp(at, 0, n)) * (t - s) / n;
  return a + static_cast<int>(offset);
}

// Neighbouring parts share a border value, so they leave no gap: in a bar of 200 with the thumb at
// 92 to 108, page-up is 16 to 92 and page-down 108 to 184.
std::pair<int, int> ScrollLayout::Extent(int part) const {
  const int a = Arrow(), p = ThumbStart(), s = ThumbLength();
  switch (part) {
    case kPartLineUp: return {0, a};
    case kPartPageUp: return {a, p};
    case kPartThumb: return {p, p + s};
    case kPartPageDown: return {p + s, length - a};
    case kPartLineDown: return {length - a, length};
    default: return {0, 0};
  }
}

int ScrollLayout::HitTest(int along) const {
  if (along < 0) return kPartNone;
  const int a = Arrow(), p = ThumbStart(), s = ThumbLength();
  if (along < a) return kPartLineUp;
  if (along < p) return kPartPageUp;
  if (along < p + s) return kPartThumb;
  if (along < length - a) return kPartPageDown;
  return kPartLineDown;
}

int ScrollLayout::DragPosition(int start, int delta) const {
  const int t = Track(), s = ThumbLength();
  if (s == 0) return start;  // no thumb, nothing to drag
  const int last = max - page + 1;
  // The inverse of ThumbStart: 76 pixels on a free track of 152 with 90 steps move the position by
  // 45. The product is formed in 64 bits, so a long drag over a large range doesn't overflow it.
  const int next = t == s ? start : start + static_cast<int>(static_cast<long long>(delta) * (max - min - page + 1) / (t - s));
  return std::max(min, std::min(next, std::max(min, last)));
}

}  // namespace corvala::skin

using namespace corvala::skin;

BEGIN_MESSAGE_MAP(CSkinScrollBar, CScrollBar)
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

ScrollLayout CSkinScrollBar::Layout() const {
  ScrollLayout l;
  l.length = m_nLength;
  l.piece = m_nWid;
  l.min = m_si.nMin;
  l.max = m_si.nMax;
  l.page = static_cast<int>(m_si.nPage);
  l.pos = m_si.nPos;
  l.track_pos = m_bDrag ? m_si.nTrackPos : -1;
  return l;
}

void CSkinScrollBar::SetBitmap(HBITMAP bitmap) {
  m_hBmp = bitmap;
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof(bm), &bm)) return;
  // The piece size comes from the picture: 144 x 48 pixels give 16. It is also the bar's
  // thickness, so an existing window is resized to it and keeps its length.
  m_nWid = bm.bmWidth / 9;
  m_nFrmHei = bm.bmHeight / 3;
  if (!m_hWnd) return;
  CRect r;
  GetWindowRect(&r);
  GetParent()->ScreenToClient(&r);
  if (IsVertical())
    MoveWindow(r.left, r.top, m_nWid, r.Height(), TRUE);
  else
    MoveWindow(r.left, r.top, r.Width(), m_nWid, TRUE);
}

CRect CSkinScrollBar::GetRect(int part) const {
  const auto [first, second] = Layout().Extent(part);
  return IsVertical() ? CRect(0, first, m_nWid, second) : CRect(first, 0, second, m_nWid);
}

int CSkinScrollBar::HitTest(CPoint p) const { return Layout().HitTest(Along(p)); }

void CSkinScrollBar::OnSize(UINT type, int cx, int cy) {
  CScrollBar::OnSize(type, cx, cy);
  m_nLength = IsVertical() ? cy : cx;
}

// SendMessage returns after the parent has handled the message, so an answer by SBM_SETSCROLLINFO
// is already in m_si when the caller goes on. The message has 16 bits for pos (70000 would arrive
// as 4464); nTrackPos holds the full value during a drag.
void CSkinScrollBar::Notify(int code, int pos) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(IsVertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(m_hWnd));
}

// --- drawing ------------------------------------------------------------------

void CSkinScrollBar::DrawPiece(CDC* dc, const CRect& dest, int col, int row) {
  if (!m_hBmp || dest.IsRectEmpty()) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, m_hBmp);
  const int w = m_nWid;
  if (dest.Width() == w && dest.Height() == w)
    dc->BitBlt(dest.left, dest.top, w, w, &mem, col * w, row * w, SRCCOPY);
  else
    dc->StretchBlt(dest.left, dest.top, dest.Width(), dest.Height(), &mem, col * w, row * w, w, w, SRCCOPY);
  SelectObject(mem, old);
}

void CSkinScrollBar::DrawThumb(CDC* dc, const CRect& r, int row) {
  if (!m_hBmp || r.IsRectEmpty()) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, m_hBmp);
  const int w = m_nWid, sx = (IsVertical() ? 2 : 6) * w, sy = row * w;
  constexpr int kEnd = 6;
  if (IsVertical()) {
    const int len = r.Height(), end = std::min(kEnd, len / 2);
    dc->BitBlt(r.left, r.top, w, end, &mem, sx, sy, SRCCOPY);
    dc->BitBlt(r.left, r.bottom - end, w, end, &mem, sx, sy + w - end, SRCCOPY);
    // The ends keep their 6 pixels and the middle repeats the w - 12 pixels between them. With w
    // 16, a thumb of 30 has 18 pixels to fill: four tiles of 4 and one cut to 2.
    for (int y = r.top + end; y < r.bottom - end; y += w - 2 * kEnd)
      dc->BitBlt(r.left, y, w, std::min(w - 2 * kEnd, r.bottom - end - y), &mem, sx, sy + kEnd, SRCCOPY);
  } else {
    const int len = r.Width(), end = std::min(kEnd, len / 2);
    dc->BitBlt(r.left, r.top, end, w, &mem, sx, sy, SRCCOPY);
    dc->BitBlt(r.right - end, r.top, end, w, &mem, sx + w - end, sy, SRCCOPY);
    for (int x = r.left + end; x < r.right - end; x += w - 2 * kEnd)
      dc->BitBlt(x, r.top, std::min(w - 2 * kEnd, r.right - end - x), w, &mem, sx + kEnd, sy, SRCCOPY);
  }
  SelectObject(mem, old);
}

void CSkinScrollBar::TileTrack(CDC* dc, const CRect& r) {
  if (!m_hBmp || r.IsRectEmpty()) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, m_hBmp);
  const int w = m_nWid, sx = (IsVertical() ? 3 : 7) * w;
  for (int y = r.top; y < r.bottom; y += w)
    for (int x = r.left; x < r.right; x += w)
      dc->BitBlt(x, y, std::min(w, r.right - x), std::min(w, r.bottom - y), &mem, sx, 0, SRCCOPY);
  SelectObject(mem, old);
}

void CSkinScrollBar::DrawPart(CDC* dc, int part, int row) {
  const CRect r = GetRect(part);
  const bool vertical = IsVertical();
  switch (part) {
    case kPartLineUp: DrawPiece(dc, r, vertical ? 0 : 4, row); break;
    case kPartLineDown: DrawPiece(dc, r, vertical ? 1 : 5, row); break;
    case kPartThumb: DrawThumb(dc, r, row); break;
    case kPartPageUp:
    case kPartPageDown: TileTrack(dc, r); break;
    default: break;
  }
}

void CSkinScrollBar::OnPaint() {
  // The CPaintDC comes before the bitmap test because it validates the window; without it WM_PAINT
  // would keep coming.
  CPaintDC dc(this);
  if (!m_hBmp) return;
  for (int part : {kPartLineUp, kPartPageUp, kPartThumb, kPartPageDown, kPartLineDown}) DrawPart(&dc, part, 0);
}

// --- mouse --------------------------------------------------------------------

void CSkinScrollBar::OnLButtonDown(UINT, CPoint p) {
  SetCapture();
  const int part = HitTest(p);
  if (part == kPartThumb) {
    m_bDrag = TRUE;
    m_ptDrag = p;
    m_si.nTrackPos = m_nDragPos = m_si.nPos;
    return;
  }
  if (part == kPartNone) return;
  m_uClicked = part;
  Notify(part);
  // One step has been sent at once; the next follows after 500 ms and then one every 100 ms while
  // the button is held on the part.
  SetTimer(kDelayTimer, 500);
  m_bPause = FALSE;
  if (part == kPartLineUp || part == kPartLineDown) {
    CClientDC dc(this);
    DrawPart(&dc, part, 2);
  }
}

void CSkinScrollBar::Repeat() {
  if (m_bPause || m_uClicked < 0) return;
  bool stop = false;
  if (m_uClicked == kPartLineUp) stop = m_si.nPos == m_si.nMin;
  if (m_uClicked == kPartLineDown) stop = m_si.nPos == m_si.nMax;
  // Paging ends when the thumb has reached the pointer. A timer message carries no position, so
  // the cursor is asked for and turned into client coordinates.
  if (m_uClicked == kPartPageUp || m_uClicked == kPartPageDown) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(&p);
    stop = GetRect(kPartThumb).PtInRect(p) != FALSE;
  }
  if (stop) {
    KillTimer(kRepeatTimer);
    return;
  }
  Notify(m_uClicked);
}

void CSkinScrollBar::OnTimer(UINT_PTR id) {
  if (id == kDelayTimer) {
    // The delay is to run once, so its timer is killed here; m_bNotify tells OnLButtonUp which of
    // the two timers is left to kill.
    KillTimer(kDelayTimer);
    SetTimer(kRepeatTimer, 100);
    m_bNotify = TRUE;
    Repeat();
  } else if (id == kRepeatTimer) {
    Repeat();
  }
}

void CSkinScrollBar::UpdateHover(CPoint p) {
  const int part = p.x < 0 ? kPartNone : HitTest(p);
  if (part == m_uHtPrev) return;
  CClientDC dc(this);
  auto hoverable = [](int x) { return x == kPartLineUp || x == kPartLineDown || x == kPartThumb; };
  if (hoverable(m_uHtPrev)) DrawPart(&dc, m_uHtPrev, 0);
  if (hoverable(part)) DrawPart(&dc, part, 1);
  m_uHtPrev = part;
}

void CSkinScrollBar::OnMouseMove(UINT, CPoint p) {
  // TrackMouseEvent reports one leave and must then be ordered again; OnMouseLeave clears m_bTrace
  // for that.
  if (!m_bTrace) {
    TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, m_hWnd, 1};
    m_bTrace = TrackMouseEvent(&t);
  }
  if (m_bDrag) {
    const ScrollLayout l = Layout();
    // The distance is measured from where the drag began, not from the last move, so rounding
    // doesn't add up.
    const int next = l.DragPosition(m_nDragPos, Along(p) - Along(m_ptDrag));
    if (next == m_si.nTrackPos) return;
    CClientDC dc(this);
    // Read before nTrackPos changes, since GetRect computes the thumb from it.
    const CRect old_thumb = GetRect(kPartThumb);
    m_si.nTrackPos = next;
    TileTrack(&dc, old_thumb);
    DrawPart(&dc, kPartThumb, 2);
    Notify(SB_THUMBTRACK, next);
    return;
  }
  if (m_uClicked >= 0) {
    const bool inside = GetRect(m_uClicked).PtInRect(p) != FALSE;
    // While the pointer is off the pressed part the timer keeps running but Repeat sends nothing;
    // back on the part, the steps go on.
    m_bPause = !inside;
    if (m_uClicked == kPartLineUp || m_uClicked == kPartLineDown) {
      CClientDC dc(this);
      DrawPart(&dc, m_uClicked, inside ? 2 : 0);
    }
    return;
  }
  UpdateHover(p);
}

void CSkinScrollBar::OnMouseLeave() {
  m_bTrace = FALSE;
  UpdateHover(CPoint(-1, -1));
}

void CSkinScrollBar::OnLButtonUp(UINT, CPoint p) {
  ReleaseCapture();
  if (m_bDrag) {
    // Cleared before the parent is told, so that a redraw it causes uses the new nPos. If the
    // parent leaves nPos alone, the thumb goes back to where it was.
    m_bDrag = FALSE;
    const int track = m_si.nTrackPos;
    Notify(SB_THUMBPOSITION, track);
    m_si.nTrackPos = -1;
    CClientDC dc(this);
    DrawPart(&dc, kPartPageUp, 0);
    DrawPart(&dc, kPartPageDown, 0);
    DrawPart(&dc, kPartThumb, GetRect(kPartThumb).PtInRect(p) ? 1 : 0);
    return;
  }
  if (m_uClicked >= 0) {
    KillTimer(m_bNotify ? kRepeatTimer : kDelayTimer);
    m_bNotify = FALSE;
    if (m_uClicked == kPartLineUp || m_uClicked == kPartLineDown) {
      CClientDC dc(this);
      DrawPart(&dc, m_uClicked, 0);
    }
    m_uClicked = -1;
  }
}

LRESULT CSkinScrollBar::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // The values are stored here and not passed to the base class, so drawing depends on m_si
    // alone. During a drag a new nPos doesn't move the thumb, because Layout takes nTrackPos. The
    // arrows don't depend on these values and aren't redrawn.
    case SBM_SETSCROLLINFO: {
      const auto* in = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!in) return 0;
      if (in->fMask & SIF_PAGE) m_si.nPage = in->nPage;
      if (in->fMask & SIF_POS) m_si.nPos = in->nPos;
      if (in->fMask & SIF_RANGE) m_si.nMin = in->nMin, m_si.nMax = in->nMax;
      if (wp && m_hBmp) {
        CClientDC dc(this);
        DrawPart(&dc, kPartPageUp, 0);
        DrawPart(&dc, kPartThumb, 0);
        DrawPart(&dc, kPartPageDown, 0);
      }
      return 1;
    }
    case SBM_GETSCROLLINFO: {
      auto* out = reinterpret_cast<SCROLLINFO*>(lp);
      if (!out) return 0;
      if (out->fMask & SIF_PAGE) out->nPage = m_si.nPage;
      if (out->fMask & SIF_POS) out->nPos = m_si.nPos;
      if (out->fMask & SIF_TRACKPOS) out->nTrackPos = m_si.nTrackPos;
      if (out->fMask & SIF_RANGE) out->nMin = m_si.nMin, out->nMax = m_si.nMax;
      return 1;
    }
    case WM_LBUTTONDBLCLK: return 0;  // swallowed
    default: return CScrollBar::WindowProc(msg, wp, lp);
  }
}
