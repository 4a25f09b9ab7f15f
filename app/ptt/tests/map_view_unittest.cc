// The map view against the discovery stand-in's map endpoint: the PTT
// window's map button opens it at zoom 16 with the picture drawn, zoom in
// and out ask for the next zoom, and no picture file outlives the view.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "app/ptt/map_view.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/tests/ptt_window_test.h"
#include "app/web/web_api.h"
#include "platform/ui/testing/repaint_check.h"
#include "platform/web/wininet.h"
#include "tests/peers/discovery_stand_in_process.h"

namespace ptt_test {
namespace {

namespace fs = std::filesystem;

class MapViewTest : public PttWindowTest {
 protected:
  static void SetUpTestSuite() {
    PttWindowTest::SetUpTestSuite();
    home_ = fs::temp_directory_path() / ("ptt-map-" + std::to_string(getpid()));
    fs::create_directories(home_);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    server_ = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 120);
    ASSERT_GT(server_->port(), 0);
    platform::web::set_ca_file(server_->ca_file());
  }
  static void TearDownTestSuite() {
    platform::web::set_ca_file("");
    server_.reset();
    fs::remove_all(home_);
  }
  void SetUp() override {
    PttWindowTest::SetUp();
    SetStaticMapService("127.0.0.1:" + std::to_string(server_->port()), "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni");
    worker_.SetTimeout(5000);
    ASSERT_TRUE(worker_.Start());
    SetSharedHttpThread(&worker_);
  }
  void TearDown() override {
    SetSharedHttpThread(nullptr);
    worker_.Stop();
    PttWindowTest::TearDown();
  }
  // Pumps until done() or a bounded real time has passed.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      Pump();
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }
  static std::size_t TempFiles() {
    const fs::path temp = home_ / "Corvala" / "Temp";
    if (!fs::exists(temp)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp), fs::directory_iterator()));
  }

  static inline fs::path home_;
  static inline std::unique_ptr<peers::DiscoveryStandInProcess> server_;
  CHttpThread worker_;
};

TEST_F(MapViewTest, TheTalkersPositionOpensAMapThatZoomsAndLeavesNoFiles) {
  Started();
  Locked("u2", "Kim Operator", "37.5665|126.978");
  Pump();
  ASSERT_STREQ(dlg_->MapLatitude().GetString(), "37.5665");

  bool opened = false;
  dlg_->SetMapViewHook([&](MapView& view) {
    opened = true;
    ASSERT_TRUE(view.Create(IDD_MAP_VIEW, dlg_.get()));
    view.ShowWindow(SW_SHOW);
    Pump();
    EXPECT_EQ(view.Zoom(), 16);
    ASSERT_TRUE(view.HasPicture());
    const std::string first = view.Path().GetString();
    EXPECT_TRUE(fs::exists(first));
    corvala::skin::testing::screenshot(view.m_hWnd, "map_view");
    // The picture is drawn: the map's colours, not the empty view's grey.
    EXPECT_NE(corvala::skin::testing::client_pixel(view.m_hWnd, 30, 200), RGB(0xEB, 0xEB, 0xEB));

    view.ZoomIn();
    EXPECT_EQ(view.RequestedZoom(), 17);
    EXPECT_EQ(view.Zoom(), 16);  // the shown picture stays until the next one is in
    EXPECT_TRUE(fs::exists(first));
    ASSERT_TRUE(PumpUntil([&] { return view.Zoom() == 17; }));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(view.Path().GetString()));

    view.ZoomOut();
    view.ZoomOut();
    EXPECT_EQ(view.RequestedZoom(), 15);
    ASSERT_TRUE(PumpUntil([&] { return view.Zoom() == 15; }));
    EXPECT_EQ(TempFiles(), 1u);  // only the picture shown
  });
  ::SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(IDC_MAP_BUTTON), BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return opened; }));
  // The view is gone, and its pictures with it.
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(MapViewTest, AClipsPositionLinkOpensTheMapThereNotAtTheTalker) {
  Started();
  Locked("u2", "Kim Operator", "37.5665|126.978");
  Pump();
  CString latitude, longitude;
  bool picture = false;
  dlg_->SetMapViewHook([&](MapView& view) {
    latitude = view.Latitude();
    longitude = view.Longitude();
    picture = view.HasPicture() || fs::exists(view.Path().GetString());
  });
  dlg_->OpenMapAt("35.179554", "129.075642");
  ASSERT_TRUE(PumpUntil([&] { return !latitude.IsEmpty(); }));
  EXPECT_STREQ(latitude.GetString(), "35.179554");
  EXPECT_STREQ(longitude.GetString(), "129.075642");
  EXPECT_TRUE(picture);
  EXPECT_STREQ(dlg_->MapLatitude().GetString(), "37.5665");  // the talker's own position stays
}

// What runs inside the map's modal loop, once the map is the active window.
std::function<bool(HWND)>* g_in_map = nullptr;

void CALLBACK LookInsideTheMap(HWND, UINT, UINT_PTR id, DWORD) {
  if (g_in_map == nullptr) return;
  HWND active = ::GetActiveWindow();
  if (active == nullptr || !(*g_in_map)(active)) return;
  KillTimer(nullptr, id);
  g_in_map = nullptr;
}

// The map opened modally over the PTT window and closed: the map, the PTT
// window under it and the PTT window after it each repaint as shown.
TEST_F(MapViewTest, TheMapOpenedAndClosedLeavesEveryWindowAsShown) {
  Started();
  Locked("u2", "Kim Operator", "37.5665|126.978");
  Pump();
  EXPECT_REPAINT_STABLE(dlg_->m_hWnd, "PTT window: a talker with a position");
  bool looked = false;
  std::function<bool(HWND)> inside = [&](HWND map) {
    if (map == dlg_->m_hWnd) return false;  // the map is not up yet
    looked = true;
    EXPECT_REPAINT_STABLE(map, "map view: opened");
    EXPECT_REPAINT_STABLE(dlg_->m_hWnd, "PTT window: under the open map");
    // Escape, as a user closes it.
    ::PostMessageA(map, WM_COMMAND, IDCANCEL, 0);
    return true;
  };
  g_in_map = &inside;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookInsideTheMap);
  ::SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(IDC_MAP_BUTTON), BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return looked && TempFiles() == 0; }));
  KillTimer(nullptr, timer);
  g_in_map = nullptr;
  EXPECT_REPAINT_STABLE(dlg_->m_hWnd, "PTT window: the map closed");
}

TEST_F(MapViewTest, TheZoomStopsAtItsLimits) {
  MapView view(nullptr);
  ASSERT_TRUE(view.Create(IDD_MAP_VIEW, nullptr));
  view.SetMapInfo(0, nullptr, "", "1", "2");
  for (int i = 0; i < 5; ++i) view.ZoomIn();
  EXPECT_EQ(view.RequestedZoom(), MapView::kMaxZoom);
  for (int i = 0; i < 30; ++i) view.ZoomOut();
  EXPECT_EQ(view.RequestedZoom(), MapView::kMinZoom);
}

TEST_F(MapViewTest, NoPositionNoMap) {
  Started();
  Pump();
  bool opened = false;
  dlg_->SetMapViewHook([&](MapView&) { opened = true; });
  ::SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(IDC_MAP_BUTTON), BN_CLICKED), 0);
  Pump();
  EXPECT_FALSE(opened);
  EXPECT_EQ(TempFiles(), 0u);
}

}  // namespace
}  // namespace ptt_test
