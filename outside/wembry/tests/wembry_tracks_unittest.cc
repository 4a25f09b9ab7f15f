/*
 * Tests the conversion of the RTSP library's audio and video descriptions into the stream_format
 * handed to the engine, and the layout of the media info block. Descriptions are built by hand,
 * converted, and compared field by field; the codec configuration is read back through
 * stream_format_entries. Refused descriptions must return false and leave the output alone, while
 * odd but usable values are bounded or replaced and still give a track.
 */
#include "outside/wembry/wembry_tracks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Gives an empty result for an index past the end, so a missing entry looks like an empty one;
// tests that care about the difference also check config_count.
bytes entry(const stream_format& f, std::size_t i) {
  const auto entries = stream_format_entries(f);
  if (i >= entries.size()) return {};
  return bytes(entries[i].begin(), entries[i].end());
}

struct audio_case {
  int codec_type;
  int format_id;
  int sub_id;
  int bits;
};

void PrintTo(const audio_case& c, std::ostream* os) { *os << "codec " << c.codec_type; }

class AudioTrackTest : public ::testing::TestWithParam<audio_case> {};

// All rows share one description apart from the codec, so the two configuration bytes must come
// through as a single entry for the PCM codecs as well. Only PCMU and PCMA carry a sub_id and 8
// bits; the others expect 0 and 16.
TEST_P(AudioTrackTest, EachCodecGetsItsFormat) {
  tAudioMediaInfo info{};
  info.codec_type = GetParam().codec_type;
  info.clock_rate = 8000;
  info.channels = 1;
  info.config[0] = 0x15;
  info.config[1] = 0x88;
  info.config_length = 2;
  stream_format f{};
  ASSERT_TRUE(audio_track_format(info, &f));
  EXPECT_EQ(f.kind, STREAM_AUDIO);
  EXPECT_EQ(f.format_id, GetParam().format_id);
  EXPECT_EQ(f.sub_id, GetParam().sub_id);
  EXPECT_EQ(f.rate, 8000);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.bits, GetParam().bits);
  EXPECT_EQ(f.config_count, 1);
  EXPECT_EQ(entry(f, 0), (bytes{0x15, 0x88}));
}

INSTANTIATE_TEST_SUITE_P(Table, AudioTrackTest,
                         ::testing::Values(audio_case{kCodecMp4aLatm, 1018, 0, 16}, audio_case{kCodecMpa, 1023, 0, 16},
                                           audio_case{kCodecAmr, 1020, 0, 16}, audio_case{kCodecSpeex, 1015, 0, 16},
                                           audio_case{kCodecPcmu, 1007, 1002, 8},
                                           audio_case{kCodecPcma, 1007, 1001, 8}));

TEST(AudioTrackTest, UnusableDescriptionsGiveNoTrack) {
  stream_format untouched{};
  // An arbitrary marker: if it is still there after the call, the refusal wrote nothing to kind.
  untouched.kind = 77;
  for (int codec : {0, 5, 18, 99}) {  // none, H.264, metadata, unknown
    tAudioMediaInfo info{};
    info.codec_type = codec;
    info.clock_rate = 8000;
    stream_format f = untouched;
    EXPECT_FALSE(audio_track_format(info, &f)) << codec;
    EXPECT_EQ(f.kind, 77);
  }
  // The codec is a usable one here, so the zero clock rate alone must cause the refusal.
  tAudioMediaInfo no_rate{};
  no_rate.codec_type = kCodecPcmu;
  stream_format f{};
  EXPECT_FALSE(audio_track_format(no_rate, &f));
}

TEST(AudioTrackTest, ConfigurationLengthIsBoundedByItsField) {
  tAudioMediaInfo info{};
  info.codec_type = kCodecMp4aLatm;
  info.clock_rate = 16000;
  info.channels = 0;  // absent in the description: one channel
  std::memset(info.config, 0xAB, sizeof info.config);
  // Far more than the field holds: the entry must stop at the 64 bytes of config, all 0xAB,
  // instead of reading on into whatever follows.
  info.config_length = 100000;
  stream_format f{};
  ASSERT_TRUE(audio_track_format(info, &f));
  EXPECT_EQ(entry(f, 0), bytes(64, 0xAB));
  EXPECT_EQ(f.channels, 1);
  // A negative length counts as no configuration and does not refuse the track. f still holds the
  // entry from the call before, so the count of 0 also shows that the old one is replaced.
  info.config_length = -5;
  ASSERT_TRUE(audio_track_format(info, &f));
  EXPECT_EQ(f.config_count, 0);
}

// Builds a valid H.264 description, so a test needs to change only the value it is about. sprop is
// copied without a terminator and must fit the config field; the length alone marks its end.
tVideoMediaInfo h264(const std::string& sprop, int width = 320, int height = 240) {
  tVideoMediaInfo info{};
  info.codec_type = kCodecH264;
  info.width = width;
  info.height = height;
  info.clock_rate = 90000;
  info.frame_rate = 25.0;
  info.rotation = 90;
  std::memcpy(info.config, sprop.data(), sprop.size());
  info.config_length = static_cast<std::int32_t>(sprop.size());
  return info;
}

TEST(VideoTrackTest, H264ParameterSetsBecomeTwoEntries) {
  // "Z0LADA==" = 67 42 C0 0C, "aM4MiA==" = 68 CE 0C 88.
  stream_format f{};
  ASSERT_TRUE(video_track_format(h264("Z0LADA==,aM4MiA=="), &f));
  EXPECT_EQ(f.kind, STREAM_VIDEO);
  EXPECT_EQ(f.format_id, 2006);
  EXPECT_EQ(f.config_count, 2);
  EXPECT_EQ(entry(f, 0), (bytes{0x67, 0x42, 0xC0, 0x0C}));
  EXPECT_EQ(entry(f, 1), (bytes{0x68, 0xCE, 0x0C, 0x88}));
  // The area as the adapter copies it: count, then length and bytes each.
  const std::uint8_t area[] = {4, 0, 0x67, 0x42, 0xC0, 0x0C, 4, 0, 0x68, 0xCE, 0x0C, 0x88};
  // Each length takes two bytes, low byte first, so 4, 0 means four bytes follow. The two entries
  // fill 2 + 4 + 2 + 4 = 12 bytes, and the number of entries is held in config_count, not in this
  // area.
  EXPECT_EQ(std::memcmp(f.config, area, sizeof area), 0);
  EXPECT_EQ(f.rate, 90000);
  // Video reuses the audio fields: channels carries the width and bits the height, while
  // source_video_value takes the rotation.
  EXPECT_EQ(f.channels, 320);
  EXPECT_EQ(f.bits, 240);
  EXPECT_FLOAT_EQ(f.frame_rate, 25.0f);
  EXPECT_EQ(f.source_video_value, 90);
}

TEST(VideoTrackTest, H264WithoutCommaOrWithEmptyPartsKeepsWhatIsThere) {
  stream_format f{};
  ASSERT_TRUE(video_track_format(h264("Z0LADA=="), &f));
  EXPECT_EQ(f.config_count, 1);
  // The empty part before the comma makes no entry, so the second parameter set moves up to index
  // 0.
  ASSERT_TRUE(video_track_format(h264(",aM4MiA=="), &f));
  EXPECT_EQ(f.config_count, 1);
  EXPECT_EQ(entry(f, 0), (bytes{0x68, 0xCE, 0x0C, 0x88}));
  ASSERT_TRUE(video_track_format(h264(""), &f));
  EXPECT_EQ(f.config_count, 0);
}

TEST(VideoTrackTest, OtherVideoCodecs) {
  // Unlike H.264, this codec's configuration is binary and must arrive unchanged as one entry,
  // with no base64 decoding and no split at commas.
  tVideoMediaInfo info = h264("");
  info.codec_type = kCodecMp4vEs;
  const std::uint8_t vol[] = {0, 0, 1, 0xB0, 1};
  std::memcpy(info.config, vol, sizeof vol);
  info.config_length = sizeof vol;
  stream_format f{};
  ASSERT_TRUE(video_track_format(info, &f));
  EXPECT_EQ(f.format_id, 2004);
  EXPECT_EQ(entry(f, 0), bytes(vol, vol + sizeof vol));
  // info still carries the five bytes from above, so the count of 0 shows that a JPEG track
  // ignores its configuration.
  info.codec_type = kCodecJpeg;
  ASSERT_TRUE(video_track_format(info, &f));
  EXPECT_EQ(f.format_id, 2001);
  EXPECT_EQ(f.config_count, 0);
}

struct bad_video_case {
  int codec_type;
  int width;
  int height;
  int clock_rate;
};

void PrintTo(const bad_video_case& c, std::ostream* os) {
  *os << "codec " << c.codec_type << " " << c.width << "x" << c.height << " clock " << c.clock_rate;
}

class BadVideoTest : public ::testing::TestWithParam<bad_video_case> {};

TEST_P(BadVideoTest, GivesNoTrack) {
  tVideoMediaInfo info = h264("Z0LADA==,aM4MiA==", GetParam().width, GetParam().height);
  info.codec_type = GetParam().codec_type;
  info.clock_rate = GetParam().clock_rate;
  stream_format f{};
  f.kind = 77;
  EXPECT_FALSE(video_track_format(info, &f));
  EXPECT_EQ(f.kind, 77);
}

// Each row spoils one value of a description that is otherwise accepted (H.264, 320 x 240, clock
// 90000): a size too large or negative, a zero clock, an audio codec, or no codec.
INSTANTIATE_TEST_SUITE_P(Table, BadVideoTest,
                         ::testing::Values(bad_video_case{kCodecH264, 4097, 240, 90000},
                                           bad_video_case{kCodecH264, 320, 100000, 90000},
                                           bad_video_case{kCodecH264, -1, 240, 90000},
                                           bad_video_case{kCodecH264, 320, -240, 90000},
                                           bad_video_case{kCodecH264, 320, 240, 0},
                                           bad_video_case{kCodecPcmu, 320, 240, 90000},
                                           bad_video_case{kCodecNone, 320, 240, 90000}));

// A bad frame rate must not cost the track; it is reported as 0. 1e300 is a finite double but far
// above the largest float, so it has to be caught before the value is narrowed.
TEST(VideoTrackTest, FrameRatesThatAreNoRatesCountAsUnknown) {
  for (double rate : {std::numeric_limits<double>::quiet_NaN(), -25.0, 1e300}) {
    tVideoMediaInfo info = h264("");
    info.frame_rate = rate;
    stream_format f{};
    ASSERT_TRUE(video_track_format(info, &f));
    EXPECT_EQ(f.frame_rate, 0.0f) << rate;
  }
}

TEST(VideoTrackTest, ConfigurationLengthIsBoundedByItsField) {
  stream_format f{};
  tVideoMediaInfo info = h264("");
  std::memset(info.config, 'A', sizeof info.config);
  info.config_length = 5000;  // past the field: only its 1024 bytes count
  EXPECT_TRUE(video_track_format(info, &f));
  // 1024 characters make 256 base64 groups of four, each giving three bytes: 256 * 3 = 768. There
  // is no comma, so they form one entry.
  EXPECT_EQ(entry(f, 0).size(), 768u);
}

TEST(MediaInfoTest, DurationAtItsOffset) {
  const auto block = media_info_block(123456);
  // extra starts at 1 so that the expected 0 can only have come from the block.
  std::uint32_t duration = 0, extra = 1;
  std::memcpy(&duration, block.data() + kMediaInfoDurationOffset, 4);
  std::memcpy(&extra, block.data() + kMediaInfoExtraSizeOffset, 4);
  EXPECT_EQ(duration, 123456u);
  EXPECT_EQ(extra, 0u);
}

}  // namespace
