// The list view's object, shared by its files: list_view.cc (columns,
// state, input, scrolling), list_view_items.cc (the item messages),
// list_view_paint.cc (drawing and custom draw).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/image_list.h"

namespace platform::ui {

struct ListColumn {
  std::string text;
  int width = 50;
  int fmt = LVCFMT_LEFT;
};

struct ListRow {
  std::vector<std::string> texts;  // per column
  std::vector<int> images;         // per column, -1 none
  UINT state = 0;
  LPARAM param = 0;
};

class ListView : public Control {
 public:
  using Control::Control;
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void create();
  int header_height() const;
  int row_height() const;
  int rows_per_page() const;
  int total_width() const;
  RECT row_rect(int row) const;  // bounds, client coordinates
  RECT cell_rect(int row, int col) const;
  int hit_row(POINT p, int* col, bool* on_check) const;
  void layout();
  void update_scroll();
  void scroll_rows(int top);
  void scroll_pixels(int x);
  bool set_state(int row, UINT state, UINT mask);
  void select_only(int row);
  void ensure_visible(int row);
  void paint(HDC dc);
  void paint_row(HDC dc, int row, const NMLVCUSTOMDRAW& cd, bool selected);
  LRESULT item_message(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT column_message(UINT msg, WPARAM wp, LPARAM lp);
  void click_notify(UINT code, LPARAM lp);
  void key_down(UINT vk);
  void mirror_column(std::size_t i, bool insert);

  HWND header_ = nullptr;
  std::vector<ListColumn> columns_;
  std::vector<ListRow> rows_;
  DWORD ex_style_ = 0;
  COLORREF back_ = 0xFFFFFF;
  COLORREF text_ = 0;
  COLORREF text_back_ = 0xFFFFFF;
  HIMAGELIST small_ = nullptr;
  HIMAGELIST state_images_ = nullptr;
  int top_ = 0;
  int x_ = 0;
  int focus_ = -1;
  int mark_ = -1;
  int pressed_ = -1;
  bool painting_ = false;
  bool clicked_ = false;  // the focus comes with a press
  mutable int row_h_ = 0;  // 0: measure again
};

}  // namespace platform::ui
