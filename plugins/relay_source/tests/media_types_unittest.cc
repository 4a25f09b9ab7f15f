// The media types of Mirrat's pins, field by field.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/guids.h"
#include "plugins/relay_source/media_queue.h"
#include "plugins/relay_source/media_types.h"

namespace {

const WAVEFORMATEX* wave_of(const CMediaType& mt) { return reinterpret_cast<const WAVEFORMATEX*>(mt.Format()); }

TEST(MirratMediaTypes, AacStereo48k) {
  kvr_audio_description a;
  a.codec_type = KVR_CODEC_MP4A_LATM;
  a.sample_rate = 48000;
  a.channels = 2;
  a.config = "\x11\x90";
  CMediaType mt;
  ASSERT_TRUE(make_audio_media_type(a, &mt));
  EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
  EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_KVR_AAC);
  EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
  // 18 bytes of WAVEFORMATEX and 6 extra ones; cbSize counts the extra ones alone.
  ASSERT_EQ(mt.FormatLength(), 24u);
  const WAVEFORMATEX* wf = wave_of(mt);
  EXPECT_EQ(wf->wFormatTag, 0xFF);
  // Two channels of 16 bits make 4 bytes a block, and 48000 blocks a second make 192000 bytes.
  EXPECT_EQ(wf->nBlockAlign, 4);
  EXPECT_EQ(wf->nAvgBytesPerSec, 192000u);
  EXPECT_EQ(wf->cbSize, 6);
  const std::uint8_t extra[6] = {1, 0, 2, 0, 0x11, 0x90};
  EXPECT_EQ(std::memcmp(mt.Format() + 18, extra, 6), 0);
  EXPECT_TRUE(mt.IsTemporalCompressed());
}

struct wave_case {
  const char* name;
  int codec, rate, channels;
  WORD tag, block_align;
  DWORD avg;
};

// Speex figures follow from 16-bit samples: two channels give 4 bytes a block, and 16000 times 4
// is 64000. The MPA average is an integer division, 44100 / 8 = 5512. The AMR row's 16000 Hz
// stereo input does not show in the expected block of 1 and average of 0.
TEST(MirratMediaTypes, WaveFormatsTable) {
  const wave_case cases[] = {
      {"speex", KVR_CODEC_SPEEX, 8000, 1, 0, 2, 16000},
      {"speex_stereo", KVR_CODEC_SPEEX, 16000, 2, 0, 4, 64000},
      {"amr_is_always_8k_mono", KVR_CODEC_AMR, 16000, 2, 0x6173, 1, 0},
      {"mpa", KVR_CODEC_MPA, 44100, 2, 0x55, 1, 44100 / 8},
  };
  for (const wave_case& c : cases) {
    kvr_audio_description a;
    a.codec_type = c.codec;
    a.sample_rate = c.rate;
    a.channels = c.channels;
    CMediaType mt;
    // A refused type would leave wave_of nothing to read, so the test stops here and names the
    // row.
    ASSERT_TRUE(make_audio_media_type(a, &mt)) << c.name;
    const WAVEFORMATEX* wf = wave_of(mt);
    EXPECT_EQ(wf->wFormatTag, c.tag) << c.name;
    EXPECT_EQ(wf->nBlockAlign, c.block_align) << c.name;
    EXPECT_EQ(wf->nAvgBytesPerSec, c.avg) << c.name;
    EXPECT_EQ(wf->wBitsPerSample, 16) << c.name;
    EXPECT_EQ(mt.lSampleSize, 0u) << c.name;
  }
}

// Apart from 0 (KVR_CODEC_NONE), these numbers have no name in kvr_codec_type. Rate and channel
// count are valid, so the codec alone must cause the refusal.
TEST(MirratMediaTypes, NoBuilderNoType) {
  for (int codec : {0, 2, 9, 10, 15, 16}) {
    kvr_audio_description a;
    a.codec_type = codec;
    a.sample_rate = 8000;
    a.channels = 1;
    CMediaType mt;
    EXPECT_FALSE(make_audio_media_type(a, &mt)) << codec;
  }
  kvr_video_description v;
  v.codec_type = 2;
  CMediaType mt;
  EXPECT_FALSE(make_video_media_type(v, &mt));
}

// The comma in config separates two parts. The expected 18 bytes are the count 2, then for both
// parts a length and the decoded bytes: 8 and 4 bytes of data plus three 16-bit numbers.
TEST(MirratMediaTypes, H264SequenceHeaderFromTwoParts) {
  kvr_video_description v;
  v.codec_type = KVR_CODEC_H264;
  v.width = 320;
  v.height = 240;
  v.profile = 66;
  v.level = 30;
  v.config = "Z0LAHvQKD8g=,aM48gA==";
  CMediaType mt;
  ASSERT_TRUE(make_video_media_type(v, &mt));
  EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_AVC1);
  EXPECT_TRUE(mt.formattype == FORMAT_MPEG2Video);
  EXPECT_EQ(mt.lSampleSize, 320u * 240 * 2);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
  // In units of 100 ns, about 29.97 frames a second; the description has no frame rate to take it
  // from.
  EXPECT_EQ(info->hdr.AvgTimePerFrame, 333667);
  EXPECT_EQ(info->hdr.bmiHeader.biWidth, 320);
  EXPECT_EQ(info->hdr.bmiHeader.biCompression, 0x31435641u);
  EXPECT_EQ(info->cbSequenceHeader, 8u + 4u + 6u);
  EXPECT_EQ(info->dwProfile, 66u);
  EXPECT_EQ(info->dwLevel, 30u);
  EXPECT_EQ(info->dwFlags, 4u);
  const std::uint8_t header[18] = {2, 0, 8, 0, 0x67, 0x42, 0xC0, 0x1E, 0xF4, 0x0A, 0x0F, 0xC8, 4, 0, 0x68, 0xCE, 0x3C, 0x80};
  ASSERT_EQ(mt.FormatLength(), 136u + 18u);
  EXPECT_EQ(std::memcmp(info->dwSequenceHeader, header, sizeof header), 0);
}

// The missing second part costs the sequence header, not the media type, which is still built.
TEST(MirratMediaTypes, H264WithoutCommaHasNoSequenceHeader) {
  kvr_video_description v;
  v.codec_type = KVR_CODEC_H264;
  v.width = 320;
  v.height = 240;
  v.config = "Z0LAHvQKD8g=";
  CMediaType mt;
  ASSERT_TRUE(make_video_media_type(v, &mt));
  EXPECT_EQ(reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format())->cbSequenceHeader, 0u);
}

TEST(MirratMediaTypes, JpegCarriesRotationLast) {
  kvr_video_description v;
  v.codec_type = KVR_CODEC_JPEG;
  v.width = 176;
  v.height = 144;
  v.rotation = 270;
  CMediaType mt;
  ASSERT_TRUE(make_video_media_type(v, &mt));
  ASSERT_EQ(mt.FormatLength(), 1132u);
  std::int32_t rotation = 0;
  std::memcpy(&rotation, mt.Format() + 1128, 4);
  EXPECT_EQ(rotation, 270);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFO*>(mt.Format())->bmiHeader.biBitCount, 16);
}

TEST(MirratMediaTypes, Mp4vExtraData) {
  kvr_video_description v;
  v.codec_type = KVR_CODEC_MP4V_ES;
  v.width = 352;
  v.height = 288;
  // The length is given because the literal begins with a zero byte and would otherwise be taken
  // as empty.
  v.config = std::string("\x00\x00\x01\xB0", 4);
  CMediaType mt;
  ASSERT_TRUE(make_video_media_type(v, &mt));
  // 88 bytes of VIDEOINFOHEADER, then 8 extra: two 16-bit numbers, the second the config length 4,
  // and the config. biSize takes the extra in, 40 + 8 = 48.
  ASSERT_EQ(mt.FormatLength(), 88u + 8u);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
  EXPECT_EQ(info->bmiHeader.biSize, 48u);
  const std::uint8_t extra[8] = {1, 0, 4, 0, 0, 0, 1, 0xB0};
  EXPECT_EQ(std::memcmp(mt.Format() + 88, extra, 8), 0);
}

// pop takes the buffer's room in size and returns the entry's length there, so size is set again
// before the second call. The 10-byte head does not fit in 4 bytes: it is dropped and counted, and
// the same call goes on to the 3-byte entry.
TEST(MediaQueue, FifoAndOversizedHeadDropped) {
  media_queue q;
  const std::uint8_t big[10] = {}, small[3] = {1, 2, 3};
  q.push(1, big, sizeof big);
  q.push(2, small, sizeof small);
  EXPECT_EQ(q.count(), 2);
  std::uint8_t buffer[4];
  unsigned size = sizeof buffer;
  std::uint32_t ts = 0;
  ASSERT_TRUE(q.pop(&ts, buffer, &size));
  EXPECT_EQ(ts, 2u);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(q.dropped(), 1);
  size = sizeof buffer;
  EXPECT_FALSE(q.pop(&ts, buffer, &size));
  q.push(3, small, 0);
  q.clear();
  EXPECT_EQ(q.count(), 0);
}

}  // namespace
