/*
 * Applies typing, deletion, caret movement and pasted text to one byte string, with the selection
 * held as an anchor and a caret that may stand in either order. Text changes other than a full
 * reset go through one replace step, which enforces the limit, records what changed and collapses
 * the selection behind the inserted bytes. Deleting keys first stretch the selection over what
 * they remove, then replace it with nothing. Key handling performs movement and deletion itself
 * but merely reports clipboard requests. Line positions are recounted from the text on each call,
 * so there is no line table to keep in step.
 */
#include "platform/ui/controls/edit_model.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/ui_types.h"

namespace platform::ui {

namespace {
// UTF-8 bytes after the first have the top bits 10: 0xA9 & 0xC0 is 0x80, so it continues a
// character, while the lead byte 0xC3 gives 0xC0.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Bytes from 0x80 up count as word characters, so word steps never stop inside a multi-byte
// character.
bool word_char(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }
}  // namespace

// last_change() is left as it was, so state kept per byte must be rebuilt after this call instead
// of following the change record.
void EditModel::set_text(std::string_view t) {
  // As on Win32, the limit holds for typing and pasting, not for WM_SETTEXT.
  text_.assign(t);
  caret_ = anchor_ = 0;
  goal_column_ = 0;
}

// The order of the two ends is kept: set_sel(7, 3) on ten bytes puts the anchor at 7 and the caret
// at 3, while sel_start() still gives 3.
void EditModel::set_sel(long long start, long long end) {
  const auto n = static_cast<long long>(text_.size());
  // A negative start drops the selection where the caret stands, and `end` is ignored.
  if (start < 0) {
    anchor_ = caret_;
    return;
  }
  if (end < 0 || end > n) end = n;
  start = std::min(start, n);
  anchor_ = static_cast<std::size_t>(start);
  caret_ = static_cast<std::size_t>(end);
  // A position inside a character snaps to its start.
  while (anchor_ > 0 && anchor_ < text_.size() && continuation(static_cast<unsigned char>(text_[anchor_]))) --anchor_;
  while (caret_ > 0 && caret_ < text_.size() && continuation(static_cast<unsigned char>(text_[caret_]))) --caret_;
  goal_column_ = caret_ - line_index(line_from_char(caret_));
}

// The line-break cut comes before the limit, so text behind a break does not use up room and its
// loss is not reported in `truncated`.
bool EditModel::replace_selection(std::string_view with, bool* truncated) {
  std::string insert(with);
  if (!opts_.multiline) {
    const auto br = insert.find_first_of("\r\n");
    if (br != std::string::npos) insert.resize(br);
  }
  const std::size_t start = sel_start(), end = sel_end();
  const std::size_t kept = text_.size() - (end - start);
  bool cut = false;
  if (kept + insert.size() > limit_) {
    // set_limit() does not shorten existing text, so `kept` may exceed the limit; the test keeps
    // the unsigned subtraction from wrapping. The loop then avoids splitting a character: with
    // room 3 and "ab" plus a three-byte character, byte 3 is a continuation, so room drops to 2
    // and "ab" goes in.
    std::size_t room = limit_ > kept ? limit_ - kept : 0;
    while (room > 0 && room < insert.size() && continuation(static_cast<unsigned char>(insert[room]))) --room;
    insert.resize(room);
    cut = true;
  }
  if (truncated) *truncated = cut;
  // This return leaves last_change_ untouched, so read it only after a true result. A selection is
  // still deleted when the insert was cut to nothing.
  if (insert.empty() && start == end) return false;
  text_.replace(start, end - start, insert);
  last_change_ = {start, end - start, insert.size()};
  caret_ = anchor_ = start + insert.size();
  goal_column_ = caret_ - line_index(line_from_char(caret_));
  return true;
}

// Takes one byte per call, so a multi-byte character arrives over several calls.
EditModel::KeyResult EditModel::on_char(unsigned char c) {
  if (c == 0x08) {  // backspace
    if (opts_.read_only) return KeyResult::kIgnored;
    if (!has_selection()) {
      if (caret_ == 0) return KeyResult::kIgnored;
      std::size_t from = prev_char(caret_);
      if (from > 0 && text_[from] == '\n' && text_[from - 1] == '\r') --from;
      // Moving the anchor turns the character before the caret into the selection. With "a\r\n"
      // and the caret at 3, the anchor goes to 1 and both bytes of the break are removed.
      anchor_ = from;
    }
    return replace_selection("") ? KeyResult::kChanged : KeyResult::kIgnored;
  }
  if (c == '\r') {
    if (!opts_.multiline || opts_.read_only) return KeyResult::kIgnored;
    return replace_selection("\r\n") ? KeyResult::kChanged : KeyResult::kIgnored;
  }
  // Control codes such as 0x03 from Ctrl+C are dropped here, since on_key() already answers those
  // shortcuts.
  if (c < 0x20 && c != '\t') return KeyResult::kIgnored;
  if (c == '\t' && !opts_.multiline) return KeyResult::kIgnored;
  if (opts_.read_only) return KeyResult::kIgnored;
  if (opts_.number && c < 0x80 && !std::isdigit(c)) return KeyResult::kIgnored;
  const char s[1] = {static_cast<char>(c)};
  return replace_selection(std::string_view(s, 1)) ? KeyResult::kChanged : KeyResult::kIgnored;
}

// For kCopy, kCut and kPaste nothing has happened yet: the caller does the clipboard work. The
// other results describe what was done here.
EditModel::KeyResult EditModel::on_key(unsigned vk, bool shift, bool ctrl) {
  if (ctrl) {
    switch (vk) {
      case 'A': set_sel(0, -1); return KeyResult::kSelectAll;
      case 'C': return KeyResult::kCopy;
      case 'X': return opts_.read_only ? KeyResult::kCopy : KeyResult::kCut;
      case 'V': return opts_.read_only ? KeyResult::kIgnored : KeyResult::kPaste;
      case VK_INSERT: return KeyResult::kCopy;
      default: break;
    }
  }
  if (shift && vk == VK_INSERT) return opts_.read_only ? KeyResult::kIgnored : KeyResult::kPaste;
  if (shift && vk == VK_DELETE) return opts_.read_only ? KeyResult::kCopy : KeyResult::kCut;
  const std::size_t line = line_from_char(caret_);
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key collapses the selection to its edge on that side and takes no
      // further step, even with Ctrl.
      if (has_selection() && !shift) return move(sel_start(), false), KeyResult::kMoved;
      move(ctrl ? word_left(caret_) : prev_char(caret_), shift);
      return KeyResult::kMoved;
    case VK_RIGHT:
      if (has_selection() && !shift) return move(sel_end(), false), KeyResult::kMoved;
      move(ctrl ? word_right(caret_) : next_char(caret_), shift);
      return KeyResult::kMoved;
    case VK_HOME: move(ctrl ? 0 : line_index(line), shift); return KeyResult::kMoved;
    case VK_END: move(ctrl ? text_.size() : line_index(line) + line_length(line), shift); return KeyResult::kMoved;
    case VK_UP:
    case VK_DOWN: {
      if (!opts_.multiline) {
        move(vk == VK_UP ? prev_char(caret_) : next_char(caret_), shift);
        return KeyResult::kMoved;
      }
      if ((vk == VK_UP && line == 0) || (vk == VK_DOWN && line + 1 >= line_count())) return KeyResult::kMoved;
      const std::size_t target = vk == VK_UP ? line - 1 : line + 1;
      // move() resets goal_column_, so it is saved and put back to let the caret return to its
      // column after a short line. From column 8 over a line of 3 bytes to one of 12, the caret
      // goes to 3 and then to 8. Columns are bytes, hence the step back to a character's start.
      const std::size_t goal = goal_column_;
      std::size_t pos = line_index(target) + std::min(goal, line_length(target));
      while (pos > 0 && pos < text_.size() && continuation(static_cast<unsigned char>(text_[pos]))) --pos;
      move(pos, shift);
      goal_column_ = goal;
      return KeyResult::kMoved;
    }
    case VK_DELETE: {
      if (opts_.read_only) return KeyResult::kIgnored;
      if (!has_selection()) {
        if (caret_ >= text_.size()) return KeyResult::kIgnored;
        std::size_t to = next_char(caret_);
        if (text_[caret_] == '\r' && to < text_.size() && text_[to] == '\n') ++to;
        // The anchor goes to the right and the caret stays, so the removed range starts at the
        // caret.
        anchor_ = to;
      }
      return replace_selection("") ? KeyResult::kChanged : KeyResult::kIgnored;
    }
    default: return KeyResult::kIgnored;
  }
}

void EditModel::move(std::size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  goal_column_ = caret_ - line_index(line_from_char(caret_));
}

// Treats "\r\n" as one step: in "a\r\nb", position 3 leads to 1, never between the two bytes.
std::size_t EditModel::prev_char(std::size_t pos) const {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && continuation(static_cast<unsigned char>(text_[pos]))) --pos;
  if (pos > 0 && text_[pos] == '\n' && text_[pos - 1] == '\r') --pos;
  return pos;
}

std::size_t EditModel::next_char(std::size_t pos) const {
  if (pos >= text_.size()) return text_.size();
  if (text_[pos] == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n') return pos + 2;
  ++pos;
  while (pos < text_.size() && continuation(static_cast<unsigned char>(text_[pos]))) ++pos;
  return pos;
}

// Skips separators first, then the word: in "foo, bar", 8 leads to 5 and 5 to 0. Line breaks are
// separators, so the step can cross lines.
std::size_t EditModel::word_left(std::size_t pos) const {
  while (pos > 0 && !word_char(static_cast<unsigned char>(text_[pos - 1]))) --pos;
  while (pos > 0 && word_char(static_cast<unsigned char>(text_[pos - 1]))) --pos;
  return pos;
}

// Goes to the start of the next word, not the end of this one: in "foo, bar", 0 leads to 5.
std::size_t EditModel::word_right(std::size_t pos) const {
  while (pos < text_.size() && word_char(static_cast<unsigned char>(text_[pos]))) ++pos;
  while (pos < text_.size() && !word_char(static_cast<unsigned char>(text_[pos]))) ++pos;
  return pos;
}

// Empty text has one line, and text ending in "\n" has an empty last line.
std::size_t EditModel::line_count() const {
  if (!opts_.multiline) return 1;
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
}

std::size_t EditModel::line_index(std::size_t line) const {
  if (!opts_.multiline) return 0;
  std::size_t pos = 0;
  for (std::size_t l = 0; l < line; ++l) {
    const auto nl = text_.find('\n', pos);
    // A line past the last one gives the end of the text.
    if (nl == std::string::npos) return text_.size();
    pos = nl + 1;
  }
  return pos;
}

std::size_t EditModel::line_length(std::size_t line) const {
  if (!opts_.multiline) return text_.size();
  const std::size_t start = line_index(line);
  std::size_t end = text_.find('\n', start);
  if (end == std::string::npos) end = text_.size();
  if (end > start && text_[end - 1] == '\r') --end;
  return end - start;
}

// Counts the breaks before `pos`, so a position on the "\n" itself still belongs to the line it
// ends.
std::size_t EditModel::line_from_char(std::size_t pos) const {
  if (!opts_.multiline) return 0;
  pos = std::min(pos, text_.size());
  return static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

}  // namespace platform::ui
