// The Direct2D subset as the video renderer reaches it: "d2d1.dll" loaded by
// name, D2D1CreateFactory, a target on a window, bitmaps, mirror transforms
// and device loss.
#include <gtest/gtest.h>

#include "platform/core/module.h"
#include "platform/ui/d2d1.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tests/test_window.h"

namespace platform::ui {
namespace {

constexpr COLORREF kR = RGB(255, 0, 0), kG = RGB(0, 255, 0), kB = RGB(0, 0, 255), kW = RGB(255, 255, 255);

// Gives each test a freshly loaded module, a factory and a visible 2x2 window. The factory is
// obtained through the exported function, not by linking to it.
class D2D : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("d2d1.dll");
    ASSERT_NE(module_, nullptr);
    auto create = reinterpret_cast<PFN_D2D1CreateFactory>(GetProcAddress(module_, "D2D1CreateFactory"));
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, reinterpret_cast<void**>(&factory_)),
              S_OK);
    window_ = testing::TestWindows::get().create({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 2, 2);
  }
  void TearDown() override {
    // The factory goes before FreeLibrary because its code belongs to the module. The checks
    // matter because TearDown also runs after SetUp has failed part way, and one test destroys the
    // window itself.
    if (factory_) factory_->Release();
    if (IsWindow(window_)) DestroyWindow(window_);
    FreeLibrary(module_);
  }
  // Reports failure as a null pointer, whatever the error code was. The caller owns the target and
  // must release it.
  ID2D1HwndRenderTarget* target(HWND hwnd, UINT32 w, UINT32 h) {
    ID2D1HwndRenderTarget* t = nullptr;
    auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                              D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE));
    factory_->CreateHwndRenderTarget(props, D2D1::HwndRenderTargetProperties(hwnd, D2D1::SizeU(w, h),
                                                                             D2D1_PRESENT_OPTIONS_IMMEDIATELY),
                                     &t);
    return t;
  }
  // Reads left to right and top to bottom, the same order as the frame's pixels, so the two can be
  // compared directly.
  std::vector<COLORREF> window_pixels() {
    HDC dc = GetDC(window_);
    std::vector<COLORREF> out;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(window_, dc);
    return out;
  }
  HMODULE module_ = nullptr;
  ID2D1Factory* factory_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(D2D, DrawsAFrameWithTheMirrorTransformsOfTheRenderer) {
  // Top-down BGRA rows: red green / blue white.
  const std::uint32_t frame[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  struct Case {
    const char* name;
    // The fields are m11, m12, m21, m22, dx, dy, with x' = x * m11 + y * m21 + dx. For
    // "horizontal" x' = 2 - x, so the column from 0 to 1 lands on 2 to 1 and red changes places
    // with green.
    D2D1_MATRIX_3X2_F m;
    std::vector<COLORREF> expect;
  };
  const Case cases[] = {
      {"none", {1, 0, 0, 1, 0, 0}, {kR, kG, kB, kW}},
      {"horizontal", {-1, 0, 0, 1, 2, 0}, {kG, kR, kW, kB}},
      {"vertical", {1, 0, 0, -1, 0, 2}, {kB, kW, kR, kG}},
      {"both", {-1, 0, 0, -1, 2, 2}, {kW, kB, kG, kR}},
  };
  for (const Case& c : cases) {
    ID2D1HwndRenderTarget* t = target(window_, 2, 2);
    ASSERT_NE(t, nullptr);
    t->SetTransform(c.m);
    ID2D1Bitmap* bmp = nullptr;
    ASSERT_EQ(t->CreateBitmap(D2D1::SizeU(2, 2),
                              D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE)),
                              &bmp),
              S_OK);
    // The pitch is 8 bytes: two pixels of four bytes each.
    ASSERT_EQ(bmp->CopyFromMemory(nullptr, frame, 8), S_OK);
    EXPECT_EQ(t->CheckWindowState(), D2D1_WINDOW_STATE_NONE);
    t->BeginDraw();
    // Black is not among the expected colours, so a pixel that the bitmap missed would be noticed.
    t->Clear(D2D1::ColorF(0, 0, 0, 1));
    t->DrawBitmap(bmp, D2D1::RectF(0, 0, 2, 2), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    EXPECT_EQ(t->EndDraw(), S_OK);
    EXPECT_EQ(window_pixels(), c.expect) << c.name;
    bmp->Release();
    t->Release();
  }
}

TEST_F(D2D, NoTargetWithoutAWindowAndDeviceLossWhenTheWindowGoes) {
  EXPECT_EQ(target(nullptr, 2, 2), nullptr);
  ID2D1HwndRenderTarget* t = target(window_, 2, 2);
  ASSERT_NE(t, nullptr);
  ShowWindow(window_, SW_HIDE);
  EXPECT_EQ(t->CheckWindowState(), D2D1_WINDOW_STATE_OCCLUDED);
  DestroyWindow(window_);
  t->BeginDraw();
  // BeginDraw and the drawing calls return nothing, so EndDraw is where the loss of the window
  // becomes visible.
  EXPECT_EQ(t->EndDraw(), D2DERR_RECREATE_TARGET);
  t->Release();
}

TEST_F(D2D, CopyFromMemoryChecksItsBounds) {
  ID2D1HwndRenderTarget* t = target(window_, 2, 2);
  ID2D1Bitmap* bmp = nullptr;
  ASSERT_EQ(t->CreateBitmap(D2D1::SizeU(2, 2), D2D1::BitmapProperties(), &bmp), S_OK);
  const std::uint32_t px[4] = {};
  // One column too wide for the 2x2 bitmap. The pitch of 12 bytes passed with it does fit three
  // pixels, so only the rectangle can be the reason for the refusal.
  const D2D1_RECT_U outside{0, 0, 3, 2};
  EXPECT_EQ(bmp->CopyFromMemory(&outside, px, 12), E_INVALIDARG);
  EXPECT_EQ(bmp->CopyFromMemory(nullptr, px, 4), E_INVALIDARG);  // pitch shorter than a row
  EXPECT_EQ(bmp->CopyFromMemory(nullptr, nullptr, 8), E_POINTER);
  bmp->Release();
  t->Release();
}

}  // namespace
}  // namespace platform::ui
