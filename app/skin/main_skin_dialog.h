// CMainSkinDialog: the skinned frame of the main window — caption, sides
// and bottom from the skin bitmaps, close / maximise / minimise boxes, the
// logo, "version x.y.z" in the caption, rounded top corners, translucent
// while moved.
#pragma once

#include "app/skin/skin_frame_dialog.h"

class CMainSkinDialog : public CSkinFrameDialog {
 public:
  explicit CMainSkinDialog(UINT id_template = 102);
  ~CMainSkinDialog() override;

  void DrawFrame() override;
  afx_msg void OnDestroy();
  afx_msg void OnSysCommand(UINT id, LPARAM lp);

 protected:
  void LoadPieces() override;

  // Its own sides beside the top and bottom bars.
  struct Side {
    CBitmap bitmap;
    CSize size;
  };
  Side m_upperLeft, m_upperRight, m_lowerLeft, m_lowerRight;
  HANDLE m_hMutex = nullptr;
  DECLARE_MESSAGE_MAP()
};
