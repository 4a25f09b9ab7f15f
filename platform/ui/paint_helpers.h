// Small drawing helpers of the window core (its own scroll bars) and the
// stock controls: solid fills and frames, the raised or sunken 3-D edge and
// the dotted focus outline, in the system colours.
#pragma once

#include "platform/ui/gdi.h"

namespace platform::ui {

void fill_solid(HDC dc, const RECT& r, COLORREF c);
void frame_solid(HDC dc, const RECT& r, COLORREF c);
void draw_edge_3d(HDC dc, const RECT& r, bool sunken);
void draw_focus_rect(HDC dc, const RECT& r);
// A scroll bar button's arrow: a small triangle in the middle of `box`,
// pointing along the bar (towards the start for `back`), in the button
// text colour, or the grey one when the bar is disabled.
void draw_scroll_arrow(HDC dc, const RECT& box, bool vertical, bool back, bool enabled);

}  // namespace platform::ui
