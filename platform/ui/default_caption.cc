#include "platform/ui/default_caption.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_scroll.h"

namespace platform::ui {

namespace {

constexpr WPARAM SC_CLOSE = 0xF060;

// The desktop's palette for frames it draws: the grey of control borders;
// for windows with a caption, the dark console of the
// program's own windows, its hairline and text colours, and the red of a
// close box under the pointer.
constexpr COLORREF kBorderFill = RGB(0xD4, 0xD0, 0xC8);
constexpr COLORREF kFrameFill = RGB(0x1C, 0x22, 0x29);
constexpr COLORREF kFrameLine = RGB(0x3A, 0x46, 0x53);
constexpr COLORREF kCaptionTop = RGB(0x2B, 0x33, 0x3D);
constexpr COLORREF kCaptionBottom = RGB(0x20, 0x27, 0x30);
constexpr COLORREF kTitleText = RGB(0xE4, 0xE9, 0xEE);
constexpr COLORREF kGlyph = RGB(0x87, 0x94, 0xA1);
constexpr COLORREF kCloseHot = RGB(0xC6, 0x28, 0x28);
constexpr COLORREF kClosePressed = RGB(0x94, 0x1E, 0x1E);
constexpr const char* kTitleFace = "NanumGothic";

enum class BoxLook { kNormal, kHot, kPressed };

struct CaptionState {
  std::mutex mutex;
  std::set<HWND> hot;      // close box under the pointer
  std::set<HWND> pressed;  // close box held down with the pointer over it
};

CaptionState& captions() {
  static CaptionState* s = new CaptionState;
  return *s;
}

BoxLook look_of(HWND hwnd) {
  std::lock_guard lock(captions().mutex);
  if (captions().pressed.count(hwnd)) return BoxLook::kPressed;
  return captions().hot.count(hwnd) ? BoxLook::kHot : BoxLook::kNormal;
}

// Sets or clears the window in one of the sets; true when that changed.
bool mark(std::set<HWND>& set, HWND hwnd, bool on) {
  std::lock_guard lock(captions().mutex);
  return on ? set.insert(hwnd).second : set.erase(hwnd) > 0;
}

// A caption of the default frame: a window that sizes its own non-client
// area (a skinned frame) draws and tracks its own caption instead.
bool has_caption(const WindowSnapshot& f) {
  if ((f.style & WS_CAPTION) != WS_CAPTION || f.client.top <= 0) return false;
  const RECT d = default_frame(f.style, f.ex_style);
  return f.client.left == d.left && f.client.top == d.top && f.bounds().right - f.client.right == d.right &&
         f.bounds().bottom - f.client.bottom == d.bottom;
}

// The caption band: the rows above the client area, between the side edges.
RECT caption_band(const WindowSnapshot& f) {
  const LONG edge = f.client.left;
  return RECT{edge, edge, f.bounds().right - edge, f.client.top};
}

RECT close_box_of(const WindowSnapshot& f) {
  if (!has_caption(f) || !(f.style & WS_SYSMENU)) return RECT{0, 0, 0, 0};
  const RECT band = caption_band(f);
  const LONG h = band.bottom - band.top - 4;
  if (h <= 4) return RECT{0, 0, 0, 0};
  const LONG w = h + 8;
  return RECT{band.right - 2 - w, band.top + 2, band.right - 2, band.top + 2 + h};
}

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void paint_close_box(HDC dc, const RECT& box, BoxLook look) {
  if (look != BoxLook::kNormal) {
    HBRUSH plate = CreateSolidBrush(look == BoxLook::kPressed ? kClosePressed : kCloseHot);
    HGDIOBJ old_brush = SelectObject(dc, plate);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, box.left, box.top, box.right, box.bottom, 6, 6);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(plate);
  }
  // The cross, about half the box's height, in its middle.
  const LONG s = (box.bottom - box.top) / 2 - 1;
  const LONG cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 2, look == BoxLook::kNormal ? kGlyph : kTitleText);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  MoveToEx(dc, cx - s / 2, cy - s / 2, nullptr);
  LineTo(dc, cx + s / 2, cy + s / 2);
  MoveToEx(dc, cx + s / 2, cy - s / 2, nullptr);
  LineTo(dc, cx - s / 2, cy + s / 2);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void paint_caption(HDC dc, const WindowSnapshot& f, BoxLook look) {
  const RECT band = caption_band(f);
  // A soft vertical gradient, as the program's own dialogs carry at the top.
  const LONG rows = band.bottom - band.top;
  for (LONG y = 0; y < rows; ++y) {
    const double t = rows > 1 ? static_cast<double>(y) / (rows - 1) : 0;
    auto ch = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    const COLORREF c = RGB(ch(GetRValue(kCaptionTop), GetRValue(kCaptionBottom)),
                           ch(GetGValue(kCaptionTop), GetGValue(kCaptionBottom)),
                           ch(GetBValue(kCaptionTop), GetBValue(kCaptionBottom)));
    fill(dc, RECT{band.left, band.top + y, band.right, band.top + y + 1}, c);
  }
  const RECT box = close_box_of(f);
  RECT title{band.left + 10, band.top, (box.right > box.left ? box.left : band.right) - 6, band.bottom};
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kTitleFace);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTitleText);
  DrawTextA(dc, f.text.c_str(), -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  SelectObject(dc, old_font);
  DeleteObject(font);
  if (box.right > box.left) paint_close_box(dc, box, look);
}

void repaint_frame(HWND hwnd) {
  if (IsWindow(hwnd) && IsWindowVisible(hwnd)) paint_default_frame(hwnd);
}

}  // namespace

RECT caption_close_box(HWND hwnd) { return close_box_of(window_snapshot(hwnd)); }

void paint_default_frame(HWND hwnd) {
  const WindowSnapshot f = window_snapshot(hwnd);
  if (!f.exists || (f.client.left == 0 && f.client.top == 0 && f.client.right == f.bounds().right &&
                    f.client.bottom == f.bounds().bottom))
    return;
  HDC dc = GetWindowDC(hwnd);
  ExcludeClipRect(dc, f.client.left, f.client.top, f.client.right, f.client.bottom);
  if (has_caption(f)) {
    // A window with a caption: the dark frame with a hairline round it, as
    // round the program's own windows.
    fill(dc, f.bounds(), kFrameFill);
    paint_caption(dc, f, look_of(hwnd));
    HBRUSH line = CreateSolidBrush(kFrameLine);
    const RECT bounds = f.bounds();
    FrameRect(dc, &bounds, line);
    DeleteObject(line);
  } else {
    // The borders and edges of controls.
    fill(dc, f.bounds(), kBorderFill);
  }
  paint_own_scroll_bars(hwnd, dc);
  ReleaseDC(hwnd, dc);
}

// As the system's own button tracking: the box shows pressed while the
// pointer is over it with the button down, and the window closes when the
// button is released there (WM_SYSCOMMAND SC_CLOSE, whose default posts
// WM_CLOSE; a dialog's WM_CLOSE is its Cancel).
void track_close_box(HWND hwnd) {
  if (!(GetKeyState(VK_LBUTTON) & 0x8000)) return;
  auto over = [hwnd](POINT screen) {
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    const RECT box = caption_close_box(hwnd);
    const POINT p{screen.x - wr.left, screen.y - wr.top};
    return PtInRect(&box, p) != FALSE;
  };
  mark(captions().pressed, hwnd, true);
  repaint_frame(hwnd);
  SetCapture(hwnd);
  bool close = false;
  MSG m;
  while (GetCapture() == hwnd && IsWindow(hwnd)) {
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
      if (mark(captions().pressed, hwnd, over(m.pt))) repaint_frame(hwnd);
      continue;
    }
    if (m.message == WM_LBUTTONUP) {
      close = over(m.pt);
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  mark(captions().pressed, hwnd, false);
  mark(captions().hot, hwnd, false);
  repaint_frame(hwnd);
  if (close && IsWindow(hwnd)) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void note_caption_pointer(HWND hwnd, LRESULT hit) {
  const bool hot = hit == HTCLOSE;
  if (hot) {
    // The leave comes as WM_NCMOUSELEAVE once the pointer goes elsewhere.
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE | TME_NONCLIENT, hwnd, 0};
    TrackMouseEvent(&tme);
  }
  if (mark(captions().hot, hwnd, hot)) repaint_frame(hwnd);
}

void caption_pointer_left(HWND hwnd) {
  if (mark(captions().hot, hwnd, false)) repaint_frame(hwnd);
}

void forget_caption(HWND hwnd) {
  std::lock_guard lock(captions().mutex);
  captions().hot.erase(hwnd);
  captions().pressed.erase(hwnd);
}

}  // namespace platform::ui
