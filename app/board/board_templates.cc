/*
 * Registers the style and size of the board's five dialogs under their ids, with one shared title.
 * Dialog constructors call it before any window is created from an id; call_once makes the
 * repeated calls do nothing.
 */
#include "app/board/board_templates.h"

#include <mutex>

#include "app/board/board_messages.h"
#include "platform/ui/afxwin.h"

namespace {

platform::ui::DialogTemplate Template(DWORD style, int cx, int cy) {
  platform::ui::DialogTemplate t;
  t.style = style;
  t.cx = cx;
  t.cy = cy;
  t.title = "Corvala";
  return t;
}

}  // namespace

void RegisterBoardTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every control of these windows is made by their set-up.
    platform::ui::register_dialog_template(IDD_BOARD, Template(WS_CHILD | WS_VISIBLE, 941, 500));
    // Without WS_VISIBLE a tile stays hidden until ShowWindow, which the board calls after setting
    // it up.
    platform::ui::register_dialog_template(IDD_TILE, Template(WS_CHILD, 212, 200));
    platform::ui::register_dialog_template(IDD_PICKER, Template(WS_POPUP | WS_SYSMENU, 472, 305));
    platform::ui::register_dialog_template(IDD_CHANNEL_LIST, Template(WS_POPUP | WS_SYSMENU, 472, 305));
    platform::ui::register_dialog_template(IDD_CHANNEL_AUTH, Template(WS_POPUP | WS_SYSMENU, 310, 200));
  });
}
