// The framework's GDI classes: objects that own their handle (deleted with
// the object unless detached), device contexts and their paint, client and
// window forms, and CImage for PNG pictures.
#pragma once

#include <memory>
#include <utility>

#include "platform/core/cstring.h"
#include "platform/ui/afx_types.h"
#include "platform/ui/window.h"

class CWnd;

// Holds one GDI handle or null and deletes it on destruction. Copying is ruled out because two
// objects would delete the same handle.
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  // Writing this directly bypasses Attach: the former handle is not deleted, and the new one is
  // deleted with the object.
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }  // NOLINT
  BOOL Attach(HGDIOBJ h);
  // After this the caller must delete the handle, and the object can be filled again.
  HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
  // Returns FALSE when there is nothing to delete. The member is cleared either way, so a second
  // call does no harm to a handle that GDI has reused.
  BOOL DeleteObject();
  // Returns the number of bytes stored, zero on failure; size must match the structure for the
  // kind of object held.
  int GetObject(int size, LPVOID out) const { return ::GetObjectA(m_hObject, size, out); }
  // The stock handle is taken in like a created one, so replacing or destroying the object runs
  // ::DeleteObject on it too.
  BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
  // A wrapper that does not own the handle, valid until the thread ends.
  static CGdiObject* FromHandle(HGDIOBJ h);
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return m_hObject; }  // NOLINT
  // The bitmap takes the colour format of dc. A memory DC that still has its initial bitmap gives
  // a monochrome one, so pass the window's or screen's DC.
  BOOL CreateCompatibleBitmap(class CDC* dc, int w, int h);
  BOOL CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
    return Attach(::CreateBitmap(w, h, planes, bits, data));
  }
  int GetBitmap(BITMAP* bm) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bm); }
  CSize GetSize() const {
    // Zeroed first, so that without a bitmap the size comes out as 0 by 0.
    BITMAP bm{};
    GetBitmap(&bm);
    return CSize(bm.bmWidth, bm.bmHeight);
  }
  // A wrapper of the class that does not own the handle, as FromHandle above.
  static CBitmap* FromHandle(HBITMAP h);
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // A constructor cannot report failure; the brush is then empty, which m_hObject shows.
  explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
  operator HBRUSH() const { return m_hObject; }  // NOLINT
  // Replaces and deletes the brush held before, so that one must not be selected in a DC at the
  // time.
  BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
  static CBrush* FromHandle(HBRUSH h);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // As with the brush, a failed creation shows only as a null m_hObject.
  CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
  operator HPEN() const { return m_hObject; }  // NOLINT
  BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
  static CPen* FromHandle(HPEN h);
};

class CFont : public CGdiObject {
 public:
  operator HFONT() const { return m_hObject; }  // NOLINT
  BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
  // The arguments go to ::CreateFontA in its own order. Height follows the rule of LOGFONT:
  // negative for character height, positive for cell height.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strike_out, BYTE charset, BYTE out_precision, BYTE clip_precision, BYTE quality,
                  BYTE pitch_and_family, LPCTSTR face) {
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strike_out, charset,
                                out_precision, clip_precision, quality, pitch_and_family, face));
  }
  // Size in tenths of a point, at 96 pixels per inch.
  BOOL CreatePointFont(int tenths, LPCTSTR face, class CDC* dc = nullptr);
  // Fills lf with the values the font was asked for, not those of the face that GDI picked for
  // drawing.
  int GetLogFont(LOGFONTA* lf) const { return ::GetObjectA(m_hObject, sizeof(LOGFONTA), lf); }
  static CFont* FromHandle(HFONT h);
};

class CRgn : public CGdiObject {
 public:
  operator HRGN() const { return m_hObject; }  // NOLINT
  // Right and bottom are outside the region: 0, 0, 10, 10 covers pixels 0 to 9 each way.
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
  BOOL CreateEllipticRgnIndirect(LPCRECT r) { return Attach(::CreateEllipticRgnIndirect(r)); }
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
  }
  // Writes the result into this region, which must therefore exist already, for example as an
  // empty CreateRectRgn. The second source may be null for RGN_COPY. The return value tells the
  // kind of region, or ERROR.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(m_hObject, a ? a->m_hObject : nullptr, b ? b->m_hObject : nullptr, mode);
  }
  int OffsetRgn(int dx, int dy) { return ::OffsetRgn(m_hObject, dx, dy); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hObject, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(m_hObject, p.x, p.y); }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(m_hObject, r); }
  void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(m_hObject, l, t, r, b); }
  static CRgn* FromHandle(HRGN h) { return static_cast<CRgn*>(CGdiObject::FromHandle(h)); }
};

// A device context with drawing calls that forward to GDI. It may own its handle or only borrow
// it, and owned_ decides whether the destructor deletes it.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  // Set and cleared together with m_hDC; the calls of this class go through m_hDC alone.
  HDC m_hAttribDC = nullptr;
  operator HDC() const { return m_hDC; }  // NOLINT
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc);
  // Gives up the handle without releasing it; the caller must do so in the way it was obtained.
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* dc);
  // Deletes the handle held whether it was made here or attached, so it is not for a context that
  // came from GetDC or BeginPaint.
  BOOL DeleteDC();
  // The wrapper is shared by all callers on the thread that ask for the same handle and is not to
  // be deleted.
  static CDC* FromHandle(HDC dc);
  BOOL IsPrinting() const { return FALSE; }

  // Keep the returned object and select it back before the new one is deleted, as GDI does not
  // delete a selected pen, brush, font or bitmap. A null argument selects nothing and returns
  // null.
  CGdiObject* SelectObject(CGdiObject* o);
  // Each returns a wrapper of its own class for the object it replaced.
  CBitmap* SelectObject(CBitmap* b) { return b ? CBitmap::FromHandle(::SelectObject(m_hDC, b->m_hObject)) : nullptr; }
  CBrush* SelectObject(CBrush* b) { return b ? CBrush::FromHandle(::SelectObject(m_hDC, b->m_hObject)) : nullptr; }
  CPen* SelectObject(CPen* p) { return p ? CPen::FromHandle(::SelectObject(m_hDC, p->m_hObject)) : nullptr; }
  CFont* SelectObject(CFont* f) { return f ? CFont::FromHandle(::SelectObject(m_hDC, f->m_hObject)) : nullptr; }
  // Unlike the other overloads this sets the clip region and returns its kind. GDI copies the
  // region, so r may go at once; null removes the clipping.
  int SelectObject(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? r->m_hObject : nullptr); }
  CGdiObject* SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index))); }
  CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(::GetCurrentObject(m_hDC, OBJ_BITMAP)); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(::GetCurrentObject(m_hDC, 6)); }

  // Returns the former colour, as the other setters here return the former value, so that a caller
  // can put it back.
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
  int GetDeviceCaps(int i) const { return ::GetDeviceCaps(m_hDC, i); }
  // Returns a level for RestoreDC, which drops that level and those saved after it; -1 stands for
  // the latest. Selected objects and the clip region are restored as well.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
  CPoint SetWindowOrg(int x, int y) {
    // CPoint derives from POINT, so GDI can write into it directly; it stays 0,0 if the call
    // fails.
    CPoint old;
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint SetViewportOrg(int x, int y) {
    CPoint old;
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint GetWindowOrg() const {
    CPoint p;
    ::GetWindowOrgEx(m_hDC, &p);
    return p;
  }
  CPoint GetViewportOrg() const {
    CPoint p;
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
  }
  int GetMapMode() const { return ::GetMapMode(m_hDC); }
  int SetMapMode(int m) { return ::SetMapMode(m_hDC, m); }
  CSize GetWindowExt() const { return CSize(1, 1); }
  CSize SetWindowExt(int, int) { return CSize(1, 1); }
  CSize GetViewportExt() const { return CSize(1, 1); }
  CSize SetViewportExt(int, int) { return CSize(1, 1); }
  void LPtoDP(LPRECT) const {}
  void DPtoLP(LPRECT) const {}

  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  int SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? r->m_hObject : nullptr); }
  // This and IntersectClipRect can only shrink the clip area. To widen it again, use RestoreDC or
  // select a null region.
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  // The rectangle is read here, so it must not be null.
  int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }

  // The source may be null for raster operations that read none, such as PATCOPY or BLACKNESS.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
  }
  // Pixels of the source that have the colour key are not drawn; the rest is scaled when the two
  // sizes differ.
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key) {
    return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, key);
  }
  // Paints with the brush selected at the time, combined as rop says.
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  // Right and bottom edges are not painted, so adjoining rectangles do not overlap.
  void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
  void FillSolidRect(LPCRECT r, COLORREF c);
  void FillSolidRect(int x, int y, int w, int h, COLORREF c);
  void FrameRect(LPCRECT r, CBrush* b) { ::FrameRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
  void Draw3dRect(LPCRECT r, COLORREF top_left, COLORREF bottom_right);
  // Unlike FillRect, this reads both objects without a test, so neither may be null.
  BOOL FillRgn(CRgn* r, CBrush* b) { return ::FillRgn(m_hDC, r->m_hObject, b->m_hObject); }
  // Outlined with the selected pen and filled with the selected brush; select NULL_BRUSH for the
  // outline alone.
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  // The point carries the width and height of the ellipse that rounds the corners.
  BOOL RoundRect(LPCRECT r, POINT p) { return ::RoundRect(m_hDC, r->left, r->top, r->right, r->bottom, p.x, p.y); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  // GDI joins the last point to the first, so the first need not be repeated.
  BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
  CPoint MoveTo(int x, int y) {
    CPoint old;
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  // The end point itself is not drawn but becomes the current position, so chained lines do not
  // paint their joints twice.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

  // A length of -1 means zero-terminated text. With DT_CALCRECT nothing is drawn and r is changed
  // to fit the text.
  int DrawText(LPCTSTR text, int n, LPRECT r, UINT format) { return ::DrawTextA(m_hDC, text, n, r, format); }
  int DrawText(const CString& text, LPRECT r, UINT format) {
    return ::DrawTextA(m_hDC, text, text.GetLength(), r, format);
  }
  BOOL TextOut(int x, int y, LPCTSTR text, int n) { return ::TextOutA(m_hDC, x, y, text, n); }
  BOOL TextOut(int x, int y, const CString& text) { return ::TextOutA(m_hDC, x, y, text, text.GetLength()); }
  CSize GetTextExtent(LPCTSTR text, int n) const {
    // Starts at 0 by 0, which is what a failed measurement returns.
    CSize s;
    ::GetTextExtentPoint32A(m_hDC, text, n, &s);
    return s;
  }
  CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
  BOOL GetTextMetrics(TEXTMETRICA* tm) const { return ::GetTextMetricsA(m_hDC, tm); }
  BOOL DrawIcon(int, int, HICON) { return TRUE; }

 protected:
  bool owned_ = false;  // made by CreateCompatibleDC, deleted with the object
};

// Lives for one WM_PAINT: the constructor calls BeginPaint, which validates the update region, and
// the destructor calls EndPaint. The window must not be null.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// Client area of a window for drawing outside WM_PAINT. A null window gives the DC of the whole
// screen.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd;
};

// Like CClientDC, but the origin is the corner of the whole window, so frame and caption can be
// drawn.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};

// PNG pictures through a bitmap of our own.
class CImage {
 public:
  CImage() = default;
  ~CImage() { Destroy(); }
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // S_OK (0) or E_FAIL; anything that is not a readable PNG fails.
  long Load(LPCTSTR path);
  // Fails with E_FAIL for an empty image or a null path, as well as when writing fails.
  long Save(LPCTSTR path) const;
  // The depth asked for is not used: the bitmap takes the format of the screen.
  BOOL Create(int w, int h, int bpp);
  void Destroy();
  bool IsNull() const { return bitmap_ == nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return bitmap_ ? 32 : 0; }
  // The image still owns the bitmap, so the caller must not delete it, and it is gone after
  // Destroy or Load.
  operator HBITMAP() const { return bitmap_; }  // NOLINT
  // Each successful call needs its ReleaseDC; until the last one the bitmap stays selected and
  // cannot be selected into another DC.
  HDC GetDC() const;
  void ReleaseDC() const;
  BOOL Draw(HDC dest, int x, int y) const { return Draw(dest, x, y, width_, height_); }
  // The rectangle's right and bottom are exclusive: left 10 and right 50 give a width of 40.
  BOOL Draw(HDC dest, const RECT& r) const { return Draw(dest, r.left, r.top, r.right - r.left, r.bottom - r.top); }
  BOOL Draw(HDC dest, int x, int y, int w, int h) const;
  BOOL BitBlt(HDC dest, int x, int y, DWORD rop = SRCCOPY) const;
  BOOL StretchBlt(HDC dest, int x, int y, int w, int h, DWORD rop = SRCCOPY) const;
  BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, UINT key) const;

 private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // Mutable, as the const drawing methods need a DC too. The count is not guarded, so an image
  // must not be drawn by two threads at once.
  mutable HDC dc_ = nullptr;
  // What the DC held at first, selected back before the DC is deleted.
  mutable HGDIOBJ old_ = nullptr;
  mutable int dc_refs_ = 0;
};
