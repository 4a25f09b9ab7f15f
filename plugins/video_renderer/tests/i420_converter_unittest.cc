// The I420 converter over the real libswscale, loaded by file name.
#include "plugins/video_renderer/i420_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "plugins/video_renderer/tests/video_frames.h"

namespace {

using velloc_test::bgra_at;
using velloc_test::i420_frame;
using velloc_test::near;

// Each test gets a new converter with its modules loaded but no scaler, so a test calls setup
// before it converts.
class I420ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(converter_.load()) << "libswscale/libavutil not found"; }
  CI420Converter converter_;
};

TEST_F(I420ConverterTest, FourByTwoIsFourByTwoBgraTopDown) {
  ASSERT_TRUE(converter_.setup(4, 2));
  // Row 0 white, row 1 black, neutral chroma.
  std::vector<std::uint8_t> in = {235, 235, 235, 235, 16, 16, 16, 16, 128, 128, 128, 128};
  // 32 bytes of pixels, 64 of slack and one guard byte make 97; convert is told of 96, so a
  // changed last byte means a write past the stated length.
  std::vector<std::uint8_t> out(4 * 2 * 4 + CI420Converter::kDestinationSlack + 1, 0xAB);
  EXPECT_EQ(converter_.convert(4, 2, in.data(), in.size(), out.data(), out.size() - 1), 2);
  for (int x = 0; x < 4; ++x) {
    // Luma 235 is white and 16 is black in video range, so the scaler has to expand them to
    // full-range RGB.
    EXPECT_TRUE(near(bgra_at(out, 4, x, 0), 0xFFFFFF)) << x;
    EXPECT_TRUE(near(bgra_at(out, 4, x, 1), 0x000000)) << x;
  }
  EXPECT_EQ(out.back(), 0xAB);  // nothing past the slack
}

TEST_F(I420ConverterTest, ColoursLandWhereTheyWere) {
  const int w = 32, h = 16;
  // Left half red, right half blue.
  const std::vector<std::uint8_t> in =
      i420_frame(w, h, [](int x, int) { return x < 16 ? 0xFF0000u : 0x0000FFu; });
  ASSERT_TRUE(converter_.setup(w, h));
  std::vector<std::uint8_t> out(CI420Converter::bgra_length(w, h) + CI420Converter::kDestinationSlack);
  EXPECT_EQ(converter_.convert(w, h, in.data(), in.size(), out.data(), out.size()), h);
  // Both points lie well away from the colour edge at x = 16, where chroma scaling may blend red
  // and blue.
  EXPECT_TRUE(near(bgra_at(out, w, 2, 2), 0xFF0000)) << std::hex << bgra_at(out, w, 2, 2);
  EXPECT_TRUE(near(bgra_at(out, w, 29, 13), 0x0000FF)) << std::hex << bgra_at(out, w, 29, 13);
}

TEST_F(I420ConverterTest, OddSizesUseRoundedUpChromaPlanes) {
  struct odd_case {
    int w, h;
  };
  // The sizes cover one or both sides odd, down to a single pixel. 1 x 1 needs 3 bytes, one for
  // each plane; 321 x 241 has 161 x 121 chroma planes.
  for (const odd_case c : {odd_case{5, 3}, odd_case{1, 1}, odd_case{1, 2}, odd_case{7, 2}, odd_case{321, 241}}) {
    const std::vector<std::uint8_t> in = i420_frame(c.w, c.h, [](int, int) { return 0x00FF00u; });
    ASSERT_EQ(in.size(), CI420Converter::i420_length(c.w, c.h));
    ASSERT_TRUE(converter_.setup(c.w, c.h)) << c.w;
    // libswscale's overrun past the last row stays inside the slack.
    std::vector<std::uint8_t> out(CI420Converter::bgra_length(c.w, c.h) + CI420Converter::kDestinationSlack + 4, 0xAB);
    // The last 4 bytes are held back from the stated length as a guard, and the final one is
    // checked below.
    EXPECT_EQ(converter_.convert(c.w, c.h, in.data(), in.size(), out.data(), out.size() - 4), c.h) << c.w;
    EXPECT_TRUE(near(bgra_at(out, c.w, c.w - 1, c.h - 1), 0x00FF00)) << c.w << " " << std::hex
                                                                       << bgra_at(out, c.w, c.w - 1, c.h - 1);
    EXPECT_EQ(out[out.size() - 1], 0xAB) << c.w;
  }
  // Luma is 15 bytes and each chroma plane 3 x 2, so 27 in all.
  EXPECT_EQ(CI420Converter::i420_length(5, 3), 15u + 2 * 3 * 2);
}

TEST_F(I420ConverterTest, RefusesShortBuffersAndFramesWithoutAScaler) {
  ASSERT_TRUE(converter_.setup(4, 2));
  std::vector<std::uint8_t> in(12, 128), out(32 + CI420Converter::kDestinationSlack);
  // One byte short of the 12 that a 4 x 2 frame needs.
  EXPECT_EQ(converter_.convert(4, 2, in.data(), 11, out.data(), out.size()), CI420Converter::kShortInput);
  // 32 bytes hold the pixels exactly, but the slack is part of the required length.
  EXPECT_EQ(converter_.convert(4, 2, in.data(), in.size(), out.data(), 32), CI420Converter::kShortOutput);
  // 2 x 4 needs the same 12 and 32 bytes as 4 x 2, so the buffers would pass; the refusal comes
  // from the scaler's size alone.
  EXPECT_EQ(converter_.convert(2, 4, in.data(), in.size(), out.data(), out.size()), CI420Converter::kNoScaler);
  // The size is tested before the scaler, so this is kBadSize although 0 x 2 has no scaler either.
  EXPECT_EQ(converter_.convert(0, 2, in.data(), in.size(), out.data(), out.size()), CI420Converter::kBadSize);
  // A failed set-up leaves no scaler behind.
  EXPECT_FALSE(converter_.setup(0, 0));
  EXPECT_EQ(converter_.convert(4, 2, in.data(), in.size(), out.data(), out.size()), CI420Converter::kNoScaler);
}

TEST(I420ConverterModules, MissingModulesAreReported) {
  CI420Converter converter("libavutil-missing.so.1", "libswscale-missing.so.1");
  EXPECT_FALSE(converter.load());
  // With null module handles setup gives up before it looks up any entry point.
  EXPECT_FALSE(converter.setup(4, 2));
}

}  // namespace
