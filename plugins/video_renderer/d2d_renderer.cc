/*
 * Uploads each frame into a bitmap and stretches it over the window through a Direct2D target that
 * is built lazily. init and a changed mirror only record state and drop the target; the next draw
 * rebuilds it through create_target_twice, which also sets the transform and the bitmap size.
 * Public calls that touch the target take lock_, while the private helpers do not take it
 * themselves. target_ and bitmap_ live and die together, and release_target is the one place that
 * lets go of them.
 */
#include "plugins/video_renderer/d2d_renderer.h"

#include <cstdlib>
#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "plugins/video_renderer/backend_geometry.h"

namespace {

constexpr HRESULT kNoFactory = E_FAIL;

// A negative width cast to UINT32 would wrap, -1 to 4294967295, so sizes below zero become 0.
D2D1_SIZE_U size_of(velloc::dest_rect r) {
  return D2D1::SizeU(static_cast<UINT32>(r.width() > 0 ? r.width() : 0),
                     static_cast<UINT32>(r.height() > 0 ? r.height() : 0));
}

}  // namespace

// Any step that fails leaves factory_ null, which has_factory reports and draw turns into
// kNoFactory. The factory is single-threaded and does no locking of its own, so lock_ must cover
// its use.
CD2DRenderer::CD2DRenderer(const char* module) {
  if (!invoker_.load(module)) return;
  auto create = reinterpret_cast<PFN_D2D1CreateFactory>(invoker_.proc("D2D1CreateFactory"));
  if (create == nullptr) return;
  void* factory = nullptr;
  if (SUCCEEDED(create(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, &factory)))
    factory_ = static_cast<ID2D1Factory*>(factory);
}

// Target and factory go in this body, before the members are destroyed, so invoker_ still exists
// while code from its module runs.
CD2DRenderer::~CD2DRenderer() {
  release_target();
  if (factory_ != nullptr) factory_->Release();
  factory_ = nullptr;
}

int CD2DRenderer::init(const BITMAPINFOHEADER* header, HWND window) {
  std::lock_guard<std::mutex> g(lock_);
  if (header != nullptr) std::memcpy(header_.data(), header, header_.size());
  window_ = window;
  pitch_ = header != nullptr ? header->biWidth * 4 : 0;
  bitmap_width_ = header != nullptr ? header->biWidth : 0;
  bitmap_height_ = header != nullptr ? header->biHeight : 0;
  // The old target is tied to the previous window and row order, so the next draw must build
  // another.
  release_target();
  return 0;
}

int CD2DRenderer::set_mirror(bool horizontal, bool vertical) {
  std::lock_guard<std::mutex> g(lock_);
  // A changed mirror needs a target with the new transform.
  if (horizontal != mirror_horizontal_ || vertical != mirror_vertical_) release_target();
  mirror_horizontal_ = horizontal;
  mirror_vertical_ = vertical;
  return 0;
}

void CD2DRenderer::set_value(int value) {
  std::lock_guard<std::mutex> g(lock_);
  value_ = value;
}

int CD2DRenderer::get_value() {
  std::lock_guard<std::mutex> g(lock_);
  return value_;
}

void CD2DRenderer::release_target() {
  if (bitmap_ != nullptr) bitmap_->Release();
  bitmap_ = nullptr;
  if (target_ != nullptr) target_->Release();
  target_ = nullptr;
}

HRESULT CD2DRenderer::create_target(velloc::dest_rect dest, int width, int height) {
  if (factory_ == nullptr) return kNoFactory;
  release_target();
  const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE));
  const D2D1_HWND_RENDER_TARGET_PROPERTIES hwnd_props =
      D2D1::HwndRenderTargetProperties(window_, size_of(dest), D2D1_PRESENT_OPTIONS_IMMEDIATELY);
  HRESULT hr = factory_->CreateHwndRenderTarget(props, hwnd_props, &target_);
  if (FAILED(hr)) hr = factory_->CreateHwndRenderTarget(props, hwnd_props, &target_);
  if (FAILED(hr) || target_ == nullptr) return FAILED(hr) ? hr : E_FAIL;
  ++targets_made_;

  // Bottom-up rows need a vertical flip, and a vertical mirror cancels it: header height 720
  // without mirror gives m22 = -1 and dy = dest height, 720 with mirror gives no vertical flip,
  // and -720 with mirror flips.
  const bool bottom_up = velloc::header_height(header_) >= 1;
  const velloc::mirror_matrix m =
      velloc::mirror_transform(mirror_horizontal_, bottom_up != mirror_vertical_, static_cast<float>(dest.width()),
                               static_cast<float>(dest.height()));
  if (!m.identity()) target_->SetTransform(D2D1::Matrix3x2F(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy));

  FLOAT dpi_x = 96, dpi_y = 96;
  factory_->GetDesktopDpi(&dpi_x, &dpi_y);
  const D2D1_BITMAP_PROPERTIES bitmap_props =
      D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi_x, dpi_y);
  hr = target_->CreateBitmap(D2D1::SizeU(static_cast<UINT32>(width), static_cast<UINT32>(std::abs(height))),
                             bitmap_props, &bitmap_);
  // The height keeps its sign here though the bitmap has abs(height) rows, so a change from 720 to
  // -720 also makes draw rebuild.
  bitmap_width_ = width;
  bitmap_height_ = height;
  if (FAILED(hr)) release_target();  // never a target without its bitmap
  return hr;
}

// create_target already tries the window target twice, so a lasting failure there costs four
// attempts before draw gives up.
HRESULT CD2DRenderer::create_target_twice(velloc::dest_rect dest, int width, int height) {
  HRESULT hr = create_target(dest, width, height);
  if (FAILED(hr) && factory_ != nullptr) hr = create_target(dest, width, height);
  return hr;
}

HRESULT CD2DRenderer::draw(const std::uint8_t* pixels, velloc::dest_rect dest, int width, int height) {
  if (pixels == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  if (factory_ == nullptr) return kNoFactory;
  if (width <= 0 || height == 0) return E_INVALIDARG;
  if (window_ == nullptr) return E_FAIL;  // the window thread has not made it yet
  // An empty dest means the whole client area; the size check further down then normally finds no
  // difference and leaves the window where it is.
  if (dest.empty()) {
    RECT client{};
    GetClientRect(window_, &client);
    dest = velloc::dest_rect{0, 0, client.right, client.bottom};
    if (dest.empty()) return 0;
  }
  if (width != bitmap_width_ || height != bitmap_height_) release_target();
  if (bitmap_ == nullptr || target_ == nullptr) {
    const HRESULT hr = create_target_twice(dest, width, height);
    if (FAILED(hr)) return hr;
  }
  const UINT32 pitch = static_cast<UINT32>(width) * 4;
  HRESULT hr = bitmap_->CopyFromMemory(nullptr, pixels, pitch);
  if (FAILED(hr)) hr = bitmap_->CopyFromMemory(nullptr, pixels, pitch);
  if (FAILED(hr)) return hr;
  if (target_->CheckWindowState() & D2D1_WINDOW_STATE_OCCLUDED) return 0;

  // The window goes to dest when its size there changes; the target follows.
  RECT client{};
  GetClientRect(window_, &client);
  if (dest.width() != client.right - client.left || dest.height() != client.bottom - client.top) {
    SetWindowPos(window_, HWND_TOP, static_cast<int>(dest.left), static_cast<int>(dest.top),
                 static_cast<int>(dest.width()), static_cast<int>(dest.height()), SWP_SHOWWINDOW);
    // The transform holds the dest size from when the target was made, so the target is made anew;
    // its new bitmap does not have the frame yet, hence the second copy.
    hr = create_target_twice(dest, width, height);
    if (FAILED(hr)) return hr;
    hr = bitmap_->CopyFromMemory(nullptr, pixels, pitch);
    if (FAILED(hr)) return hr;
  }
  if (target_ == nullptr) return 0;

  target_->BeginDraw();
  target_->Clear(D2D1::ColorF(0, 0, 0, 1.0f));
  target_->DrawBitmap(bitmap_,
                      D2D1::RectF(0, 0, static_cast<FLOAT>(dest.width()), static_cast<FLOAT>(dest.height())), 1.0f,
                      D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
  // The device is lost: this frame is dropped, yet the call returns 0 and the next draw rebuilds
  // the target.
  if (target_->EndDraw() == D2DERR_RECREATE_TARGET) release_target();
  return 0;
}

// Leaves the window black.
int CD2DRenderer::clear() {
  std::lock_guard<std::mutex> g(lock_);
  if (window_ == nullptr || target_ == nullptr) return 0;
  RECT client{};
  GetClientRect(window_, &client);
  const D2D1_SIZE_U size = target_->GetPixelSize();
  const D2D1_SIZE_U want = D2D1::SizeU(static_cast<UINT32>(client.right - client.left),
                                       static_cast<UINT32>(client.bottom - client.top));
  // The window may have changed size since the last draw; an empty client area leaves the target's
  // size as it is.
  if ((size.width != want.width || size.height != want.height) && want.width > 0 && want.height > 0)
    target_->Resize(want);
  target_->BeginDraw();
  target_->Clear(D2D1::ColorF(0, 0, 0, 1.0f));
  if (target_->EndDraw() == D2DERR_RECREATE_TARGET) {
    release_target();
    return 0;
  }
  UpdateWindow(window_);
  const D2D1_SIZE_U now = target_->GetPixelSize();
  const RECT all{0, 0, static_cast<LONG>(now.width), static_cast<LONG>(now.height)};
  InvalidateRect(window_, &all, TRUE);
  return 0;
}
