/*
 * Keeps icon pictures by resource id and size, and hands out icons made from them. LoadImageA
 * picks a registered bitmap and copies it into a new icon, whose handle stays in a live set until
 * DestroyIcon; drawing looks the handle up there first. One mutex guards both tables.
 */
#include "platform/ui/image_resources.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/ui/afx_controls.h"

namespace platform::ui {
namespace {

struct Icons {
  std::mutex mutex;
  std::map<int, std::map<int, HBITMAP>> resources;  // id -> size -> picture
  std::set<HICON> live;
};
Icons& icons() {
  // Never deleted, so the tables outlast other statics destroyed at exit.
  static Icons* i = new Icons;
  return *i;
}

struct IconObject {
  HBITMAP picture;
};

}  // namespace

void register_icon_resource(int id, int size, HBITMAP bitmap) {
  std::lock_guard lock(icons().mutex);
  icons().resources[id][size] = bitmap;
}

HICON create_icon(HBITMAP picture) {
  // The icon owns this copy, so DestroyIcon can delete it and leave the registered bitmap alone.
  HBITMAP copy = copy_bitmap(picture);
  if (!copy) return nullptr;
  auto* icon = new IconObject{copy};
  std::lock_guard lock(icons().mutex);
  icons().live.insert(icon);
  return icon;
}

HBITMAP icon_bitmap(HICON icon) {
  std::lock_guard lock(icons().mutex);
  return icons().live.count(icon) ? static_cast<IconObject*>(icon)->picture : nullptr;
}

}  // namespace platform::ui

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int, UINT) {
  if (type == IMAGE_BITMAP) return LoadBitmapA(instance, name);
  if (type != IMAGE_ICON) return nullptr;
  const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  HBITMAP picture = nullptr;
  {
    std::lock_guard lock(platform::ui::icons().mutex);
    auto it = platform::ui::icons().resources.find(id);
    if (it == platform::ui::icons().resources.end() || it->second.empty()) return nullptr;
    picture = it->second.rbegin()->second;  // the largest, unless a closer size exists
    int best = 1 << 30;
    // With sizes 16, 32 and 48, a cx of 20 picks 16 and a cx of 0 keeps 48; at 24 the tie between
    // 16 and 32 goes to 16, met first.
    if (cx > 0)
      for (const auto& [size, b] : it->second)
        if (std::abs(size - cx) < best) best = std::abs(size - cx), picture = b;
  }
  // Runs after the lock is released, since create_icon takes the same non-recursive mutex.
  return platform::ui::create_icon(picture);
}

BOOL DestroyIcon(HICON icon) {
  auto& s = platform::ui::icons();
  std::unique_lock lock(s.mutex);
  // Erasing first refuses a handle that is not live before it is dereferenced.
  if (!s.live.erase(icon)) return FALSE;
  lock.unlock();
  auto* object = static_cast<platform::ui::IconObject*>(icon);
  DeleteObject(object->picture);
  delete object;
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  HBITMAP picture = platform::ui::icon_bitmap(icon);
  if (!picture) return FALSE;
  BITMAP bm{};
  GetObjectA(picture, sizeof(bm), &bm);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, picture);
  const BOOL ok = StretchBlt(dc, x, y, cx ? cx : bm.bmWidth, cy ? cy : bm.bmHeight, mem, 0, 0, bm.bmWidth,
                             bm.bmHeight, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  return ok;
}
