// A skinned dialog holding every control of the skin in each of its states,
// for the gallery pictures and for the on-screen comparison.
#pragma once

#include <memory>
#include <vector>

#include "app/skin/bitmap_buttons.h"
#include "app/skin/bitmap_slider.h"
#include "app/skin/label.h"
#include "app/skin/main_skin_dialog.h"
#include "app/skin/skin_button.h"
#include "app/skin/skin_list.h"
#include "app/skin/skin_scroll_wnd.h"
#include "app/skin/vedit.h"
#include "app/skin/xskin_button.h"

namespace corvala::skin::testing {

constexpr UINT kGalleryTemplate = 9500;

class Gallery : public CMainSkinDialog {
 public:
  Gallery();
  ~Gallery() override;
  BOOL OnInitDialog() override;
  // Puts the controls in the states the gallery shows.
  void ShowStates();

  afx_msg BOOL OnEraseBkgnd(CDC* dc);

  // Rows, left to right: normal, hover, pressed, disabled.
  CxBitmapButtonHover connect[4];
  CxBitmapButtonHover emergency[4];
  CxBitmapButton talk[4];  // idle, requested, holding, busy
  CxSkinButton check[3];   // unchecked, checked, disabled
  CxSkinButton tabs[3];
  CxSkinButton radios[2];
  CSkinButton badge;
  CLabel counter, caption_label;
  CVEdit edit;
  CBitmapSlider slider[3];  // 0, 60, disabled
  CMainSkinListCtrl list;
  CSkinScrollBar bar;
  CEdit log;
  HBITMAP badge_bitmap = nullptr;
  HBITMAP piece_bitmap = nullptr;
  CFont label_font;
  DECLARE_MESSAGE_MAP()
};

// Registers the gallery's template (a captioned, sizeable window).
void register_gallery_template();

}  // namespace corvala::skin::testing
