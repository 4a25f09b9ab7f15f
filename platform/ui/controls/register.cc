/*
 * Registers the window classes of the stock controls, one registration function per class, so that
 * they can then be created by class name.
 */
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/month_calendar.h"

namespace platform::ui {

void register_button_class();
void register_static_class();
void register_edit_classes();
void register_header_class();
void register_scroll_bar_class();
void register_trackbar_class();
void register_tab_control_class();
void register_list_box_class();

void register_stock_controls() {
  // A function-local static is initialised once, even when several threads arrive together, so
  // repeated calls register nothing twice.
  static const bool once = [] {
    register_button_class();
    register_static_class();
    register_edit_classes();
    register_header_class();
    register_list_view_class();
    register_scroll_bar_class();
    register_trackbar_class();
    register_tab_control_class();
    register_list_box_class();
    register_month_calendar_class();
    return true;
  }();
  (void)once;
}

}  // namespace platform::ui
