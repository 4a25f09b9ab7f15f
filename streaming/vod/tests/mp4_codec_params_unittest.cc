/*
 * Checks the small parsers and formatters that turn codec headers into stream description text,
 * using byte arrays written out here. One avcC record is shared by the AVC tests, which read it
 * whole, cut short or with a byte changed. The AAC and MPEG audio tests call stateless functions
 * directly.
 */
#include "streaming/vod/mp4_codec_params.h"

#include <gtest/gtest.h>

#include <vector>

namespace QWVODSESION {
namespace {

// avcC with one SPS (67 42 00 1E) and one PPS (68 CE 38 80).
const std::vector<std::uint8_t> kAvcc = {1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,    4,
                                         0x67, 0x42, 0x00, 0x1E, 1,    0,    4,    0x68,
                                         0xCE, 0x38, 0x80};

TEST(AvcConfig, ReadsProfileAndFirstParameterSets) {
  tAvcConfig c;
  ASSERT_TRUE(ParseAvcConfig(kAvcc.data(), kAvcc.size(), &c));
  // 42C01E comes from bytes 1 to 3 of the record, not from the SPS, which holds 42 00 1E.
  EXPECT_EQ(AvcProfileLevelId(c), "42C01E");
  EXPECT_EQ(AvcParameterSets(c), "Z0IAHg==,aM44gA==");
}

TEST(AvcConfig, ProfileLevelIdIsZeroPadded) {
  tAvcConfig c;
  c.profile = 0;
  c.compatibility = 0x42;
  c.level = 9;
  EXPECT_EQ(AvcProfileLevelId(c), "004209");
}

TEST(AvcConfig, EveryCutOfTheRecordIsSafe) {
  // Cut inside the SPS fails; cut inside the PPS keeps the SPS alone.
  for (std::size_t n = 0; n < kAvcc.size(); ++n) {
    tAvcConfig c;
    bool ok = ParseAvcConfig(kAvcc.data(), n, &c);
    // The SPS ends at byte 12: six head bytes, two of length, four of data.
    EXPECT_EQ(ok, n >= 12) << n;
    if (ok && n < kAvcc.size()) {
      EXPECT_EQ(AvcParameterSets(c), "Z0IAHg==") << n;
    }
  }
}

TEST(AvcConfig, NoSequenceParameterSetFails) {
  // The low five bits of 0xE0 count the SPSs: none here, one in 0xE1.
  std::vector<std::uint8_t> none = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0};
  tAvcConfig c;
  EXPECT_FALSE(ParseAvcConfig(none.data(), none.size(), &c));
  std::vector<std::uint8_t> version2 = kAvcc;
  version2[0] = 2;
  EXPECT_FALSE(ParseAvcConfig(version2.data(), version2.size(), &c));
}

TEST(LatmConfig, TextsForRatesAndChannels) {
  // The sixth hex digit is the frequency index and the seventh the channel count: 8000 gives B,
  // and 44000, not a standard rate, gives D (13).
  struct Case { int rate, channels; const char* text; } cases[] = {
      {44100, 2, "400024203FC0"}, {48000, 1, "400023103FC0"},
      {8000, 1, "40002B103FC0"},  {44000, 2, "40002D203FC0"}};
  for (const auto& c : cases) EXPECT_EQ(LatmConfigText(c.rate, c.channels), c.text) << c.rate;
  EXPECT_EQ(AacFrequencyIndex(7350), 12);
  EXPECT_EQ(AacFrequencyIndex(1), 13);
}

TEST(MpegAudioHead, ChannelModeOfTheFourthByte) {
  // The top two bits of the fourth byte give the mode: 0xC4 has 11, mono; 0x64 has 01, joint
  // stereo. All zeros would read as stereo, but lacks the sync bits.
  const std::uint8_t mono[] = {0xFF, 0xFB, 0x90, 0xC4};
  const std::uint8_t joint[] = {0xFF, 0xFB, 0x90, 0x64};
  const std::uint8_t zero[] = {0, 0, 0, 0};
  EXPECT_EQ(MpegAudioChannels(mono, 4), 1);
  EXPECT_EQ(MpegAudioChannels(joint, 4), 2);
  EXPECT_EQ(MpegAudioChannels(zero, 4), 0);
  EXPECT_EQ(MpegAudioChannels(mono, 3), 0);
}

}  // namespace
}  // namespace QWVODSESION
