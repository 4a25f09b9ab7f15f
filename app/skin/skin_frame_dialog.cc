/*
 * Replaces a dialog's standard caption and border with skin pictures and runs the caption boxes
 * itself. OnCreate takes sizes and borrowed image handles from g_Global, so the skin must be
 * loaded before the window is created. PreTranslateMessage turns mouse messages into hover, press
 * and release, with m_nPressed linking a press to its release; each step first selects images and
 * then calls DrawFrame. Painting and activation messages also end in DrawFrame. Windows without
 * the full caption style bypass the frame drawing.
 */
#include "app/skin/skin_frame_dialog.h"

#include <strings.h>

using namespace corvala::skin;

BEGIN_MESSAGE_MAP(CSkinFrameDialog, CDialogEx)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_NCPAINT()
  ON_WM_NCACTIVATE()
  ON_WM_NCCALCSIZE()
  ON_WM_CTLCOLOR()
  ON_WM_GETMINMAXINFO()
  ON_WM_SETCURSOR()
  ON_WM_ENTERSIZEMOVE()
  ON_WM_EXITSIZEMOVE()
  ON_WM_ACTIVATE()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CSkinFrameDialog::CSkinFrameDialog(UINT id_template, CWnd* parent) : CDialogEx(id_template, parent) {
  m_brBackground.CreateSolidBrush(g_Global.m_clrBackground);
}

int CSkinFrameDialog::Width(HBITMAP b) {
  BITMAP bm{};
  return b && GetObjectA(b, sizeof(bm), &bm) ? bm.bmWidth : 0;
}
int CSkinFrameDialog::Height(HBITMAP b) {
  BITMAP bm{};
  return b && GetObjectA(b, sizeof(bm), &bm) ? bm.bmHeight : 0;
}

void CSkinFrameDialog::Blit(HDC dest, HDC src, HBITMAP b, int x, int y, int w, int h) {
  if (!b) return;  // a picture that did not load is skipped
  HGDIOBJ old = SelectObject(src, b);
  BitBlt(dest, x, y, w, h, src, 0, 0, SRCCOPY);
  // Restoring the old bitmap lets the same source context serve the next piece, and frees the
  // shared picture for other windows to select.
  SelectObject(src, old);
}

void CSkinFrameDialog::Stretch(HDC dest, HDC src, HBITMAP b, int x, int y, int w, int h) {
  // In a small window the corners can leave no room between them; StretchBlt would mirror the
  // picture for a negative size.
  if (!b || w <= 0 || h <= 0) return;
  HGDIOBJ old = SelectObject(src, b);
  StretchBlt(dest, x, y, w, h, src, 0, 0, Width(b), Height(b), SRCCOPY);
  SelectObject(src, old);
}

// The handle stays owned by g_Global. CGlobal::LoadBitmaps deletes the old bitmaps, so after a
// reload the pieces must be taken again.
void CSkinFrameDialog::TakePiece(Piece piece, int slot) {
  m_hPiece[piece] = g_Global.m_Bitmap[slot].handle;
  m_szPiece[piece] = CSize(g_Global.m_Bitmap[slot].info.bmWidth, g_Global.m_Bitmap[slot].info.bmHeight);
}

int CSkinFrameDialog::OnCreate(LPCREATESTRUCT cs) {
  if (CDialogEx::OnCreate(cs) == -1) return -1;
  // Without the system menu style, Windows has no caption buttons of its own to show beside the
  // skin's.
  ModifyStyle(WS_SYSMENU, 0);
  CRect r;
  GetWindowRect(&r);
  m_szMinTrack = r.Size();
  m_clrCaption = g_Global.m_clrActiveCaption;
  m_clrKey = g_Global.m_clrKey;
  const auto& close = g_Global.m_Bitmap[kSkinCloseNormal].info;
  m_szButton = CSize(close.bmWidth, close.bmHeight);
  LoadPieces();
  ResetImages();
  return 0;
}

void CSkinFrameDialog::OnDestroy() {
  CDialogEx::OnDestroy();
  m_brBackground.DeleteObject();
}

void CSkinFrameDialog::ResetImages() {
  m_hMin = g_Global.m_Bitmap[kSkinMinNormal].handle;
  m_hMax = g_Global.m_Bitmap[kSkinMaxNormal].handle;
  m_hRestore = g_Global.m_Bitmap[kSkinRestoreNormal].handle;
  m_hClose = g_Global.m_Bitmap[kSkinCloseNormal].handle;
  m_hLogo = g_Global.m_Bitmap[kSkinLogo].handle;
}

// A maximised window shows the restore image in its maximise box, and a minimised one in its
// minimise box, so the window state decides which handle changes. kNoBox changes nothing, which
// lets callers pass any hit result.
void CSkinFrameDialog::SetBoxImage(int box, bool pressed) {
  const bool zoomed = IsZoomed(), iconic = IsIconic();
  auto pick = [&](int hover_slot, int pressed_slot) { return g_Global.m_Bitmap[pressed ? pressed_slot : hover_slot].handle; };
  switch (box) {
    case kCloseBox: m_hClose = pick(kSkinCloseHover, kSkinClosePressed); break;
    case kMaxBox:
      if (zoomed) m_hRestore = pick(kSkinRestoreHover, kSkinRestorePressed);
      else m_hMax = pick(kSkinMaxHover, kSkinMaxPressed);
      break;
    case kMinBox:
      if (iconic) m_hRestore = pick(kSkinRestoreHover, kSkinRestorePressed);
      else m_hMin = pick(kSkinMinHover, kSkinMinPressed);
      break;
    default: break;
  }
}

// Screen coordinates, to match the msg->pt that PreTranslateMessage tests against them.
CaptionRects CSkinFrameDialog::CaptionRects() const {
  CRect w;
  GetWindowRect(&w);
  const DWORD style = GetStyle();
  return caption_rects(w, m_szButton, (style & WS_MAXIMIZEBOX) != 0, (style & WS_MINIMIZEBOX) != 0, HasFourthBox());
}

void CSkinFrameDialog::OnBoxReleased(int box) {
  switch (box) {
    // Posted, not sent, so that the mouse message in progress can finish resetting and redrawing
    // before the window closes.
    case kCloseBox: PostMessage(WM_CLOSE); break;
    case kMaxBox: ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE); break;
    case kMinBox: ShowWindow(IsIconic() ? SW_RESTORE : SW_MINIMIZE); break;
    default: break;
  }
}

// Returning TRUE swallows a message. The keyboard rules apply to every dialog of this kind, the
// caption box handling only to those with a caption.
BOOL CSkinFrameDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_NCLBUTTONDOWN && msg->wParam == static_cast<WPARAM>(HTTOPLEFT))
    return CDialogEx::PreTranslateMessage(msg);
  if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) return TRUE;  // Alt+F4
  // Enter and Escape never reach the dialog; other messages that merely
  // carry 13 or 27 (timers, the windows' own messages) pass.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    return TRUE;
  const UINT m = msg->message;
  if (!HasCaption() || !(m == WM_NCMOUSEMOVE || m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONUP || m == WM_LBUTTONUP ||
                         m == WM_NCMOUSELEAVE))
    return CDialogEx::PreTranslateMessage(msg);
  // The type is written with its namespace because the member function of the same name hides it
  // here.
  const corvala::skin::CaptionRects rects = CaptionRects();
  const int box = caption_box_at(rects, msg->pt);
  const DWORD style = GetStyle();
  switch (m) {
    case WM_NCMOUSEMOVE:
      if (!m_bNcTracking) {
        // Windows reports a leave once per request, so tracking is asked for again after
        // WM_NCMOUSELEAVE has cleared the flag.
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE | TME_NONCLIENT, m_hWnd, 0};
        m_bNcTracking = TrackMouseEvent(&t) != FALSE;
      }
      // While a box is held down, hovering must not replace its pressed image.
      if (m_nPressed == kNoBox) {
        ResetImages();
        SetBoxImage(box, false);
        DrawFrame();
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (box != kNoBox) {
        // A box the window does not have swallows the press.
        if ((box == kMaxBox && !(style & WS_MAXIMIZEBOX)) || ((box == kMinBox || box == kFourthBox) && !(style & WS_MINIMIZEBOX)))
          return TRUE;
        // With the capture set, the release reaches this window even outside its frame, and comes
        // as WM_LBUTTONUP. That is why both release messages are handled below.
        SetCapture();
        m_nPressed = box;
        SetBoxImage(box, true);
        DrawFrame();
        return TRUE;
      }
      m_nPressed = kNoBox;
      if (IsZoomed() && rects.band.PtInRect(msg->pt)) {  // a maximised window is not dragged
        SetFocus();
        return TRUE;
      }
      break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
      if (m_nPressed != kNoBox) ReleaseCapture();
      // A box acts only when pressed and released on it: pressing minimise (1) and letting go over
      // close (4) does nothing.
      if (box != kNoBox && box == m_nPressed) OnBoxReleased(box);
      // The images go back to normal after every release, so that a box
      // never stays drawn pressed once the window changed its state.
      ResetImages();
      DrawFrame();
      m_nPressed = kNoBox;
      break;
    case WM_NCMOUSELEAVE:
      m_bNcTracking = false;
      if (m_nPressed == kNoBox) {
        ResetImages();
        DrawFrame();
      }
      break;
    default: break;
  }
  return CDialogEx::PreTranslateMessage(msg);
}

void CSkinFrameDialog::OnSize(UINT type, int cx, int cy) {
  CDialogEx::OnSize(type, cx, cy);
  if (!HasCaption()) return;
  CRect w;
  GetWindowRect(&w);
  // The window owns the region from here on.
  SetWindowRgn(make_frame_region(w.Width(), w.Height(), IsZoomed()), TRUE);
}

void CSkinFrameDialog::OnNcPaint() {
  if (HasCaption()) DrawFrame();
}

BOOL CSkinFrameDialog::OnNcActivate(BOOL active) {
  if (!HasCaption()) return CDialogEx::OnNcActivate(active);
  // The default handler is left out because it would paint the standard caption over the skin.
  // TRUE lets the change of activation go ahead.
  DrawFrame();
  return TRUE;
}

void CSkinFrameDialog::OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params) {
  if (HasCaption() && params) {
    // With calc set, the first rectangle of params is the proposed window; otherwise the pointer
    // really leads to a single RECT, hence the cast.
    RECT* r = calc ? &params->rgrc[0] : reinterpret_cast<RECT*>(params);
    // Windows sends this message before WM_CREATE, when m_szPiece is not filled yet, so the sizes
    // come straight from g_Global. The base class call must follow, as skin_nc_calc leaves the
    // system's share to it.
    skin_nc_calc(r, g_Global.m_Bitmap[kSkinCaptionMiddle].info.bmHeight, g_Global.m_Bitmap[kSkinLeftEdge].info.bmWidth,
                 g_Global.m_Bitmap[kSkinRightEdge].info.bmWidth, g_Global.m_Bitmap[kSkinBottomEdge].info.bmHeight);
  }
  CDialogEx::OnNcCalcSize(calc, params);
}

HBRUSH CSkinFrameDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, kind);
  if (wnd && wnd->m_hWnd) {
    char cls[16] = {};
    GetClassNameA(wnd->m_hWnd, cls, sizeof(cls));
    CWnd* object = CWnd::FromHandlePermanent(wnd->m_hWnd);
    // The class name catches plain buttons that have no permanent object, and the cast catches
    // CButton objects whose window class has another name. The brush stays owned by the dialog.
    if (strcasecmp(cls, "Button") == 0 || dynamic_cast<CButton*>(object)) brush = m_brBackground;
  }
  return brush;
}

void CSkinFrameDialog::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(m_szMinTrack.cx, m_szMinTrack.cy);
  CDialogEx::OnGetMinMaxInfo(info);
}

BOOL CSkinFrameDialog::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
  // Remembered for OnEnterSizeMove, which is not told whether a move or a resize is starting. The
  // hit codes from HTLEFT to HTBOTTOMRIGHT are the sizing borders and corners.
  m_bOnBorder = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
  if (m_nPressed != kNoBox) return TRUE;
  return CDialogEx::OnSetCursor(wnd, hit, msg);
}

void CSkinFrameDialog::OnEnterSizeMove() {
  // Translucent while moved, opaque while resized from a border.
  if (m_bOnBorder || m_bTranslucent) return;
  // The layered style must be on before the alpha can be set. An alpha of 176 out of 255 is about
  // 69 per cent opaque.
  ModifyStyleEx(0, WS_EX_LAYERED);
  if (g_Global.m_pSetLayeredWindowAttributes) g_Global.m_pSetLayeredWindowAttributes(m_hWnd, 0, 176, LWA_ALPHA);
  m_bTranslucent = true;
  RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void CSkinFrameDialog::OnExitSizeMove() {
  // A resize from a border never turned translucent, so there is nothing to undo.
  if (!m_bTranslucent) return;
  ModifyStyleEx(WS_EX_LAYERED, 0);
  m_bTranslucent = false;
  RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void CSkinFrameDialog::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  m_bActive = state != WA_INACTIVE;
  if (!HasCaption()) {
    CDialogEx::OnActivate(state, other, minimised);
    return;
  }
  // The colour is chosen before DrawFrame, so that the caption is drawn in the new state.
  m_clrCaption = m_bActive ? g_Global.m_clrActiveCaption : g_Global.m_clrInactiveCaption;
  DrawFrame();
}

// Constructing the paint context validates the update region; without it Windows would keep
// sending WM_PAINT.
void CSkinFrameDialog::OnPaint() { CPaintDC dc(this); }
