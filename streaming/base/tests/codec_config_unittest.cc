/*
 * Checks the builders and parsers of codec configuration data: AAC and CELP audio configs, the
 * LATM mux config, hexadecimal config text and the MPEG-4 video layer header. Most tests walk a
 * table whose inputs are literal bytes or fields put together by BitWriter, so that each expected
 * value can be worked out by hand. The parameterised AAC test instead takes its bytes from an
 * encoder run through ffmpeg and ffprobe, parses them, and compares them with what MakeAacConfig
 * builds for the same rate and channels. It therefore needs both programs on the path and a
 * writable /tmp.
 */
#include "streaming/base/codec_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/base/tests/bit_writer.h"

namespace {

// The two bytes hold 5 bits of object type, 4 of rate index, 4 of channels and 3 zero bits. Type 2
// at 44100 Hz (index 4) in stereo is 00010 0100 0010 000, which is 0x12 0x10.
TEST(MakeAacConfig, TwoBytesForStandardRates) {
  const struct {
    int type, rate, channels;
    std::uint8_t b0, b1;
  } kCases[] = {{2, 44100, 2, 0x12, 0x10}, {2, 48000, 1, 0x11, 0x88}, {2, 8000, 1, 0x15, 0x88},
                {5, 96000, 6, 0x28, 0x30}, {2, 7350, 2, 0x16, 0x10}};
  for (const auto& c : kCases) {
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The length goes in as the capacity of the buffer and comes back as the number of bytes
    // written.
    int len = sizeof out;
    EXPECT_EQ(1, MakeAacConfig(out, c.type, c.rate, c.channels, &len));
    EXPECT_EQ(2, len);
    EXPECT_EQ(c.b0, out[0]) << c.rate;
    EXPECT_EQ(c.b1, out[1]) << c.rate;
    EXPECT_EQ(0, out[2]);  // the rest of the area is cleared
  }
}

TEST(MakeAacConfig, RefusesWhatTwoBytesCannotSay) {
  std::uint8_t out[2];
  int len = 2;
  // 44000 Hz has no rate index, and writing the rate out would take 24 more bits than two bytes
  // can hold.
  EXPECT_EQ(0, MakeAacConfig(out, 2, 44000, 2, &len));
  EXPECT_EQ(0, len);
  // The rate is valid here; the capacity of one byte alone causes the refusal, and the length
  // again comes back as 0.
  len = 1;
  EXPECT_EQ(0, MakeAacConfig(out, 2, 44100, 2, &len));
  EXPECT_EQ(0, len);
}

TEST(AacObjectTypeOfStreamMuxConfig, ReadsTheFirstLayersObjectType) {
  // Mux header: version 0, same time framing, no sub-frames, one program
  // and one layer; version 1 adds taraBufferFullness and ascLen.
  const auto v0 = [](std::uint32_t object, int bits) {
    // These 15 header bits put the object type across a byte boundary. The last two fields are
    // rate index 3 (48000 Hz) and two channels.
    return BitWriter().Text("0" "1" "000000" "0000" "000").Bits(object, bits).Text("0011" "0010").Finish();
  };
  // An object type of 31 is an escape: six more bits follow and 32 is added, so 31 and then 2 give
  // 34. In cut_in_the_type the 16 bits hold the header and only one bit of the type, which must
  // give 0 and not a partial value.
  const struct {
    const char* name;
    std::vector<std::uint8_t> config;
    int object;
  } kCases[] = {
      {"aac_lc_44100_mono", {0x40, 0x00, 0x24, 0x10}, 2},
      {"he_aac", v0(5, 5), 5},
      {"escaped_type", v0(31 << 6 | 2, 11), 34},
      {"version_1", BitWriter().Text("1" "0" "00").Bits(0xFF, 8).Text("1" "000000" "0000" "000" "00")
                        .Bits(0x10, 8).Bits(2, 5).Finish(), 2},
      {"version_1_reserved", BitWriter().Text("1" "1" "00").Bits(0xFF, 8).Bits(2, 5).Finish(), 0},
      {"cut_in_the_header", {0x40}, 0},
      {"cut_in_the_type", {0x40, 0x00}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.object, AacObjectTypeOfStreamMuxConfig(c.config.data(), c.config.size())) << c.name;
  }
  EXPECT_EQ(0, AacObjectTypeOfStreamMuxConfig(nullptr, 4));
}

TEST(ParseMpeg4AudioConfig, Vectors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int ok, type, rate, channels, frame_flag, frame_length;
  };
  // The expected frame flag is the opposite of the bit in the stream: 0x11 0x8C ends in 100, whose
  // leading 1 selects 960 samples, and the flag is 0. Rate index 15 announces a 24-bit rate. A
  // reserved index still parses, with a rate of 0, while input that ends too early fails but keeps
  // what was read, such as type 2 from the single byte 0x12.
  const std::vector<Case> kCases = {
      {"AAC-LC 44.1k stereo", {0x12, 0x10}, 1, 2, 44100, 2, 1, 0},
      {"960-sample frames", {0x11, 0x8C}, 1, 2, 48000, 1, 0, 0},
      {"explicit rate", BitWriter().Bits(2, 5).Bits(15, 4).Bits(12345, 24).Bits(1, 4).Bits(0, 3).Raw(), 1, 2,
       12345, 1, 1, 0},
      {"reserved index", BitWriter().Bits(2, 5).Bits(13, 4).Bits(2, 4).Bits(0, 3).Raw(), 1, 2, 0, 2, 1, 0},
      {"one byte", {0x12}, 0, 2, 0, 0, 0, 0},
      {"empty", {}, 0, 0, 0, 0, 0, 0},
      // CELP: base layer, RPE configuration 1 -> 160 samples.
      {"CELP RPE", BitWriter().Bits(8, 5).Bits(8, 4).Bits(1, 4).Bits(1, 1).Bits(1, 1).Bits(0, 1).Bits(0, 1)
                       .Bits(1, 3).Raw(), 1, 8, 16000, 1, 1, 160},
      // CELP MPE at 8 kHz, configuration 4, bandwidth scalability -> 480.
      {"CELP MPE", BitWriter().Bits(8, 5).Bits(11, 4).Bits(1, 4).Bits(1, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1)
                       .Bits(4, 5).Bits(0, 2).Bits(1, 1).Raw(), 1, 8, 8000, 1, 1, 480},
  };
  for (const auto& c : kCases) {
    tAudioSpecificConfig asc;
    EXPECT_EQ(c.ok, ParseMpeg4AudioConfig(c.bytes.data(), c.bytes.size(), &asc)) << c.name;
    EXPECT_EQ(c.type, asc.audioObjectType) << c.name;
    EXPECT_EQ(c.rate, asc.samplingFrequency) << c.name;
    EXPECT_EQ(c.channels, asc.channelConfiguration) << c.name;
    EXPECT_EQ(c.frame_flag, asc.frameLengthFlag) << c.name;
    EXPECT_EQ(c.frame_length, asc.frameLength) << c.name;
  }
}

TEST(IsGaObjectType, OneToSevenAndSeventeen) {
  // The loop covers each value that the plain 5-bit type field can hold.
  for (int t = 0; t < 32; ++t) {
    tAudioSpecificConfig c{};
    c.audioObjectType = t;
    EXPECT_EQ((t >= 1 && t <= 7) || t == 17, IsGaObjectType(c)) << t;
  }
}

// The AAC encoder's extradata, read back with ffprobe.
std::vector<std::uint8_t> FfmpegAacExtradata(int rate, int channels, const std::string& path) {
  const std::string enc = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                          std::to_string(rate) + " -ac " + std::to_string(channels) + " -t 0.05 -c:a aac " + path;
  // An empty result makes the caller's size assertion fail, so a missing encoder shows up as a
  // failed test and not as a skipped one.
  if (std::system(enc.c_str()) != 0) return {};
  const std::string probe = "ffprobe -hide_banner -loglevel error -show_streams -show_data " + path;
  // The pointer closes the pipe on each way out. When popen fails it is null, the loop below is
  // not entered and pclose is not called.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(probe.c_str(), "r"), pclose);
  std::vector<std::uint8_t> out;
  char line[512];
  bool in_extradata = false;
  while (p && fgets(line, sizeof line, p.get())) {
    std::string s(line);
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The bytes begin on the line after it.
    if (s.rfind("extradata=", 0) == 0) {
      in_extradata = true;
      continue;
    }
    if (!in_extradata) continue;
    // The size is tested first because s[8] and substr(10) need a line that long. The first line
    // without a colon after its eight-digit offset ends the dump.
    if (s.size() < 10 || s[8] != ':') break;
    // "00000000: 1388 56e5 00      ..V.." : hex groups between the colon
    // and the two-space gap before the text column.
    std::istringstream hex(s.substr(10, 40));
    // Forty columns are enough for a full row: sixteen bytes make eight groups of four digits with
    // seven spaces between them, 39 characters.
    std::string group;
    while (hex >> group) {
      // A group holds one or two bytes: 56e5 gives 0x56 and 0xE5, and the last group of an odd
      // count gives one.
      for (std::size_t i = 0; i + 1 < group.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(group.substr(i, 2), nullptr, 16)));
      }
    }
  }
  return out;
}

struct AacCase {
  int rate, channels;
};
class FfmpegAac : public ::testing::TestWithParam<AacCase> {};

TEST_P(FfmpegAac, ExtradataParsesAndMatchesOurBuilder) {
  const AacCase& c = GetParam();
  // The rate and the process id in the name keep the cases, and test processes running side by
  // side, from writing the same file.
  const std::string path = "/tmp/asc_" + std::to_string(c.rate) + "_" + std::to_string(::getpid()) + ".m4a";
  const auto extradata = FfmpegAacExtradata(c.rate, c.channels, path);
  // The file goes before the first assertion, since a failed ASSERT returns at once and would
  // leave it behind.
  std::remove(path.c_str());
  ASSERT_GE(extradata.size(), 2u);
  tAudioSpecificConfig asc;
  EXPECT_EQ(1, ParseMpeg4AudioConfig(extradata.data(), extradata.size(), &asc));
  EXPECT_EQ(2, asc.audioObjectType);
  EXPECT_EQ(c.rate, asc.samplingFrequency);
  EXPECT_EQ(c.channels, asc.channelConfiguration);
  EXPECT_EQ(1, asc.frameLengthFlag);
  std::uint8_t built[2];
  int len = 2;
  ASSERT_EQ(1, MakeAacConfig(built, 2, c.rate, c.channels, &len));
  EXPECT_EQ(extradata[0], built[0]);
  // The encoder may set the low three bits, which are flags, while the builder writes zeros there;
  // only the last channel bits above them are compared. Extradata may be longer than two bytes,
  // and the rest is not compared.
  EXPECT_EQ(extradata[1] & 0xF8, built[1]);
}

INSTANTIATE_TEST_SUITE_P(Encoder, FfmpegAac,
                         ::testing::Values(AacCase{8000, 1}, AacCase{22050, 1}, AacCase{44100, 2}, AacCase{48000, 2},
                                           AacCase{16000, 2}));

TEST(HexConfigToBytes, Vectors) {
  const struct {
    const char* text;
    int capacity;
    int ok;
    std::vector<std::uint8_t> bytes;
  } kCases[] = {
      {"000001B0F5", 1024, 1, {0x00, 0x00, 0x01, 0xB0, 0xF5}},
      {"abCD", 1024, 1, {0xAB, 0xCD}},
      {"abc", 1024, 1, {0xAB}},          // half a byte is dropped
      {"0102030405", 2, 1, {0x01, 0x02}},  // capacity bounds what is read
      {"", 16, 1, {}},
      {"00zz", 16, 0, {}},
      {"12 34", 16, 0, {}},
  };
  for (const auto& c : kCases) {
    std::uint8_t buf[1024] = {};
    // A non-null pointer makes the function write into this buffer, with the length giving its
    // capacity in bytes, not in digits: a capacity of 2 reads four digits of the text.
    std::uint8_t* out = buf;
    int len = c.capacity;
    EXPECT_EQ(c.ok, HexConfigToBytes(&out, c.text, &len)) << c.text;
    // After a failure neither the length nor the contents are checked.
    if (!c.ok) continue;
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + len), c.bytes) << c.text;
  }
}

// With a null pointer the function allocates the array, ignores the incoming length of 0 as a
// limit, and leaves the caller to release it with delete[].
TEST(HexConfigToBytes, AllocatesWhenGivenNoBuffer) {
  std::uint8_t* out = nullptr;
  int len = 0;
  ASSERT_EQ(1, HexConfigToBytes(&out, "0A0B0C", &len));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(3, len);
  EXPECT_EQ(0x0C, out[2]);
  delete[] out;
  out = nullptr;
  EXPECT_EQ(0, HexConfigToBytes(&out, "0G", &len));
  // A failed conversion hands out no array, so there is nothing to release.
  EXPECT_EQ(nullptr, out);
}

// Builds the body of a layer header after its start code. A verid of 0 leaves the identifier out;
// a verid above 1 widens the sprite field to two bits and adds fields further on, so the parser
// has to carry the value along to stay in step.
std::vector<std::uint8_t> VolHeader(bool scalability_fields, int verid) {
  BitWriter w;
  w.Bits(0, 1).Bits(1, 8);  // random_accessible_vol, simple object type
  if (verid) w.Bits(1, 1).Bits(static_cast<std::uint32_t>(verid), 4).Bits(1, 3);
  else w.Bits(0, 1);
  w.Bits(1, 4);                                   // square pixels
  w.Bits(1, 1).Bits(1, 2).Bits(1, 1).Bits(0, 1);  // vol control, no vbv
  w.Bits(0, 2).Bits(1, 1).Bits(30000, 16).Bits(1, 1);
  // The width of the increment follows from the resolution: 30000 lies between 2^14 and 2^15, so
  // it takes 15 bits.
  w.Bits(1, 1).Bits(1001, 15);  // fixed rate, increment in 15 bits
  w.Bits(1, 1).Bits(352, 13).Bits(1, 1).Bits(288, 13).Bits(1, 1);
  w.Bits(0, 1).Bits(1, 1).Bits(0, verid > 1 ? 2 : 1);  // progressive, obmc off, no sprite
  w.Bits(0, 1).Bits(0, 1);                            // 8 bit, H.263 quant
  if (verid > 1) w.Bits(0, 1);                        // quarter_sample
  w.Bits(1, 1);                                       // no complexity estimation
  w.Bits(1, 1).Bits(1, 1).Bits(1, 1);                 // resync off, partitioned, RVLC
  if (verid > 1) w.Bits(0, 1).Bits(0, 1);
  w.Bits(scalability_fields ? 1 : 0, 1);
  if (scalability_fields) w.Bits(0, 1).Bits(0, 4).Bits(0, 1).Bits(1, 5).Bits(2, 5).Bits(1, 5).Bits(2, 5).Bits(0, 1);
  return w.Finish();
}

TEST(ParseMpeg4VolHeader, Vectors) {
  std::vector<std::uint8_t> vo = {0x00, 0x00, 0x01, 0xB0, 0xF5, 0x00, 0x00, 0x01, 0x00};
  // Puts the object headers, a start code with the given last byte and the body together. Codes
  // 0x20 and 0x21 below mark a video layer; 0x30 lies just outside that range and must not be
  // found.
  auto with_code = [&](std::uint8_t code, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> v = vo;
    v.insert(v.end(), {0x00, 0x00, 0x01, code});
    v.insert(v.end(), body.begin(), body.end());
    return v;
  };
  tVolHeader h;
  auto plain = with_code(0x21, VolHeader(false, 0));
  ASSERT_EQ(1, ParseMpeg4VolHeader(plain.data(), plain.size(), &h));
  EXPECT_EQ(352, h.width);
  EXPECT_EQ(288, h.height);
  EXPECT_EQ(30000, h.vop_time_increment_resolution);
  EXPECT_EQ(1, h.resync_marker_disable);
  EXPECT_EQ(1, h.data_partitioned);
  EXPECT_EQ(1, h.reversible_vlc);
  EXPECT_EQ(0, h.scalability);

  auto v2 = with_code(0x20, VolHeader(true, 2));
  ASSERT_EQ(1, ParseMpeg4VolHeader(v2.data(), v2.size(), &h));
  EXPECT_EQ(352, h.width);
  EXPECT_EQ(1, h.scalability);

  // Cut after the time resolution: the fields read so far stay.
  auto cut = with_code(0x20, VolHeader(false, 0));
  // Six body bytes are 48 bits. The resolution and its marker end at bit 39, so the cut falls
  // inside the 15-bit increment, before the width.
  cut.resize(vo.size() + 4 + 6);
  ASSERT_EQ(1, ParseMpeg4VolHeader(cut.data(), cut.size(), &h));
  EXPECT_EQ(30000, h.vop_time_increment_resolution);
  // The same h held a width of 352 from the parse before, so this also shows that old values do
  // not survive a new parse.
  EXPECT_EQ(0, h.width);

  auto none = with_code(0x30, VolHeader(false, 0));
  EXPECT_EQ(0, ParseMpeg4VolHeader(none.data(), none.size(), &h));
  EXPECT_EQ(0, ParseMpeg4VolHeader(nullptr, 10, &h));
}

}  // namespace
