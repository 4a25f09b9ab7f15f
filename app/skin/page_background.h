// A window's background as the skin draws it: one colour over the client
// area, then a skin picture on top.
#pragma once

#include "platform/ui/afxwin.h"

// Fills `wnd`'s client area with `back`, then draws the picture `bitmap`
// (a resource number) with its top left at `at`: whole, or only its first
// `size` pixels when `size` is not empty. A missing picture leaves the
// colour alone.
void PaintPageBackground(CWnd* wnd, CDC* dc, COLORREF back, int bitmap, CPoint at = CPoint(0, 0),
                         CSize size = CSize(0, 0));
