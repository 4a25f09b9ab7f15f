/*
 * Owns the skin's shared bitmaps, icons and fonts, which windows borrow by handle or pointer.
 * Numbered PNG files from the skin folder are registered once under their numbers; LoadBitmaps and
 * LoadIcons make sure of that before they ask LoadImageA for those numbers. Each load first frees
 * what it replaces, and the destructor frees the rest, so a borrowed handle is good only until the
 * next load of its kind.
 */
#include "app/skin/skin_global.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/core/module.h"
#include "platform/ui/shell.h"

CGlobal g_Global;

namespace {

// Slot -> resource number, as the frames expect them.
constexpr int kSlotResource[kSkinSlotCount] = {197, 196, 198, 207, 214, 406, 215, 208, 203, 199, 209,
                                               192, 205, 201, 211, 194, 204, 200, 210, 193, 0,   216,
                                               218, 217, 220, 275, 276, 301, 302, 517, 516, 518};
// The position of a size here is also its column in m_hIcon.
constexpr int kIconSizes[3] = {16, 24, 32};
constexpr int kAppIcon = 128;

}  // namespace

namespace corvala::skin {

// The folder beside the program is preferred to one in the current directory; the result is empty
// when neither exists.
std::string skin_folder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  char self[4096] = {};
  if (GetModuleFileNameA(nullptr, self, sizeof(self)) > 0) {
    const fs::path beside = fs::path(platform::folder_of(self)) / "skin";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  const fs::path here = fs::current_path(ec) / "skin";
  if (!ec && fs::is_directory(here, ec)) return here.string();
  return {};
}

int register_skin_resources() {
  static std::once_flag once;
  static int count = 0;
  // The search runs once per process. Later calls return the same count, even 0, and do not look
  // again for a folder that was missing.
  std::call_once(once, [] {
    namespace fs = std::filesystem;
    const std::string folder = skin_folder();
    if (folder.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const fs::path& p = entry.path();
      if (p.extension() != ".png") continue;
      const std::string stem = p.stem().string();
      // "197.png" is registered as 197, while "icon128_16.png" is refused for its letters. The
      // limit of five digits keeps std::stoi in range, and the empty check is needed because an
      // empty name also passes the digit test.
      if (stem.find_first_not_of("0123456789") == std::string::npos && !stem.empty() && stem.size() < 6) {
        // Read at its first use; the registry then keeps the picture for
        // the life of the process.
        platform::ui::register_bitmap_file(std::stoi(stem), p.string());
        ++count;
      }
    }
    for (int size : kIconSizes) {
      const fs::path icon = fs::path(folder) / ("icon128_" + std::to_string(size) + ".png");
      if (HBITMAP b = platform::ui::load_png_bitmap(icon.string()))
        platform::ui::register_icon_resource(kAppIcon, size, b);
    }
  });
  return count;
}

}  // namespace corvala::skin

// The library is not released, which keeps the pointer valid. It is null when the lookup fails, so
// callers test it before use.
CGlobal::CGlobal() {
  // Looked up by name, as on a system that might lack it.
  if (HMODULE user32 = LoadLibraryA("USER32.DLL"))
    m_pSetLayeredWindowAttributes =
        reinterpret_cast<LPSETLAYEREDWINDOWATTRIBUTES>(GetProcAddress(user32, "SetLayeredWindowAttributes"));
}

CGlobal::~CGlobal() {
  DeleteBitmaps();
  DeleteFonts();
  DestroyIcons();
}

// Slot 0 gives 197. The result is 0 for a number out of range and also for slot 20, which has no
// picture.
int CGlobal::ResourceOf(int slot) { return slot >= 0 && slot < kSkinSlotCount ? kSlotResource[slot] : 0; }

void CGlobal::LoadBitmaps() {
  DeleteBitmaps();
  corvala::skin::register_skin_resources();
  for (int slot = 0; slot < kSkinSlotCount; ++slot) {
    const int id = kSlotResource[slot];
    if (!id) continue;
    HBITMAP b = static_cast<HBITMAP>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS));
    // A missing picture leaves its slot as DeleteBitmaps reset it, and the other slots still load.
    if (!b) continue;
    m_Bitmap[slot].handle = b;
    GetObjectA(b, sizeof(BITMAP), &m_Bitmap[slot].info);
  }
}

void CGlobal::LoadIcons() {
  DestroyIcons();
  corvala::skin::register_skin_resources();
  for (auto& row : m_hIcon)
    for (int i = 0; i < 3; ++i)
      row[i] = static_cast<HICON>(
          LoadImageA(nullptr, MAKEINTRESOURCEA(kAppIcon), IMAGE_ICON, kIconSizes[i], kIconSizes[i], LR_LOADMAP3DCOLORS));
}

// Needs a live main window, whose context supplies the resolution. The font stays owned by its
// slot: loading the slot again deletes it, so a pointer kept from an earlier call is then dead.
CFont* CGlobal::LoadFont(BOOL bold, UINT slot, const CString& face, int points) {
  if (slot >= 3) return nullptr;
  CWnd* main = AfxGetMainWnd();
  if (!main || !::IsWindow(main->m_hWnd)) return nullptr;
  LOGFONTA lf{};
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  // Copies at most 31 characters; the zeroed structure supplies the terminator.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  lf.lfHeight = points;
  if (HDC dc = ::GetDC(main->m_hWnd)) {
    // A negative height asks for character height rather than cell height. 9 points at 96 dots per
    // inch give -12.
    lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ::ReleaseDC(main->m_hWnd, dc);
  }
  delete m_pFont[slot];
  m_pFont[slot] = new CFont;
  if (!m_pFont[slot]->CreateFontIndirect(&lf)) {
    delete m_pFont[slot];
    m_pFont[slot] = nullptr;
  }
  return m_pFont[slot];
}

// Slots are reset as they are freed, so this can run again before a reload and in the destructor
// without deleting a handle twice.
void CGlobal::DeleteBitmaps() {
  for (BitmapSlot& s : m_Bitmap) {
    if (s.handle) DeleteObject(s.handle);
    s = BitmapSlot{};
  }
}

// Pointers returned by LoadFont are invalid after this.
void CGlobal::DeleteFonts() {
  for (CFont*& f : m_pFont) {
    delete f;
    f = nullptr;
  }
}

// Also runs at the start of LoadIcons; clearing each handle keeps a later pass from destroying it
// again.
void CGlobal::DestroyIcons() {
  for (auto& row : m_hIcon)
    for (HICON& h : row) {
      if (h) DestroyIcon(h);
      h = nullptr;
    }
}
