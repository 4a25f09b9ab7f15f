/*
 * Checks the H.264 sequence parameter set parser in two ways: on sets written field by field, and
 * on sets cut out of streams that ffmpeg encodes during the test. BuildSps turns an SpsFields into
 * payload bytes without emulation prevention, and Parse feeds these straight to the reader in the
 * context. The encoded streams still carry such bytes and go through ParseH264SpsNal. In the
 * expected results status 0 goes with profile 66, 3 with other profiles whose size is still given,
 * 4 with refused values and 14 with data that ends too early.
 */
#include "streaming/base/h264_sps.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "streaming/base/tests/bit_writer.h"

namespace {

// The defaults describe a baseline picture of 176x144: (10 + 1) * 16 wide and (8 + 1) * 16 high.
// Sizes are stored as macroblock counts less one.
struct SpsFields {
  int profile = 66;
  std::uint32_t id = 0;
  std::uint32_t chroma_format_idc = 1;
  bool scaling_matrix = false;
  std::uint32_t poc_type = 0;
  std::uint32_t poc_cycle = 0;
  std::uint32_t log2_max_frame_num_minus4 = 0;
  std::uint32_t max_ref_frames = 1;
  std::uint32_t width_mbs_minus1 = 10;
  std::uint32_t height_units_minus1 = 8;
  bool frame_mbs_only = true;
  bool crop = false;
  std::uint32_t crop_lrtb[4] = {0, 0, 0, 0};
  bool vui = false;
};

// Writes the fields in the order of the bitstream syntax. Optional groups depend on fields already
// written, so a field added or left out shifts all that follows.
std::vector<std::uint8_t> BuildSps(const SpsFields& s) {
  BitWriter w;
  w.Bits(static_cast<std::uint32_t>(s.profile), 8).Bits(0, 8).Bits(40, 8).Ue(s.id);
  // Only these profiles carry the chroma format, bit depths and scaling lists; for the others the
  // frame number field follows the id directly.
  if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 144) {
    w.Ue(s.chroma_format_idc);
    if (s.chroma_format_idc == 3) w.Bits(0, 1);
    w.Ue(0).Ue(0).Bits(0, 1).Bits(s.scaling_matrix ? 1 : 0, 1);
    if (s.scaling_matrix) {
      // List 0 present with 16 deltas of +1, list 6 present ending early
      // (a delta that makes the next scale 0), the rest absent.
      w.Bits(1, 1);
      for (int i = 0; i < 16; ++i) w.Se(1);
      // Lists 1 to 5 are absent. With the two written and the last flag there are eight list
      // flags, the number for chroma formats other than 3, so the matrix option does not go
      // together with format 3.
      for (int i = 1; i < 6; ++i) w.Bits(0, 1);
      // A scale starts at 8, so a delta of -8 brings the next one to 0 and ends the list after a
      // single code.
      w.Bits(1, 1).Se(-8);
      w.Bits(0, 1);
    }
  }
  w.Ue(s.log2_max_frame_num_minus4).Ue(s.poc_type);
  if (s.poc_type == 0) {
    w.Ue(2);
  } else if (s.poc_type == 1) {
    w.Bits(0, 1).Se(-1).Se(2).Ue(s.poc_cycle);
    // The offsets repeat -3, -2, -1, 0, 1, 2, 3. The count itself is written unbounded above,
    // while the cap of 300 keeps an extreme count from producing an extreme number of codes.
    for (std::uint32_t i = 0; i < s.poc_cycle && i < 300; ++i) w.Se(static_cast<std::int32_t>(i % 7) - 3);
  }
  w.Ue(s.max_ref_frames).Bits(0, 1).Ue(s.width_mbs_minus1).Ue(s.height_units_minus1);
  w.Bits(s.frame_mbs_only ? 1 : 0, 1);
  // The flag for mixing frame and field macroblocks exists only when the stream is not frame-only.
  if (!s.frame_mbs_only) w.Bits(1, 1);
  w.Bits(1, 1).Bits(s.crop ? 1 : 0, 1);
  if (s.crop) {
    for (auto v : s.crop_lrtb) w.Ue(v);
  }
  w.Bits(s.vui ? 1 : 0, 1);
  if (s.vui) {
    // aspect ratio 255 with SAR, no overscan, video signal with colour,
    // no chroma loc, timing, NAL HRD with two CPBs, no VCL HRD, restriction.
    w.Bits(1, 1).Bits(255, 8).Bits(4, 16).Bits(3, 16);
    w.Bits(0, 1);
    w.Bits(1, 1).Bits(5, 3).Bits(0, 1).Bits(1, 1).Bits(1, 8).Bits(1, 8).Bits(1, 8);
    w.Bits(0, 1);
    w.Bits(1, 1).Bits(1001, 32).Bits(60000, 32).Bits(1, 1);
    // The count is stored less one, so Ue(1) announces the two buffer entries that the loop
    // writes.
    w.Bits(1, 1).Ue(1).Bits(2, 4).Bits(3, 4);
    for (int i = 0; i < 2; ++i) w.Ue(1000).Ue(2000).Bits(0, 1);
    w.Bits(23, 5).Bits(23, 5).Bits(23, 5).Bits(24, 5);
    w.Bits(0, 1).Bits(0, 1).Bits(0, 1);
    w.Bits(1, 1).Bits(1, 1).Ue(0).Ue(0).Ue(16).Ue(16).Ue(2).Ue(4);
  }
  return w.Finish();
}

// The sizes start at -1 so that a test can tell a refused set, which leaves them untouched, from
// one that gave a size.
struct Result {
  int status;
  int width = -1, height = -1;
  std::uint8_t refs = 0;
};

Result Parse(tSpsContext& ctx, const std::vector<std::uint8_t>& rbsp) {
  Result r{};
  // The reader reports into the status of the same context that the parser works on, so it has to
  // be set up before the parse.
  ctx.reader.Init(&ctx.status, rbsp.data(), static_cast<int>(rbsp.size()));
  r.status = ParseH264Sps(&ctx, &r.width, &r.height, &r.refs);
  return r;
}

TEST(ParseH264Sps, SynthesisedSets) {
  SpsFields base;
  struct Case {
    const char* name;
    SpsFields layout;
    int status, width, height;
  };
  std::vector<Case> cases;
  {
    SpsFields s = base;  // 1920x1088 coded, bottom crop 4 (x2 for 4:2:0) -> 1080
    s.width_mbs_minus1 = 119, s.height_units_minus1 = 67, s.crop = true, s.crop_lrtb[3] = 4;
    cases.push_back({"1080p crop", s, 0, 1920, 1080});
  }
  {
    SpsFields s = base;  // field coding: 34 map units -> 1088 lines
    s.width_mbs_minus1 = 119, s.height_units_minus1 = 33, s.frame_mbs_only = false;
    cases.push_back({"interlaced", s, 0, 1920, 1088});
  }
  {
    SpsFields s = base;  // interlaced crop counts twice vertically
    // The coded size is 45 * 16 = 720 by 18 * 2 * 16 = 576. Horizontally 1 + 2 units of 2 pixels
    // take off 6; vertically 1 + 3 units of 4 lines take off 16.
    s.width_mbs_minus1 = 44, s.height_units_minus1 = 17, s.frame_mbs_only = false, s.crop = true;
    s.crop_lrtb[0] = 1, s.crop_lrtb[1] = 2, s.crop_lrtb[2] = 1, s.crop_lrtb[3] = 3;
    cases.push_back({"interlaced crop", s, 0, 720 - 6, 576 - 16});
  }
  {
    SpsFields s = base;
    // Id 31 is the highest one accepted, as the case with id 32 shows from the other side.
    s.profile = 100, s.scaling_matrix = true, s.vui = true, s.id = 31;
    cases.push_back({"high with lists and VUI", s, 3, 176, 144});
  }
  {
    SpsFields s = base;  // 4:4:4: crop units of 1
    s.profile = 144, s.chroma_format_idc = 3, s.crop = true, s.crop_lrtb[1] = 3;
    cases.push_back({"4:4:4", s, 3, 173, 144});
  }
  {
    SpsFields s = base;
    s.poc_type = 1, s.poc_cycle = 255;
    cases.push_back({"poc cycle 255", s, 0, 176, 144});
  }
  {
    SpsFields s = base;
    s.poc_type = 1, s.poc_cycle = 256;
    cases.push_back({"poc cycle 256", s, 4, -1, -1});
  }
  {
    SpsFields s = base;
    s.id = 32;
    cases.push_back({"id 32", s, 4, -1, -1});
  }
  {
    SpsFields s = base;
    // The field goes up to 12, so 13 is the first value to be refused.
    s.log2_max_frame_num_minus4 = 13;
    cases.push_back({"frame num bits", s, 4, -1, -1});
  }
  {
    SpsFields s = base;
    s.width_mbs_minus1 = 5000;
    cases.push_back({"huge width", s, 4, -1, -1});
  }
  {
    SpsFields s = base;  // a crop that eats the picture
    // The crop takes (50 + 50) * 2 = 200 pixels from a width of 176.
    s.crop = true, s.crop_lrtb[0] = 50, s.crop_lrtb[1] = 50;
    cases.push_back({"crop too large", s, 4, -1, -1});
  }
  for (const auto& c : cases) {
    // A fresh context for each case keeps sets and status of earlier cases out of the result.
    tSpsContext ctx{};
    Result r = Parse(ctx, BuildSps(c.layout));
    EXPECT_EQ(c.status, r.status) << c.name;
    EXPECT_EQ(c.width, r.width) << c.name;
    EXPECT_EQ(c.height, r.height) << c.name;
  }
}

TEST(ParseH264Sps, KeepsTheSetValues) {
  SpsFields s;
  s.poc_type = 1, s.poc_cycle = 5, s.max_ref_frames = 4, s.id = 3, s.vui = true;
  tSpsContext ctx{};
  Result r = Parse(ctx, BuildSps(s));
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(4, r.refs);
  // A set is stored at the index given by its id, and last points to the one just parsed.
  ASSERT_EQ(&ctx.sps[3], ctx.last);
  const tSeqParamSet& sps = ctx.sps[3];
  EXPECT_EQ(1, sps.valid);
  EXPECT_EQ(5u, sps.num_ref_frames_in_pic_order_cnt_cycle);
  EXPECT_EQ(-3, sps.offset_for_ref_frame[0]);
  // Entry 4 was written as 4 % 7 - 3 = 1.
  EXPECT_EQ(1, sps.offset_for_ref_frame[4]);
  EXPECT_EQ(-1, sps.offset_for_non_ref_pic);
  EXPECT_EQ(60000u, sps.vui.time_scale);
  EXPECT_EQ(1u, sps.vui.nal_hrd.cpb_cnt_minus1);
  EXPECT_EQ(4u, sps.vui.max_dec_frame_buffering);
  EXPECT_EQ(66, ctx.profile);
  EXPECT_EQ(40, ctx.level);
}

TEST(ParseH264Sps, TruncatedSetsYieldNoSize) {
  const auto full = BuildSps(SpsFields{});
  // The full set is 7 bytes long, so the longest prefix tried is 5 bytes, or 40 bits. The code for
  // the width ends at bit 41, which means that even this prefix lacks a bit of it.
  for (std::size_t n = 0; n + 1 < full.size(); ++n) {
    tSpsContext ctx{};
    std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    Result r = Parse(ctx, cut);
    EXPECT_EQ(14, r.status) << n;
    EXPECT_EQ(-1, r.width) << n;
  }
}

TEST(H264NalToRbsp, DropsEmulationPreventionBytes) {
  // A 3 is dropped only after two zeros of the input. The last one stays: since the dropped byte
  // before it only one zero has passed, although the output by then ends in three.
  const std::uint8_t nal[] = {0x42, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03};
  const std::vector<std::uint8_t> expected = {0x42, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03};
  EXPECT_EQ(expected, H264NalToRbsp(nal, sizeof nal));
}

// Streams encoded by ffmpeg at test time.
class FfmpegSps : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/sps_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Encodes one frame; returns the first SPS NAL payload (after its header).
  std::vector<std::uint8_t> Encode(const std::string& size, const std::string& options) {
    const std::string out = dir_ + "/out.264";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + size +
                            ":rate=25 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -preset superfast " + options + " -f h264 " + out +
                            " 2>&1";
    // Errors of the encoder arrive through this pipe and each line of them fails the test. Reading
    // to the end also waits for the encoder to finish, so the output file is complete when it is
    // opened.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return {};
    char buf[256];
    while (fgets(buf, sizeof buf, p.get())) ADD_FAILURE() << buf;
    std::ifstream in(out, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
      // The low five bits of the byte after a start code are the unit type, and 7 is a sequence
      // parameter set; 0x67 & 0x1F is 7.
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7) {
        std::size_t end = i + 4;
        // The unit ends at the next 00 00 01, or at 00 00 00 when a longer start code follows.
        // Emulation prevention keeps both patterns out of the payload, so neither can cut it
        // short.
        while (end + 2 < bytes.size() && !(bytes[end] == 0 && bytes[end + 1] == 0 &&
                                           (bytes[end + 2] == 1 || bytes[end + 2] == 0))) {
          ++end;
        }
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
    return {};
  }
  std::string dir_;
};

struct FfmpegCase {
  const char* size;
  const char* options;
  int profile;
  int width, height;
  bool cropped, interlaced;
};

class FfmpegSpsCases : public FfmpegSps, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(FfmpegSpsCases, SizeProfileCroppingAndInterlace) {
  const FfmpegCase& c = GetParam();
  const auto nal = Encode(c.size, c.options);
  ASSERT_FALSE(nal.empty());
  tSpsContext ctx{};
  int w = 0, h = 0;
  std::uint8_t refs = 0;
  const int status = ParseH264SpsNal(&ctx, nal.data(), nal.size(), &w, &h, &refs);
  // Status 3 is no failure here: the size, the profile and the stored set are checked for it as
  // well.
  EXPECT_EQ(c.profile == 66 ? 0 : 3, status);
  EXPECT_EQ(c.profile, ctx.profile);
  EXPECT_EQ(c.width, w);
  EXPECT_EQ(c.height, h);
  ASSERT_NE(nullptr, ctx.last);
  EXPECT_EQ(c.cropped, ctx.last->frame_cropping_flag != 0);
  EXPECT_EQ(c.interlaced, ctx.last->frame_mbs_only_flag == 0);
  EXPECT_EQ(1, ctx.last->valid);
  EXPECT_GE(refs, 1);
}

// Cropping is expected when a size is no multiple of 16, or of 32 lines when interlaced. 1080 is
// coded as 1088 and cropped by 8; 576 is 18 * 32 and needs none; 292 interlaced is coded as 320.
INSTANTIATE_TEST_SUITE_P(
    Streams, FfmpegSpsCases,
    ::testing::Values(
        FfmpegCase{"176x144", "-profile:v baseline", 66, 176, 144, false, false},
        FfmpegCase{"330x250", "-profile:v baseline", 66, 330, 250, true, false},
        FfmpegCase{"642x362", "-profile:v main", 77, 642, 362, true, false},
        FfmpegCase{"1920x1080", "-profile:v high", 100, 1920, 1080, true, false},
        FfmpegCase{"720x576", "-profile:v high -flags +ildct+ilme -x264opts interlaced=1:tff=1", 100, 720, 576,
                   false, true},
        FfmpegCase{"352x292", "-profile:v high -x264opts interlaced=1", 100, 352, 292, true, true}));

}  // namespace
