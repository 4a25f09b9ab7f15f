// The video render filter fed by hand, without an owner window: media types,
// bad input from the network, the late test on the test clock, rotation and
// the frame reports.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "plugins/interface/codes.h"
#include "plugins/video_renderer/window_calls.h"
#include "plugins/video_renderer/tests/filter_fixture.h"
#include "plugins/video_renderer/tests/video_frames.h"

namespace velloc_test {
namespace {

// Drives the filter through the fixture's helpers: make() builds it, connect() sets the media
// type, frame() passes in one picture and reports() returns what the host was sent. There is no
// window to look at, so the pixel checks read the frame reports, which have to be switched on with
// set_frame_event(1) first. Received, drawn and reported frames are told apart: a late frame is
// counted and reported but not drawn, while a malformed one is neither counted nor reported. The
// size from connect() holds until set_video_size() replaces it.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Gives each test a filter with the fixture's default settings. Tests that need settings of their
// own use the bare fixture and call make() themselves.
class VideoRenderFilter : public FilterFixture {
 protected:
  void SetUp() override { make(); }
};

TEST_F(VideoRenderFilter, AcceptsRgb32AndI420VideoOnly) {
  struct type_case {
    GUID major, subtype;
    HRESULT want;
  };
  const type_case cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, S_OK},          {MEDIATYPE_Video, MEDIASUBTYPE_I420, S_OK},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, E_NOINTERFACE},  {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, E_NOINTERFACE},
      {MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, E_NOINTERFACE}, {MEDIATYPE_Text, MEDIASUBTYPE_I420, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    CMediaType mt = video_type(c.subtype, 320, 240);
    // Changes the major type of an otherwise complete video type, so a refusal comes from the
    // major type or subtype and not from a bad format block.
    mt.SetType(&c.major);
    EXPECT_EQ(filter_->CheckMediaType(&mt), c.want);
  }
}

TEST_F(VideoRenderFilter, RefusesBadFormatsAndSizesFromTheNetwork) {
  // 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits can count, so the size has to be
  // refused before a buffer length is worked out from it.
  EXPECT_EQ(connect(MEDIASUBTYPE_RGB32, 100000, 100000), E_INVALIDARG);
  EXPECT_EQ(connect(MEDIASUBTYPE_I420, 100000, 100000), E_INVALIDARG);
  EXPECT_EQ(connect(MEDIASUBTYPE_RGB32, 0, 240), E_INVALIDARG);
  CMediaType no_format = video_type(MEDIASUBTYPE_RGB32, 320, 240);
  no_format.SetFormatType(&FORMAT_WaveFormatEx);
  EXPECT_EQ(filter_->SetMediaType(&no_format), E_INVALIDARG);
  CMediaType short_block = video_type(MEDIASUBTYPE_RGB32, 320, 240);
  // The bitmap header ends at byte 88 of a plain video format block, so a stated length of 60 cuts
  // it off.
  short_block.cbFormat = 60;
  EXPECT_EQ(filter_->SetMediaType(&short_block), E_INVALIDARG);
  // The smallest size and an odd one still connect after the refusals: a rejected type does not
  // leave the filter unusable.
  EXPECT_EQ(connect(MEDIASUBTYPE_RGB32, 1, 1), S_OK);
  EXPECT_EQ(connect(MEDIASUBTYPE_I420, 321, 241), S_OK);
}

using VideoRenderFilterModules = FilterFixture;

TEST_F(VideoRenderFilterModules, I420WithoutFfmpegIsRefused) {
  video_renderer_settings settings = gdi_settings();
  // No library has this name, so the load fails. I420 needs the converter and is turned down at
  // connection, not at the first frame; RGB32 does without it.
  settings.swscale_module = "libswscale-missing.so.1";
  make(settings);
  EXPECT_EQ(connect(MEDIASUBTYPE_I420, 320, 240), E_NOINTERFACE);
  EXPECT_EQ(connect(MEDIASUBTYPE_RGB32, 320, 240), S_OK);
}

TEST_F(VideoRenderFilter, BadFramesAreDroppedWithClearResults) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 320, 240), S_OK);
  filter_->set_frame_event(1);
  struct frame_case {
    const char* name;
    std::size_t length;
    HRESULT want;
    bool counted;
  };
  // A full frame is 320 x 240 x 4 = 307200 bytes. Lengths of 0 and 1 are passed over with S_OK,
  // 307199 is an error, and bytes beyond the frame are tolerated.
  const frame_case cases[] = {
      {"empty", 0, S_OK, false},
      {"one byte", 1, S_OK, false},
      {"one byte short", 320 * 240 * 4 - 1, E_INVALIDARG, false},
      {"exact", 320 * 240 * 4, S_OK, true},
      {"longer", 320 * 240 * 4 + 100, S_OK, true},
  };
  std::uint32_t count = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(frame(std::vector<std::uint8_t>(c.length, 0x40)), c.want) << c.name;
    // The running total rises for accepted frames alone, so a dropped frame that was counted or
    // reported would show up at once.
    count += c.counted ? 1 : 0;
    EXPECT_EQ(filter_->frame_count(), count) << c.name;
    EXPECT_EQ(reports().size(), count) << c.name;
  }
  // Through DoRenderSample a bad frame does not end the stream.
  std::vector<std::uint8_t> short_frame(10, 0);
  test_sample s(short_frame, 0);
  // The base class gets S_OK even for a bad frame, and the real result is kept for
  // last_frame_result().
  EXPECT_EQ(filter_->DoRenderSample(s.get()), S_OK);
  EXPECT_EQ(filter_->last_frame_result(), E_INVALIDARG);
}

TEST_F(VideoRenderFilter, I420FramesShorterThanTheirFormatAreDropped) {
  ASSERT_EQ(connect(MEDIASUBTYPE_I420, 5, 3), S_OK);
  filter_->set_frame_event(1);
  EXPECT_EQ(frame(std::vector<std::uint8_t>(26, 128)), E_INVALIDARG);  // 5 x 3 needs 15 + 6 + 6
  EXPECT_EQ(frame(i420_frame(5, 3, [](int, int) { return kGreen; })), S_OK);
  ASSERT_EQ(reports().size(), 1u);
  // Reports carry four bytes to a pixel whatever the input was, here 60 bytes from a 27-byte I420
  // frame.
  EXPECT_EQ(reports()[0].data.size(), 5u * 3 * 4);
  // Pixel (4, 2) is the last one of an odd width and height, so its colour comes from the
  // rounded-up chroma column and row. The conversion to YUV and back rounds, hence the tolerance.
  EXPECT_TRUE(near(bgra_at(reports()[0].data, 5, 4, 2), kGreen));
}

TEST_F(VideoRenderFilter, VideoSizeCommandsAreBounded) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 4, 4), S_OK);
  struct size_case {
    int w, h;
    HRESULT want;
  };
  // The order matters: 3 x 5 comes last and is the size the frames below are measured against.
  const size_case cases[] = {{100000, 100000, E_INVALIDARG}, {0, 0, E_INVALIDARG}, {-4, 4, E_INVALIDARG},
                             {8192, 8192, E_INVALIDARG},     {1, 1, S_OK},         {3, 5, S_OK}};
  for (const auto& c : cases) EXPECT_EQ(filter_->set_video_size(c.w, c.h, 0), c.want) << c.w << "x" << c.h;
  // The last good size holds: 3 x 5 x 4 bytes make a frame.
  EXPECT_EQ(frame(std::vector<std::uint8_t>(3 * 5 * 4, 1)), S_OK);
  // The connected 4 x 4 would need 64 bytes, so the 60 accepted above show that the new size is in
  // force, and 59 is one too few.
  EXPECT_EQ(frame(std::vector<std::uint8_t>(3 * 5 * 4 - 1, 1)), E_INVALIDARG);
}

// The late test on the test clock: the first frame at tick T, the next at
// stream time 0 again.
TEST_F(VideoRenderFilter, LateFramesOnTheTestClock) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 2, 2), S_OK);
  platform::TestClock clock(100000);
  // Installed before the first frame, because that frame sets the start from which the later ones
  // are timed.
  clock.install();
  filter_->set_frame_event(1);
  const std::vector<std::uint8_t> px(16, 9);
  ASSERT_EQ(frame(px, 0), S_OK);
  clock.advance(500);
  ASSERT_EQ(frame(px, 0), S_OK);
  EXPECT_EQ(filter_->drawn_count(), 2u);  // 500 ms late: drawn
  clock.advance(1);
  ASSERT_EQ(frame(px, 0), S_OK);
  EXPECT_EQ(filter_->drawn_count(), 2u);  // 501 ms late: skipped
  // The clock stands still, so these five are 501 ms late as well. With the skipped frame before
  // them they make six, and the sixth is drawn.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(frame(px, 0), S_OK);
  EXPECT_EQ(filter_->drawn_count(), 3u);  // the sixth late frame in a row
  // 1 on time, 1 at the limit, 1 skipped and 5 in the loop make 8 received, of which 3 were drawn.
  EXPECT_EQ(filter_->frame_count(), 8u);
  EXPECT_EQ(reports().size(), 8u);  // every frame reported
  clock.uninstall();
}

TEST_F(VideoRenderFilter, BottomUpRgbIsReportedUprightAndUnmirrored) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 2, 2), S_OK);  // positive height: bottom-up rows
  filter_->set_frame_event(1);
  // Memory rows: bottom (red, green), then top (blue, white).
  const std::vector<std::uint8_t> rows = bgra_frame(2, 2, [](int x, int y) {
    return y == 0 ? (x == 0 ? kRed : kGreen) : (x == 0 ? kBlue : kWhite);
  });
  ASSERT_EQ(frame(rows, 1234), S_OK);
  ASSERT_EQ(reports().size(), 1u);
  const host_record r = reports()[0];
  // The stream time handed in with the frame comes back as the report's parameter.
  EXPECT_EQ(r.param, 1234);
  // Blue was the left pixel of the second row in memory. Upright it belongs to the top row and
  // stays on the left; turning the picture by 180 degrees instead would put white here.
  EXPECT_EQ(bgra_at(r.data, 2, 0, 0), kBlue);
  EXPECT_EQ(bgra_at(r.data, 2, 1, 0), kWhite);
  EXPECT_EQ(bgra_at(r.data, 2, 0, 1), kRed);
  EXPECT_EQ(bgra_at(r.data, 2, 1, 1), kGreen);
}

TEST_F(VideoRenderFilter, TurnedRgbFramesLeaveTheUpstreamSampleAlone) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 3, -2), S_OK);  // top-down
  ASSERT_EQ(filter_->set_video_size(2, 3, 90), S_OK);   // frames arrive 3 x 2
  filter_->set_frame_event(1);
  // Each pixel holds its own index, 0 1 2 over 3 4 5, so its colour tells where it came from.
  std::vector<std::uint8_t> bytes = bgra_frame(3, 2, [](int x, int y) { return static_cast<std::uint32_t>(y * 3 + x); });
  const std::vector<std::uint8_t> before = bytes;
  test_sample s(bytes, 0);
  ASSERT_EQ(filter_->render_frame(s.get()), S_OK);
  // The rotator writes over the buffer it is given, so the filter has to turn a copy: the sample's
  // bytes still belong to the source.
  EXPECT_EQ(bytes, before);
  ASSERT_EQ(reports().size(), 1u);
  // Turned clockwise: rows (3, 0), (4, 1), (5, 2).
  const std::vector<std::uint32_t> want = {3, 0, 4, 1, 5, 2};
  // The turned picture is two wide, so entry i sits at column i % 2 and row i / 2: entry 3 is (1,
  // 1) and holds pixel 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bgra_at(reports()[0].data, 2, i % 2, i / 2), want[i]) << i;
}

TEST_F(VideoRenderFilter, I420TurnedByTheVideoSizeCommand) {
  ASSERT_EQ(connect(MEDIASUBTYPE_I420, 640, 480), S_OK);
  // The command gives the size as shown, while connect() gave the size as sent. At 90 degrees the
  // two sides are swapped.
  ASSERT_EQ(filter_->set_video_size(480, 640, 90), S_OK);
  filter_->set_frame_event(1);
  // 640 x 480 frames: the top-left quarter red, the rest blue.
  ASSERT_EQ(frame(i420_frame(640, 480, [](int x, int y) { return x < 320 && y < 240 ? kRed : kBlue; })), S_OK);
  ASSERT_EQ(reports().size(), 1u);
  const std::vector<unsigned char> px = reports()[0].data;
  ASSERT_EQ(px.size(), 480u * 640 * 4);
  // Shown 480 x 640, turned clockwise: the red quarter is at the top right.
  EXPECT_TRUE(near(bgra_at(px, 480, 470, 10), kRed));
  // Shown point (x, y) comes from source point (y, 479 - x). So (470, 10) is source (10, 9), in
  // the red quarter, while (10, 10) is (10, 469) and (470, 630) is (630, 9), both blue.
  EXPECT_TRUE(near(bgra_at(px, 480, 10, 10), kBlue));
  EXPECT_TRUE(near(bgra_at(px, 480, 470, 630), kBlue));
}

TEST_F(VideoRenderFilter, ReportsFollowTheSwitch) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 2, 2), S_OK);
  ASSERT_EQ(frame(std::vector<std::uint8_t>(16, 1)), S_OK);
  // Reports are off until they are asked for.
  EXPECT_TRUE(reports().empty());
  filter_->set_frame_event(1);
  ASSERT_EQ(frame(std::vector<std::uint8_t>(16, 1)), S_OK);
  filter_->set_frame_event(0);
  ASSERT_EQ(frame(std::vector<std::uint8_t>(16, 1)), S_OK);
  EXPECT_EQ(reports().size(), 1u);
  // The switch governs the reports and not the count: three frames were received and one was
  // reported.
  EXPECT_EQ(filter_->frame_count(), 3u);
}

// Without a window to be a child of, the window is tried once per owner,
// not once per frame.
TEST_F(VideoRenderFilter, OneWindowAttemptPerOwner) {
  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 2, 2), S_OK);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(frame(std::vector<std::uint8_t>(16, 1)), S_OK);
  EXPECT_EQ(filter_->window_threads_started(), 1);
  EXPECT_EQ(filter_->window(), nullptr);
  // A new owner allows one more attempt, even though the last one failed. The frames go on being
  // accepted and counted without a window.
  filter_->put_Owner(0x4000);  // not a window either
  for (int i = 0; i < 10; ++i) ASSERT_EQ(frame(std::vector<std::uint8_t>(16, 1)), S_OK);
  EXPECT_EQ(filter_->window_threads_started(), 2);
  EXPECT_EQ(filter_->frame_count(), 20u);
}

TEST_F(VideoRenderFilter, VideoWindowBeforeAnyWindow) {
  IVideoWindow* video = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video)), S_OK);
  OAHWND owner = 0;
  EXPECT_EQ(video->get_Owner(&owner), S_OK);
  // With no owner set, the desktop window is given instead of null.
  EXPECT_EQ(reinterpret_cast<HWND>(owner), velloc::window_calls::desktop());
  // Starting at 1 shows that the call writes the zeros itself.
  long l = 1, t = 1, w = 1, h = 1;
  EXPECT_EQ(video->GetWindowPosition(&l, &t, &w, &h), S_OK);
  EXPECT_EQ(l + t + w + h, 0);
  EXPECT_EQ(video->SetWindowPosition(10, 20, 300, 200), S_OK);
  // Position and size are kept as edges: 10 + 300 = 310 on the right and 20 + 200 = 220 at the
  // bottom.
  EXPECT_EQ(filter_->window_rect(), (velloc::dest_rect{10, 20, 310, 220}));
  video->Release();

  ASSERT_EQ(connect(MEDIASUBTYPE_RGB32, 320, -240), S_OK);
  IBasicVideo2* basic = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IBasicVideo2, reinterpret_cast<void**>(&basic)), S_OK);
  long vw = 0, vh = 0;
  EXPECT_EQ(basic->GetVideoSize(&vw, &vh), S_OK);
  EXPECT_EQ(vw, 320);
  // The format's height is -240 for top-down rows, but the reported video size is positive.
  EXPECT_EQ(vh, 240);
  basic->Release();
}

}  // namespace
}  // namespace velloc_test
