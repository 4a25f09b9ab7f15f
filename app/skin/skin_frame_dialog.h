// CSkinFrameDialog: what CMainSkinDialog and CSkinDialog have in common —
// the piece bitmaps and sizes taken from CGlobal, the caption boxes with
// their hover and pressed images, the window region, the translucent move,
// the size limit and the colours. The two classes differ in the pieces they
// draw and in the fourth caption box (see their own files).
#pragma once

#include "app/skin/skin_frame.h"
#include "app/skin/skin_global.h"

class CSkinFrameDialog : public CDialogEx {
 public:
  CSkinFrameDialog(UINT id_template, CWnd* parent);
  ~CSkinFrameDialog() override = default;

  BOOL PreTranslateMessage(MSG* msg) override;
  virtual void DrawFrame() = 0;

  // The smallest size the window can be dragged to (the size at creation
  // unless an owner sets another).
  void SetMinTrackSize(CSize size) { m_szMinTrack = size; }
  int PressedBox() const { return m_nPressed; }
  bool IsTranslucent() const { return m_bTranslucent; }
  bool HasCaption() const { return (GetStyle() & WS_CAPTION) == WS_CAPTION; }

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnNcPaint();
  afx_msg BOOL OnNcActivate(BOOL active);
  afx_msg void OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg);
  afx_msg void OnEnterSizeMove();
  afx_msg void OnExitSizeMove();
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  afx_msg void OnPaint();

 protected:
  // Frame pieces in drawing order.
  enum Piece { kCapLeft, kCapMid, kCapRight, kLeft, kBottomLeft, kBottom, kRight, kBottomRight, kPieceCount };

  // Takes the pieces of this kind of dialog from CGlobal.
  virtual void LoadPieces() = 0;
  // Puts every caption image back to normal.
  virtual void ResetImages();
  // Gives the box under the pointer its hover or pressed image.
  virtual void SetBoxImage(int box, bool pressed);
  virtual bool HasFourthBox() const { return false; }
  // What a release over a pressed box does (close, maximise, minimise).
  virtual void OnBoxReleased(int box);

  void TakePiece(Piece piece, int slot);
  corvala::skin::CaptionRects CaptionRects() const;
  // Copies a bitmap unscaled (w, h of the destination) or stretched.
  static void Blit(HDC dest, HDC src, HBITMAP b, int x, int y, int w, int h);
  static void Stretch(HDC dest, HDC src, HBITMAP b, int x, int y, int w, int h);
  static int Width(HBITMAP b);
  static int Height(HBITMAP b);

  CBrush m_brBackground;
  int m_nPressed = corvala::skin::kNoBox;
  bool m_bNcTracking = false;
  bool m_bTranslucent = false;
  bool m_bOnBorder = false;
  bool m_bActive = false;
  COLORREF m_clrCaption = 0;
  COLORREF m_clrKey = 0xFF00FF;
  CSize m_szPiece[kPieceCount];
  CSize m_szButton;
  CSize m_szMinTrack;
  HBITMAP m_hPiece[kPieceCount] = {};
  HBITMAP m_hMin = nullptr, m_hMax = nullptr, m_hRestore = nullptr, m_hClose = nullptr, m_hLogo = nullptr;
  DECLARE_MESSAGE_MAP()
};
