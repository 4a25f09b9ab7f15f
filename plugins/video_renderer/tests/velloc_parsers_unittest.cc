// The pure parts of the video renderer: the readers of what comes from the
// network and the engine, the late test and the frame rotator.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/media/guids.h"
#include "platform/media/types.h"
#include "plugins/interface/option_block.h"
#include "plugins/video_renderer/frame_rotator.h"
#include "plugins/video_renderer/late_frame_gate.h"
#include "plugins/video_renderer/video_format.h"

namespace {

// Checks the pure readers and the two frame helpers on input made by hand, with no graph, window
// or host. The rotator tests send small numbered pictures through one rotation and compare the
// order of the pixels. The gate tests drive take() with chosen ticks and stream times, so no real
// time passes. The format, command and option tests hand over byte blocks that are whole, cut
// short or absent, and check what is read and what falls back to zero or a refusal status.
std::vector<std::uint32_t> turned(int angle, int w, int h, std::vector<std::uint32_t> pixels) {
  CFrameRotator r;
  r.set_subtype(MEDIASUBTYPE_RGB32);
  r.set_angle(angle);
  r.set_size(w, h);
  // The length is in bytes, four to a pixel, and the result replaces the input in the same buffer,
  // which is why the argument is handed back.
  EXPECT_TRUE(r.rotate(reinterpret_cast<std::uint8_t*>(pixels.data()), pixels.size() * 4));
  return pixels;
}

TEST(FrameRotator, TurnsAThreeByTwoFrame) {
  std::vector<std::uint32_t> px(6);
  std::iota(px.begin(), px.end(), 0u);
  struct rotation_case {
    int angle;
    std::vector<std::uint32_t> want;
  };
  // The source rows are 0 1 2 and 3 4 5. A clockwise quarter turn reads the left column from the
  // bottom up, so the first output row is 3 0 and the picture becomes two wide and three high. An
  // angle of 360 gives the same as 0.
  const rotation_case cases[] = {
      {90, {3, 0, 4, 1, 5, 2}},  {270, {2, 5, 1, 4, 0, 3}}, {180, {5, 4, 3, 2, 1, 0}},
      {0, {0, 1, 2, 3, 4, 5}},   {360, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(turned(c.angle, 3, 2, px), c.want) << c.angle;
}

TEST(FrameRotator, RefusesOtherSubtypesAndWrongLengths) {
  std::vector<std::uint8_t> px(3 * 2 * 4, 7);
  CFrameRotator r;
  r.set_angle(90);
  r.set_size(3, 2);
  r.set_subtype(MEDIASUBTYPE_I420);
  // The length fits a 32-bit 3 x 2 frame here, so the subtype alone causes the refusal.
  EXPECT_FALSE(r.rotate(px.data(), px.size()));
  r.set_subtype(MEDIASUBTYPE_RGB32);
  EXPECT_FALSE(r.rotate(px.data(), px.size() - 1));  // shorter than 3 x 2 x 4
  // Neither refusal may leave a half-turned picture behind: all 24 bytes still hold 7.
  EXPECT_EQ(px, std::vector<std::uint8_t>(24, 7));
  r.set_subtype(MEDIASUBTYPE_RGB24);  // 3 x 2 x 3 = 18 bytes
  std::vector<std::uint8_t> rgb(18);
  std::iota(rgb.begin(), rgb.end(), 0);
  EXPECT_TRUE(r.rotate(rgb.data(), rgb.size()));
  // With three bytes to a pixel, pixel 3 starts at byte 9 and pixel 0 at byte 0, so the first
  // turned row is 9 10 11 followed by 0 1 2.
  EXPECT_EQ((std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6)), (std::vector<std::uint8_t>{9, 10, 11, 0, 1, 2}));
}

// Frames at 40 ms of stream time each, taken at the given ticks.
TEST(LateFrameGate, FiveHundredMillisecondsLateIsDrawnOneMoreIsNot) {
  struct late_case {
    std::uint32_t tick;  // ms since the first frame
    std::int64_t stream_ms;
    bool drawn;
  };
  // Lateness is the ticks since the first frame minus the stream time since the first frame: 1040
  // - 540 = 500 is still drawn, 1041 - 540 = 501 is not.
  const late_case cases[] = {
      {500, 0, true},    // exactly 500 ms behind
      {501, 0, false},   // 501 ms behind
      {1040, 540, true}, // caught up: 500 behind
      {1041, 540, false},
  };
  for (const auto& c : cases) {
    // A new gate for each case keeps the late count of one case out of the next.
    velloc::late_frame_gate gate;
    ASSERT_TRUE(gate.take(1000, true, 7'000'000));  // the first frame is never late
    // Stream times are in units of 100 ns, hence 10000 to a millisecond. Both clocks start away
    // from zero, so the gate has to work with differences.
    EXPECT_EQ(gate.take(1000 + c.tick, true, 7'000'000 + c.stream_ms * 10000), c.drawn) << c.tick;
  }
}

TEST(LateFrameGate, RunsOfLateFramesShowEverySixth) {
  velloc::late_frame_gate gate;
  ASSERT_TRUE(gate.take(0, true, 0));
  std::vector<int> drawn;
  // Frame i comes at 10000 + i ms but belongs at i x 40 ms. Even the twelfth is 10012 - 480 = 9532
  // ms late, so the whole run is late and the two drawn frames come from the count.
  for (int i = 1; i <= 12; ++i)
    if (gate.take(10000 + i, true, i * 400000)) drawn.push_back(i);
  EXPECT_EQ(drawn, (std::vector<int>{6, 12}));
  // 100'000'000 units are 10000 ms, so this frame is 13 ms behind. That is within the limit, and
  // it clears the count of late frames.
  EXPECT_TRUE(gate.take(10013, true, 100'000'000));  // on time again
  EXPECT_EQ(gate.late_count(), 0);
}

TEST(LateFrameGate, UntimedFramesAreDrawnAndDoNotMarkTheStart) {
  velloc::late_frame_gate gate;
  EXPECT_TRUE(gate.take(0, false, 0));
  // Had the untimed frame at tick 0 set the start, this one would be 5000 ms late and skipped.
  EXPECT_TRUE(gate.take(5000, true, 0));  // the first timed frame
  EXPECT_TRUE(gate.take(5500, true, 0));
  EXPECT_FALSE(gate.take(5501, true, 0));
}

// Builds a zeroed format block with the bitmap header where the two video formats keep it: at byte
// 48, giving 88 bytes, or at byte 72, giving 112.
std::vector<std::uint8_t> video_info_block(std::int32_t width, std::int32_t height, std::uint32_t header_size = 40,
                                           bool version2 = false) {
  BITMAPINFOHEADER h{};
  h.biSize = header_size;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 32;
  const std::size_t at = version2 ? 72 : 48;
  std::vector<std::uint8_t> block(at + sizeof(h), 0);
  std::memcpy(block.data() + at, &h, sizeof(h));
  return block;
}

TEST(VideoFormat, ReadsAndBoundsTheHeader) {
  struct format_case {
    const char* name;
    std::vector<std::uint8_t> block;
    GUID type;
    velloc::format_status want;
    int width, height;
  };
  // 8193 x 10 covers a small area, so its width gets it refused. INT32_MIN has no positive
  // counterpart in 32 bits. The short block is one byte under the 88 that a plain video header
  // takes, and those same 88 bytes are too few when read as the second format.
  const format_case cases[] = {
      {"320x240", video_info_block(320, 240), FORMAT_VideoInfo, velloc::format_status::ok, 320, 240},
      {"top-down", video_info_block(320, -240), FORMAT_VideoInfo, velloc::format_status::ok, 320, 240},
      {"info2", video_info_block(64, 48, 40, true), FORMAT_VideoInfo2, velloc::format_status::ok, 64, 48},
      {"1x1", video_info_block(1, 1), FORMAT_VideoInfo, velloc::format_status::ok, 1, 1},
      {"odd", video_info_block(321, 241), FORMAT_VideoInfo, velloc::format_status::ok, 321, 241},
      {"4096x2160", video_info_block(4096, 2160), FORMAT_VideoInfo, velloc::format_status::ok, 4096, 2160},
      {"zero", video_info_block(0, 240), FORMAT_VideoInfo, velloc::format_status::bad_size, 0, 0},
      {"huge", video_info_block(100000, 100000), FORMAT_VideoInfo, velloc::format_status::bad_size, 0, 0},
      {"side", video_info_block(8193, 10), FORMAT_VideoInfo, velloc::format_status::bad_size, 0, 0},
      {"area", video_info_block(8192, 8192), FORMAT_VideoInfo, velloc::format_status::bad_size, 0, 0},
      {"min int", video_info_block(INT32_MIN, 2), FORMAT_VideoInfo, velloc::format_status::bad_size, 0, 0},
      {"header 41", video_info_block(320, 240, 41), FORMAT_VideoInfo, velloc::format_status::no_header, 0, 0},
      {"short", std::vector<std::uint8_t>(87, 0), FORMAT_VideoInfo, velloc::format_status::no_header, 0, 0},
      {"info at 48 read as info2", video_info_block(320, 240), FORMAT_VideoInfo2, velloc::format_status::no_header,
       0, 0},
      {"wave", video_info_block(320, 240), FORMAT_WaveFormatEx, velloc::format_status::no_header, 0, 0},
  };
  for (const auto& c : cases) {
    velloc::video_header h;
    EXPECT_EQ(velloc::read_video_format(c.type, c.block.data(), c.block.size(), &h), c.want) << c.name;
    // For refused blocks the sizes in the table are fillers and are not compared.
    if (c.want == velloc::format_status::ok) {
      EXPECT_EQ(h.width, c.width) << c.name;
      EXPECT_EQ(h.height, c.height) << c.name;
    }
  }
  EXPECT_EQ(velloc::read_video_format(FORMAT_VideoInfo, nullptr, 88, nullptr), velloc::format_status::no_header);
}

TEST(VideoFormat, VideoSizeCommandReadsWhatIsThere) {
  const std::int32_t values[3] = {640, 480, 90};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
  struct size_case {
    std::size_t size;
    int width, height, rotation;
  };
  // Seven bytes hold the whole width but three quarters of the height. A field that is not
  // complete reads as zero, not as a partial value.
  const size_case cases[] = {{12, 640, 480, 90}, {8, 640, 480, 0}, {7, 640, 0, 0}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    const velloc::video_size_command got = velloc::read_video_size(bytes, c.size);
    EXPECT_EQ(got.width, c.width) << c.size;
    EXPECT_EQ(got.height, c.height) << c.size;
    EXPECT_EQ(got.rotation, c.rotation) << c.size;
  }
  EXPECT_EQ(velloc::read_video_size(nullptr, 12).width, 0);
}

TEST(VideoFormat, MirrorOptions) {
  option_writer both;
  both.add_text("sck1", "secret");
  both.add_byte("rcfh", 1);
  both.add_bytes("rcfv", std::vector<std::uint8_t>{2, 0});  // longer values: the first byte counts
  const auto m = velloc::read_mirror_options(both.data(), both.size());
  EXPECT_TRUE(m.horizontal);
  EXPECT_TRUE(m.vertical);

  option_writer off;
  off.add_byte("rcfh", 0);
  EXPECT_FALSE(velloc::read_mirror_options(off.data(), off.size()).horizontal);

  // An entry whose length runs past the block: nothing is read from it.
  const std::uint8_t broken[] = {'r', 'c', 'f', 'h', 9, 0, 1};
  // The entry claims 9 bytes and one follows. That byte is 1, so a reader that ignored the bound
  // would report a horizontal mirror.
  const auto b = velloc::read_mirror_options(broken, sizeof(broken));
  EXPECT_FALSE(b.horizontal);
  EXPECT_FALSE(velloc::read_mirror_options(nullptr, 0).vertical);
}

}  // namespace
