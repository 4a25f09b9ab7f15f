// Drawing of the edit control: background from the parent's colours (the
// rich edit's own colour), runs in their formats, the selection, the
// composition and the caret.
#include <algorithm>

#include "platform/ui/controls/clipboard.h"
#include "platform/ui/controls/edit_control.h"

namespace platform::ui {

void EditControl::paint(HDC dc) {
  const RECT r = client();
  // The font, colours and clipping set below are undone by the RestoreDC at the end.
  const int saved = SaveDC(dc);
  select_font(dc);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, background_);
  COLORREF back = background_;
  if (!rich_) {
    // As on Win32, a read-only or disabled edit asks its parent for colours with the static
    // control's message.
    const bool gray = model_.options().read_only || !enabled();
    HBRUSH brush = ctl_color(dc, gray ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (brush) {
      FillRect(dc, &r, brush);
      back = GetBkColor(dc);
    } else {
      fill_solid(dc, r, back);
    }
  } else {
    fill_solid(dc, r, back);
  }
  // Read after ctl_color(), so a text colour the parent set on the DC is picked up; a disabled
  // control is gray regardless.
  const COLORREF ink = enabled() ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  const RECT fr = format_rect();
  // Clipping starts after the fill, so the background covers the whole client area and the text
  // stays inside the formatting rectangle.
  IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
  SetBkMode(dc, TRANSPARENT);
  const int lh = line_height();
  const bool show_sel = focused() || (style() & ES_NOHIDESEL);
  const std::size_t s0 = model_.sel_start(), s1 = model_.sel_end();
  const std::string composing = focused() ? ime_composition(reinterpret_cast<std::uintptr_t>(hwnd())) : std::string();
  for (long line = first_line_; line < static_cast<long>(lines().size()); ++line) {
    const LONG y = fr.top + (line - first_line_) * lh;
    // A multi-line edit shows whole lines: one that would be cut by the
    // bottom edge is left out (the first is drawn whatever room there is).
    if (y >= fr.bottom || (line > first_line_ && y + lh > fr.bottom && model_.options().multiline)) break;
    const std::size_t start = lines()[static_cast<std::size_t>(line)].start,
                      len = lines()[static_cast<std::size_t>(line)].end - start;
    const auto xs = boundaries(dc, static_cast<std::size_t>(line));
    const LONG x0 = fr.left - h_offset_;
    // The extra 1 counts the line break as selectable. For a line at bytes 10 to 15 and a
    // selection from 15 to 17, both offsets are 5 and just the 4-pixel strip for the break is
    // filled.
    if (show_sel && s1 > start && s0 < start + len + 1 && s0 != s1) {
      const std::size_t a = std::max(s0, start) - start, b = std::min(s1, start + len) - start;
      fill_solid(dc, RECT{x0 + xs[a], y, x0 + xs[b] + (s1 > start + len ? 4 : 0), y + lh}, GetSysColor(COLOR_HIGHLIGHT));
    }
    std::size_t p = start;
    while (p < start + len) {
      // A piece ends where the format changes or a selection edge is crossed, so one font and one
      // colour suit it. With one format and 3 to 6 selected, a line of 10 bytes is drawn as 0-3,
      // 3-6 and 6-10.
      std::size_t e = p;
      while (e < start + len && run_of_[e] == run_of_[p] && ((e >= s0 && e < s1) == (p >= s0 && p < s1))) ++e;
      const EditRunFormat& f = formats_[run_of_[p]];
      HFONT font = font_for(f);
      HGDIOBJ old = SelectObject(dc, font);
      const bool selected = show_sel && p >= s0 && p < s1;
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : (f.auto_color ? ink : f.color));
      const std::string t = shown(p, e);
      TextOutA(dc, x0 + xs[p - start], y, t.c_str(), static_cast<int>(t.size()));
      // The font must be out of the DC before it is deleted, and the control's own font must be
      // back for measuring the composition below.
      SelectObject(dc, old);
      DeleteObject(font);
      p = e;
    }
  }
  if (focused()) {
    const POINT c = point_from_pos(model_.caret());
    int caret_x = c.x;
    // The composition is not in the model yet: it is drawn over the line at the caret, with a
    // one-pixel underline, and the caret bar moves behind it.
    if (!composing.empty()) {
      SIZE sz{};
      GetTextExtentPoint32A(dc, composing.c_str(), static_cast<int>(composing.size()), &sz);
      SetTextColor(dc, ink);
      TextOutA(dc, c.x, c.y, composing.c_str(), static_cast<int>(composing.size()));
      fill_solid(dc, RECT{c.x, c.y + lh - 1, c.x + sz.cx, c.y + lh}, ink);
      caret_x += sz.cx;
    }
    fill_solid(dc, RECT{caret_x, c.y, caret_x + 1, c.y + lh}, GetSysColor(COLOR_WINDOWTEXT));
  }
  RestoreDC(dc, saved);
}

}  // namespace platform::ui
