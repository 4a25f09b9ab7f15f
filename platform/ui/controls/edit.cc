// The edit class ("Edit") and the rich-edit subset ("RichEdit20A") on one
// implementation: the text model of edit_model.h, a caret drawn at the
// insertion point, selection, clipboard, input-method composition shown at
// the caret, vertical scrolling with the window's scroll state, and for the
// rich edit coloured runs, link ranges that notify EN_LINK, a background
// colour and a formatting rectangle.
#include "platform/ui/controls/edit_control.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/controls/clipboard.h"

namespace platform::ui {

// Starts from the control's font and overrides only what the run sets. Twips are 1/1440 inch, so
// 15 make a pixel at 96 dpi: 180 twips give a height of -12, where the minus sign asks for
// character height instead of cell height. The caller owns the font and must delete it after
// selecting it out of the DC.
HFONT EditControl::font_for(const EditRunFormat& f) const {
  LOGFONTA lf = base_font();
  if (f.twips > 0) lf.lfHeight = -static_cast<LONG>(f.twips / 15);
  if (f.bold) lf.lfWeight = FW_BOLD;
  lf.lfItalic = f.italic;
  lf.lfUnderline = f.underline || f.link;
  if (!f.face.empty()) std::strncpy(lf.lfFaceName, f.face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

LOGFONTA EditControl::base_font() const {
  auto font = reinterpret_cast<HFONT>(SendMessageA(hwnd(), WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTA lf{};
  GetObjectA(font, sizeof(lf), &lf);
  return lf;
}

// Sets up run_of_, which holds one index into formats_ for each byte of the text. Its size must
// equal the text's size at all times, because measure() and the link search index it by text
// position.
void EditControl::create(const CREATESTRUCTA* cs) {
  const DWORD s = style();
  model_.options().multiline = (s & ES_MULTILINE) != 0;
  model_.options().read_only = (s & ES_READONLY) != 0;
  model_.options().number = (s & ES_NUMBER) != 0;
  // The plain edit takes the password style on single-line edits only; the
  // rich edit hides the text whatever its line style.
  if ((s & ES_PASSWORD) && (rich_ || !model_.options().multiline)) password_ = '*';
  vscroll_ = (s & WS_VSCROLL) != 0;
  background_ = GetSysColor(COLOR_WINDOW);
  model_.set_text(cs && cs->lpszName ? cs->lpszName : "");
  run_of_.assign(model_.text().size(), 0);
  relayout();
  update_scroll_info();
}

// Runs fn, which edits the model and returns whether the text changed, then splices run_of_ to
// match. Typing one byte over three selected ones at 5 gives at 5, removed 3, inserted 1: entries
// 5 to 7 go and one with insert_format_ takes their place. Text edits that keep the existing
// formats must go through here, and nothing may measure until the splice is done.
template <class Fn>
bool EditControl::edit_text(Fn&& fn) {
  if (!fn()) return false;
  relayout();
  // The formats follow the range the model reports, not the selection seen
  // before: Backspace and Delete widen the selection inside the model.
  const EditModel::Change& c = model_.last_change();
  const auto at = run_of_.begin() + static_cast<std::ptrdiff_t>(c.at);
  run_of_.insert(run_of_.erase(at, at + static_cast<std::ptrdiff_t>(c.removed)), c.inserted, insert_format_);
  return true;
}

// Called after edit_text has returned, when text and formats agree again. The caret is scrolled
// into view before the parent hears of the change, so its handler sees the final scroll position.
// Text set by the program passes false and leaves modified_ alone.
void EditControl::changed(bool by_user) {
  if (by_user) modified_ = true;
  after_move();
  if (!rich_ || (event_mask_ & ENM_UPDATE)) command(EN_UPDATE);
  if (!rich_ || (event_mask_ & ENM_CHANGE)) command(EN_CHANGE);
}

// One height serves every line, the tallest of all formats, so that rows and y positions convert
// by plain multiplication and division. The result is cached until line_h_ is set to 0, which must
// happen when the fonts change. It is at least 1 because callers divide by it.
int EditControl::line_height() const {
  if (line_h_ > 0) return line_h_;
  HDC dc = GetDC(hwnd());
  TEXTMETRICA tm{};
  int h = 0;
  for (const EditRunFormat& f : formats_) {
    HFONT font = font_for(f);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsA(dc, &tm);
    h = std::max<int>(h, tm.tmHeight);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(hwnd(), dc);
  line_h_ = std::max(h, 1);
  return line_h_;
}

RECT EditControl::format_rect() const {
  if (has_rect_) {
    // The rectangle keeps its distance from the client area's right and
    // bottom edges, as the rich edit's does: a scroll bar that comes up
    // later narrows it, and lines wrap left of the bar, not under it.
    const RECT c = client();
    // With a rectangle ending at 300 in a client area 310 wide, a client area narrowed to 293
    // moves the right edge to 283, keeping the gap of 10.
    RECT r = rect_;
    r.right += c.right - rect_client_.right;
    r.bottom += c.bottom - rect_client_.bottom;
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
  }
  RECT r = client();
  InflateRect(&r, -2, model_.options().multiline ? 0 : 0);
  if (!model_.options().multiline) {
    const int h = line_height();
    // A single line is centred vertically: a client height of 24 and a line height of 16 give top
    // 4 and bottom 20. When the line is taller than the client area, the top stays at 0.
    r.top = std::max<LONG>(r.top, (r.bottom - r.top - h) / 2);
    r.bottom = r.top + h;
  }
  return r;
}

// Counts whole lines only, but at least one, so that paging moves even in a very low control.
int EditControl::visible_lines() const {
  const RECT r = format_rect();
  return std::max(1, static_cast<int>((r.bottom - r.top) / line_height()));
}

// A password shows one mask per character, not per byte: UTF-8 continuation bytes (binary
// 10xxxxxx) are skipped, so a two-byte letter gives one mask. The result can therefore be shorter
// than to - from.
std::string EditControl::shown(std::size_t from, std::size_t to) const {
  std::string s = model_.text().substr(from, to - from);
  if (!password_) return s;
  std::string masked;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) masked += password_;
  return masked;
}

// Returns end - start + 1 offsets from the line's left edge, entry i being the x in front of byte
// i. Each run is measured in its own font by growing prefixes, so spacing between neighbouring
// characters is counted as the text is laid out. The range must lie within the text.
std::vector<int> EditControl::measure(HDC dc, std::size_t start, std::size_t end) const {
  const std::size_t len = end - start;
  std::vector<int> xs(len + 1, 0);
  int x = 0;
  std::size_t run_start = start;
  while (run_start < end) {
    std::size_t run_end = run_start;
    while (run_end < end && run_of_[run_end] == run_of_[run_start]) ++run_end;
    HFONT font = font_for(formats_[run_of_[run_start]]);
    HGDIOBJ old = SelectObject(dc, font);
    for (std::size_t p = run_start + 1; p <= run_end; ++p) {
      const std::string piece = shown(run_start, p);
      SIZE sz{};
      GetTextExtentPoint32A(dc, piece.c_str(), static_cast<int>(piece.size()), &sz);
      xs[p - start] = x + sz.cx;
    }
    // The next run starts where this one ended; its prefixes are measured from zero and shifted by
    // x.
    x = xs[run_end - start];
    SelectObject(dc, old);
    DeleteObject(font);
    run_start = run_end;
  }
  // Bytes inside a character share the position of the character's end.
  for (std::size_t i = len; i-- > 1;)
    if ((static_cast<unsigned char>(model_.text()[start + i]) & 0xC0) == 0x80) xs[i] = xs[i + 1];
  return xs;
}

std::vector<int> EditControl::boundaries(HDC dc, std::size_t line) const {
  const VisualLine& l = lines()[std::min(line, lines().size() - 1)];
  return measure(dc, l.start, l.end);
}

// A horizontal scroll bar turns wrapping off for both classes, while ES_AUTOHSCROLL does so only
// for the plain edit.
bool EditControl::wraps() const {
  const DWORD s = style();
  return model_.options().multiline && !(s & WS_HSCROLL) && (rich_ || !(s & ES_AUTOHSCROLL));
}

// Builds the visual rows on first use after the layout became invalid and keeps them for later
// calls. A row is a half-open byte range. Callers must not hold the reference across an edit or a
// relayout, since the vector is refilled in place.
const std::vector<EditControl::VisualLine>& EditControl::lines() const {
  if (lines_valid_) return lines_;
  lines_.clear();
  const std::string& t = model_.text();
  const RECT fr = format_rect();
  const int width = std::max<int>(1, fr.right - fr.left);
  // A null DC also serves as the sign that nothing wraps, in which case each model line becomes
  // one row without being measured. Empty lines take the same way and still get a row.
  HDC dc = wraps() ? GetDC(hwnd()) : nullptr;
  for (std::size_t l = 0; l < model_.line_count(); ++l) {
    const std::size_t ls = model_.line_index(l), le = ls + model_.line_length(l);
    if (!dc || ls == le) {
      lines_.push_back({ls, le});
      continue;
    }
    const auto xs = measure(dc, ls, le);
    std::size_t from = ls;
    while (from < le) {
      // A row takes at least one byte, even if it is wider than the rectangle; otherwise the outer
      // loop would never advance. The second loop then completes a UTF-8 character that the cut
      // would split.
      std::size_t to = from + 1;
      while (to < le && xs[to + 1 - ls] - xs[from - ls] <= width) ++to;
      while (to < le && (static_cast<unsigned char>(t[to]) & 0xC0) == 0x80) ++to;
      if (to < le) {
        // Break after the last space that fits; a word longer than the line is cut.
        const auto space = t.rfind(' ', to - 1);
        // If "hello wo" of "hello world" fits, to is 8, the space is found at 5 and to becomes 6:
        // the rows are "hello " and "world", with the space kept on the upper one.
        if (space != std::string::npos && space >= from && space + 1 > from) to = space + 1;
      }
      lines_.push_back({from, to});
      from = to;
    }
  }
  if (dc) ReleaseDC(hwnd(), dc);
  // There is at least one row, which lets callers index row 0 and subtract 1 from the size.
  if (lines_.empty()) lines_.push_back({0, 0});
  lines_valid_ = true;
  return lines_;
}

// Finds the last row that starts at or before pos. With rows starting at 0 and 6, position 5 is on
// row 0 and position 6 on row 1, so a position at a wrap belongs to the lower row.
std::size_t EditControl::line_of(std::size_t pos) const {
  const auto& ls = lines();
  auto it = std::upper_bound(ls.begin(), ls.end(), pos, [](std::size_t p, const VisualLine& l) { return p < l.start; });
  return it == ls.begin() ? 0 : static_cast<std::size_t>(it - ls.begin()) - 1;
}

// Gives client coordinates with both scroll offsets taken off, so a position scrolled out of view
// yields a point outside the rectangle, possibly a negative one. The column is capped at the row's
// end.
POINT EditControl::point_from_pos(std::size_t pos) const {
  const std::size_t line = line_of(pos);
  HDC dc = GetDC(hwnd());
  const auto xs = boundaries(dc, line);
  ReleaseDC(hwnd(), dc);
  const std::size_t col = std::min(pos - lines()[line].start, xs.size() - 1);
  const RECT r = format_rect();
  return POINT{r.left + xs[col] - h_offset_, static_cast<LONG>(r.top + (static_cast<long>(line) - first_line_) * line_height())};
}

// The inverse of point_from_pos: picks the row from y, then the character boundary nearest to x.
// Points above, below or beside the text land on the closest row or boundary.
std::size_t EditControl::pos_from_point(POINT p) const {
  const RECT r = format_rect();
  long line = first_line_ + (p.y - r.top) / line_height();
  line = std::clamp<long>(line, 0, static_cast<long>(lines().size()) - 1);
  HDC dc = GetDC(hwnd());
  const auto xs = boundaries(dc, static_cast<std::size_t>(line));
  ReleaseDC(hwnd(), dc);
  const int x = p.x - r.left + h_offset_;
  std::size_t best = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // With boundaries at 0, 7 and 14 the switch points are 3 and 10, so x 9 gives column 1 and x
    // 10 gives column 2. Inner bytes of a character share one x and only the first of them is
    // tried; the loop below then moves past the character's last byte, so a hit never splits it.
    if (i > 0 && xs[i] == xs[i - 1]) continue;
    const int mid = i == 0 ? 0 : (xs[i - 1] + xs[i]) / 2;
    if (x >= mid) best = i;
  }
  while (best > 0 && best < xs.size() - 1 && xs[best] == xs[best + 1]) ++best;
  return lines()[static_cast<std::size_t>(line)].start + best;
}

// Brings the view in line with the caret after a move, an edit or a change of layout: insertion
// format, vertical scroll, horizontal scroll, scroll bar, repaint. The layout must be current or
// marked invalid first, because rows and widths are read here.
void EditControl::after_move() {
  if (rich_ && !model_.has_selection() && !run_of_.empty()) {
    // The insertion point takes the format of the text before it.
    const std::size_t at = model_.caret();
    insert_format_ = run_of_[at > 0 ? at - 1 : 0];
  }
  const RECT r = format_rect();
  const long caret_line = static_cast<long>(line_of(model_.caret()));
  const long page = visible_lines();
  if (model_.options().multiline) {
    if (caret_line < first_line_) first_line_ = caret_line;
    // Scrolls just far enough to make the caret's row the last visible one: with a page of 5, a
    // caret on row 7 sets the first row to 3.
    if (caret_line >= first_line_ + page) first_line_ = caret_line - page + 1;
  }
  HDC dc = GetDC(hwnd());
  const auto xs = boundaries(dc, static_cast<std::size_t>(caret_line));
  ReleaseDC(hwnd(), dc);
  const int x = xs[std::min(model_.caret() - lines()[static_cast<std::size_t>(caret_line)].start, xs.size() - 1)];
  const int width = r.right - r.left;
  // Jumps a quarter of the width further than needed, so that typing does not scroll at each
  // character. With width 100 and offset 0, a caret at x 130 gives offset 56 and appears at 74.
  // Going back to x 40 then gives offset 15.
  if (x - h_offset_ >= width) h_offset_ = x - width + 1 + width / 4;
  if (x < h_offset_) h_offset_ = std::max(0, x - width / 4);
  update_scroll_info();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void EditControl::update_scroll_info() {
  if (!vscroll_ || !model_.options().multiline) return;
  // The range ends at the last row's index, so 20 rows give a maximum of 19. Without
  // SIF_DISABLENOSCROLL the rich edit's bar disappears when all rows fit; the plain edit's bar
  // stays and is disabled.
  SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS | (rich_ ? 0u : SIF_DISABLENOSCROLL), 0,
                static_cast<int>(lines().size()) - 1, static_cast<UINT>(visible_lines()),
                static_cast<int>(first_line_), 0};
  // Redrawn at once: the bar is in the frame, which the client's paint leaves alone.
  SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
}

// Limits the first row so that the last page stays full: 20 rows with 6 visible stop at 14.
// Callers may thus pass values out of range. The caret does not move, and nothing is sent when the
// position stays the same.
void EditControl::scroll_to_line(long line) {
  const long max_first = std::max<long>(0, static_cast<long>(lines().size()) - visible_lines());
  line = std::clamp<long>(line, 0, max_first);
  if (line == first_line_) return;
  first_line_ = line;
  update_scroll_info();
  InvalidateRect(hwnd(), nullptr, TRUE);
  if (!rich_ || (event_mask_ & ENM_SCROLL)) command(EN_VSCROLL);
}

// Hidden text never reaches the clipboard. On a read-only control a cut still copies but removes
// nothing.
void EditControl::copy_selection(bool cut) {
  if (!model_.has_selection() || password_) return;
  clipboard_set_text(model_.selected());
  if (cut && !model_.options().read_only && edit_text([&] { return model_.replace_selection(""); })) changed(true);
}

void EditControl::paste() {
  if (model_.options().read_only) return;
  const std::string t = clipboard_text();
  bool truncated = false;
  if (edit_text([&] { return model_.replace_selection(t, &truncated); })) changed(true);
  if (truncated) command(EN_MAXTEXT);
}

// Reports a mouse message over a link to the parent and returns true when the parent answers
// non-zero, which makes a button press go no further.
bool EditControl::link_notify(UINT msg, WPARAM wp, LPARAM lp) {
  if (!rich_ || !(event_mask_ & ENM_LINK)) return false;
  const std::size_t pos = pos_from_point(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
  std::size_t at = pos;
  // pos is the nearest boundary, so the right half of a link's last character yields the position
  // after the link; the byte before is therefore tried too. For a link on bytes 10 to 14, a hit at
  // 15 steps back to 14 and reports the range 10 to 15, end excluded. Links that touch are
  // reported as one.
  if (at >= run_of_.size() || !formats_[run_of_[at]].link) {
    if (at == 0 || !formats_[run_of_[at - 1]].link) return false;
    --at;
  }
  std::size_t a = at, b = at;
  while (a > 0 && formats_[run_of_[a - 1]].link) --a;
  while (b < run_of_.size() && formats_[run_of_[b]].link) ++b;
  ENLINK link{};
  link.msg = msg;
  link.wParam = wp;
  link.lParam = lp;
  link.chrg = CHARRANGE{static_cast<LONG>(a), static_cast<LONG>(b)};
  return notify(&link.nmhdr, EN_LINK) != 0;
}

LRESULT EditControl::handle(UINT msg, WPARAM wp, LPARAM lp) {
  bool handled = false;
  // The rich edit's own messages come first and may replace the handling below; what it leaves
  // unhandled is treated as in the plain edit.
  if (rich_) {
    const LRESULT r = rich_message(msg, wp, lp, &handled);
    if (handled) return r;
  }
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  switch (msg) {
    case WM_CREATE: create(reinterpret_cast<const CREATESTRUCTA*>(lp)); return 0;
    case WM_PAINT: {
      PaintScope ps(hwnd(), wp);
      paint(ps.dc());
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    // The rows depend on the client width, so they are invalidated before the caret is located
    // again.
    case WM_SIZE: relayout(); after_move(); return 0;
    case WM_SETFONT:
      default_proc(msg, wp, lp);
      line_h_ = 0;
      relayout();
      after_move();
      return 0;
    case WM_GETDLGCODE: {
      // A multi-line edit with ES_WANTRETURN keeps Enter; Tab and Escape
      // stay with the dialog.
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // The message is optional: lParam is null when the dialog asks only in general terms.
      const auto* m = reinterpret_cast<const MSG*>(lp);
      if (model_.options().multiline && (style() & ES_WANTRETURN) && m &&
          ((m->message == WM_KEYDOWN && m->wParam == VK_RETURN) || (m->message == WM_CHAR && m->wParam == '\r')))
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETTEXT: {
      const char* t = lp ? reinterpret_cast<const char*>(lp) : "";
      default_proc(msg, wp, lp);
      model_.set_text(t);
      // The run indices return to 0 together with the cut of formats_ to its base entry; an index
      // left over would point past the table.
      run_of_.assign(model_.text().size(), 0);
      formats_.resize(1);
      insert_format_ = 0;
      line_h_ = 0;
      relayout();
      first_line_ = 0;
      h_offset_ = 0;
      modified_ = false;
      changed(false);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!wp || !lp) return 0;
      // wParam counts the terminator: a buffer of 5 receives four bytes of "abcdef" and a zero,
      // and the result is 4.
      const std::size_t n = std::min<std::size_t>(model_.text().size(), wp - 1);
      std::memcpy(reinterpret_cast<char*>(lp), model_.text().data(), n);
      reinterpret_cast<char*>(lp)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(model_.text().size());
    case WM_SETFOCUS:
      command(EN_SETFOCUS);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      set_ime_composition(reinterpret_cast<std::uintptr_t>(hwnd()), "");
      command(EN_KILLFOCUS);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The link is offered before focus, capture and caret change, so a parent that handles the
      // click leaves all three as they were.
      if (link_notify(msg, wp, lp)) return 0;
      SetFocus(hwnd());
      SetCapture(hwnd());
      tracking_ = true;
      const std::size_t pos = pos_from_point(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (wp & MK_SHIFT) {
        model_.set_sel(static_cast<long long>(model_.anchor()), static_cast<long long>(pos));
      } else {
        model_.set_sel(static_cast<long long>(pos), static_cast<long long>(pos));
      }
      after_move();
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!tracking_) {
        link_notify(msg, wp, lp);
        return 0;
      }
      model_.set_sel(static_cast<long long>(model_.anchor()),
                     static_cast<long long>(pos_from_point(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})));
      after_move();
      return 0;
    case WM_LBUTTONUP:
      if (tracking_) {
        // Cleared before the release, which itself sends WM_CAPTURECHANGED. Capture is given up
        // only if this window still holds it.
        tracking_ = false;
        if (GetCapture() == hwnd()) ReleaseCapture();
      }
      link_notify(msg, wp, lp);
      return 0;
    case WM_CAPTURECHANGED: tracking_ = false; return 0;
    case WM_KEYDOWN: {
      if (!enabled()) return 0;
      bool changed_text = false;
      EditModel::KeyResult r = EditModel::KeyResult::kIgnored;
      // The key goes through edit_text because it may change the text; any result but kChanged
      // leaves the formats untouched. Clipboard results are carried out after it returns, since
      // copy_selection and paste call edit_text themselves.
      changed_text = edit_text([&] {
        r = model_.on_key(static_cast<unsigned>(wp), shift, ctrl);
        return r == EditModel::KeyResult::kChanged;
      });
      if (changed_text) changed(true);
      switch (r) {
        case EditModel::KeyResult::kCopy: copy_selection(false); break;
        case EditModel::KeyResult::kCut: copy_selection(true); break;
        case EditModel::KeyResult::kPaste: paste(); break;
        case EditModel::KeyResult::kMoved:
        case EditModel::KeyResult::kSelectAll: after_move(); break;
        default: break;
      }
      return 0;
    }
    case WM_CHAR: {
      if (!enabled() || ctrl) return 0;
      const auto c = static_cast<unsigned char>(wp);
      bool truncated = false;
      if (edit_text([&] {
            const std::size_t before = model_.text().size();
            // At the limit, a printable byte is refused only without a selection, since typing
            // over one frees room first. Backspace and Enter lie below 0x20 and pass on to the
            // model.
            const bool limited = c >= 0x20 && !model_.has_selection() && before >= model_.limit();
            truncated = limited;
            return !limited && model_.on_char(c) == EditModel::KeyResult::kChanged;
          }))
        changed(true);
      if (truncated) command(EN_MAXTEXT);
      return 0;
    }
    case WM_IME_COMPOSITION: {
      if (lp & GCS_RESULTSTR) set_ime_composition(reinterpret_cast<std::uintptr_t>(hwnd()), "");
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION: InvalidateRect(hwnd(), nullptr, TRUE); return 0;
    case WM_COPY: copy_selection(false); return 0;
    case WM_CUT: copy_selection(true); return 0;
    case WM_PASTE: paste(); return 0;
    case 0x0303:  // WM_CLEAR
      if (!model_.options().read_only && edit_text([&] { return model_.replace_selection(""); })) changed(true);
      return 0;
    case WM_VSCROLL: {
      long line = first_line_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= visible_lines(); break;
        case SB_PAGEDOWN: line += visible_lines(); break;
        case SB_TOP: line = 0; break;
        // One past the last row is enough here, as scroll_to_line brings it back into range.
        case SB_BOTTOM: line = static_cast<long>(lines().size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: line = static_cast<short>(HIWORD(wp)); break;
        default: return 0;
      }
      scroll_to_line(line);
      return 0;
    }
    // A notch of 120 scrolls three rows up and -120 three rows down. Multiplying before dividing
    // lets a finer wheel count: a delta of 40 still moves one row.
    case WM_MOUSEWHEEL: scroll_to_line(first_line_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA); return 0;
    case EM_GETSEL: {
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(model_.sel_start());
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(model_.sel_end());
      // The result has only 16 bits for each end, so a selection reaching beyond 65535 returns -1
      // and must be read through the two pointers.
      if (model_.sel_end() > 0xFFFF) return -1;
      return MAKELPARAM(static_cast<int>(model_.sel_start()), static_cast<int>(model_.sel_end()));
    }
    case EM_SETSEL:
      // The casts keep a -1 passed by the caller negative, although the parameters are wider than
      // an int on 64-bit builds.
      model_.set_sel(static_cast<int>(wp), static_cast<int>(lp));
      after_move();
      return 0;
    case EM_REPLACESEL: {
      bool truncated = false;
      const char* t = lp ? reinterpret_cast<const char*>(lp) : "";
      if (edit_text([&] { return model_.replace_selection(t, &truncated); })) changed(false);
      if (truncated) command(EN_MAXTEXT);
      return 0;
    }
    case EM_LIMITTEXT: model_.set_limit(wp); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(model_.limit());
    case EM_SETPASSWORDCHAR:
      password_ = static_cast<char>(wp);
      // The mask has another width than the text it hides, so the rows are laid out again.
      relayout();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(password_);
    case EM_SETREADONLY: {
      model_.options().read_only = wp != 0;
      const DWORD s = style();
      SetWindowLongPtrA(hwnd(), GWL_STYLE, static_cast<LONG_PTR>(wp ? (s | ES_READONLY) : (s & ~ES_READONLY)));
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case EM_GETMODIFY: return modified_;
    case EM_SETMODIFY: modified_ = wp != 0; return 0;
    case EM_CANUNDO: return FALSE;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines().size());
    case EM_LINEINDEX: {
      // A negative index stands for the caret's row. This and the other line messages count visual
      // rows, so a wrapped paragraph has several.
      const std::size_t line = static_cast<int>(wp) < 0 ? line_of(model_.caret()) : wp;
      return line >= lines().size() ? -1 : static_cast<LRESULT>(lines()[line].start);
    }
    case EM_LINELENGTH: {
      const std::size_t pos = static_cast<int>(wp) < 0 ? model_.caret() : std::min<std::size_t>(wp, model_.text().size());
      const VisualLine& l = lines()[line_of(pos)];
      return static_cast<LRESULT>(l.end - l.start);
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
      // The two messages differ only in the parameter that carries the position; a negative one
      // means the caret.
      const LONG_PTR raw = msg == EM_EXLINEFROMCHAR ? lp : static_cast<int>(wp);
      const std::size_t pos = raw < 0 ? model_.caret() : std::min<std::size_t>(static_cast<std::size_t>(raw), model_.text().size());
      return static_cast<LRESULT>(line_of(pos));
    }
    case EM_GETLINE: {
      if (!lp || wp >= lines().size()) return 0;
      auto* buf = reinterpret_cast<char*>(lp);
      // The buffer's first word holds its capacity and must be read before the copy overwrites it.
      // No terminator is added, so callers rely on the returned length.
      const std::size_t room = *reinterpret_cast<WORD*>(buf);
      const VisualLine& l = lines()[wp];
      const std::size_t n = std::min(room, l.end - l.start);
      std::memcpy(buf, model_.text().data() + l.start, n);
      return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE: return first_line_;
    case EM_POSFROMCHAR: {
      const POINT p = point_from_pos(std::min<std::size_t>(wp, model_.text().size()));
      return MAKELPARAM(p.x, p.y);
    }
    case EM_CHARFROMPOS: return static_cast<LRESULT>(pos_from_point(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
    case EM_LINESCROLL: scroll_to_line(first_line_ + static_cast<long>(lp)); return TRUE;
    case EM_SCROLL: {
      const long before = first_line_;
      handle(WM_VSCROLL, wp, 0);
      // Returns the rows really moved, after clamping, in the low word: 0 when already at the end.
      return MAKELPARAM(static_cast<int>(first_line_ - before), 1);
    }
    case EM_SCROLLCARET: after_move(); return TRUE;
    case EM_GETRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = format_rect();
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (lp) {
        rect_ = *reinterpret_cast<const RECT*>(lp);
        // The client area of this moment is stored with the rectangle, since format_rect measures
        // later size changes against it.
        rect_client_ = client();
        has_rect_ = true;
      } else {
        has_rect_ = false;
      }
      relayout();
      after_move();
      return 0;
    default: return default_proc(msg, wp, lp);
  }
}

namespace {

// control_proc builds its object from the window handle alone, so each window class needs a type
// that fixes the rich flag itself.
class PlainEdit : public EditControl {
 public:
  explicit PlainEdit(HWND hwnd) : EditControl(hwnd, false) {}
};

class RichEdit : public EditControl {
 public:
  explicit RichEdit(HWND hwnd) : EditControl(hwnd, true) {}
};

}  // namespace

void register_edit_classes() {
  register_control_class(WC_EDITA, &control_proc<PlainEdit>);
  register_control_class(RICHEDIT_CLASSA, &control_proc<RichEdit>);
}

}  // namespace platform::ui
