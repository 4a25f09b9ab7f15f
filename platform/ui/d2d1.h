// The Direct2D subset the video renderer draws with: a factory, a render
// target on a window and bitmaps, over Cairo. The factory is reached as on
// Windows, by loading "d2d1.dll" (our d2d1.so) and calling
// D2D1CreateFactory by name.
#pragma once

#include <cstdint>

#include "platform/media/com.h"
#include "platform/ui/ui_types.h"

using UINT32 = std::uint32_t;
using FLOAT = float;

enum D2D1_FACTORY_TYPE : UINT32 { D2D1_FACTORY_TYPE_SINGLE_THREADED = 0, D2D1_FACTORY_TYPE_MULTI_THREADED = 1 };
enum DXGI_FORMAT : UINT32 { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_B8G8R8A8_UNORM = 87 };
// Carried in the pixel format but not read by the target, which treats bitmap pixels as opaque.
enum D2D1_ALPHA_MODE : UINT32 {
  D2D1_ALPHA_MODE_UNKNOWN = 0,
  D2D1_ALPHA_MODE_PREMULTIPLIED = 1,
  D2D1_ALPHA_MODE_STRAIGHT = 2,
  D2D1_ALPHA_MODE_IGNORE = 3
};
enum D2D1_RENDER_TARGET_TYPE : UINT32 { D2D1_RENDER_TARGET_TYPE_DEFAULT = 0 };
enum D2D1_RENDER_TARGET_USAGE : UINT32 { D2D1_RENDER_TARGET_USAGE_NONE = 0 };
enum D2D1_FEATURE_LEVEL : UINT32 { D2D1_FEATURE_LEVEL_DEFAULT = 0 };
enum D2D1_PRESENT_OPTIONS : UINT32 {
  D2D1_PRESENT_OPTIONS_NONE = 0,
  D2D1_PRESENT_OPTIONS_RETAIN_CONTENTS = 1,
  D2D1_PRESENT_OPTIONS_IMMEDIATELY = 2
};
enum D2D1_WINDOW_STATE : UINT32 { D2D1_WINDOW_STATE_NONE = 0, D2D1_WINDOW_STATE_OCCLUDED = 1 };
// LINEAR selects Cairo's bilinear filter, any other value the nearest pixel.
enum D2D1_BITMAP_INTERPOLATION_MODE : UINT32 {
  D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1
};
enum D2D1_DEBUG_LEVEL : UINT32 { D2D1_DEBUG_LEVEL_NONE = 0 };

// EndDraw returns this once the window no longer exists. The target stays bound to that window, so
// the caller has to release it and create another.
constexpr HRESULT D2DERR_RECREATE_TARGET = static_cast<HRESULT>(0x8899000Cu);
// EndDraw returns this when no BeginDraw came before it.
constexpr HRESULT D2DERR_WRONG_STATE = static_cast<HRESULT>(0x88990001u);

struct D2D1_PIXEL_FORMAT {
  DXGI_FORMAT format;
  D2D1_ALPHA_MODE alphaMode;
};
struct D2D1_RENDER_TARGET_PROPERTIES {
  D2D1_RENDER_TARGET_TYPE type;
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX;
  FLOAT dpiY;
  D2D1_RENDER_TARGET_USAGE usage;
  D2D1_FEATURE_LEVEL minLevel;
};
struct D2D1_SIZE_U {
  UINT32 width;
  UINT32 height;
};
struct D2D1_SIZE_F {
  FLOAT width;
  FLOAT height;
};
struct D2D1_RECT_F {
  FLOAT left, top, right, bottom;
};
// Right and bottom are exclusive: left 10 and right 30 cover 20 pixels, columns 10 to 29.
struct D2D1_RECT_U {
  UINT32 left, top, right, bottom;
};
// Components run from 0 to 1. Clear uses r, g and b; the buffer has no alpha to store a in.
struct D2D1_COLOR_F {
  FLOAT r, g, b, a;
};
// A point maps to x * _11 + y * _21 + _31 and x * _12 + y * _22 + _32. With {2, 0, 0, 2, 10, 5}
// the point (3, 4) goes to (16, 13).
struct D2D1_MATRIX_3X2_F {
  FLOAT _11, _12, _21, _22, _31, _32;
};
// A pixelSize with a zero side asks for the size of the window's client area.
struct D2D1_HWND_RENDER_TARGET_PROPERTIES {
  HWND hwnd;
  D2D1_SIZE_U pixelSize;
  D2D1_PRESENT_OPTIONS presentOptions;
};
struct D2D1_BITMAP_PROPERTIES {
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX;
  FLOAT dpiY;
};
struct D2D1_FACTORY_OPTIONS {
  D2D1_DEBUG_LEVEL debugLevel;
};
using D2D1_TAG = std::uint64_t;

struct ID2D1Bitmap : IUnknown {
  virtual D2D1_SIZE_U GetPixelSize() const = 0;
  virtual D2D1_SIZE_F GetSize() const = 0;
  // The pitch is the distance in bytes between source rows, at least four times the rectangle's
  // width. A null dst means the whole bitmap.
  virtual HRESULT CopyFromMemory(const D2D1_RECT_U* dst, const void* src, UINT32 pitch) = 0;

 protected:
  // Protected and not virtual, so an interface pointer cannot be deleted; its holder calls
  // Release.
  ~ID2D1Bitmap() = default;
};

// A frame runs BeginDraw, then Clear and DrawBitmap, then EndDraw, which alone puts the pixels on
// the window. The transform outlasts the frame and applies to DrawBitmap, not to Clear.
struct ID2D1HwndRenderTarget : IUnknown {
  virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* src, UINT32 pitch, const D2D1_BITMAP_PROPERTIES* props,
                               ID2D1Bitmap** bitmap) = 0;
  virtual void SetTransform(const D2D1_MATRIX_3X2_F* transform) = 0;
  virtual void GetTransform(D2D1_MATRIX_3X2_F* transform) const = 0;
  virtual void BeginDraw() = 0;
  virtual void Clear(const D2D1_COLOR_F* color) = 0;
  virtual void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity,
                          D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* src) = 0;
  // The tags are accepted for the signature's sake and nothing is written to them.
  virtual HRESULT EndDraw(D2D1_TAG* tag1 = nullptr, D2D1_TAG* tag2 = nullptr) = 0;
  virtual D2D1_WINDOW_STATE CheckWindowState() = 0;
  virtual HRESULT Resize(const D2D1_SIZE_U* size) = 0;
  virtual D2D1_SIZE_U GetPixelSize() const = 0;
  virtual HWND GetHwnd() const = 0;

  // The reference forms are plain forwarders beside the virtual pointer forms. A class that
  // overrides a pointer form hides its namesake here, so these are called through the interface
  // type.
  void SetTransform(const D2D1_MATRIX_3X2_F& t) { SetTransform(&t); }
  void Clear(const D2D1_COLOR_F& c) { Clear(&c); }
  HRESULT Resize(const D2D1_SIZE_U& s) { return Resize(&s); }
  // A destination is required in this form; a null src still means the whole bitmap.
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F& dest, FLOAT opacity = 1.0f,
                  D2D1_BITMAP_INTERPOLATION_MODE mode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                  const D2D1_RECT_F* src = nullptr) {
    DrawBitmap(bitmap, &dest, opacity, mode, src);
  }
  // Creates the bitmap without pixels, so it is black until CopyFromMemory fills it. The zero
  // pitch is not looked at when there is no source.
  HRESULT CreateBitmap(D2D1_SIZE_U size, const D2D1_BITMAP_PROPERTIES& props, ID2D1Bitmap** bitmap) {
    return CreateBitmap(size, nullptr, 0, &props, bitmap);
  }

 protected:
  ~ID2D1HwndRenderTarget() = default;
};

struct ID2D1Factory : IUnknown {
  // On success the caller owns one reference to the target. The window must exist, and the target
  // only refers to it: releasing the target does not destroy the window.
  virtual HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* props,
                                         const D2D1_HWND_RENDER_TARGET_PROPERTIES* hwnd_props,
                                         ID2D1HwndRenderTarget** target) = 0;
  // Either pointer may be null when only one axis is wanted.
  virtual void GetDesktopDpi(FLOAT* dpi_x, FLOAT* dpi_y) = 0;

  HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& props,
                                 const D2D1_HWND_RENDER_TARGET_PROPERTIES& hwnd_props,
                                 ID2D1HwndRenderTarget** target) {
    return CreateHwndRenderTarget(&props, &hwnd_props, target);
  }

 protected:
  ~ID2D1Factory() = default;
};

// {06152247-6f50-465a-9245-118bfd3b6007}
inline constexpr IID IID_ID2D1Factory{0x06152247, 0x6f50, 0x465a, {0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07}};

// The export of d2d1.so, looked up by name.
extern "C" HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options,
                                     void** factory);
using PFN_D2D1CreateFactory = HRESULT (*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);

namespace D2D1 {
inline D2D1_PIXEL_FORMAT PixelFormat(DXGI_FORMAT f = DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE a = D2D1_ALPHA_MODE_UNKNOWN) {
  return {f, a};
}
inline D2D1_RENDER_TARGET_PROPERTIES RenderTargetProperties(
    D2D1_RENDER_TARGET_TYPE type = D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1_PIXEL_FORMAT pf = PixelFormat(),
    FLOAT dpi_x = 0, FLOAT dpi_y = 0, D2D1_RENDER_TARGET_USAGE usage = D2D1_RENDER_TARGET_USAGE_NONE,
    D2D1_FEATURE_LEVEL level = D2D1_FEATURE_LEVEL_DEFAULT) {
  return {type, pf, dpi_x, dpi_y, usage, level};
}
inline D2D1_SIZE_U SizeU(UINT32 w = 0, UINT32 h = 0) { return {w, h}; }
// The default size is 0 by 0, which makes the factory measure the client area at creation; later
// size changes need Resize.
inline D2D1_HWND_RENDER_TARGET_PROPERTIES HwndRenderTargetProperties(
    HWND hwnd, D2D1_SIZE_U size = SizeU(), D2D1_PRESENT_OPTIONS options = D2D1_PRESENT_OPTIONS_NONE) {
  return {hwnd, size, options};
}
inline D2D1_BITMAP_PROPERTIES BitmapProperties(D2D1_PIXEL_FORMAT pf = PixelFormat(), FLOAT dpi_x = 96,
                                               FLOAT dpi_y = 96) {
  return {pf, dpi_x, dpi_y};
}
inline D2D1_RECT_F RectF(FLOAT l = 0, FLOAT t = 0, FLOAT r = 0, FLOAT b = 0) { return {l, t, r, b}; }
inline D2D1_COLOR_F ColorF(FLOAT r, FLOAT g, FLOAT b, FLOAT a = 1.0f) { return {r, g, b, a}; }
// The arguments follow the field order, with the translation last, because the aggregate is filled
// by position.
inline D2D1_MATRIX_3X2_F Matrix3x2F(FLOAT m11, FLOAT m12, FLOAT m21, FLOAT m22, FLOAT dx, FLOAT dy) {
  return {m11, m12, m21, m22, dx, dy};
}
// The same values a new target starts with, so setting this undoes an earlier transform.
inline D2D1_MATRIX_3X2_F IdentityMatrix() { return {1, 0, 0, 1, 0, 0}; }
}  // namespace D2D1
