/*
 * Two self-painted scroll bars that translate between a list's scroll position and a thumb offset
 * in pixels. A press records which part was hit, timers repeat an arrow step while it is held, and
 * the release does the final step or page. Dragging runs the conversion backwards, from pointer to
 * list position. After a step or a release the thumb is worked out again from the list, so the
 * list's own position is what counts.
 */
#include "app/skin/list_scrollbars.h"

#include <algorithm>
#include <map>

#include "app/skin/memory_dc.h"

namespace {
// UI thread only, as every window of the program.
constexpr UINT_PTR kRepeatTimer = 1;  // every 50 ms while an arrow is held
constexpr UINT_PTR kDelayTimer = 2;   // 250 ms before the repeat starts

// The bars' pictures, loaded once for the process and shared by every bar
// (they are only read).
HBITMAP picture(UINT id) {
  // The map is never freed, so the bitmaps stay valid until the process ends. A failed load is
  // remembered as null too, and draw then skips that picture.
  static std::map<UINT, HBITMAP>* cache = new std::map<UINT, HBITMAP>;
  auto it = cache->find(id);
  if (it == cache->end()) it = cache->emplace(id, LoadBitmapA(nullptr, MAKEINTRESOURCEA(id))).first;
  return it->second;
}

// Leaving w and h at zero draws the picture in its own size; giving both stretches it.
void draw(CDC* dc, UINT id, int x, int y, int w = 0, int h = 0) {
  HBITMAP b = picture(id);
  if (!b) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, b);
  BITMAP bm{};
  GetObjectA(b, sizeof(bm), &bm);
  const CSize s(bm.bmWidth, bm.bmHeight);
  if (w && h)
    dc->StretchBlt(x, y, w, h, &mem, 0, 0, s.cx, s.cy, SRCCOPY);
  else
    dc->BitBlt(x, y, s.cx, s.cy, &mem, 0, 0, SRCCOPY);
  // The bitmap is shared and can be selected into only one memory context at a time, so it must be
  // released here for the next draw.
  SelectObject(mem, old);
}
}  // namespace

// --- horizontal ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListHorizontalScrollbar, CStatic)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CListHorizontalScrollbar::CListHorizontalScrollbar(const corvala::skin::HBarPictures& p) : pictures_(p) {}

int CListHorizontalScrollbar::Width() const {
  CRect r;
  GetClientRect(&r);
  return r.Width();
}

// The 57 pixels are two 19-pixel arrows and the 19-pixel thumb; the rest is the thumb's travel.
// With a width of 257 and a limit of 100 the interval is 2.0, so position 50 puts the thumb at 119
// and position 100 at 219.
void CListHorizontalScrollbar::UpdateThumbPosition() {
  if (!m_pList || !m_hWnd) return;
  const int w = Width();
  const int limit = m_pList->GetScrollLimit(SB_HORZ);
  // A list that cannot scroll keeps the thumb at the start.
  m_dbThumbInterval = limit ? static_cast<double>(w - 57) / limit : 0;
  const double at = m_dbThumbInterval * m_pList->GetScrollPos(SB_HORZ);
  m_nThumbLeft = static_cast<int>(at) + 19;
  m_dbThumbRemainder = at - static_cast<int>(at);
  // The lower bound is applied last, so a bar too narrow for any travel still keeps its thumb at
  // 19, just after the left arrow.
  m_nThumbLeft = std::max(std::min(m_nThumbLeft, w - 38), 19);
  Invalidate(FALSE);
}

// The list does the scrolling itself, and the thumb is then placed from the position it really
// reached, which may be unchanged at either end.
void CListHorizontalScrollbar::Line(WORD code) {
  if (m_pList) m_pList->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), 0);
  UpdateThumbPosition();
}

void CListHorizontalScrollbar::OnLButtonDown(UINT flags, CPoint p) {
  // With the capture held, moves and the release reach the bar even when the pointer has left it.
  SetCapture();
  const int w = Width();
  if (CRect(m_nThumbLeft, 0, m_nThumbLeft + 19, 19).PtInRect(p)) {
    m_bMouseDown = true;
  } else if (CRect(w - 19, 0, w, 19).PtInRect(p)) {
    m_bMouseDownArrowRight = true;
    SetTimer(kDelayTimer, 250);
  } else if (CRect(0, 0, 19, 19).PtInRect(p)) {
    m_bMouseDownArrowLeft = true;
    SetTimer(kDelayTimer, 250);
  }
  CStatic::OnLButtonDown(flags, p);
}

// Two timers give a held arrow its rhythm: after 250 ms the delay timer ends itself and starts the
// 50 ms repeat, so the first repeated step comes about 300 ms after the press.
void CListHorizontalScrollbar::OnTimer(UINT_PTR id) {
  if (id == kDelayTimer) {
    KillTimer(kDelayTimer);
    SetTimer(kRepeatTimer, 50);
  } else if (id == kRepeatTimer) {
    if (m_bMouseDownArrowRight) Line(SB_LINERIGHT);
    if (m_bMouseDownArrowLeft) Line(SB_LINELEFT);
  }
}

void CListHorizontalScrollbar::OnMouseMove(UINT flags, CPoint p) {
  if (m_bMouseDown) m_bDragging = true;
  if (m_bDragging && m_pList) {
    const int limit = m_pList->GetScrollLimit(SB_HORZ);
    // The thumb's left edge is kept 13 pixels before the pointer, wherever on the thumb it was
    // pressed.
    m_nThumbLeft = p.x - 13;
    if (limit) {
      m_dbThumbInterval = static_cast<double>(Width() - 57) / limit;
      if (m_dbThumbInterval > 0) {
        // The inverse of UpdateThumbPosition: at width 257 and limit 100, a pointer at 132 gives a
        // left edge of 119 and a target of 50. Scroll takes a distance, so the current position is
        // subtracted.
        const int target = static_cast<int>((m_nThumbLeft - 19) / m_dbThumbInterval);
        m_pList->Scroll(CSize(target - m_pList->GetScrollPos(SB_HORZ), 0));
      }
    }
    m_nThumbLeft = std::max(std::min(m_nThumbLeft, Width() - 38), 19);
    Invalidate(FALSE);
  }
  CStatic::OnMouseMove(flags, p);
}

void CListHorizontalScrollbar::OnLButtonUp(UINT flags, CPoint p) {
  // The thumb is put back where the list really stands before the hit tests below use its
  // position.
  UpdateThumbPosition();
  KillTimer(kRepeatTimer);
  KillTimer(kDelayTimer);  // a release before the repeat began stops it too
  ReleaseCapture();
  const int w = Width();
  // A release over an arrow scrolls only when the press was on it.
  if (CRect(0, 0, 19, 19).PtInRect(p)) {
    if (m_bMouseDownArrowLeft) Line(SB_LINELEFT);
  } else if (CRect(w - 19, 0, w, 19).PtInRect(p)) {
    if (m_bMouseDownArrowRight) Line(SB_LINERIGHT);
  } else if (!CRect(m_nThumbLeft, 0, m_nThumbLeft + 19, 19).PtInRect(p) && !m_bMouseDown) {
    Line(p.x > m_nThumbLeft ? SB_PAGERIGHT : SB_PAGELEFT);
  }
  // Cleared last, because the tests above still need to know where the press began.
  m_bMouseDownArrowRight = m_bMouseDownArrowLeft = m_bDragging = m_bMouseDown = false;
  CStatic::OnLButtonUp(flags, p);
}

void CListHorizontalScrollbar::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  // Declared after the paint context, so it is destroyed first and copies its picture while that
  // context is still valid.
  CMemoDC dc(client, &paint);
  dc.FillSolidRect(&client, pictures_.back);
  const int w = client.Width();
  draw(&dc, pictures_.left, 0, 0);
  // The track runs on beneath the right arrow, which must therefore be drawn after it.
  draw(&dc, pictures_.track, 19, 0, w - 19, 19);
  draw(&dc, pictures_.right, w - 19, 0);
  if (m_pList && m_pList->GetScrollLimit(SB_HORZ) != 0) draw(&dc, pictures_.thumb, m_nThumbLeft, 0);
}

// --- vertical -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListVerticalScrollbar, CStatic)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CListVerticalScrollbar::CListVerticalScrollbar(const corvala::skin::VBarPictures& p) : pictures_(p) {}

int CListVerticalScrollbar::Height() const {
  CRect r;
  GetClientRect(&r);
  return r.Height();
}

// The thumb starts at 36, below the top cap and the up arrow. With a height of 255 and a limit of
// 40 the interval is 5.0, so position 10 puts the thumb at 86, within the allowed 36 to 201.
void CListVerticalScrollbar::UpdateThumbPosition() {
  if (!m_pList || !m_hWnd) return;
  const int h = Height();
  const int limit = m_pList->GetScrollLimit(SB_VERT);
  m_dbThumbInterval = limit ? static_cast<double>(h - 55) / limit : 0;
  m_nThumbTop = static_cast<int>(m_dbThumbInterval * m_pList->GetScrollPos(SB_VERT)) + 36;
  m_nThumbTop = std::max(std::min(m_nThumbTop, h - 54), 36);
  Invalidate(FALSE);
}

void CListVerticalScrollbar::Line(WORD code) {
  if (m_pList) m_pList->SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), 0);
  UpdateThumbPosition();
}

void CListVerticalScrollbar::OnLButtonDown(UINT flags, CPoint p) {
  SetCapture();
  const int h = Height();
  if (CRect(0, m_nThumbTop, 19, m_nThumbTop + 19).PtInRect(p)) {
    m_bMouseDown = true;
  } else if (CRect(0, h - 38, 19, h - 19).PtInRect(p)) {
    m_bMouseDownArrowDown = true;
    SetTimer(kDelayTimer, 250);
  } else if (CRect(0, 19, 19, 38).PtInRect(p)) {
    m_bMouseDownArrowUp = true;
    SetTimer(kDelayTimer, 250);
  }
  CStatic::OnLButtonDown(flags, p);
}

void CListVerticalScrollbar::OnTimer(UINT_PTR id) {
  if (id == kDelayTimer) {
    KillTimer(kDelayTimer);
    SetTimer(kRepeatTimer, 50);
  } else if (id == kRepeatTimer) {
    if (m_bMouseDownArrowDown) Line(SB_LINEDOWN);
    if (m_bMouseDownArrowUp) Line(SB_LINEUP);
  }
}

void CListVerticalScrollbar::OnMouseMove(UINT flags, CPoint p) {
  if (m_bMouseDown && m_pList) {
    m_nThumbTop = p.y - 13;
    const int limit = m_pList->GetScrollLimit(SB_VERT);
    if (limit) {
      m_dbThumbInterval = static_cast<double>(Height() - 55) / limit;
      CRect row;
      if (m_dbThumbInterval > 0 && m_pList->GetItemRect(0, &row, LVIR_BOUNDS)) {
        const int target = static_cast<int>((m_nThumbTop - 36) / m_dbThumbInterval);
        // The vertical position counts rows while Scroll wants pixels, hence the row height: from
        // row 4 to row 10 with 17-pixel rows is 102 pixels.
        m_pList->Scroll(CSize(0, (target - m_pList->GetScrollPos(SB_VERT)) * row.Height()));
      }
    }
    m_nThumbTop = std::max(std::min(m_nThumbTop, Height() - 54), 36);
    Invalidate(FALSE);
  }
  CStatic::OnMouseMove(flags, p);
}

// The release areas are larger than the press areas: the down arrow's reaches the bottom edge and
// the thumb's is 38 high, so a release on the bottom cap or just under the thumb does not page.
void CListVerticalScrollbar::OnLButtonUp(UINT flags, CPoint p) {
  UpdateThumbPosition();
  KillTimer(kRepeatTimer);
  KillTimer(kDelayTimer);
  ReleaseCapture();
  const int h = Height();
  if (CRect(0, 19, 19, 38).PtInRect(p)) {
    if (m_bMouseDownArrowUp) Line(SB_LINEUP);
  } else if (CRect(0, h - 38, 19, h).PtInRect(p)) {
    if (m_bMouseDownArrowDown) Line(SB_LINEDOWN);
  } else if (!CRect(0, m_nThumbTop, 19, m_nThumbTop + 38).PtInRect(p) && !m_bMouseDown) {
    Line(p.y > m_nThumbTop ? SB_PAGEDOWN : SB_PAGEUP);
  }
  m_bMouseDownArrowUp = m_bMouseDownArrowDown = m_bMouseDown = false;
  CStatic::OnLButtonUp(flags, p);
}

void CListVerticalScrollbar::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoDC dc(client, &paint);
  dc.FillSolidRect(&client, pictures_.back);
  const int h = client.Height();
  draw(&dc, pictures_.top_cap, 0, 0);
  draw(&dc, pictures_.up, 0, 17);
  // The track fills everything down to the bottom edge; the down arrow and bottom cap are drawn
  // over its lower end afterwards.
  draw(&dc, pictures_.track, 0, 36, 19, h - 36);
  draw(&dc, pictures_.down, 0, h - 36);
  draw(&dc, pictures_.bottom_cap, 1, h - 17);
  if (m_pList && m_pList->GetScrollLimit(SB_VERT) != 0) draw(&dc, pictures_.thumb, 0, m_nThumbTop);
}
