// The list-view class ("SysListView32") in report mode: columns in a header
// child (control id 0), rows of texts with state, images and check boxes,
// selection and focus with LVN_ITEMCHANGED, clicks (NM_CLICK, NM_DBLCLK,
// LVN_COLUMNCLICK), custom draw in the Win32 stages, and vertical (rows) and
// horizontal (pixels) scrolling kept in the window's scroll state so that a
// subclassing control can read it with GetScrollInfo.
#pragma once

namespace platform::ui {
void register_list_view_class();
}  // namespace platform::ui
