// The codec engines on their own: what they take, what they give, and
// round trips through encoder and decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "outside/codec/codec_object.h"
#include "outside/codec/media_ids.h"
#include "outside/codec/video_engines.h"

namespace outside {
namespace {

// Neither the rate, the channel count nor the sample size is checked, so tests can build types an
// encoder must refuse. The derived fields stay consistent: 8000 Hz mono at 16 bits gives a block
// of 1 * 16 / 8 = 2 bytes and 16000 bytes per second.
CMediaType pcm_type(DWORD rate, WORD channels, WORD bits = 16) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
  return mt;
}

// Times are in units of 100 ns, so the default frame time of 1000000 is 100 ms, or 10 frames per
// second. Any bit count other than 32 gets the RGB24 subtype. Width and height go in unchecked,
// which lets the refusal tests ask for odd, zero or very large pictures.
CMediaType rgb_type(LONG width, LONG height, WORD bits, REFERENCE_TIME frame_time = 1000000) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(bits == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = frame_time;
  vih.dwBitRate = 128000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = bits;
  vih.bmiHeader.biSizeImage = GetBitmapSize(&vih.bmiHeader);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

// The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
// An unknown module name therefore records a failure and yields null, and a test that dereferences
// the result at once relies on the name being in the module table.
std::unique_ptr<codec_engine> make(const char* module, codec_options o = {}) {
  const codec_module_setup* setup = find_codec_module(module);
  EXPECT_NE(setup, nullptr) << module;
  return setup ? setup->make(o) : nullptr;
}

// 20 ms of a 1 kHz tone (or silence), mono 16-bit.
std::vector<std::uint8_t> tone(int rate, int index, double amplitude = 12000) {
  // A fiftieth of a second: 160 samples, or 320 bytes, at 8000 Hz.
  int n = rate / 50;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 2);
  auto* s = reinterpret_cast<std::int16_t*>(out.data());
  // The phase is counted from the start of the stream, not of the block, so consecutive indexes
  // join without a jump. At 8000 Hz block 1 starts at sample 160, exactly 20 periods into the
  // tone.
  for (int i = 0; i < n; ++i)
    s[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * 1000.0 * (index * n + i) / rate));
  return out;
}

// The result only points into the vector, which must outlive the call that uses it. Passing a
// temporary straight into process works, since it lives until the end of the full expression.
codec_input input_of(const std::vector<std::uint8_t>& data, REFERENCE_TIME start, REFERENCE_TIME stop) {
  return {data.data(), data.size(), start, stop, true};
}

// Summing in double keeps a long block from overflowing an integer, and an empty block gives 0
// instead of a division by zero.
double rms(const std::vector<std::uint8_t>& pcm) {
  const auto* s = reinterpret_cast<const std::int16_t*>(pcm.data());
  std::size_t n = pcm.size() / 2;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

struct audio_pair {
  const char* encoder;
  const char* decoder;
  int rate;
  GUID subtype;
};

// gtest finds this by argument-dependent lookup and prints the encoder's name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const audio_pair& p, std::ostream* os) { *os << p.encoder; }

class AudioRoundTrip : public ::testing::TestWithParam<audio_pair> {};

TEST_P(AudioRoundTrip, OneSecondOfToneComesBackAsSound) {
  const audio_pair& p = GetParam();
  auto enc = make(p.encoder);
  auto dec = make(p.decoder);
  ASSERT_TRUE(enc && dec);
  CMediaType in = pcm_type(p.rate, 1);
  ASSERT_EQ(enc->check_input(in), S_OK);
  ASSERT_EQ(enc->configure(in), S_OK);
  CMediaType coded;
  ASSERT_EQ(enc->output_type(0, &coded), S_OK);
  EXPECT_EQ(coded.subtype, p.subtype);
  // VFW_S_NO_MORE_ITEMS is itself a success code, so SUCCEEDED would not tell the end of the list
  // from a type; the exact value has to be compared.
  EXPECT_EQ(enc->output_type(1, &coded), VFW_S_NO_MORE_ITEMS);
  // The type is fetched again because the call with index 1 was handed the same object, and the
  // decoder below must get the type at index 0.
  enc->output_type(0, &coded);
  ASSERT_EQ(dec->check_input(coded), S_OK);
  ASSERT_EQ(dec->configure(coded), S_OK);
  CMediaType pcm;
  ASSERT_EQ(dec->output_type(0, &pcm), S_OK);
  EXPECT_EQ(pcm.subtype, MEDIASUBTYPE_PCM);

  std::vector<codec_unit> units;
  // Fifty blocks of 200000 units (20 ms) make the one second, each with start and stop times that
  // meet its neighbours'.
  for (int i = 0; i < 50; ++i) enc->process(input_of(tone(p.rate, i), i * 200000LL, (i + 1) * 200000LL), units);
  // Whatever the encoder still holds has to come out before the units are checked and decoded.
  enc->drain(units);
  ASSERT_FALSE(units.empty());
  // Strictly rising starts also rule out two units that share one time.
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_GT(units[i].start, units[i - 1].start);
  std::vector<std::uint8_t> decoded;
  std::vector<codec_unit> out;
  for (const auto& u : units) dec->process(input_of(u.bytes, u.start, u.stop), out);
  for (const auto& u : out) decoded.insert(decoded.end(), u.bytes.begin(), u.bytes.end());
  // Codec delay may keep a frame or two back.
  EXPECT_GT(decoded.size(), static_cast<std::size_t>(p.rate) * 2 * 8 / 10);
  // A sine of amplitude 12000 has an RMS of about 8485. The limit leaves wide room for lossy
  // coding but still fails a decoder that returns silence of the right length.
  EXPECT_GT(rms(decoded), 2000.0);
}

// The suffixes become spe, aac and mp3. gtest wants them unique within the suite, so another
// encoder with the same first three letters would need a longer cut.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioRoundTrip,
                         ::testing::Values(audio_pair{"speex_encoder", "speex_decoder", 8000, kSubtypeSpeex},
                                           audio_pair{"aac_encoder", "aac_decoder", 8000, kSubtypeLatm},
                                           audio_pair{"mp3_encoder", "mp3_decoder", 8000, kSubtypeMpa}),
                         [](const auto& info) { return std::string(info.param.encoder).substr(0, 3); });

TEST(SpeexEncoder, TwentyMillisecondsGiveOneFrameWithItsTime) {
  auto enc = make("speex_encoder");
  ASSERT_EQ(enc->configure(pcm_type(8000, 1)), S_OK);
  std::vector<codec_unit> units;
  // The stop time goes in as 0, so the stops expected below cannot be copied from the input: each
  // has to be its start plus the 20 ms that the samples last.
  for (int i = 0; i < 5; ++i) enc->process(input_of(tone(8000, i), 1000000 + i * 200000LL, 0), units);
  ASSERT_EQ(units.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(units[i].start, 1000000 + i * 200000LL);
    EXPECT_EQ(units[i].stop, 1200000 + i * 200000LL);
    // Mode 3 (8 kbit/s): 160 bits per frame.
    EXPECT_EQ(units[i].bytes.size(), 20u);
  }
}

TEST(SpeexEncoder, VoiceActivityTurnsQuietFramesIntoTheSilenceMarker) {
  codec_options o;
  // The two numbers are the sample limits between which a frame counts as quiet. The first block
  // below peaks at 30 and stays inside -40 to 40; the second peaks at 8000 and does not.
  o.vad = {true, -40, 40};
  auto enc = make("speex_encoder", o);
  auto dec = make("speex_decoder");
  ASSERT_EQ(enc->configure(pcm_type(8000, 1)), S_OK);
  std::vector<codec_unit> units;
  enc->process(input_of(tone(8000, 0, 30), 0, 0), units);     // within the limits
  enc->process(input_of(tone(8000, 1, 8000), 200000, 0), units);  // speech
  ASSERT_EQ(units.size(), 2u);
  // The marker is two zero bytes in place of a 20-byte speech frame, and it still takes up a unit
  // of its own, so quiet time is not dropped from the stream.
  EXPECT_EQ(units[0].bytes, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_GT(units[1].bytes.size(), 2u);
  CMediaType coded;
  enc->output_type(0, &coded);
  ASSERT_EQ(dec->configure(coded), S_OK);
  std::vector<codec_unit> out;
  dec->process(input_of(units[0].bytes, 0, 0), out);
  ASSERT_EQ(out.size(), 1u);
  // The decoder has to turn the marker back into a full frame of silence: 160 samples of 16 bits
  // are 320 zero bytes.
  EXPECT_EQ(out[0].bytes, std::vector<std::uint8_t>(320, 0));
}

struct refused_input {
  const char* what;
  CMediaType type;
};

TEST(AudioEncoder, RefusesWhatItCannotEncode) {
  CMediaType short_block = pcm_type(8000, 1);
  short_block.SetFormat(short_block.Format(), 10);
  CMediaType too_long_extra = pcm_type(8000, 1);
  // The header now claims 100 extra bytes although the block ends with the header itself, so an
  // encoder that trusted cbSize would read past the allocation.
  reinterpret_cast<WAVEFORMATEX*>(too_long_extra.Format())->cbSize = 100;
  CMediaType video = rgb_type(320, 240, 24);
  std::vector<refused_input> cases = {{"8-bit samples", pcm_type(8000, 1, 8)},
                                      {"three channels", pcm_type(8000, 3)},
                                      {"4 kHz", pcm_type(4000, 1)},
                                      {"format block too short", short_block},
                                      {"extra bytes past the block", too_long_extra},
                                      {"video", video}};
  auto enc = make("speex_encoder");
  for (auto& c : cases) {
    // Both entry points are tried with each type: configure has to refuse on its own and may not
    // rely on the caller having asked check_input first.
    EXPECT_NE(enc->check_input(c.type), S_OK) << c.what;
    EXPECT_NE(enc->configure(c.type), S_OK) << c.what;
  }
}

TEST(AudioDecoder, ReadsTheAacConfigurationOnlyWithinItsBlock) {
  auto enc = make("aac_encoder");
  ASSERT_EQ(enc->configure(pcm_type(8000, 1)), S_OK);
  CMediaType coded;
  ASSERT_EQ(enc->output_type(0, &coded), S_OK);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(coded.Format());
  ASSERT_EQ(wf->wFormatTag, 0x00FF);
  // The extra bytes must hold at least a 16-bit entry count, a 16-bit entry length and two bytes
  // of configuration, which makes the reads up to extra[5] valid.
  ASSERT_GE(wf->cbSize, 6);
  const std::uint8_t* extra = coded.Format() + sizeof(WAVEFORMATEX);
  EXPECT_EQ(extra[0] | (extra[1] << 8), 1);
  // The single entry has to fill the rest of the block exactly; the 4 bytes taken off are the
  // count and the length field.
  EXPECT_EQ(extra[2] | (extra[3] << 8), wf->cbSize - 4);
  // AAC LC, 8000 Hz (index 11), one channel.
  EXPECT_EQ(extra[4], 0x15);
  // Together the two bytes read as the bits 00010 1011 0001 000: object type 2 (AAC LC), rate
  // index 11, one channel, then three zero flags. The rate index straddles the byte border, so
  // neither byte can be checked for it alone.
  EXPECT_EQ(extra[5], 0x88);

  // An entry length past the block: the decoder makes its own configuration.
  extra = nullptr;
  // Far more than the bytes left in the block. It overwrites the length field just after the
  // 16-bit count, while cbSize stays true, so only the inner length is wrong.
  std::uint16_t bogus = 500;
  std::memcpy(coded.Format() + sizeof(WAVEFORMATEX) + 2, &bogus, 2);
  auto dec = make("aac_decoder");
  EXPECT_EQ(dec->configure(coded), S_OK);
}

// The engine must already be configured, since the type describes its stream. A failure is
// recorded but does not stop the caller, which then goes on with an empty type.
CMediaType coded_video(codec_engine& enc) {
  CMediaType mt;
  EXPECT_EQ(enc.output_type(0, &mt), S_OK);
  return mt;
}

// A frame of the test device's kind: bars that move with the index.
std::vector<std::uint8_t> bars(int width, int height, int index) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Eight bars span the width, 20 pixels each at 160 wide, with levels from 0 to 224 in steps
      // of 32. Each index moves the pattern by one bar, and index 8 looks like index 0 again.
      std::uint8_t v = static_cast<std::uint8_t>(((x * 8 / width + index) % 8) * 32);
      std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(255 - v);
      // The row number gives the picture a vertical gradient as well; it wraps after 256 rows.
      p[2] = static_cast<std::uint8_t>(y);
    }
  return frame;
}

struct video_pair {
  const char* encoder;
  const char* decoder;
  GUID subtype;
};

void PrintTo(const video_pair& p, std::ostream* os) { *os << p.encoder; }

class VideoRoundTrip : public ::testing::TestWithParam<video_pair> {};

TEST_P(VideoRoundTrip, FramesComeBackAsI420OfTheSameSize) {
  const video_pair& p = GetParam();
  auto enc = make(p.encoder);
  auto dec = make(p.decoder);
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24)), S_OK);
  CMediaType coded = coded_video(*enc);
  EXPECT_EQ(coded.subtype, p.subtype);
  ASSERT_EQ(dec->configure(coded), S_OK);
  CMediaType raw;
  ASSERT_EQ(dec->output_type(0, &raw), S_OK);
  EXPECT_EQ(raw.subtype, kSubtypeI420);
  std::vector<codec_unit> units, frames;
  for (int i = 0; i < 6; ++i) {
    auto frame = bars(160, 120, i);
    enc->process(input_of(frame, i * 1000000LL, (i + 1) * 1000000LL), units);
  }
  // Frames may still be inside the encoder, and the exact count of six holds only after a drain.
  // The decoder is drained below for the same reason.
  enc->drain(units);
  ASSERT_EQ(units.size(), 6u);
  // A decoder that joins at the start can only begin with a frame that needs no earlier one.
  EXPECT_TRUE(units[0].sync_point);
  for (const auto& u : units) dec->process(input_of(u.bytes, u.start, u.stop), frames);
  dec->drain(frames);
  ASSERT_EQ(frames.size(), 6u);
  // I420 stores a full luma plane and two chroma planes of a quarter size each, hence 3/2 bytes
  // per pixel: 28800 for 160 by 120.
  for (const auto& f : frames) EXPECT_EQ(f.bytes.size(), 160u * 120 * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoRoundTrip,
                         ::testing::Values(video_pair{"h264_encoder", "h264_decoder", kSubtypeAvc1},
                                           video_pair{"mjpeg_encoder", "mjpeg_decoder", kSubtypeMjpg},
                                           video_pair{"mp4v_encoder", "mp4v_decoder", kSubtypeMp4v}),
                         [](const auto& info) { return std::string(info.param.encoder).substr(0, 4); });

TEST(H264Encoder, ParameterSetsAreInTheTypeBeforeAnyFrame) {
  auto enc = make("h264_encoder");
  ASSERT_EQ(enc->configure(rgb_type(320, 240, 24)), S_OK);
  CMediaType coded = coded_video(*enc);
  ASSERT_EQ(coded.formattype, FORMAT_MPEG2Video);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(coded.Format());
  EXPECT_EQ(info->hdr.bmiHeader.biWidth, 320);
  EXPECT_EQ(info->hdr.bmiHeader.biHeight, 240);
  EXPECT_EQ(info->hdr.AvgTimePerFrame, 1000000);
  const std::uint8_t* h = reinterpret_cast<const std::uint8_t*>(info->dwSequenceHeader);
  ASSERT_GE(info->cbSequenceHeader, 10u);
  EXPECT_EQ(h[0] | (h[1] << 8), 2);
  // The header starts with a little-endian count of 2, and each set follows its own 16-bit length.
  // With an SPS of 20 bytes, it would lie at 4 to 23, the PPS length at 24 and the PPS itself at
  // 26.
  std::size_t sps = h[2] | (h[3] << 8);
  EXPECT_EQ(h[4] & 0x1F, 7);
  // In an SPS the profile byte comes right after the NAL header byte at h[4].
  EXPECT_EQ(info->dwProfile, h[5]);
  EXPECT_EQ(h[4 + sps + 2] & 0x1F, 8);
  // Both entries together must end exactly at the header's stated length, with no bytes left over
  // and none missing.
  EXPECT_EQ(4 + sps + 2 + (h[4 + sps] | (h[4 + sps + 1] << 8)), info->cbSequenceHeader);
}

TEST(H264Encoder, KeyFramesCarryTheParameterSetsInBand) {
  auto enc = make("h264_encoder");
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24)), S_OK);
  std::vector<codec_unit> units;
  auto frame = bars(160, 120, 0);
  enc->process(input_of(frame, 0, 1000000), units);
  ASSERT_EQ(units.size(), 1u);
  auto nals = split_annex_b(units[0].bytes.data(), units[0].bytes.size());
  // An SPS, a PPS and at least one slice. With the sets in the stream, a receiver can start at a
  // key frame without having seen the media type.
  ASSERT_GE(nals.size(), 3u);
  EXPECT_EQ(nals[0][0] & 0x1F, 7);
  EXPECT_EQ(nals[1][0] & 0x1F, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(units[0].bytes.begin(), units[0].bytes.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(VideoEncoder, ALowerFrameRateLeavesFramesOut) {
  auto enc = make("h264_encoder");
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24, 1000000)), S_OK);
  // The input runs at 10 frames per second, so a limit of 5 lets every second frame through and
  // ten frames give five units. There is no drain here, so the five must come straight out of
  // process.
  enc->set_frame_rate(5.0f);
  std::vector<codec_unit> units;
  auto frame = bars(160, 120, 0);
  for (int i = 0; i < 10; ++i) enc->process(input_of(frame, i * 1000000LL, (i + 1) * 1000000LL), units);
  EXPECT_EQ(units.size(), 5u);
}

TEST(VideoEncoder, RefusesOddSizesAndShortFrames) {
  auto enc = make("h264_encoder");
  EXPECT_NE(enc->check_input(rgb_type(161, 120, 24)), S_OK);
  EXPECT_NE(enc->check_input(rgb_type(0, 120, 24)), S_OK);
  EXPECT_NE(enc->check_input(rgb_type(8192, 120, 24)), S_OK);
  EXPECT_NE(enc->check_input(pcm_type(8000, 1)), S_OK);
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24)), S_OK);
  std::vector<codec_unit> units;
  // A 160 by 120 frame at 24 bits needs 57600 bytes. The short one must be dropped whole and not
  // encoded from memory past its end.
  std::vector<std::uint8_t> short_frame(100);
  enc->process(input_of(short_frame, 0, 1), units);
  EXPECT_TRUE(units.empty());
}

TEST(VideoDecoder, RefusesASequenceHeaderLongerThanItsBlock) {
  auto enc = make("h264_encoder");
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24)), S_OK);
  CMediaType coded = coded_video(*enc);
  // The stated length now runs beyond the format block that holds it, and check_input has to
  // notice this before anything reads the header.
  reinterpret_cast<MPEG2VIDEOINFO*>(coded.Format())->cbSequenceHeader = 5000;
  EXPECT_NE(make("h264_decoder")->check_input(coded), S_OK);
}

TEST(VideoDecoder, GarbageIsDroppedWithoutOutput) {
  auto enc = make("h264_encoder");
  ASSERT_EQ(enc->configure(rgb_type(160, 120, 24)), S_OK);
  auto dec = make("h264_decoder");
  ASSERT_EQ(dec->configure(coded_video(*enc)), S_OK);
  std::vector<std::uint8_t> junk(3000);
  // The values step by 7 modulo 256, so two zero bytes never stand side by side and the data holds
  // no Annex B start code.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<codec_unit> out;
  dec->process(input_of(junk, 0, 1), out);
  EXPECT_TRUE(out.empty());
}

// A zero in the expected fields stands for a setting that the text left out or gave in an unusable
// form.
struct text_case {
  const char* text;
  float fps;
  int bit_rate;
  int key_interval;
};

TEST(EncoderText, ReadsTheMjpegSettings) {
  std::vector<text_case> cases = {{"fps=10.000000;bitrate=128000;iframe=10", 10, 128000, 10},
                                  {"bitrate=64000", 0, 64000, 0},
                                  {"fps=abc;bitrate=-5;iframe=0", 0, 0, 0},
                                  {"other=1;;fps=5", 5, 0, 0},
                                  {"", 0, 0, 0}};
  for (const auto& c : cases) {
    // The length is passed without the terminating zero, so the parser has to stop by count.
    codec_options o = parse_encoder_text(reinterpret_cast<const unsigned char*>(c.text),
                                         static_cast<unsigned>(std::strlen(c.text)));
    EXPECT_FLOAT_EQ(o.fps, c.fps) << c.text;
    EXPECT_EQ(o.bit_rate, c.bit_rate) << c.text;
    EXPECT_EQ(o.key_interval, c.key_interval) << c.text;
  }
}

TEST(AnnexB, SplitsOnBothStartCodeLengths) {
  std::vector<std::uint8_t> s = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65};
  auto nals = split_annex_b(s.data(), s.size());
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(nals[0], (std::vector<std::uint8_t>{0x67, 1, 2}));
  // The next start code has four bytes, and its leading zero must not be left on the end of this
  // NAL.
  EXPECT_EQ(nals[1], (std::vector<std::uint8_t>{0x68, 3}));
  EXPECT_EQ(nals[2], (std::vector<std::uint8_t>{0x65}));
  EXPECT_TRUE(split_annex_b(s.data(), 2).empty());
}

}  // namespace
}  // namespace outside
