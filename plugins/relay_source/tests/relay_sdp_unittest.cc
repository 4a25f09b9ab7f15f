// The talker's session description into Mirrat's two stream descriptions.
#include <gtest/gtest.h>

#include <string>

#include "plugins/relay_source/relay_sdp.h"

namespace {

const char kSps320x240[] = "Z0LAHvQKD8g=";  // Baseline, 20 x 15 macroblocks
const char kPps[] = "aM48gA==";

struct sdp_case {
  const char* name;
  std::string sdp;
  // The rows use codec 8 for MP4A-LATM, 12 for MPA, 13 for AMR and 14 for speex. 0 stands for an
  // encoding that is not known, or for no audio at all.
  int audio_codec, sample_rate, channels;
  std::string audio_config;
  // The video codecs here are 4 for JPEG and 5 for H264, with 0 for no video. A width and height
  // of 0 mean the size is unknown.
  int video_codec, width, height, rotation;
  double clock;
};

// GoogleTest finds this function by its name and argument type. Without it a failing row would be
// shown as a dump of the struct's raw bytes.
void PrintTo(const sdp_case& c, std::ostream* os) { *os << c.name; }

class RelaySdp : public ::testing::TestWithParam<sdp_case> {};

// Each row is parsed once and both descriptions are checked, so an audio-only row also proves that
// the video side stays empty, and the other way round.
TEST_P(RelaySdp, Descriptions) {
  const sdp_case& c = GetParam();
  const sdp_record sdp = parse_relay_sdp(c.sdp);
  const kvr_audio_description a = audio_description_of(sdp);
  const kvr_video_description v = video_description_of(sdp);
  EXPECT_EQ(a.codec_type, c.audio_codec);
  EXPECT_EQ(a.sample_rate, c.sample_rate);
  EXPECT_EQ(a.channels, c.channels);
  EXPECT_EQ(a.config, c.audio_config);
  EXPECT_EQ(v.codec_type, c.video_codec);
  EXPECT_EQ(v.width, c.width);
  EXPECT_EQ(v.height, c.height);
  EXPECT_EQ(v.rotation, c.rotation);
  EXPECT_DOUBLE_EQ(v.clock, c.clock);
}

// Has no framesize attribute, so the size can come only from the parameter sets. The row
// h264_size_from_sps adds a conflicting 640-480 and still expects 320 x 240. This string must stay
// above kSdps, which is built from it: objects in one file are initialised in the order they are
// defined.
const std::string kH264 = std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                      "a=fmtp:96 packetization-mode=1;profile-level-id=42C01E;sprop-parameter-sets=") +
                          kSps320x240 + "," + kPps + "\r\n";

// After the SDP text come audio codec, rate, channels and config, then video codec, width, height,
// rotation and clock. A refused number does not take the codec with it: absurd_rate_is_unknown
// keeps codec 14 with rate and channels 0. In pcmu_unknown it is the codec that is 0, while the
// rate and the channel count stand. In third_media_line_ends_parse the text section uses up the
// second place, so the video after it is not read.
const sdp_case kSdps[] = {
    // A missing channel count means one channel: the engine's own SDP
    // writes "speex/8000", and 0 channels would leave no audio at all.
    {"speex_without_count", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/16000\r\n", 14, 16000, 1, "", 0, 0, 0, 0, 0},
    {"speex_8000", "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n", 14, 8000, 1, "", 0, 0, 0, 0, 0},
    {"aac_stereo", "m=audio 0 RTP/AVP 110\na=rtpmap:110 MP4A-LATM/48000/2\n", 8, 48000, 2, "\x11\x90", 0, 0, 0, 0,
     0},
    {"aac_odd_rate_has_no_config", "m=audio 0 RTP/AVP 110\na=rtpmap:110 MP4A-LATM/47000/2\n", 8, 47000, 2, "", 0, 0,
     0, 0, 0},
    {"amr_case_insensitive", "m=audio 0 RTP/AVP 98\na=RTPMAP:98 amr/8000/1\n", 13, 8000, 1, "", 0, 0, 0, 0, 0},
    {"mpa", "m=audio 0 RTP/AVP 14\na=rtpmap:14 MPA/90000\n", 12, 90000, 1, "", 0, 0, 0, 0, 0},
    {"pcmu_unknown", "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n", 0, 8000, 1, "", 0, 0, 0, 0, 0},
    {"absurd_rate_is_unknown", "m=audio 0 RTP/AVP 97\na=rtpmap:97 speex/99999999/200\n", 14, 0, 0, "", 0, 0, 0, 0,
     0},
    {"jpeg_fmtp_framesize", "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=fmtp:26 framesize:320-240\n", 0, 0, 0,
     "", 4, 320, 240, 0, 90000},
    {"jpeg_framesize_attribute_rotated",
     "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=framesize:26 176-144\na=rotated:90\n", 0, 0, 0, "", 4, 176,
     144, 90, 90000},
    {"h264_size_from_sps", kH264 + "a=framesize:96 640-480\r\n", 0, 0, 0, "", 5, 320, 240, 0, 90000},
    {"frame_size_too_large_is_unknown",
     "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=framesize:26 100000-100000\n", 0, 0, 0, "", 4, 0, 0, 0, 90000},
    // 2^32 + 320 and 2^32 + 8000: held at the int limit, not wrapped to the
    // small numbers they end in.
    {"frame_size_past_the_int_range_is_unknown",
     "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=framesize:26 4294967616-240\n", 0, 0, 0, "", 4, 0, 0, 0, 90000},
    {"rate_past_the_int_range_is_unknown", "m=audio 0 RTP/AVP 97\na=rtpmap:97 speex/4294975296\n", 14, 0, 0, "", 0, 0,
     0, 0, 0},
    {"negative_frame_size_is_unknown", "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=framesize:26 -5-7\n", 0, 0,
     0, "", 4, 0, 0, 0, 90000},
    {"attributes_before_media_change_nothing",
     "a=rtpmap:97 speex/8000\na=framesize:26 320-240\nm=audio 0 RTP/AVP 97\n", 0, 0, 0, "", 0, 0, 0, 0, 0},
    {"third_media_line_ends_parse",
     "m=audio 0 RTP/AVP 97\na=rtpmap:97 speex/8000\nm=text 0 RTP/AVP 98\nm=video 0 RTP/AVP 26\n"
     "a=rtpmap:26 JPEG/90000\n",
     14, 8000, 1, "", 0, 0, 0, 0, 0},
    {"two_character_type_skipped", "m=audio 0 RTP/AVP 97\nab=rtpmap:97 speex/8000\n", 0, 0, 0, "", 0, 0, 0, 0, 0},
    {"audio_and_video", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n" + kH264, 14, 8000, 1, "", 5, 320, 240,
     0, 90000},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sdps, RelaySdp, ::testing::ValuesIn(kSdps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelaySdpH264, ProfileLevelAndParameterSets) {
  const kvr_video_description v = video_description_of(parse_relay_sdp(kH264));
  // The six hex digits of profile-level-id are three bytes: 42C01E splits into 0x42, 0xC0 and
  // 0x1E.
  EXPECT_EQ(v.profile, 0x42);
  EXPECT_EQ(v.constraint, 0xC0);
  EXPECT_EQ(v.level, 0x1E);
  // The parameter sets are kept as the text they arrived in, still base64 and joined by the comma.
  EXPECT_EQ(v.config, std::string(kSps320x240) + "," + kPps);
}

TEST(RelaySdpMp4v, ClockFromTheVolHeader) {
  // A VOL header with vop_time_increment_resolution 30000.
  const std::string sdp =
      "m=video 0 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=framesize:96 352-288\n"
      "a=fmtp:96 profile-level-id=1;config=000001B001000001B58913000001000000012000C48D8800F528045A1443000001B24C61766335382E35342E313030\n";
  const kvr_video_description v = video_description_of(parse_relay_sdp(sdp));
  EXPECT_EQ(v.codec_type, 3);
  EXPECT_EQ(v.width, 352);
  EXPECT_FALSE(v.config.empty());
  // The config must fit a fixed capacity, so a longer one may not come through whole.
  EXPECT_LE(v.config.size(), kVideoConfigCapacity);
  // 90000 is the rate in the rtpmap line, so any other value shows that the clock was taken from
  // the config. The exact figure is left open; it only has to be positive.
  EXPECT_NE(v.clock, 90000.0);
  EXPECT_GT(v.clock, 0.0);
}

TEST(RelaySdpMp4v, BadHexLeavesNoConfig) {
  // The first pair of digits is valid and the second is not. The whole config is dropped, not cut
  // to its first byte, and the clock falls back to the rtpmap rate.
  const std::string sdp = "m=video 0 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 config=00zz\n";
  const kvr_video_description v = video_description_of(parse_relay_sdp(sdp));
  EXPECT_TRUE(v.config.empty());
  EXPECT_DOUBLE_EQ(v.clock, 90000.0);
}

struct aac_case {
  int rate, channels;
  std::string bytes;
};

// The two bytes hold object type 2 in 5 bits, the index of the sample rate in 4, the channel count
// in 4, and three zero bits. For 44100 Hz the index is 4, so with 2 channels the bits are 00010
// 0100 0010 000, which is 12 10. 12345 Hz has no index, so the result is empty.
TEST(MakeAacConfig, TwoBytesOfAacLc) {
  const aac_case cases[] = {{44100, 2, "\x12\x10"}, {8000, 1, "\x15\x88"}, {7350, 2, "\x16\x10"},
                            {48000, 2, "\x11\x90"}, {12345, 2, ""}};
  for (const aac_case& c : cases) EXPECT_EQ(make_aac_config(c.rate, c.channels), c.bytes) << c.rate;
}

}  // namespace
