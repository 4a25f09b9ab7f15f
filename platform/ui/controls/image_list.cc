/*
 * Holds a row of equally sized bitmaps that callers address by index and draw onto a device
 * context. Both add functions go through one routine that cuts the source into copies, so the list
 * owns its bitmaps and the caller keeps the one passed in. An image added with a mask colour
 * carries that colour with it, and drawing picks a transparent or a plain blit from this.
 * Destroying the list deletes the copies, after which the handle must not be used.
 */
#include "platform/ui/controls/image_list.h"

#include <algorithm>
#include <vector>

struct IMAGELIST {
  int cx = 0, cy = 0;
  bool masked = false;
  struct Image {
    HBITMAP bitmap;
    // Read only when keyed is true; images from ImageList_Add store 0 here.
    COLORREF key;
    bool keyed;
  };
  std::vector<Image> images;
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx < 0 || cy < 0) return nullptr;
  auto* l = new IMAGELIST;
  l->cx = cx;
  l->cy = cy;
  l->masked = (flags & ILC_MASK) != 0;
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!list) return FALSE;
  for (auto& i : list->images) DeleteObject(i.bitmap);
  delete list;
  return TRUE;
}

namespace {
// The list keeps its own copy of each image, cut or padded to its size.
int add_copy(HIMAGELIST list, HBITMAP image, COLORREF key, bool keyed) {
  if (!list || !image) return -1;
  BITMAP bm{};
  if (!GetObjectA(image, sizeof(bm), &bm)) return -1;
  HDC screen = GetDC(nullptr);
  HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
  // A wide bitmap is taken as a strip: 64 pixels at cx 16 give four images, and 70 also give four,
  // the rest being dropped. A bitmap narrower than cx still gives one, and the test on cx avoids
  // dividing by zero.
  const int count = list->cx > 0 ? std::max<int>(1, bm.bmWidth / list->cx) : 1;
  int first = -1;
  for (int k = 0; k < count; ++k) {
    HBITMAP copy = CreateCompatibleBitmap(screen, list->cx, list->cy);
    HGDIOBJ os = SelectObject(src, image), od = SelectObject(dst, copy);
    BitBlt(dst, 0, 0, list->cx, list->cy, src, k * list->cx, 0, SRCCOPY);
    // Both bitmaps leave the contexts before the next round, as a bitmap can be selected into only
    // one memory context at a time.
    SelectObject(src, os);
    SelectObject(dst, od);
    list->images.push_back({copy, key, keyed});
    // The caller gets the index of the first image of a strip; the others follow it directly.
    if (first < 0) first = static_cast<int>(list->images.size()) - 1;
  }
  DeleteDC(src);
  DeleteDC(dst);
  ReleaseDC(nullptr, screen);
  return first;
}
}  // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) { return add_copy(list, image, 0, false); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) { return add_copy(list, image, mask, true); }

int ImageList_GetImageCount(HIMAGELIST list) { return list ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!list) return FALSE;
  if (cx) *cx = list->cx;
  if (cy) *cy = list->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
  if (!list || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  const auto& img = list->images[static_cast<std::size_t>(index)];
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, img.bitmap);
  const BOOL ok = img.keyed ? TransparentBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, list->cx, list->cy, img.key)
                            : BitBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  return ok;
}
