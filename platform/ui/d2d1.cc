// d2d1.so: the Direct2D subset over Cairo. A render target composes into a
// back buffer of its pixel size and hands it to the window through GDI at
// EndDraw.
#include "platform/ui/d2d1.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/export.h"
#include "platform/ui/gdi.h"
#include "platform/ui/pixel_copy.h"
#include "platform/ui/window.h"

namespace {

// Supplies the IUnknown part for the bitmap, target and factory below. The count starts at one, so
// the code that calls new already holds the first reference and hands it on without AddRef. The
// destructors are not public, which leaves Release as the way an object ends.
template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result of the decrement is kept in a local because the object may be gone, through
    // another thread's Release, by the time refs_ could be read again.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // A class that does not override matches answers to IID_IUnknown alone; Factory adds its own
    // IID.
    if (IsEqualGUID(riid, IID_IUnknown) || matches(riid)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual ~RefCounted() = default;
  virtual bool matches(REFIID) const { return false; }

 private:
  std::atomic<ULONG> refs_{1};
};

cairo_surface_t* make_rgb(UINT32 w, UINT32 h) {
  // RGB24 takes four bytes a pixel and ignores the fourth, so whatever alpha a caller copies in
  // has no effect. Cairo zeroes a new image surface, which makes it black.
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
}

class Bitmap final : public RefCounted<ID2D1Bitmap> {
 public:
  explicit Bitmap(D2D1_SIZE_U size) : size_(size), surface_(make_rgb(size.width, size.height)) {}
  D2D1_SIZE_U GetPixelSize() const override { return size_; }
  // Units and pixels are one to one here, in line with the 96 dpi that the factory reports.
  D2D1_SIZE_F GetSize() const override {
    return {static_cast<FLOAT>(size_.width), static_cast<FLOAT>(size_.height)};
  }
  // The source pointer addresses the first row of the rectangle, not of the bitmap. With dst {10,
  // 20, 30, 25} a row is 20 pixels or 80 bytes, and row 20 is read from offset 0 of src and
  // written at 20 * stride + 40.
  HRESULT CopyFromMemory(const D2D1_RECT_U* dst, const void* src, UINT32 pitch) override {
    if (!src) return E_POINTER;
    const D2D1_RECT_U all{0, 0, size_.width, size_.height};
    const D2D1_RECT_U r = dst ? *dst : all;
    // Must precede the pitch test, whose unsigned subtraction would wrap if left were beyond
    // right. An empty rectangle passes and copies nothing.
    if (r.right > size_.width || r.bottom > size_.height || r.left > r.right || r.top > r.bottom) return E_INVALIDARG;
    if (pitch < (r.right - r.left) * 4) return E_INVALIDARG;
    // Cairo needs pending drawing flushed before its pixels are touched directly, and
    // cairo_surface_mark_dirty afterwards so that it drops anything cached from the old ones.
    cairo_surface_flush(surface_);
    auto* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (UINT32 y = r.top; y < r.bottom; ++y)
      std::memcpy(data + static_cast<std::size_t>(y) * stride + r.left * 4,
                  static_cast<const BYTE*>(src) + static_cast<std::size_t>(y - r.top) * pitch,
                  static_cast<std::size_t>(r.right - r.left) * 4);
    cairo_surface_mark_dirty(surface_);
    return S_OK;
  }
  cairo_surface_t* surface() const { return surface_; }

 private:
  ~Bitmap() override { cairo_surface_destroy(surface_); }
  D2D1_SIZE_U size_;
  cairo_surface_t* surface_;
};

class HwndTarget final : public RefCounted<ID2D1HwndRenderTarget> {
 public:
  HwndTarget(HWND hwnd, D2D1_SIZE_U size) : hwnd_(hwnd), size_(size), buffer_(make_rgb(size.width, size.height)) {}

  HRESULT CreateBitmap(D2D1_SIZE_U size, const void* src, UINT32 pitch, const D2D1_BITMAP_PROPERTIES*,
                       ID2D1Bitmap** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The limit keeps both sides within int for make_rgb, and a full row at 16384 * 4 = 65536
    // bytes.
    if (size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384) return E_INVALIDARG;
    auto* b = new Bitmap(size);
    if (src) b->CopyFromMemory(nullptr, src, pitch);
    *out = b;
    return S_OK;
  }
  void SetTransform(const D2D1_MATRIX_3X2_F* t) override {
    if (t) transform_ = *t;
  }
  void GetTransform(D2D1_MATRIX_3X2_F* t) const override {
    if (t) *t = transform_;
  }
  // Only sets the flag that EndDraw demands. The buffer keeps the previous frame's pixels until
  // something draws over them.
  void BeginDraw() override { drawing_ = true; }
  void Clear(const D2D1_COLOR_F* c) override {
    // A new context has no clip and an identity matrix, so the whole buffer is painted whatever
    // transform_ holds. Without a colour, Cairo's default source, opaque black, is used.
    cairo_t* cr = cairo_create(buffer_);
    if (c) cairo_set_source_rgb(cr, c->r, c->g, c->b);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity, D2D1_BITMAP_INTERPOLATION_MODE mode,
                  const D2D1_RECT_F* src) override;
  HRESULT EndDraw(D2D1_TAG*, D2D1_TAG*) override;
  D2D1_WINDOW_STATE CheckWindowState() override {
    return IsWindowVisible(hwnd_) ? D2D1_WINDOW_STATE_NONE : D2D1_WINDOW_STATE_OCCLUDED;
  }
  // The new buffer starts black, so the frame has to be drawn again; the transform is kept.
  HRESULT Resize(const D2D1_SIZE_U* size) override {
    if (!size) return E_POINTER;
    cairo_surface_destroy(buffer_);
    size_ = *size;
    buffer_ = make_rgb(size_.width, size_.height);
    return S_OK;
  }
  D2D1_SIZE_U GetPixelSize() const override { return size_; }
  HWND GetHwnd() const override { return hwnd_; }

 private:
  ~HwndTarget() override { cairo_surface_destroy(buffer_); }
  HWND hwnd_;
  D2D1_SIZE_U size_;
  cairo_surface_t* buffer_;
  D2D1_MATRIX_3X2_F transform_{1, 0, 0, 1, 0, 0};
  bool drawing_ = false;
};

void HwndTarget::DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity,
                            D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* src) {
  // The cast is unchecked: the bitmap has to be one made by CreateBitmap here.
  auto* b = static_cast<Bitmap*>(bitmap);
  if (!b) return;
  const D2D1_SIZE_U bs = b->GetPixelSize();
  const D2D1_RECT_F s = src ? *src : D2D1_RECT_F{0, 0, static_cast<FLOAT>(bs.width), static_cast<FLOAT>(bs.height)};
  // Without a destination the bitmap lands at the source rectangle's own coordinates, unscaled
  // before the transform.
  const D2D1_RECT_F d = dest ? *dest : s;
  // An empty source would make the scale below divide by zero.
  if (s.right <= s.left || s.bottom <= s.top) return;
  cairo_t* cr = cairo_create(buffer_);
  cairo_matrix_t m;
  cairo_matrix_init(&m, transform_._11, transform_._12, transform_._21, transform_._22, transform_._31,
                    transform_._32);
  cairo_set_matrix(cr, &m);
  // The clip is set while coordinates are still those of the destination. It bounds the paint,
  // which with a padded source would otherwise cover the whole buffer.
  cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
  cairo_clip(cr);
  cairo_translate(cr, d.left, d.top);
  // Maps source onto destination: with s from 10 to 60 and d from 100 to 200 across, the scale is
  // 2, so source column 10 falls at 100 and column 60 at 200.
  cairo_scale(cr, (d.right - d.left) / (s.right - s.left), (d.bottom - d.top) / (s.bottom - s.top));
  cairo_set_source_surface(cr, b->surface(), -s.left, -s.top);
  cairo_pattern_set_filter(cairo_get_source(cr), mode == D2D1_BITMAP_INTERPOLATION_MODE_LINEAR ? CAIRO_FILTER_BILINEAR
                                                                                               : CAIRO_FILTER_NEAREST);
  // Padding repeats the edge pixels, so bilinear filtering does not blend the borders with
  // transparency outside the bitmap.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_destroy(cr);
}

HRESULT HwndTarget::EndDraw(D2D1_TAG*, D2D1_TAG*) {
  // Each EndDraw needs its own BeginDraw; the flag is cleared even when the window turns out to be
  // gone.
  if (!drawing_) return D2DERR_WRONG_STATE;
  drawing_ = false;
  // A window that went away is the device loss of this platform.
  if (!IsWindow(hwnd_)) return D2DERR_RECREATE_TARGET;
  cairo_surface_flush(buffer_);
  HDC window = GetDC(hwnd_);
  platform::ui::copy_pixels_to_dc(window, 0, 0, static_cast<int>(size_.width), static_cast<int>(size_.height),
                                  cairo_image_surface_get_data(buffer_), cairo_image_surface_get_stride(buffer_));
  ReleaseDC(hwnd_, window);
  return S_OK;
}

class Factory final : public RefCounted<ID2D1Factory> {
 public:
  HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES*, const D2D1_HWND_RENDER_TARGET_PROPERTIES* hp,
                                 ID2D1HwndRenderTarget** target) override {
    if (!target || !hp) return E_POINTER;
    *target = nullptr;
    if (!IsWindow(hp->hwnd)) return E_INVALIDARG;
    D2D1_SIZE_U size = hp->pixelSize;
    // One zero side is enough to take both from the client area. An empty client area gives 1 by
    // 1, so the buffer is never without pixels.
    if (size.width == 0 || size.height == 0) {
      RECT c{};
      GetClientRect(hp->hwnd, &c);
      size = D2D1_SIZE_U{static_cast<UINT32>(std::max<LONG>(c.right, 1)), static_cast<UINT32>(std::max<LONG>(c.bottom, 1))};
    }
    if (size.width > 16384 || size.height > 16384) return E_INVALIDARG;
    *target = new HwndTarget(hp->hwnd, size);
    return S_OK;
  }
  void GetDesktopDpi(FLOAT* x, FLOAT* y) override {
    if (x) *x = 96;
    if (y) *y = 96;
  }

 protected:
  bool matches(REFIID riid) const override { return IsEqualGUID(riid, IID_ID2D1Factory); }
};

}  // namespace

// Each call makes a new factory and passes its first reference to the caller; the threading type
// and options are not read. The cast to the interface comes before the conversion to void*, so the
// caller gets the address it will cast back from.
extern "C" ZARN_EXPORT HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE, REFIID riid, const D2D1_FACTORY_OPTIONS*,
                                                 void** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  if (!IsEqualGUID(riid, IID_ID2D1Factory)) return E_NOINTERFACE;
  *factory = static_cast<ID2D1Factory*>(new Factory);
  return S_OK;
}
