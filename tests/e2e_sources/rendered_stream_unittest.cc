// Received video on the screen: GStreamer's RTSP server sends its SMPTE
// colour bars (H.264) and a 440 Hz tone (PCMU); the engine's player graph
// plays them through Tellan, the H.264 decoder and Velloc into a 320 x 240
// child window of an owner window on the X display (Xvfb in the test run).
// The real X window is read back with XGetImage and the bars are checked
// where they must be for each rotation the source may report and for
// mirroring; the tone must reach SDL's disk driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/module_registry.h"
#include "engine/player_graph_builder.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"
#include "plugins/video_renderer/tests/owner_window.h"
#include "tests/e2e_sources/x_capture.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kShowMs = 20000;

// The bars of the top two thirds of videotestsrc's SMPTE pattern.
constexpr std::uint32_t kBars[7] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF};

struct window_case {
  const char* name;
  int angle;  // the rotation the source reports
  bool mirror_h, mirror_v;
  const char* backend;  // VELLOC_BACKEND
};

void PrintTo(const window_case& c, std::ostream* out) { *out << c.name; }

const window_case kCases[] = {
    {"d2d_0", 0, false, false, "d2d"},        {"gdi_0", 0, false, false, "gdi"},
    {"d2d_90", 90, false, false, "d2d"},      {"d2d_180", 180, false, false, "d2d"},
    {"d2d_270", 270, false, false, "d2d"},    {"d2d_mirror_h", 0, true, false, "d2d"},
    {"d2d_mirror_v", 0, false, true, "d2d"},  {"gdi_90_mirror_h", 90, true, false, "gdi"},
};

bool near(std::uint32_t got, std::uint32_t want, int tolerance = 48) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The source pixel (in a source frame of sw x sh) shown at window pixel
// (x, y): turned clockwise by the angle, then mirrored.
void source_of(const window_case& c, int x, int y, int* sx, int* sy) {
  if (c.mirror_h) x = kW - 1 - x;
  if (c.mirror_v) y = kH - 1 - y;
  switch (c.angle) {
    case 90: *sx = y, *sy = kW - 1 - x; break;
    case 180: *sx = kW - 1 - x, *sy = kH - 1 - y; break;
    case 270: *sx = kH - 1 - y, *sy = x; break;
    default: *sx = x, *sy = y;
  }
}

struct probe {
  int x, y;
  std::uint32_t colour;
};

// Window pixels that show the middle of a bar, away from its edges.
std::vector<probe> probes(const window_case& c) {
  const bool quarter = c.angle == 90 || c.angle == 270;
  const int sw = quarter ? kH : kW, sh = quarter ? kW : kH;
  std::vector<probe> out;
  for (int y = 6; y < kH; y += 12)
    for (int x = 6; x < kW; x += 12) {
      int sx = 0, sy = 0;
      source_of(c, x, y, &sx, &sy);
      if (sy >= sh * 55 / 100) continue;
      const double bar = sx * 7.0 / sw;
      const double within = bar - static_cast<int>(bar);
      if (within < 0.25 || within > 0.75) continue;
      out.push_back({x, y, kBars[static_cast<int>(bar)]});
    }
  return out;
}

int mismatches(const e2e::x_image& image, const std::vector<probe>& ps) {
  if (image.width < kW || image.height < kH) return static_cast<int>(ps.size());
  int bad = 0;
  for (const probe& p : ps) bad += near(image.at(p.x, p.y), p.colour) ? 0 : 1;
  return bad;
}

// Samples of the 16-bit output that are clearly not silence.
std::size_t loud_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t loud = 0;
  for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(played[i] | (played[i + 1] << 8));
    if (sample > 1000 || sample < -1000) ++loud;
  }
  return loud;
}

class RenderedStream : public ::testing::TestWithParam<window_case> {
 protected:
  static void SetUpTestSuite() {
    disk_file_ = new std::string("/tmp/e2e_rendered_audio_" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", disk_file_->c_str(), 1);
    module_registry::instance().set_module_folder(ZARN_MODULE_DIR);
    module_registry::instance().load_directory("ZARN/1.4.40", "KVR1");
  }
  static void TearDownTestSuite() {
    std::remove(disk_file_->c_str());
    delete disk_file_;
  }
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ::setenv("VELLOC_BACKEND", GetParam().backend, 1);
  }

  static std::string* disk_file_;
};

std::string* RenderedStream::disk_file_ = nullptr;

TEST_P(RenderedStream, ShowsTheColourBarsWhereTheyBelong) {
  const window_case& c = GetParam();
  const bool quarter = c.angle == 90 || c.angle == 270;
  peers::RtspServerProcess server({"--pattern", "smpte", "--fps", "25", "--width", std::to_string(quarter ? kH : kW),
                                   "--height", std::to_string(quarter ? kW : kH)});
  ASSERT_TRUE(server.started());
  std::remove(disk_file_->c_str());

  velloc_test::owner_window owner(kW, kH);
  player_graph_builder graph([](int, int, unsigned, const unsigned char*) {});
  graph.set_identity("ZARN/1.4.40", "KVR1");
  option_writer options;
  options.add_text("scu1", server.Url("/h264_pcmu"));
  options.add_int("scct", 5000);
  options.add_int("scrt", 5000);
  if (c.mirror_h) options.add_byte("rcfh", 1);
  if (c.mirror_v) options.add_byte("rcfv", 1);
  const filter_result built = graph.build("rtsp", "Velloc", options.size(), options.data());
  ASSERT_EQ(built.code, 0) << built.text;
  graph.set_video_window(owner.handle(), false);
  ASSERT_EQ(graph.run().code, 0);
  if (c.angle != 0) {
    // As a source reports a turned picture: the upright size and the angle.
    const std::int32_t size[3] = {kW, kH, c.angle};
    graph.post_command(EVENT_VIDEO_SIZE, 0, sizeof size, reinterpret_cast<const unsigned char*>(size));
  }

  const std::vector<probe> ps = probes(c);
  ASSERT_GT(ps.size(), 50u);
  e2e::x_image image;
  const bool shown = owner.pump_until(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // real time: frames arrive in real time
        return e2e::capture_x_window(owner.native_window(), kW, kH, &image) && mismatches(image, ps) == 0;
      },
      kShowMs);
  if (image.width > 0) e2e::write_png(image, std::string(E2E_WORK_DIR) + "/velloc_x11_" + c.name + ".png");
  EXPECT_TRUE(shown) << mismatches(image, ps) << " of " << ps.size() << " probes differ";

  if (c.angle == 0 && !c.mirror_h && !c.mirror_v && std::string(c.backend) == "d2d") {
    // The tone of the server goes out through SDL while the stream plays.
    EXPECT_TRUE(owner.pump_until([&] { return loud_samples(*disk_file_) > 1000; }, kShowMs))
        << loud_samples(*disk_file_) << " loud samples";
  }
  graph.stop();
  graph.teardown();
}

INSTANTIATE_TEST_SUITE_P(Windows, RenderedStream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<window_case>& info) { return info.param.name; });

}  // namespace
