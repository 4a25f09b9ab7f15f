// The edit control's object, shared by its files: edit.cc (messages and
// text), edit_rich.cc (the rich-edit messages), edit_paint.cc (drawing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/edit_model.h"

namespace platform::ui {

struct EditRunFormat {
  COLORREF color = 0;
  bool auto_color = true;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool link = false;
  LONG twips = 0;  // 0: the control's font size
  std::string face;
  bool operator==(const EditRunFormat&) const = default;
};

class EditControl : public Control {
 public:
  EditControl(HWND hwnd, bool rich) : Control(hwnd), rich_(rich) {}
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 protected:
  void create(const CREATESTRUCTA* cs);
  void paint(HDC dc);
  RECT format_rect() const;
  int line_height() const;
  int visible_lines() const;
  // Lines as shown: the text's lines, wrapped at the formatting rectangle's
  // width in a multi-line edit without horizontal scrolling (and always in
  // the rich edit). `end` stops before the line break.
  struct VisualLine {
    std::size_t start;
    std::size_t end;
  };
  bool wraps() const;
  const std::vector<VisualLine>& lines() const;
  std::size_t line_of(std::size_t pos) const;
  void relayout() { lines_valid_ = false; }
  // The x offsets of every byte boundary of a shown line (from its start).
  std::vector<int> boundaries(HDC dc, std::size_t line) const;
  std::vector<int> measure(HDC dc, std::size_t start, std::size_t end) const;
  std::size_t pos_from_point(POINT p) const;
  POINT point_from_pos(std::size_t pos) const;
  HFONT font_for(const EditRunFormat& f) const;
  LOGFONTA base_font() const;
  std::string shown(std::size_t from, std::size_t to) const;

  // Runs a model edit and keeps the run formats in step with the text.
  template <class Fn>
  bool edit_text(Fn&& fn);
  void changed(bool by_user);
  void after_move();
  void scroll_to_line(long line);
  void update_scroll_info();
  void copy_selection(bool cut);
  void paste();
  bool link_notify(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT rich_message(UINT msg, WPARAM wp, LPARAM lp, bool* handled);

  bool rich_;
  EditModel model_;
  std::vector<std::uint16_t> run_of_;  // per byte: index into formats_
  std::vector<EditRunFormat> formats_{EditRunFormat{}};
  std::uint16_t insert_format_ = 0;
  char password_ = 0;
  bool modified_ = false;
  bool tracking_ = false;
  bool vscroll_ = false;
  long first_line_ = 0;
  int h_offset_ = 0;
  bool has_rect_ = false;
  RECT rect_{};
  RECT rect_client_{};  // the client area when rect_ was set
  COLORREF background_ = 0;
  DWORD event_mask_ = 0;
  mutable int line_h_ = 0;  // 0: measure again (font or formats changed)
  mutable std::vector<VisualLine> lines_;
  mutable bool lines_valid_ = false;
};

}  // namespace platform::ui
