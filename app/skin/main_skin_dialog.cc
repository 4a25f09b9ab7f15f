/*
 * Builds the main window's frame from bitmap pieces on an off-screen canvas and copies it to the
 * window in one step, so half-drawn stages are not seen. LoadPieces fills the shared piece table
 * and four extra side pictures; DrawFrame lays them out from their sizes, with stretched pieces
 * taking up whatever length remains. The caption boxes, logo and version text go on top, so they
 * must be drawn after the pieces. A mutex is held around the painting.
 */
#include "app/skin/main_skin_dialog.h"

#include "app/skin/file_version.h"
#include "platform/core/sync.h"

using namespace corvala::skin;

namespace {
// Painting holds the skin mutex; every painter is on the UI thread, so the
// wait is immediate, and it is bounded so that a stuck holder cannot freeze
// the window.
constexpr DWORD kSkinMutexWaitMs = 100;
}  // namespace

BEGIN_MESSAGE_MAP(CMainSkinDialog, CSkinFrameDialog)
  ON_WM_DESTROY()
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CMainSkinDialog::CMainSkinDialog(UINT id_template) : CSkinFrameDialog(id_template, nullptr) {
  // Created unowned, so that the first DrawFrame can take it.
  m_hMutex = CreateMutexA(nullptr, FALSE, "SKIN_MUTEX");
}

CMainSkinDialog::~CMainSkinDialog() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

void CMainSkinDialog::OnDestroy() {
  CSkinFrameDialog::OnDestroy();
  if (m_hMutex) CloseHandle(m_hMutex);
  // A null handle keeps the destructor from closing it twice and makes a later DrawFrame skip the
  // wait.
  m_hMutex = nullptr;
}

// Default passes the message straight to the window procedure, so a handler in the base class is
// not run.
void CMainSkinDialog::OnSysCommand(UINT, LPARAM) { Default(); }

void CMainSkinDialog::LoadPieces() {
  TakePiece(kCapLeft, kSkinCaptionLeft);
  TakePiece(kCapMid, kSkinCaptionMiddle);
  TakePiece(kCapRight, kSkinCaptionRight);
  TakePiece(kLeft, kSkinLeftEdge);
  TakePiece(kBottomLeft, kSkinBottomLeft);
  TakePiece(kBottom, kSkinBottomEdge);
  TakePiece(kRight, kSkinRightEdge);
  TakePiece(kBottomRight, kSkinBottomRight);
  struct Own { Side* side; int id; } const own[] = {{&m_upperLeft, 275}, {&m_upperRight, 276}, {&m_lowerLeft, 404}, {&m_lowerRight, 405}};
  for (const Own& o : own) {
    // The old bitmap is let go first so that the pieces can be loaded again. One that fails to
    // load gets size 0, 0, and the stretched edge in DrawFrame then covers its place.
    o.side->bitmap.DeleteObject();
    o.side->bitmap.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(o.id)));
    o.side->size = o.side->bitmap.m_hObject ? o.side->bitmap.GetSize() : CSize(0, 0);
  }
}

void CMainSkinDialog::DrawFrame() {
  if (!HasCaption()) return;
  // Painting goes ahead even when the wait times out; the flag keeps the release at the end paired
  // with a wait that succeeded.
  const bool locked = m_hMutex && WaitForSingleObject(m_hMutex, kSkinMutexWaitMs) == WAIT_OBJECT_0;
  const bool iconic = IsIconic(), zoomed = IsZoomed();
  CRect wr;
  GetWindowRect(&wr);
  const int W = wr.Width(), H = wr.Height();
  HDC window = ::GetWindowDC(m_hWnd);
  HDC canvas = CreateCompatibleDC(window), src = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, W, H);
  HGDIOBJ old_canvas = SelectObject(canvas, bitmap);
  HFONT font = CreateFontA(12, 6, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");

  const CSize* s = m_szPiece;
  // Caption: left end, stretched middle, right end.
  Blit(canvas, src, m_hPiece[kCapLeft], 0, 0, s[kCapLeft].cx, s[kCapLeft].cy);
  // The middle fills what the ends leave: a width of 800 with ends of 200 and 150 gives 450 pixels
  // starting at 200.
  Stretch(canvas, src, m_hPiece[kCapMid], s[kCapLeft].cx, 0, W - s[kCapRight].cx - s[kCapLeft].cx, s[kCapMid].cy);
  Blit(canvas, src, m_hPiece[kCapRight], W - s[kCapRight].cx, 0, s[kCapRight].cx, s[kCapRight].cy);
  // Left column: upper side, stretched edge, lower side, corner.
  const int top_l = s[kCapLeft].cy, top_r = s[kCapRight].cy;
  Blit(canvas, src, m_upperLeft.bitmap, 0, top_l, m_upperLeft.size.cx, m_upperLeft.size.cy);
  // The edge spans from below the upper side to the top of the lower side. With H 600, caption 50,
  // upper side 80, lower side 70 and corner 30, it starts at 130 and is 370 high, ending at 500
  // where the lower side begins.
  Stretch(canvas, src, m_hPiece[kLeft], 0, top_l + m_upperLeft.size.cy, s[kLeft].cx,
          H - s[kBottomLeft].cy - m_lowerLeft.size.cy - (top_l + m_upperLeft.size.cy));
  Blit(canvas, src, m_lowerLeft.bitmap, 0, H - s[kBottomLeft].cy - m_lowerLeft.size.cy, m_lowerLeft.size.cx, m_lowerLeft.size.cy);
  Blit(canvas, src, m_hPiece[kBottomLeft], 0, H - s[kBottomLeft].cy, s[kBottomLeft].cx, s[kBottomLeft].cy);
  // Bottom edge between the corners.
  Stretch(canvas, src, m_hPiece[kBottom], s[kBottomLeft].cx, H - s[kBottom].cy, W - s[kLeft].cx - s[kRight].cx, s[kBottom].cy);
  // Right column.
  Blit(canvas, src, m_upperRight.bitmap, W - s[kRight].cx, top_r, m_upperRight.size.cx, m_upperRight.size.cy);
  Stretch(canvas, src, m_hPiece[kRight], W - s[kRight].cx, top_r + m_upperRight.size.cy, s[kRight].cx,
          H - s[kBottomRight].cy - m_lowerRight.size.cy - (top_r + m_upperRight.size.cy));
  Blit(canvas, src, m_lowerRight.bitmap, W - s[kRight].cx, H - s[kBottomRight].cy - m_lowerRight.size.cy,
       m_lowerRight.size.cx, m_lowerRight.size.cy);
  Blit(canvas, src, m_hPiece[kBottomRight], W - s[kBottomRight].cx, H - s[kBottomRight].cy, s[kBottomRight].cx,
       s[kBottomRight].cy);

  // Caption boxes, drawn as squares of the box width.
  const int b = m_szButton.cx;
  const DWORD style = GetStyle();
  if (!iconic) {
    // Boxes are placed from the right. With W 800 and b 20, close is at 769, maximise at 748 and
    // minimise at 723; without a maximise box, minimise moves to 744.
    int x = W - b - 11;
    Blit(canvas, src, m_hClose, x, 5, b, b);
    int left_of = x;
    // A maximised window gets its restore box even if its style has no maximise box.
    if (zoomed || (style & WS_MAXIMIZEBOX)) {
      x -= b + 1;
      Blit(canvas, src, zoomed ? m_hRestore : m_hMax, x, 5, b, b);
      left_of = x;
    }
    if (style & WS_MINIMIZEBOX) Blit(canvas, src, m_hMin, left_of - 5 - b, 5, b, b);
    Blit(canvas, src, m_hLogo, 14, 5, 125, 25);
  } else {
    Blit(canvas, src, m_hClose, W - 36, 0, b, b);
    Blit(canvas, src, m_hMax, W - 61, 0, b, b);
    Blit(canvas, src, m_hRestore, W - 86, 0, b, b);
  }
  // The version in the caption.
  SetBkMode(canvas, TRANSPARENT);
  SetTextColor(canvas, m_clrCaption);
  HGDIOBJ old_font = SelectObject(canvas, font);
  CString text;
  // Format takes variable arguments, so the string is passed as a plain pointer; the temporary
  // lives until the call ends.
  text.Format("version %s", static_cast<LPCSTR>(GetFileVersionString()));
  TextOutA(canvas, 160, 20, text, text.GetLength());
  SelectObject(canvas, old_font);

  // The interior is cut out of the copy so that the frame does not paint over the window's
  // contents.
  if (!iconic) ExcludeClipRect(window, s[kLeft].cx, s[kCapMid].cy, W - s[kRight].cx, H - s[kBottom].cy);
  BitBlt(window, 0, 0, W, H, canvas, 0, 0, SRCCOPY);
  // The bitmap must be out of the canvas before it can be deleted.
  SelectObject(canvas, old_canvas);
  DeleteObject(bitmap);
  DeleteObject(font);
  DeleteDC(canvas);
  DeleteDC(src);
  ::ReleaseDC(m_hWnd, window);
  if (locked) ReleaseMutex(m_hMutex);
}
