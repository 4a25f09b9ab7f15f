/*
 * Checks the media types that make_adapter_media_type builds from stream_format blocks. Each test
 * fills a block through the format helper, adds configuration entries where the codec takes them,
 * and compares the resulting type and format block with literal values. Audio, uncompressed video,
 * H.264 and MP4V are covered, followed by descriptions that must be refused. A fresh CMediaType is
 * used for each build, so no result leans on an earlier one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/media/dshow.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "plugins/source_media_types/tests/media_type_checks.h"

namespace {

using media_type_checks::block_as;
using media_type_checks::fourcc_guid;

// Ids from 2000 up are marked as video. For those the channels and bits arguments carry width and
// height, as in the tests below that pass 320 and 240.
stream_format format(int id, int sub, int rate, int channels, int bits) {
  stream_format f{};
  f.kind = id >= 2000 ? STREAM_VIDEO : STREAM_AUDIO;
  f.format_id = id;
  f.sub_id = sub;
  f.rate = rate;
  f.channels = channels;
  f.bits = bits;
  return f;
}

// A baseline SPS (with its NAL header byte) for 176 x 144.
const std::vector<std::uint8_t> kSps176x144 = {0x67, 0x42, 0x00, 0x0A, 0xF4, 0x16, 0x27, 0x20};
const std::vector<std::uint8_t> kPps = {0x68, 0xCE, 0x38, 0x80};

TEST(AdapterMediaTypes, AudioFormatIds) {
  struct Case {
    int id, sub;
    GUID subtype;
    WORD tag;
    bool temporal;
    std::size_t block;
  } cases[] = {
      {1000, 0, fourcc_guid(1), 1, false, 18},
      {1001, 0, {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, 1, false, 18},
      {1007, 1002, {0xC84B6C67, 0xA049, 0x491E, {0xBC, 0x10, 0xBC, 0xD7, 0xB9, 0xEC, 0x11, 0xA8}}, 7, false, 18},
      {1007, 1001, {0x6BB2DFDD, 0x682C, 0x4EF5, {0xA9, 0xE8, 0x90, 0xB6, 0x69, 0xFA, 0x47, 0xA9}}, 6, false, 18},
      {1015, 0, {0x25A9729D, 0x12F6, 0x420E, {0xBD, 0x53, 0x1D, 0x63, 0x1D, 0xC2, 0x17, 0xDF}}, 0, false, 18},
      {1017, 0, fourcc_guid(0x92), 0xFF, true, 18},
      {1018, 0, fourcc_guid(0xFF), 0xFF, true, 24},
      {1019, 0, fourcc_guid(0x2000), 0x2000, true, 18},
      {1023, 0, fourcc_guid(0x55), 0x55, false, 18},
  };
  // 16000 Hz stereo suits the whole table: it has a 2-byte AAC configuration, which 1018 needs,
  // and gives 2 x 2 = 4 bytes per block and 4 x 16000 = 64000 per second. Only 1018 has a longer
  // block, 18 + 6 bytes. For 1017 the subtype and the format tag are deliberately different
  // numbers.
  for (const auto& c : cases) {
    CMediaType mt;
    ASSERT_TRUE(make_adapter_media_type(format(c.id, c.sub, 16000, 2, 16), &mt)) << c.id;
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio) << c.id;
    EXPECT_EQ(mt.subtype, c.subtype) << c.id;
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx) << c.id;
    EXPECT_EQ(mt.bTemporalCompression != 0, c.temporal) << c.id;
    EXPECT_EQ(mt.cbFormat, c.block) << c.id;
    auto w = block_as<WAVEFORMATEX>(mt);
    EXPECT_EQ(w.wFormatTag, c.tag) << c.id;
    EXPECT_EQ(w.nChannels, 2) << c.id;
    EXPECT_EQ(w.nSamplesPerSec, 16000u) << c.id;
    EXPECT_EQ(w.nBlockAlign, 4) << c.id;
    EXPECT_EQ(w.nAvgBytesPerSec, 64000u) << c.id;
    EXPECT_EQ(w.wBitsPerSample, 16) << c.id;
  }
}

TEST(AdapterMediaTypes, AacCarriesItsConfig) {
  CMediaType mt;
  ASSERT_TRUE(make_adapter_media_type(format(1018, 0, 44100, 2, 16), &mt));
  EXPECT_EQ(block_as<WAVEFORMATEX>(mt).cbSize, 6);
  const std::vector<std::uint8_t> extra(mt.pbFormat + 18, mt.pbFormat + 24);
  // After the words 1 and 2 comes the AAC configuration: object type 2 (00010), rate index 4 for
  // 44100 Hz (0100), 2 channels (0010) and three zero bits make 12 10.
  EXPECT_EQ(extra, (std::vector<std::uint8_t>{1, 0, 2, 0, 0x12, 0x10}));
}

// Known ids fail as well when their details do not fit: 1007 and 2000 with a sub id that has no
// type, and 1018 with 44000 Hz, a rate AAC has no index for.
TEST(AdapterMediaTypes, UnknownIdsGiveNoType) {
  const stream_format cases[] = {format(1007, 1003, 8000, 1, 16), format(1002, 0, 8000, 1, 16),
                                 format(2001, 0, 0, 320, 240), format(2000, 3000, 0, 320, 240),
                                 format(0, 0, 0, 0, 0),        format(1018, 0, 44000, 2, 16)};
  for (const auto& f : cases) {
    CMediaType mt;
    EXPECT_FALSE(make_adapter_media_type(f, &mt)) << f.format_id << "/" << f.sub_id;
  }
}

TEST(AdapterMediaTypes, UncompressedVideoBySubId) {
  struct Case {
    int sub;
    GUID subtype;
    WORD bits;
  } cases[] = {{3031, MEDIASUBTYPE_RGB32, 32}, {3028, MEDIASUBTYPE_RGB24, 24}, {3023, MEDIASUBTYPE_I420, 12}};
  for (const auto& c : cases) {
    CMediaType mt;
    ASSERT_TRUE(make_adapter_media_type(format(2000, c.sub, 90000, 320, -240), &mt)) << c.sub;
    EXPECT_EQ(mt.subtype, c.subtype);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt.cbFormat, 88u);
    // The sample size is 4 bytes a pixel for all three formats, even those of 24 and 12 bits. It
    // uses the height without its sign, while biHeight keeps the -240.
    EXPECT_EQ(mt.lSampleSize, 320u * 240 * 4);
    auto vih = block_as<VIDEOINFOHEADER>(mt);
    EXPECT_EQ(vih.bmiHeader.biBitCount, c.bits);
    EXPECT_EQ(vih.bmiHeader.biHeight, -240);
  }
}

TEST(AdapterMediaTypes, H264TakesTheConfigurationAreaUnchanged) {
  stream_format f = format(2006, 0, 90000, 640, 480);
  f.frame_rate = 25.0f;
  ASSERT_TRUE(stream_format_add_entry(f, kSps176x144));
  ASSERT_TRUE(stream_format_add_entry(f, kPps));
  CMediaType mt;
  ASSERT_TRUE(make_adapter_media_type(f, &mt));
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_AVC1);
  auto info = block_as<MPEG2VIDEOINFO>(mt);
  EXPECT_EQ(info.hdr.bmiHeader.biWidth, 640);
  EXPECT_EQ(info.hdr.bmiHeader.biHeight, 480);
  EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
  EXPECT_EQ(info.dwProfile, 66u);
  // The level byte inside the SPS is 0x0A, so the 41 expected here is not read from it.
  EXPECT_EQ(info.dwLevel, 41u);
  EXPECT_EQ(info.dwFlags, 4u);
  // One count word, then a length word ahead of each entry: 2 + 2 + 8 + 2 + 4 = 18 bytes. The
  // comparison starts at config_count, so it relies on the entries lying directly behind that
  // field.
  const std::size_t area = 2 + 2 + kSps176x144.size() + 2 + kPps.size();
  EXPECT_EQ(info.cbSequenceHeader, area);
  EXPECT_EQ(0, std::memcmp(mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), &f.config_count, area));
}

TEST(AdapterMediaTypes, H264SizeFromTheSequenceParameterSet) {
  // Width and height 0 make the builder take the size from the SPS, which describes 176 x 144; the
  // sample size then follows from that result.
  stream_format f = format(2006, 0, 90000, 0, 0);
  ASSERT_TRUE(stream_format_add_entry(f, kSps176x144));
  CMediaType mt;
  ASSERT_TRUE(make_adapter_media_type(f, &mt));
  auto info = block_as<MPEG2VIDEOINFO>(mt);
  EXPECT_EQ(info.hdr.bmiHeader.biWidth, 176);
  EXPECT_EQ(info.hdr.bmiHeader.biHeight, 144);
  EXPECT_EQ(info.hdr.AvgTimePerFrame, 0) << "no frame rate gives 0 in the adapter";
  EXPECT_EQ(mt.lSampleSize, 176u * 144 * 2);
}

TEST(AdapterMediaTypes, H264WithoutEntriesHasNoSequenceHeader) {
  CMediaType mt;
  // A given size is enough for H.264: with no entries the type is still built, unlike MP4V, which
  // is refused below.
  ASSERT_TRUE(make_adapter_media_type(format(2006, 0, 90000, 320, 240), &mt));
  EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mt).cbSequenceHeader, 0u);
}

TEST(AdapterMediaTypes, Mp4vExtraIsTheFirstEntryWithItsWords) {
  stream_format f = format(2004, 0, 90000, 320, 240);
  const std::vector<std::uint8_t> vol = {0, 0, 1, 0xB0, 0x08};
  ASSERT_TRUE(stream_format_add_entry(f, vol));
  CMediaType mt;
  ASSERT_TRUE(make_adapter_media_type(f, &mt));
  // The 9 extra bytes are the words 1 and 5 plus the 5-byte entry; biSize grows by the same 9,
  // from 40 to 49.
  EXPECT_EQ(mt.cbFormat, 88u + 9);
  EXPECT_EQ(block_as<VIDEOINFOHEADER>(mt).bmiHeader.biSize, 49u);
  const std::vector<std::uint8_t> extra(mt.pbFormat + 88, mt.pbFormat + 97);
  EXPECT_EQ(extra, (std::vector<std::uint8_t>{1, 0, 5, 0, 0, 0, 1, 0xB0, 0x08}));
}

TEST(AdapterMediaTypes, MalformedConfigurationsGiveNoType) {
  // An entry whose length runs past the configuration area.
  stream_format overrun = format(2006, 0, 90000, 320, 240);
  // Count and length are written by hand: one entry claiming 3000 bytes. The same block is then
  // reused under the MP4V id, so both codecs have to check the length.
  overrun.config_count = 1;
  const std::uint16_t too_long = 3000;
  std::memcpy(overrun.config, &too_long, 2);
  stream_format mp4v_overrun = overrun;
  mp4v_overrun.format_id = 2004;
  stream_format mp4v_empty = format(2004, 0, 90000, 320, 240);
  // 20000 is above the limit of 8192 per dimension; the RGB case after it shows that uncompressed
  // video has the limit too.
  stream_format huge = format(2006, 0, 90000, 20000, 20000);
  stream_format huge_rgb = format(2000, 3031, 90000, 70000, 70000);
  const stream_format cases[] = {overrun, mp4v_overrun, mp4v_empty, huge, huge_rgb};
  for (const auto& f : cases) {
    CMediaType mt;
    EXPECT_FALSE(make_adapter_media_type(f, &mt)) << f.format_id << " " << f.channels;
  }
}

}  // namespace
