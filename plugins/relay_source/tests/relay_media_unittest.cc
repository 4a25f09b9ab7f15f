// Relay media messages as Mirrat reads them through the shared relay
// reader (body length in host order), and the joining of video fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/relay/relay_parser.h"
#include "plugins/relay_source/frame_assembler.h"
#include "relay_media_packer.h"

namespace mirrat_test {
namespace {

using relay::parse_status;

// The message as the engine hands it to Mirrat.
parse_status read(const bytes& b, relay::parsed_message& out) {
  return relay::parse_relay_message({b.data(), b.size()}, relay::length_order::host, out);
}

std::optional<relay::video_size_change> size_change(const bytes& b) {
  return relay::parse_video_size_change({b.data(), b.size()}, '0', relay::length_order::host);
}

// Overwrites the declared length in bytes 2 and 3 and leaves the body as it is, so a test can make
// the two disagree. The message is taken by value, so the caller's own is untouched.
bytes with_length(bytes b, std::uint16_t length) {
  std::memcpy(b.data() + 2, &length, 2);
  return b;
}

// Copies the frames out so that they compare by value. The message they point into must still
// exist when this is called.
std::vector<bytes> frames_of(const relay::parsed_message& m) {
  std::vector<bytes> out;
  for (auto f : m.frames) out.emplace_back(f.begin(), f.end());
  return out;
}

bool is_audio(const relay::parsed_message& m) {
  return m.type == relay::KVR_MSG_MEDIA_36 || m.type == relay::KVR_MSG_MEDIA_37 || m.type == relay::KVR_MSG_MEDIA_38;
}

// One row of the audio table. When read is false, the last two fields keep their defaults and are
// not compared.
struct audio_case {
  const char* name;
  bytes message;
  bool read;
  std::uint32_t time_stamp = 0;
  std::vector<bytes> frames = {};
};

// Well-formed rows come from the media functions. Rows with a broken body are packed field by
// field, because those functions cannot produce one: m38_frames_past_body announces a frame of 3
// bytes but holds 2, and m38_odd_byte ends in half a size.
TEST(RelayMediaRead, AudioTable) {
  const audio_case cases[] = {
      {"m37", media_37(8000, {1, 2}), true, 8000, {{1, 2}}},
      {"m37_empty_frame", media_37(5, {}), true, 5, {{}}},
      {"m38", media_38(8000, {bytes(20, 1), bytes(20, 2)}), true, 8000, {bytes(20, 1), bytes(20, 2)}},
      {"m38_no_frames", media_38(7, {}), true, 7, {}},
      {"m36", media_36("g", "u", 9, {{4}}), true, 9, {{4}}},
      {"m36_second_text_unended", packer(36).text("g").raw(std::string("u")).done(), false},
      {"m36_unused_number_cut", packer(36).text("g").text("u").b16(1).done(), false},
      {"m38_list_unended", packer(38).b32(1).b16(3).done(), false},
      {"m38_odd_byte", packer(38).b32(1).raw(bytes{0}).done(), false},
      {"m38_frames_past_body", packer(38).b32(1).b16(3).b16(0).raw(bytes{1, 2}).done(), false},
      {"m37_time_stamp_cut", packer(37).b16(1).done(), false},
      {"m39_is_not_audio", media_39(1, {1}, true), false},
  };
  for (const audio_case& c : cases) {
    relay::parsed_message m;
    const parse_status status = read(c.message, m);
    // Every case has a whole header: only the body decides.
    ASSERT_FALSE(relay::header_refused(status)) << c.name;
    // The type is looked at only after a successful read. The m39 row depends on is_audio, since a
    // whole 39 message does parse, as VideoFragmentAndInfo shows.
    const bool audio = status == parse_status::ok && is_audio(m);
    ASSERT_EQ(audio, c.read) << c.name;
    if (!audio) continue;
    EXPECT_EQ(m.time_stamp, c.time_stamp) << c.name;
    EXPECT_EQ(frames_of(m), c.frames) << c.name;
  }
}

TEST(RelayMediaRead, HeaderChecks) {
  // One message object serves all reads below. Its fields are looked at only after a read that
  // returned ok, so what a refused read leaves in it does not matter.
  relay::parsed_message m;
  EXPECT_TRUE(relay::header_refused(relay::parse_relay_message({}, relay::length_order::host, m)));
  // Three bytes are one short of the four-byte header.
  EXPECT_TRUE(relay::header_refused(read(bytes{37, 0, 0}, m)));
  // The body holds 4 + 1 = 5 bytes but 6 are declared, so the declared body would run past the
  // input.
  EXPECT_TRUE(relay::header_refused(read(with_length(media_37(1, {1}), 6), m)));
  // Here the body really has 4 + 4093 = 4097 bytes, so the length agrees with the data and only
  // the upper limit can refuse it.
  EXPECT_TRUE(relay::header_refused(read(with_length(media_37(1, bytes(4093, 0)), 4097), m)));
  // One byte less, 4 + 4092 = 4096, is the largest body accepted. Together the two reads fix the
  // limit from both sides.
  const bytes exact = media_37(1, bytes(4092, 0));
  ASSERT_EQ(read(exact, m), parse_status::ok);
  EXPECT_EQ(m.body.size(), 4096u);
  // Bytes after the declared body are not part of it.
  bytes padded = media_37(1, {7});
  padded.push_back(0xEE);
  ASSERT_EQ(read(padded, m), parse_status::ok);
  // 4 bytes of time stamp and 1 of frame; the added 0xEE is left out.
  EXPECT_EQ(m.body.size(), 5u);
}

TEST(RelayMediaRead, VideoFragmentAndInfo) {
  relay::parsed_message m;
  const bytes last = media_39(1000, {0x65, 0x88}, true);  // the frames point into it
  ASSERT_EQ(read(last, m), parse_status::ok);
  EXPECT_EQ(m.time_stamp, 1000u);
  EXPECT_NE(m.flag, 0) << "the flag byte marks the last fragment";
  EXPECT_EQ(frames_of(m), std::vector<bytes>{(bytes{0x65, 0x88})});
  // Two bytes cannot hold the four-byte time stamp, so the read must fail.
  EXPECT_NE(read(packer(39).b16(1).done(), m), parse_status::ok);

  const auto info = size_change(video_info('0', 90, 320, 240, 5000, "v=0"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rotation, 90);
  EXPECT_EQ(info->width, 320);
  EXPECT_EQ(info->height, 240);
  EXPECT_EQ(info->rtp_time, 5000u);
  // The numbers are the same as above and only the kind differs from the '0' that size_change asks
  // for.
  EXPECT_FALSE(size_change(video_info('1', 90, 320, 240, 5000, "")));
  // An empty body has no kind byte to compare.
  EXPECT_FALSE(size_change(packer(113).done()));
  // Each number only when the body holds it whole.
  const auto partial = size_change(packer(113).raw(std::string("0")).b32(90).b32(320).b16(1).done());
  // The body ends after two of the height's four bytes. The change is still reported, with height
  // and time at 0, and the two bytes present are not taken for a small height.
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->rotation, 90);
  EXPECT_EQ(partial->width, 320);
  EXPECT_EQ(partial->height, 0);
  EXPECT_EQ(partial->rtp_time, 0u);
}

// One call of add and what it should give back; an empty frame means the call yields nothing,
// either because more fragments are due or because the data was dropped.
struct fragment_step {
  std::uint32_t time_stamp;
  bytes fragment;
  bool last;
  std::optional<bytes> frame;
};

struct assembly_case {
  const char* name;
  // The limit covers the whole output, an added start code included: two bytes of H.264 need 4 + 2
  // = 6 and do not fit in 5.
  std::size_t capacity;
  bool h264;
  std::vector<fragment_step> steps;
};

TEST(FrameAssembler, Table) {
  const assembly_case cases[] = {
      {"start_code_added", 64, true, {{1, {0x65, 0x88}, true, bytes{0, 0, 0, 1, 0x65, 0x88}}}},
      {"four_byte_start_code_kept", 64, true, {{1, {0, 0, 0, 1, 0x65}, true, bytes{0, 0, 0, 1, 0x65}}}},
      {"three_byte_start_code_kept", 64, true, {{1, {0, 0, 1, 0x65}, true, bytes{0, 0, 1, 0x65}}}},
      {"not_h264_as_is", 64, false, {{1, {0xFF, 0xD8}, true, bytes{0xFF, 0xD8}}}},
      {"joined", 64, false, {{1, {1}, false, std::nullopt}, {1, {2}, false, std::nullopt}, {1, {3}, true, bytes{1, 2, 3}}}},
      {"new_time_stamp_restarts", 64, false,
       {{1000, {1}, false, std::nullopt}, {2000, {2}, true, bytes{2}}}},
      {"capacity_zero_drops", 0, false, {{1, {1}, true, std::nullopt}}},
      {"too_big_alone_dropped", 4, false, {{1, bytes(5, 1), true, std::nullopt}}},
      {"start_code_counts_against_capacity", 5, true, {{1, {0x65, 1}, true, std::nullopt}}},
      {"exactly_full", 4, false, {{1, bytes(4, 9), true, bytes(4, 9)}}},
      {"overflow_drops_what_was_joined", 8, false,
       {{1, bytes(6, 1), false, std::nullopt}, {1, bytes(3, 2), true, bytes(3, 2)}}},
  };
  for (const assembly_case& c : cases) {
    // Each case gets its own assembler, which is kept over the steps, so what one step leaves
    // behind shapes the next. In overflow_drops_what_was_joined 6 bytes are held, 3 more would
    // make 9 against a capacity of 8, so the 6 are dropped and the frame is the 3 alone.
    frame_assembler a(c.capacity, c.h264);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const fragment_step& s = c.steps[i];
      const auto frame = a.add(s.time_stamp, s.fragment, s.last);
      // An assertion rather than an expectation: the comparison below dereferences the expected
      // frame, which is set only if both sides agree here.
      ASSERT_EQ(frame.has_value(), s.frame.has_value()) << c.name << " step " << i;
      if (frame) {
        EXPECT_EQ(bytes(frame->begin(), frame->end()), *s.frame) << c.name << " step " << i;
      }
    }
  }
}

}  // namespace
}  // namespace mirrat_test
