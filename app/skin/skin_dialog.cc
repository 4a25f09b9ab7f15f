/*
 * Composes a child dialog's frame in an off-screen bitmap and copies it to the window in one blit,
 * leaving out the client area. The base class calls LoadPieces and then ResetImages at creation;
 * later ResetImages and SetBoxImage choose the image handles that the next DrawFrame uses. The
 * handles are borrowed from g_Global, so its bitmaps must be loaded before the dialog is created
 * and must not be deleted here.
 */
#include "app/skin/skin_dialog.h"

#include <algorithm>

using namespace corvala::skin;

CSkinDialog::CSkinDialog(CWnd* parent, UINT id_template) : CSkinFrameDialog(id_template, parent) {}

void CSkinDialog::LoadPieces() {
  TakePiece(kCapLeft, kSkinCaptionLeft);
  TakePiece(kCapMid, kSkinCaptionMiddle);
  TakePiece(kCapRight, kSkinCaptionRight);
  TakePiece(kLeft, kSkinLeftEdge);
  TakePiece(kBottomLeft, kSkinChildBottomLeft);
  TakePiece(kBottom, kSkinChildBottomEdge);
  TakePiece(kRight, kSkinRightEdge);
  TakePiece(kBottomRight, kSkinChildBottomRight);
}

void CSkinDialog::ResetImages() {
  CSkinFrameDialog::ResetImages();
  m_hFourth = g_Global.m_Bitmap[kSkinFourthNormal].handle;
  static constexpr int kTitleSlot[] = {kSkinLogo, kSkinTitle1, kSkinTitle2};
  // Title kinds outside 0 to 2 are clamped, so 5 gives the second title image. A changed kind
  // shows after the next ResetImages and redraw.
  m_hTitle = g_Global.m_Bitmap[kTitleSlot[std::clamp(m_nTitleKind, 0, 2)]].handle;
}

// The fourth box is handled here because the base class ignores its code.
void CSkinDialog::SetBoxImage(int box, bool pressed) {
  if (box == kFourthBox) {
    m_hFourth = g_Global.m_Bitmap[pressed ? kSkinFourthPressed : kSkinFourthHover].handle;
    return;
  }
  CSkinFrameDialog::SetBoxImage(box, pressed);
}

void CSkinDialog::DrawFrame() {
  if (!HasCaption()) return;
  const bool iconic = IsIconic(), zoomed = IsZoomed();
  CRect wr;
  GetWindowRect(&wr);
  const int W = wr.Width(), H = wr.Height();
  // A window context has its origin at the window's top left corner, so the coordinates below
  // include caption and borders.
  HDC window = ::GetWindowDC(m_hWnd);
  HDC canvas = CreateCompatibleDC(window), src = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, W, H);
  HGDIOBJ old_canvas = SelectObject(canvas, bitmap);

  const CSize* s = m_szPiece;
  Blit(canvas, src, m_hPiece[kCapLeft], 0, 0, s[kCapLeft].cx, s[kCapLeft].cy);
  // The middle piece fills what the two ends leave: with W 400 and ends of 60 and 100, it starts
  // at 60 and is 240 wide.
  Stretch(canvas, src, m_hPiece[kCapMid], s[kCapLeft].cx, 0, W - s[kCapRight].cx - s[kCapLeft].cx, s[kCapMid].cy);
  Blit(canvas, src, m_hPiece[kCapRight], W - s[kCapRight].cx, 0, s[kCapRight].cx, s[kCapRight].cy);
  // Edges from the caption down to the bottom corners.
  Stretch(canvas, src, m_hPiece[kLeft], 0, s[kCapLeft].cy, s[kLeft].cx, H - s[kBottomLeft].cy - s[kCapLeft].cy);
  Blit(canvas, src, m_hPiece[kBottomLeft], 0, H - s[kBottomLeft].cy, s[kBottomLeft].cx, s[kBottomLeft].cy);
  Stretch(canvas, src, m_hPiece[kBottom], s[kBottomLeft].cx, H - s[kBottom].cy, W - s[kLeft].cx - s[kRight].cx, s[kBottom].cy);
  Stretch(canvas, src, m_hPiece[kRight], W - s[kRight].cx, s[kCapRight].cy, s[kRight].cx, H - s[kBottomRight].cy - s[kCapRight].cy);
  // Drawn after the bottom and right edges, so the corner covers any part of them that reaches
  // into it.
  Blit(canvas, src, m_hPiece[kBottomRight], W - s[kBottomRight].cx, H - s[kBottomRight].cy, s[kBottomRight].cx,
       s[kBottomRight].cy);

  const int b = m_szButton.cx;
  const DWORD style = GetStyle();
  if (!iconic) {
    // make_frame_region cuts the outer 9 pixels off a maximised window, so the boxes move down
    // from 5 to 14.
    const int y = zoomed ? 14 : 5;
    // Boxes are placed from the right. With W 400 and buttons of 25, close is at 364, maximise at
    // 338 and minimise at 308; without a maximise box, minimise moves to 334.
    int x = W - b - 11;
    Blit(canvas, src, m_hClose, x, y, b, b);
    int left_of = x;
    if (zoomed || (style & WS_MAXIMIZEBOX)) {
      x -= b + 1;
      Blit(canvas, src, zoomed ? m_hRestore : m_hMax, x, y, b, b);
      left_of = x;
    }
    if (style & WS_MINIMIZEBOX) {
      const int min_x = left_of - 5 - b;
      Blit(canvas, src, m_hMin, min_x, y, b, b);
      Blit(canvas, src, m_hFourth, min_x - 42 - b, y, b, b);
    }
    // The title images are narrower than 113 pixels: copy no more than the
    // picture holds.
    Blit(canvas, src, m_hTitle, 14, 5, std::min(113, Width(m_hTitle)), 25);
  } else {
    Blit(canvas, src, m_hClose, W - 36, 0, b, b);
    Blit(canvas, src, m_hMax, W - 61, 0, b, b);
    Blit(canvas, src, m_hRestore, W - 86, 0, b, b);
  }
  SetBkMode(canvas, TRANSPARENT);
  SetTextColor(canvas, m_clrCaption);
  HGDIOBJ old_font = SelectObject(canvas, GetCurrentObject(window, 6));
  CString text;
  GetWindowText(text);
  if (!iconic) {
    TextOutA(canvas, 50, 10, text, text.GetLength());
  } else {
    // A minimised window has little room: "Settings" becomes "Sett...".
    if (text.GetLength() > 4) text = text.Left(4) + "...";
    RECT r{0, 30, W, H};
    DrawTextA(canvas, text, text.GetLength(), &r, DT_CENTER | DT_TOP | DT_SINGLELINE);
  }
  SelectObject(canvas, old_font);

  // Keeps the blit off the client area, which would otherwise be overwritten by the empty middle
  // of the canvas.
  if (!iconic) ExcludeClipRect(window, s[kLeft].cx, s[kCapMid].cy, W - s[kRight].cx, H - s[kBottom].cy);
  BitBlt(window, 0, 0, W, H, canvas, 0, 0, SRCCOPY);
  SelectObject(canvas, old_canvas);
  DeleteObject(bitmap);
  DeleteDC(canvas);
  DeleteDC(src);
  ::ReleaseDC(m_hWnd, window);
}
