// Pictures by resource number beyond LoadBitmap: LoadImage for bitmaps and
// icons, and icon handles (an icon is a picture with alpha, owned by its
// handle until DestroyIcon).
#pragma once

#include "platform/ui/gdi.h"

constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_DEFAULTSIZE = 0x0040;

// IMAGE_BITMAP (0): a copy of the bitmap registered under the number (as
// LoadBitmap). IMAGE_ICON: a new icon of the registered sizes nearest to
// cx (0: the largest). Null for an unknown number.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);

namespace platform::ui {
// The program's icons: picture `bitmap` (kept for the process) is icon
// resource `id` at `size` pixels.
void register_icon_resource(int id, int size, HBITMAP bitmap);
// A new icon from a copy of a picture; null when the picture is unusable.
HICON create_icon(HBITMAP picture);
// The picture of a live icon (owned by the icon), null otherwise.
HBITMAP icon_bitmap(HICON icon);
}  // namespace platform::ui
