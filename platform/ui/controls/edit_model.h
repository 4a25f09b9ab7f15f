// The text, selection and caret of an edit control, apart from any window:
// byte positions in the ANSI code page (UTF-8 by default; the caret steps
// over whole characters), lines split at "\n" (a "\r" before it belongs to
// the line break), a text limit, and the key and character input rules of
// the Win32 edit control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ui {

class EditModel {
 public:
  struct Options {
    bool multiline = false;
    bool read_only = false;
    bool number = false;
  };

  enum class KeyResult { kIgnored, kMoved, kChanged, kCopy, kCut, kPaste, kSelectAll };

  EditModel() = default;
  explicit EditModel(Options o) : opts_(o) {}

  const std::string& text() const { return text_; }
  void set_text(std::string_view t);
  Options& options() { return opts_; }
  const Options& options() const { return opts_; }

  std::size_t limit() const { return limit_; }
  // 0 restores the default (no practical limit).
  void set_limit(std::size_t n) { limit_ = n ? n : kNoLimit; }

  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  std::size_t sel_start() const { return anchor_ < caret_ ? anchor_ : caret_; }
  std::size_t sel_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool has_selection() const { return anchor_ != caret_; }
  std::string selected() const { return text_.substr(sel_start(), sel_end() - sel_start()); }
  // EM_SETSEL: start -1 removes the selection, end -1 (or past the end) is
  // the end of the text; the caret goes to `end`.
  void set_sel(long long start, long long end);

  // Replaces the selection, cutting what would pass the limit and, in a
  // single-line edit, everything from the first line break on. Returns
  // whether the text changed; sets `truncated` when the limit cut it.
  bool replace_selection(std::string_view with, bool* truncated = nullptr);

  // What the last change of the text did: `removed` bytes at `at` gave way
  // to `inserted` bytes. Backspace and Delete widen the selection before
  // they replace it, so only the model knows the range afterwards; state
  // kept per byte beside the text (the rich edit's formats) follows it.
  struct Change {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
  };
  const Change& last_change() const { return last_change_; }

  // WM_CHAR: printable characters, backspace, Enter in a multi-line edit.
  KeyResult on_char(unsigned char c);
  // WM_KEYDOWN with the modifier state.
  KeyResult on_key(unsigned vk, bool shift, bool ctrl);

  // Lines.
  std::size_t line_count() const;
  std::size_t line_index(std::size_t line) const;  // first byte of the line
  std::size_t line_length(std::size_t line) const; // without the line break
  std::size_t line_from_char(std::size_t pos) const;

 private:
  static constexpr std::size_t kNoLimit = 0x7FFFFFFE;
  std::size_t prev_char(std::size_t pos) const;
  std::size_t next_char(std::size_t pos) const;
  std::size_t word_left(std::size_t pos) const;
  std::size_t word_right(std::size_t pos) const;
  void move(std::size_t to, bool extend);

  Options opts_;
  std::string text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::size_t limit_ = kNoLimit;
  std::size_t goal_column_ = 0;
  Change last_change_;
};

}  // namespace platform::ui
