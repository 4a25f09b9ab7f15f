/*
 * Checks make_video_media_type, make_audio_media_type and make_aac_config against literal field
 * values and bytes. The video and audio helpers produce plain descriptions, which the tests adjust
 * and pass on as coming from the RTSP or the relay source. The format block of the result is then
 * read back as a struct for its fields and as raw bytes for what follows the struct. Both kinds
 * end with malformed descriptions, placed around the limits of lengths, codec numbers and header
 * fields.
 */
#include "plugins/source_media_types/media_type_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/dshow.h"
#include "plugins/source_media_types/audio_headers.h"
#include "plugins/source_media_types/tests/media_type_checks.h"

namespace {

using media_type_checks::block_as;
using media_type_checks::fourcc_guid;

// The bytes of the format block from an offset to its end. The offset must not exceed cbFormat, or
// the range would run backwards.
std::vector<std::uint8_t> tail(const CMediaType& mt, std::size_t from) {
  return std::vector<std::uint8_t>(mt.pbFormat + from, mt.pbFormat + mt.cbFormat);
}

// The description points into config instead of copying it. A literal passed within the builder
// call works, because the temporary string lives until that call has finished.
video_description video(int codec, const std::string& config = {}, double fps = 0) {
  video_description v;
  v.codec_type = codec;
  v.width = 320;
  v.height = 240;
  v.profile = 66;
  v.level = 30;
  // Callers keep the text alive; an empty one leaves no configuration.
  v.config = config.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(config.data());
  v.config_length = config.size();
  v.frame_rate = fps;
  return v;
}

TEST(AacConfig, StandardRatesGiveTheTwoBytes) {
  struct Case {
    int rate, channels;
    std::uint8_t b0, b1;
  } cases[] = {{44100, 2, 0x12, 0x10}, {8000, 1, 0x15, 0x88}, {7350, 2, 0x16, 0x10}, {48000, 2, 0x11, 0x90}};
  for (const auto& c : cases) {
    // Filled with 9s so that the zero expected in out[2] proves the clearing; length goes in as 4,
    // the room available, and comes back as 2.
    std::uint8_t out[4] = {9, 9, 9, 9};
    int length = 4;
    ASSERT_TRUE(make_aac_config(c.rate, c.channels, out, &length)) << c.rate;
    EXPECT_EQ(length, 2);
    EXPECT_EQ(out[0], c.b0) << c.rate;
    EXPECT_EQ(out[1], c.b1) << c.rate;
    EXPECT_EQ(out[2], 0) << "the rest of the output is zeroed";
  }
}

TEST(AacConfig, RefusesUnknownRateAndShortOutput) {
  std::uint8_t out[2];
  int length = 2;
  EXPECT_FALSE(make_aac_config(44000, 2, out, &length));
  EXPECT_EQ(length, 0);
  // length is input and output at once, and the failed call above left it 0. It is set again, this
  // time to 1, one byte short for a rate that is otherwise fine.
  length = 1;
  EXPECT_FALSE(make_aac_config(44100, 2, out, &length));
  EXPECT_EQ(length, 0);
}

TEST(VideoBuilders, H264WithBothParameterSets) {
  // "Z0IAHg==" is 67 42 00 1E, "aM4G4g==" is 68 CE 06 E2.
  CMediaType mt;
  ASSERT_TRUE(make_video_media_type(video(5, "Z0IAHg==,aM4G4g==", 25.0), &mt));
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, fourcc_guid(0x31435641));
  EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
  EXPECT_TRUE(mt.bFixedSizeSamples);
  EXPECT_FALSE(mt.bTemporalCompression);
  EXPECT_EQ(mt.lSampleSize, 320u * 240 * 2);
  auto info = block_as<MPEG2VIDEOINFO>(mt);
  EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
  EXPECT_EQ(info.hdr.rcSource.right, 320);
  EXPECT_EQ(info.hdr.rcTarget.bottom, 240);
  EXPECT_EQ(info.hdr.dwPictAspectRatioX, 320u);
  EXPECT_EQ(info.hdr.dwPictAspectRatioY, 240u);
  EXPECT_EQ(info.hdr.bmiHeader.biSize, 40u);
  EXPECT_EQ(info.hdr.bmiHeader.biCompression, 0x31435641u);
  EXPECT_EQ(info.hdr.bmiHeader.biPlanes, 1);
  EXPECT_EQ(info.dwProfile, 66u);
  EXPECT_EQ(info.dwLevel, 30u);
  EXPECT_EQ(info.dwFlags, 4u);
  // Three 16-bit words take 6 bytes and the two parameter sets 4 each, 14 in all.
  EXPECT_EQ(info.cbSequenceHeader, 4u + 4 + 6);
  EXPECT_EQ(mt.cbFormat, 136u + 14);
  const std::vector<std::uint8_t> header = {2, 0, 4, 0, 0x67, 0x42, 0x00, 0x1E, 4, 0, 0x68, 0xCE, 0x06, 0xE2};
  auto bytes = tail(mt, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  // The sequence header starts inside the struct's last member while the block is sized as the
  // whole struct plus the header, so bytes remain behind the header. They are cut off before
  // comparing.
  bytes.resize(header.size());
  EXPECT_EQ(bytes, header);
}

// A rate of 0 gives the default 333667 for both sources. 30 frames a second come to 333333.3,
// which is cut to 333333 and so stays apart from the default.
TEST(VideoBuilders, H264FrameTimesAndMissingComma) {
  struct Case {
    description_source source;
    double fps;
    REFERENCE_TIME expected;
  } cases[] = {{description_source::rtsp, 0, 333667},
               {description_source::relay, 0, 333667},
               {description_source::rtsp, 25.0, 400000},
               {description_source::rtsp, 30.0, 333333}};
  for (const auto& c : cases) {
    CMediaType mt;
    ASSERT_TRUE(make_video_media_type(video(5, "Z0IAHg==", c.fps), &mt, c.source));
    EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mt).hdr.AvgTimePerFrame, c.expected) << c.fps;
    EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mt).cbSequenceHeader, 0u) << "no ',' gives no sequence header";
  }
}

TEST(VideoBuilders, OtherVideoTypes) {
  CMediaType mpeg2;
  ASSERT_TRUE(make_video_media_type(video(2), &mpeg2));
  EXPECT_EQ(mpeg2.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  // The first letter of the code is in the lowest byte: 4D 50 47 32 reads MPG2 from there upwards.
  EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mpeg2).hdr.bmiHeader.biCompression, 0x3247504Du);
  EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mpeg2).dwFlags, 0u);
  EXPECT_EQ(block_as<MPEG2VIDEOINFO>(mpeg2).hdr.AvgTimePerFrame, 333667);

  // The length 5 is given explicitly, because the string would otherwise end at its first zero
  // byte.
  const std::string vol("\x00\x00\x01\xB0\x01", 5);
  CMediaType mp4v;
  ASSERT_TRUE(make_video_media_type(video(3, vol), &mp4v));
  EXPECT_EQ(mp4v.subtype, MEDIASUBTYPE_MP4V);
  EXPECT_EQ(mp4v.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(mp4v.cbFormat, 88u + 4 + 5);
  auto vih = block_as<VIDEOINFOHEADER>(mp4v);
  // No rate was given: MP4V stores 0 here, where MPEG-2 above falls back to 333667.
  EXPECT_EQ(vih.AvgTimePerFrame, 0);
  EXPECT_EQ(vih.bmiHeader.biCompression, 0x44495658u);
  EXPECT_EQ(vih.bmiHeader.biSize, 40u + 9);
  EXPECT_EQ(tail(mp4v, 88), (std::vector<std::uint8_t>{1, 0, 5, 0, 0, 0, 1, 0xB0, 1}));

  auto jpeg_desc = video(4, {}, 10.0);
  jpeg_desc.rotation = 90;
  CMediaType jpeg;
  ASSERT_TRUE(make_video_media_type(jpeg_desc, &jpeg));
  EXPECT_EQ(jpeg.subtype, MEDIASUBTYPE_MJPG);
  // A VIDEOINFO of 1128 bytes plus the 4-byte rotation, which is read back from offset 1128 below.
  EXPECT_EQ(jpeg.cbFormat, 1132u);
  auto vi = block_as<VIDEOINFO>(jpeg);
  EXPECT_EQ(vi.AvgTimePerFrame, 1000000);
  EXPECT_EQ(vi.bmiHeader.biBitCount, 16);
  EXPECT_EQ(vi.rcSource.right, 0) << "rectangles are left unset";
  EXPECT_EQ(block_as<std::int32_t>(jpeg, 1128), 90);
}

TEST(VideoBuilders, MalformedDescriptionsGiveNoType) {
  // One byte over the RTSP video capacity of 1024; the relay case next to it is one over that
  // source's 128.
  std::string long_config(1025, 'A');
  auto too_big = video(3, long_config);
  auto relay_big = video(3, std::string(129, 'A'));
  auto huge = video(5);
  huge.width = 100000;
  auto negative = video(5);
  negative.width = -4;
  auto null_config = video(3);
  null_config.config = nullptr;
  null_config.config_length = 4;
  // Codec numbers 1 and 6 lie just outside the video range of 2 to 5, and 0 is the value of a
  // description nobody filled in.
  const video_description cases[] = {video(1), video(6), video(0), too_big, huge, negative, null_config};
  for (const auto& v : cases) {
    CMediaType mt;
    EXPECT_FALSE(make_video_media_type(v, &mt)) << v.codec_type << " " << v.width << " " << v.config_length;
  }
  CMediaType mt;
  // Kept out of the table because the source matters: 129 bytes are too many for the relay source,
  // yet within the RTSP limit. The line after it shows that exactly 1024 is still accepted there.
  EXPECT_FALSE(make_video_media_type(relay_big, &mt, description_source::relay));
  EXPECT_TRUE(make_video_media_type(video(3, std::string(1024, 'A')), &mt));
}

// As with video, the description points into the caller's vector, which must outlive the builder
// call. Without one the configuration is null with length 0.
audio_description audio(int codec, int rate = 8000, int channels = 1, const std::vector<std::uint8_t>* config = nullptr) {
  audio_description a;
  a.codec_type = codec;
  a.sample_rate = rate;
  a.channels = channels;
  if (config != nullptr) {
    a.config = config->data();
    a.config_length = config->size();
  }
  return a;
}

TEST(AudioBuilders, WaveFieldsByCodec) {
  struct Case {
    int codec;
    GUID subtype;
    WORD tag, channels;
    DWORD rate, avg;
    WORD align, bits;
    bool fixed;
  } cases[] = {
      {12, fourcc_guid(0x55), 0x55, 2, 44100, 176400, 4, 16, true},
      {13, fourcc_guid(0x726D6173), 0x6173, 1, 8000, 0, 1, 16, false},
      {14, {0x25A9729D, 0x12F6, 0x420E, {0xBD, 0x53, 0x1D, 0x63, 0x1D, 0xC2, 0x17, 0xDF}}, 0, 2, 44100, 176400, 4, 16, false},
      {15, {0xC84B6C67, 0xA049, 0x491E, {0xBC, 0x10, 0xBC, 0xD7, 0xB9, 0xEC, 0x11, 0xA8}}, 7, 2, 44100, 176400, 4, 16, false},
      {16, {0x6BB2DFDD, 0x682C, 0x4EF5, {0xA9, 0xE8, 0x90, 0xB6, 0x69, 0xFA, 0x47, 0xA9}}, 6, 2, 44100, 176400, 4, 16, false},
  };
  // All rows are built from 44100 Hz stereo, so the AMR row with its 8000 Hz and one channel shows
  // that the description is ignored there. The others give 44100 x 4 = 176400 bytes per second.
  // MPA from the RTSP source is the one row that keeps fixed-size samples; the rest set a sample
  // size of 0.
  for (const auto& c : cases) {
    CMediaType mt;
    ASSERT_TRUE(make_audio_media_type(audio(c.codec, 44100, 2), &mt)) << c.codec;
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, c.subtype) << c.codec;
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt.cbFormat, 18u);
    auto w = block_as<WAVEFORMATEX>(mt);
    EXPECT_EQ(w.wFormatTag, c.tag) << c.codec;
    EXPECT_EQ(w.nChannels, c.channels) << c.codec;
    EXPECT_EQ(w.nSamplesPerSec, c.rate) << c.codec;
    EXPECT_EQ(w.nAvgBytesPerSec, c.avg) << c.codec;
    EXPECT_EQ(w.nBlockAlign, c.align) << c.codec;
    EXPECT_EQ(w.wBitsPerSample, c.bits) << c.codec;
    EXPECT_EQ(w.cbSize, 0) << c.codec;
    EXPECT_EQ(mt.bFixedSizeSamples != 0, c.fixed) << c.codec;
  }
}

TEST(AudioBuilders, Mp4aLatmAt48kStereo) {
  CMediaType mt;
  REFERENCE_TIME duration = 0;
  ASSERT_TRUE(make_audio_media_type(audio(8, 48000, 2), &mt, description_source::rtsp, &duration));
  EXPECT_EQ(mt.subtype, fourcc_guid(0xFF));
  EXPECT_TRUE(mt.bTemporalCompression);
  auto w = block_as<WAVEFORMATEX>(mt);
  EXPECT_EQ(w.wFormatTag, 0xFF);
  EXPECT_EQ(w.nBlockAlign, 4);
  EXPECT_EQ(w.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(w.cbSize, 6);
  // 1024 samples at 48000 Hz last 213333.3 units, so rounding to nearest gives 213333.
  EXPECT_EQ(duration, 213333);
  EXPECT_EQ(tail(mt, 18), (std::vector<std::uint8_t>{1, 0, 2, 0, 0x11, 0x90}));
  EXPECT_FALSE(make_audio_media_type(audio(8, 44000, 2), &mt)) << "no 2-byte config for that rate";
}

TEST(AudioBuilders, RelayVariants) {
  CMediaType mt;
  EXPECT_FALSE(make_audio_media_type(audio(15), &mt, description_source::relay));
  EXPECT_FALSE(make_audio_media_type(audio(16), &mt, description_source::relay));
  // The relay form of MPA divides the rate by 8, giving 8000 bytes per second, and ignores the 2
  // channels passed in.
  ASSERT_TRUE(make_audio_media_type(audio(12, 64000, 2), &mt, description_source::relay));
  auto w = block_as<WAVEFORMATEX>(mt);
  EXPECT_EQ(w.nChannels, 0);
  EXPECT_EQ(w.nSamplesPerSec, 64000u);
  EXPECT_EQ(w.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(w.nBlockAlign, 1);
  EXPECT_FALSE(mt.bFixedSizeSamples);
}

TEST(AudioBuilders, Ac3FromSyncFrameStart) {
  // 0B 77, crc, fscod 0 / frmsizecod 28 (384 kbit/s), bsid 8, bsmod 0,
  // acmod 7 (3/2), cmixlev, surmixlev, lfeon 1.
  const std::vector<std::uint8_t> config = {0x0B, 0x77, 0x00, 0x00, 0x1C, 0x40, 0xE1};
  CMediaType mt;
  REFERENCE_TIME duration = 0;
  // Rate and channels are passed as 0, so the values below can come only from the frame. 384
  // kbit/s is 48000 bytes per second, and 1536 samples at 48000 Hz then take 1536 bytes and 320000
  // units; acmod 7 has 5 channels and the LFE makes 6.
  ASSERT_TRUE(make_audio_media_type(audio(9, 0, 0, &config), &mt, description_source::rtsp, &duration));
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
  auto w = block_as<WAVEFORMATEX>(mt);
  EXPECT_EQ(w.wFormatTag, 0x2000);
  EXPECT_EQ(w.nChannels, 6);
  EXPECT_EQ(w.nSamplesPerSec, 48000u);
  EXPECT_EQ(w.nAvgBytesPerSec, 48000u);
  EXPECT_EQ(w.nBlockAlign, 1536);
  EXPECT_EQ(duration, 320000);
}

TEST(AudioBuilders, MpegAudioHeaders) {
  // FF FB 90 64: MPEG-1 layer 3, 128 kbit/s, 44100 Hz, joint stereo.
  const std::vector<std::uint8_t> mp3 = {0xFF, 0xFB, 0x90, 0x64};
  CMediaType mt;
  REFERENCE_TIME duration = 0;
  ASSERT_TRUE(make_audio_media_type(audio(10, 0, 0, &mp3), &mt, description_source::rtsp, &duration));
  EXPECT_EQ(mt.subtype, fourcc_guid(0x55));
  auto w = block_as<WAVEFORMATEX>(mt);
  EXPECT_EQ(w.wFormatTag, 0x55);
  EXPECT_EQ(w.nChannels, 2);
  EXPECT_EQ(w.nSamplesPerSec, 44100u);
  EXPECT_EQ(w.nAvgBytesPerSec, 16000u);
  // 144 x 128000 / 44100 is 417.96, cut to 417 bytes. The frame's 1152 samples last 261224.5
  // units, also cut.
  EXPECT_EQ(w.nBlockAlign, 417);
  EXPECT_EQ(duration, 261224);

  // FF FD 80 C4: MPEG-1 layer 2 with CRC, 128 kbit/s, 48000 Hz, mono, original.
  const std::vector<std::uint8_t> mp2 = {0xFF, 0xFC, 0x84, 0xC4};
  // Reuses mt, which still holds the layer 3 type, so this also exercises the reset that frees the
  // earlier block. The new block is 18 + 22 = 40 bytes.
  ASSERT_TRUE(make_audio_media_type(audio(11, 0, 0, &mp2), &mt, description_source::rtsp, &duration));
  EXPECT_EQ(mt.subtype, fourcc_guid(0x50));
  EXPECT_EQ(mt.cbFormat, 40u);
  auto m = block_as<MPEG1WAVEFORMAT>(mt);
  EXPECT_EQ(m.wfx.wFormatTag, 0x50);
  EXPECT_EQ(m.wfx.cbSize, 22);
  EXPECT_EQ(m.wfx.nChannels, 1);
  EXPECT_EQ(m.wfx.nSamplesPerSec, 48000u);
  EXPECT_EQ(m.wfx.nBlockAlign, 384);
  EXPECT_EQ(m.fwHeadLayer, 2);
  EXPECT_EQ(m.dwHeadBitrate, 128000u);
  // Mode 3 is stored as 1 << 3 = 8, mode extension 0 as 1 << 0 = 1, and emphasis 0 as 0 + 1.
  EXPECT_EQ(m.fwHeadMode, 8);
  EXPECT_EQ(m.fwHeadModeExt, 1);
  EXPECT_EQ(m.wHeadEmphasis, 1);
  EXPECT_EQ(m.fwHeadFlags, 4 | 8 | 16);
  EXPECT_EQ(duration, 240000);
}

TEST(AudioBuilders, MalformedConfigurationsGiveNoType) {
  // The rows are the valid frame start from the test above with one field spoilt, or with the last
  // byte missing, so a failure points at a single check. The MPEG rows below do the same to FF FB
  // 90 64.
  const std::vector<std::vector<std::uint8_t>> bad_ac3 = {
      {0x0B, 0x77, 0, 0, 0xC0, 0x40, 0xE1},  // fscod 3
      {0x0B, 0x77, 0, 0, 0x26, 0x40, 0xE1},  // frmsizecod 38
      {0x0B, 0x77, 0, 0, 0x1C, 0x60, 0xE1},  // bsid 12
      {0x0B, 0x77, 0, 0, 0x1C, 0x40},        // 6 bytes
  };
  for (const auto& c : bad_ac3) {
    CMediaType mt;
    EXPECT_FALSE(make_audio_media_type(audio(9, 0, 0, &c), &mt));
  }
  const std::vector<std::vector<std::uint8_t>> bad_mpeg = {
      {0xFF, 0xEB, 0x90, 0x64},  // reserved version
      {0xFF, 0xF9, 0x90, 0x64},  // reserved layer
      {0xFF, 0xFB, 0x00, 0x64},  // free format
      {0xFF, 0xFB, 0xF0, 0x64},  // bit-rate index 15
      {0xFF, 0xFB, 0x9C, 0x64},  // sampling index 3
      {0xFF, 0xFB, 0x90, 0x66},  // emphasis 2
      {0xFF, 0xFB, 0x90},        // 3 bytes
  };
  for (const auto& c : bad_mpeg) {
    CMediaType mt;
    EXPECT_FALSE(make_audio_media_type(audio(10, 0, 0, &c), &mt));
  }
  // 65 bytes is one over the RTSP audio capacity of 64 but within the relay's 128. Codec 14 does
  // not read its configuration, so the length alone decides.
  const std::vector<std::uint8_t> too_long(65, 0);
  const std::vector<std::uint8_t> relay_ok(65, 0);
  CMediaType mt;
  EXPECT_FALSE(make_audio_media_type(audio(14, 8000, 1, &too_long), &mt));
  EXPECT_TRUE(make_audio_media_type(audio(14, 8000, 1, &relay_ok), &mt, description_source::relay));
  // 7 and 17 are the numbers just outside the audio codecs, which run from 8 to 16.
  EXPECT_FALSE(make_audio_media_type(audio(7), &mt));
  EXPECT_FALSE(make_audio_media_type(audio(17), &mt));
}

}  // namespace
