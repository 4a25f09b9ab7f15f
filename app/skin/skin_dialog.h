// CSkinDialog: the skinned frame of child dialogs. As CMainSkinDialog, with
// its own bottom pieces, a fourth caption box, a title image chosen by the
// title kind and the window text in the caption. Without the caption style
// (the channel board) only its colours, cursor and size limit matter.
#pragma once

#include "app/skin/skin_frame_dialog.h"

class CSkinDialog : public CSkinFrameDialog {
 public:
  explicit CSkinDialog(CWnd* parent = nullptr, UINT id_template = 155);
  ~CSkinDialog() override = default;

  void DrawFrame() override;

  int m_nTitleKind = 0;  // 0 logo, 1 and 2 the title images

 protected:
  void LoadPieces() override;
  void ResetImages() override;
  void SetBoxImage(int box, bool pressed) override;
  bool HasFourthBox() const override { return true; }

  HBITMAP m_hFourth = nullptr;
  HBITMAP m_hTitle = nullptr;
};
