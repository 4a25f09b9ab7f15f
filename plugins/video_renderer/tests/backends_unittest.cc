// The drawing back-ends on their own, on the off-screen display: failures
// without a window or a Direct2D factory, and when the Direct2D target and
// bitmap are made again.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "plugins/video_renderer/backends.h"
#include "plugins/video_renderer/d2d_renderer.h"
#include "plugins/video_renderer/gdi_renderer.h"

namespace {

BITMAPINFOHEADER header(int w, int h) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = 32;
  return bih;
}

class Backends : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::select_display(platform::ui::DisplayKind::kOffscreen);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "VellocBackendTest";
    RegisterClassExA(&wc);
    owner_ = CreateWindowExA(0, "VellocBackendTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                             nullptr, nullptr);
    child_ = CreateWindowExA(0, "VellocBackendTest", "", WS_CHILD | WS_VISIBLE, 10, 20, 160, 120, owner_, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override { DestroyWindow(owner_); }

  HWND owner_ = nullptr, child_ = nullptr;
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(64 * 48 * 4, 0x80);
};

TEST_F(Backends, NullPixelsAndNoWindowDrawNothing) {
  for (auto kind : {velloc::backend_kind::gdi, velloc::backend_kind::direct2d}) {
    auto backend = velloc::make_backend(kind);
    EXPECT_EQ(backend->draw(nullptr, {0, 0, 64, 48}, 64, 48), E_POINTER);
    EXPECT_TRUE(SUCCEEDED(backend->draw(frame_.data(), {0, 0, 64, 48}, 64, 48)) ||
                kind == velloc::backend_kind::direct2d);  // Direct2D: no target before its window
    EXPECT_EQ(backend->clear(), 0);
    backend->set_value(7);
    EXPECT_EQ(backend->get_value(), 7);
  }
}

TEST_F(Backends, WithoutADirect2DFactoryDrawingFailsCleanly) {
  CD2DRenderer d2d("d2d1-missing.dll");
  EXPECT_FALSE(d2d.has_factory());
  const BITMAPINFOHEADER h = header(64, 48);
  d2d.init(&h, child_);
  EXPECT_TRUE(FAILED(d2d.draw(frame_.data(), {10, 20, 170, 140}, 64, 48)));
  EXPECT_EQ(d2d.clear(), 0);
  // The filter then draws with GDI.
  auto chosen = velloc::make_backend(velloc::backend_kind::direct2d, "d2d1-missing.dll");
  EXPECT_NE(dynamic_cast<CGDIRenderer*>(chosen.get()), nullptr);
}

TEST_F(Backends, Direct2DTargetIsMadeAgainOnlyWhenSomethingChanged) {
  CD2DRenderer d2d;
  ASSERT_TRUE(d2d.has_factory());
  const BITMAPINFOHEADER h = header(64, 48);
  d2d.init(&h, child_);
  // A destination away from the parent's origin: the window stays where it
  // is and the target is made once, not on every frame.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d2d.draw(frame_.data(), {10, 20, 170, 140}, 64, 48), 0);
  EXPECT_EQ(d2d.targets_made(), 1);
  std::vector<std::uint8_t> bigger(80 * 60 * 4, 0x40);
  EXPECT_EQ(d2d.draw(bigger.data(), {10, 20, 170, 140}, 80, 60), 0);  // a new frame size
  EXPECT_EQ(d2d.targets_made(), 2);
  EXPECT_EQ(d2d.draw(bigger.data(), {10, 20, 210, 170}, 80, 60), 0);  // a new destination size
  EXPECT_EQ(d2d.targets_made(), 3);
  RECT r{};
  GetClientRect(child_, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
  EXPECT_EQ(d2d.draw(bigger.data(), {10, 20, 210, 170}, 80, 60), 0);
  EXPECT_EQ(d2d.targets_made(), 3);
}

TEST_F(Backends, GdiMovesTheWindowOnlyToANewPlace) {
  CGDIRenderer gdi;
  const BITMAPINFOHEADER h = header(64, 48);
  gdi.init(&h, child_);
  EXPECT_EQ(gdi.draw(frame_.data(), {30, 40, 130, 140}, 64, 48), 0);
  RECT w{};
  GetWindowRect(child_, &w);
  POINT at{w.left, w.top};
  ScreenToClient(owner_, &at);
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 40);
  EXPECT_EQ(w.right - w.left, 100);
  EXPECT_EQ(w.bottom - w.top, 100);
}

}  // namespace
