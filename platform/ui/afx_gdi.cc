/*
 * Implements the wrappers over GDI handles and the PNG picture class, with ownership of the handle
 * as the common thread. A CGdiObject deletes what it holds, a CDC destructor deletes only what
 * CreateCompatibleDC made, and the wrappers from FromHandle live in per-thread maps and drop their
 * handle before the base destructor can delete it. CImage holds one bitmap and lends a counted
 * memory DC, which its drawing methods take and give back.
 */
#include "platform/ui/afx_gdi.h"

#include <cstring>
#include <map>
#include <memory>

#include "platform/ui/afx_temporaries.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/gdi_internal.h"

namespace {

// Wrappers handed out for handles the caller does not own (what a
// SelectObject returns, FromHandle). They belong to the thread and never
// delete their handle.
template <class T>
platform::ui::Temporaries<void*, T>& temporaries() {
  // There is one map per wrapper class and thread, so no lock is needed, and one handle may have
  // both a CBrush and a CGdiObject wrapper.
  thread_local platform::ui::Temporaries<void*, T> wrappers;
  return wrappers;
}

// A wrapper of class T that lets its handle be when it goes.
template <class T>
struct TempGdi : T {
  // This body runs before ~CGdiObject, which would otherwise delete a handle that belongs to
  // someone else.
  ~TempGdi() override { this->m_hObject = nullptr; }
};

template <class T>
T* temporary_of(HGDIOBJ h) {
  if (!h) return nullptr;
  TempGdi<T>& wrapper = temporaries<TempGdi<T>>().get(
      h, [](void* o) { return platform::ui::gdi_object(static_cast<HGDIOBJ>(o)) != nullptr; });
  // Set at each look-up, since a caller may have detached the shared wrapper or given it another
  // handle.
  wrapper.m_hObject = h;
  return &wrapper;
}
struct TempDc : CDC {
  ~TempDc() override { m_hDC = nullptr; }
};

}  // namespace

// A null handle is refused before the old object is touched, so a failed creation leaves the
// present object in place.
BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  DeleteObject();
  m_hObject = h;
  return TRUE;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  return ::DeleteObject(std::exchange(m_hObject, nullptr));
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return temporary_of<CGdiObject>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return temporary_of<CBitmap>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return temporary_of<CBrush>(h); }
CPen* CPen::FromHandle(HPEN h) { return temporary_of<CPen>(h); }
CFont* CFont::FromHandle(HFONT h) { return temporary_of<CFont>(h); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

BOOL CFont::CreatePointFont(int tenths, LPCTSTR face, CDC*) {
  LOGFONTA lf{};
  // A point is 1/72 inch, so tenths are divided by 720: 90 tenths give 90 * 96 / 720 = 12 pixels.
  // The minus sign asks for character height, not cell height.
  lf.lfHeight = -MulDiv(tenths, 96, 720);
  lf.lfWeight = FW_NORMAL;
  // The structure starts zeroed and the last byte is never written, so a long name is cut but
  // still terminated.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

CDC::~CDC() {
  if (owned_ && m_hDC) ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  m_hDC = m_hAttribDC = dc;
  // Whoever obtained an attached context must release it; the destructor leaves it alone.
  owned_ = false;
  return TRUE;
}

HDC CDC::Detach() {
  owned_ = false;
  m_hAttribDC = nullptr;
  return std::exchange(m_hDC, nullptr);
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  HDC made = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  if (!made) return FALSE;
  m_hDC = m_hAttribDC = made;
  owned_ = true;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  owned_ = false;
  m_hAttribDC = nullptr;
  return ::DeleteDC(std::exchange(m_hDC, nullptr));
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  TempDc& wrapper =
      temporaries<TempDc>().get(dc, [](void* o) { return platform::ui::dc_object(static_cast<HDC>(o)) != nullptr; });
  wrapper.m_hDC = wrapper.m_hAttribDC = dc;
  return &wrapper;
}

CGdiObject* CDC::SelectObject(CGdiObject* o) {
  if (!o) return nullptr;
  // When the selection fails the handle is null, and so is the returned wrapper.
  return CGdiObject::FromHandle(::SelectObject(m_hDC, o->m_hObject));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(m_hDC, r, b);
  ::DeleteObject(b);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF c) {
  RECT r{x, y, x + w, y + h};
  FillSolidRect(&r, c);
}

// Two corners are shared, and the second colour gets them. For a rectangle from 0,0 to 10,10 the
// top line covers x 0 to 8 and the left line y 0 to 8, while the right and bottom lines run the
// full 0 to 9.
void CDC::Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
  const int w = r->right - r->left, h = r->bottom - r->top;
  FillSolidRect(r->left, r->top, w - 1, 1, tl);
  FillSolidRect(r->left, r->top, 1, h - 1, tl);
  FillSolidRect(r->right - 1, r->top, 1, h, br);
  FillSolidRect(r->left, r->bottom - 1, w, 1, br);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->GetSafeHwnd()) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detach leaves the base destructor nothing to delete; a context from GetDC must be released, not
// deleted.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

long CImage::Load(LPCTSTR path) {
  // The old picture goes first, so a failed load leaves the image empty.
  Destroy();
  if (!path) return static_cast<long>(0x80004005L);
  bitmap_ = platform::ui::load_png_bitmap(path);
  if (!bitmap_) return static_cast<long>(0x80004005L);  // E_FAIL
  BITMAP bm{};
  ::GetObjectA(bitmap_, sizeof bm, &bm);
  width_ = bm.bmWidth;
  height_ = bm.bmHeight;
  return 0;
}

long CImage::Save(LPCTSTR path) const {
  return bitmap_ && path && platform::ui::write_bitmap_png(bitmap_, path) ? 0 : static_cast<long>(0x80004005L);
}

BOOL CImage::Create(int w, int h, int) {
  Destroy();
  HDC screen = ::GetDC(nullptr);
  bitmap_ = ::CreateCompatibleBitmap(screen, w, h);
  ::ReleaseDC(nullptr, screen);
  if (!bitmap_) return FALSE;
  width_ = w;
  height_ = h;
  return TRUE;
}

// Borrowed DCs are given up first, because GDI does not delete a bitmap that is still selected.
// Handles that callers got from GetDC are invalid afterwards.
void CImage::Destroy() {
  while (dc_refs_ > 0) ReleaseDC();
  if (bitmap_) ::DeleteObject(bitmap_);
  bitmap_ = nullptr;
  width_ = height_ = 0;
}

HDC CImage::GetDC() const {
  if (!bitmap_) return nullptr;
  // The first caller makes the DC and later ones share it, so nested use sees the same selection
  // and settings.
  if (dc_refs_++ == 0) {
    dc_ = ::CreateCompatibleDC(nullptr);
    old_ = ::SelectObject(dc_, bitmap_);
  }
  return dc_;
}

void CImage::ReleaseDC() const {
  // A surplus call does nothing. The last one selects the old bitmap back before deleting the DC,
  // which frees the picture's bitmap for use elsewhere.
  if (dc_refs_ == 0 || --dc_refs_ > 0) return;
  ::SelectObject(dc_, old_);
  ::DeleteDC(dc_);
  dc_ = nullptr;
}

BOOL CImage::Draw(HDC dest, int x, int y, int w, int h) const { return StretchBlt(dest, x, y, w, h, SRCCOPY); }

BOOL CImage::BitBlt(HDC dest, int x, int y, DWORD rop) const {
  HDC src = GetDC();
  // An empty image has no source DC, so the result is FALSE and there is no reference to give
  // back.
  const BOOL ok = src && ::BitBlt(dest, x, y, width_, height_, src, 0, 0, rop);
  if (src) ReleaseDC();
  return ok;
}

BOOL CImage::StretchBlt(HDC dest, int x, int y, int w, int h, DWORD rop) const {
  HDC src = GetDC();
  const BOOL ok = src && ::StretchBlt(dest, x, y, w, h, src, 0, 0, width_, height_, rop);
  if (src) ReleaseDC();
  return ok;
}

BOOL CImage::TransparentBlt(HDC dest, int x, int y, int w, int h, UINT key) const {
  HDC src = GetDC();
  const BOOL ok = src && ::TransparentBlt(dest, x, y, w, h, src, 0, 0, width_, height_, key);
  if (src) ReleaseDC();
  return ok;
}
