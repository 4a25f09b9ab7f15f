// CGlobal: the skin's process-wide GDI resources (32 shared bitmaps, the
// application icon in three sizes, three font slots, five colours and the
// layered-window function), and the program's picture resources: the PNG
// files that the art generator writes into the "skin" folder beside the
// program, registered by number so that LoadBitmap and LoadImage find them.
#pragma once

#include <string>

#include "platform/ui/afxwin.h"

// Slots of the shared bitmaps (see the table in skin_global.cc).
enum SkinSlot : int {
  kSkinCaptionLeft = 0, kSkinCaptionMiddle, kSkinCaptionRight, kSkinLeftEdge, kSkinBottomLeft, kSkinBottomEdge,
  kSkinBottomRight, kSkinRightEdge, kSkinMinNormal, kSkinMaxNormal, kSkinRestoreNormal, kSkinCloseNormal,
  kSkinMinPressed, kSkinMaxPressed, kSkinRestorePressed, kSkinClosePressed, kSkinMinHover, kSkinMaxHover,
  kSkinRestoreHover, kSkinCloseHover, kSkinEmpty, kSkinFourthNormal, kSkinFourthPressed, kSkinFourthHover,
  kSkinLogo, kSkinUpperLeftUnused, kSkinUpperRightUnused, kSkinTitle1, kSkinTitle2, kSkinChildBottomLeft,
  kSkinChildBottomEdge, kSkinChildBottomRight, kSkinSlotCount
};

using LPSETLAYEREDWINDOWATTRIBUTES = BOOL (*)(HWND, COLORREF, BYTE, DWORD);

class CGlobal {
 public:
  struct BitmapSlot {
    HBITMAP handle = nullptr;
    BITMAP info{};
  };

  CGlobal();
  virtual ~CGlobal();
  CGlobal(const CGlobal&) = delete;
  CGlobal& operator=(const CGlobal&) = delete;

  void LoadBitmaps();
  void LoadIcons();
  CFont* LoadFont(BOOL bold, UINT slot, const CString& face, int points);
  void DeleteBitmaps();
  void DeleteFonts();
  void DestroyIcons();

  CFont* m_pFont[3] = {};
  BitmapSlot m_Bitmap[kSkinSlotCount];
  HICON m_hIcon[4][3] = {};
  COLORREF m_clrKey = 0;
  COLORREF m_clrBackground = 0;
  COLORREF m_clrSpare = 0;
  COLORREF m_clrActiveCaption = 0;
  COLORREF m_clrInactiveCaption = 0;
  LPSETLAYEREDWINDOWATTRIBUTES m_pSetLayeredWindowAttributes = nullptr;

  // The resource number each slot is loaded from (0 for none).
  static int ResourceOf(int slot);
};

// The one instance.
extern CGlobal g_Global;

namespace corvala::skin {

// The folder of the skin pictures: "skin" beside the program, else "skin"
// in the working folder; empty when neither has them.
std::string skin_folder();
// Registers every picture of the skin folder by its number (bitmaps, read
// at their first use) and the application icon; once per process, later
// calls do nothing. Returns how many bitmaps are registered.
int register_skin_resources();

}  // namespace corvala::skin
