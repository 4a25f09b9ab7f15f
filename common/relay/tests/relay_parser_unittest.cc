// Received relay messages, well formed and broken, and what the reader
// makes of them: the fields, or a refusal that reads nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/relay/relay_parser.h"

namespace relay {
namespace {

using namespace std::string_literals;

// One row of the table. The defaults let a refusal row stop after its status, and let an accepted
// row name just the fields its message carries.
struct received_case {
  const char* name;
  std::string bytes;  // as they arrive: the length big-endian
  parse_status status;
  message_layout layout = message_layout::ignored;
  std::vector<std::string> texts = {};
  std::vector<std::uint32_t> values = {};
  // How many optional fields were really present, as opposed to filled in with empty or zero: two
  // optional texts and a whole number make 3, and the same message with its number one byte short
  // makes 2.
  int optional_read = 0;
  std::uint32_t time_stamp = 0;
  std::vector<std::string> frames = {};
};

// A view, not a copy, so the string must outlive the span and whatever the parser keeps pointing
// into it. The size comes from the string, so zeros inside the message do not end it.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the frames into strings so that they are compared by content and shown readably when a
// test fails.
std::vector<std::string> frames_of(const parsed_message& m) {
  std::vector<std::string> out;
  for (auto f : m.frames) out.emplace_back(f.begin(), f.end());
  return out;
}

// Googletest finds this by argument-dependent lookup and prints the row's name instead of dumping
// its raw bytes.
void PrintTo(const received_case& c, std::ostream* os) { *os << c.name; }

class RelayReceived : public ::testing::TestWithParam<received_case> {};

TEST_P(RelayReceived, ParsesOrRefuses) {
  const received_case& c = GetParam();
  parsed_message m;
  // A wrong status ends the test here, since the field checks below would then say nothing useful.
  // The second parse just supplies the status text for the failure message.
  ASSERT_EQ(parse_relay_message(span_of(c.bytes), length_order::network, m), c.status)
      << parse_status_text(parse_relay_message(span_of(c.bytes), length_order::network, m));
  // A refusal must leave no partial result, even when earlier texts were readable. The return also
  // keeps the row with no bytes at all away from the bytes[0] below.
  if (c.status != parse_status::ok) {
    EXPECT_TRUE(m.texts.empty());
    EXPECT_TRUE(m.frames.empty());
    EXPECT_TRUE(m.body.empty());
    return;
  }
  // The cast matters where char is signed: 0xc8 would otherwise compare as -56 and not as 200.
  EXPECT_EQ(m.type, static_cast<std::uint8_t>(c.bytes[0]));
  EXPECT_EQ(m.layout, c.layout);
  EXPECT_EQ(m.texts, c.texts);
  EXPECT_EQ(m.values, c.values);
  EXPECT_EQ(m.optional_read, c.optional_read);
  EXPECT_EQ(m.time_stamp, c.time_stamp);
  EXPECT_EQ(frames_of(m), c.frames);
}

using L = message_layout;
using S = parse_status;

// The s suffix keeps the zeros inside a literal, which a plain C string would end at. Literals are
// split after a hex escape because the escape swallows all hex digits that follow: "\x05" joined
// to "a" would become one escape. When editing a row, recount the length bytes. In media_38 they
// say 13: a 4-byte time stamp (0x1f40 is 8000), the 16-bit frame lengths 2, 1 and the closing 0,
// then "abc", which those lengths divide into "ab" and "c".
const received_case kReceived[] = {
    // Header and length.
    {"empty", ""s, S::short_header},
    {"three_bytes", "\x01\x00\x00"s, S::short_header},
    {"length_past_end", "\x01\x00\x00\x05" "a\0b\0"s, S::length_past_end},
    {"length_over_4096", "\xc8\x00\x10\x01"s + std::string(4097, 'x'), S::oversized},
    {"custom_exactly_4096", "\xc8\x00\x10\x00"s + std::string(4096, 'x'), S::ok, L::custom},
    {"padding_after_body_not_read", "\x01\x00\x00\x04" "a\0b\0" "\0\0\0\0"s, S::ok, L::fields, {"a", "b"}},
    {"length_shorter_than_texts", "\x01\x00\x00\x03" "a\0b\0"s, S::missing_terminator},
    // Texts.
    {"keep_alive_request", "\x01\x00\x00\x07" "u1\0Kim\0"s, S::ok, L::fields, {"u1", "Kim"}},
    {"keep_alive_second_text_unended", "\x01\x00\x00\x06" "u1\0Kim"s, S::missing_terminator},
    {"utf8_kept_as_received", "\x17\x00\x00\x05" "\xc3\xa9\0b\0"s, S::ok, L::fields, {"\xc3\xa9", "b"}},
    {"locked_three_texts", "\x12\x00\x00\x0b" "u2\0Lee\0v=0\0"s, S::ok, L::fields, {"u2", "Lee", "v=0", "", ""},
     {0}},
    {"locked_all_fields", "\x12\x00\x00\x13" "u2\0Lee\0v=0\0a\0b\0\x07\x00\x00\x00"s, S::ok, L::fields,
     {"u2", "Lee", "v=0", "a", "b"}, {7}, 3},
    {"locked_value_cut_short_reads_zero", "\x12\x00\x00\x12" "u2\0Lee\0v=0\0a\0b\0\x07\x00\x00"s, S::ok, L::fields,
     {"u2", "Lee", "v=0", "a", "b"}, {0}, 2},
    {"locked_optional_text_unended", "\x12\x00\x00\x0c" "u2\0Lee\0v=0\0a"s, S::missing_terminator},
    {"locked_sdp_missing", "\x12\x00\x00\x07" "u2\0Lee\0"s, S::missing_terminator},
    {"locked_other", "\x13\x00\x00\x07" "u2\0Lee\0junk"s, S::ok, L::fields, {"u2", "Lee", "", "", ""}},
    {"unlocked", "\x17\x00\x00\x07" "u2\0Lee\0"s, S::ok, L::fields, {"u2", "Lee"}},
    {"lock_info", "\x42\x00\x00\x0b" "u2\0Lee\0v=0\0"s, S::ok, L::fields, {"u2", "Lee", "v=0", "", ""}},
    {"lock_info_sdp_unended", "\x42\x00\x00\x0a" "u2\0Lee\0v=0"s, S::missing_terminator},
    // Numbers.
    {"joined_texts_only", "\x63\x00\x00\x04" "a\0b\0"s, S::ok, L::fields, {"a", "b"}, {0, 0}},
    {"joined_both_values", "\x63\x00\x00\x0c" "a\0b\0\x00\x00\x00\x02\x03\x00\x00\x00"s, S::ok, L::fields,
     {"a", "b"}, {2, 3}, 2},
    {"joined_second_value_short", "\x63\x00\x00\x0b" "a\0b\0\x00\x00\x00\x02\x03\x00\x00"s, S::ok, L::fields,
     {"a", "b"}, {2, 0}, 1},
    {"quality", "\x75\x00\x00\x08" "a\0b\0\x00\x00\x09\xf6"s, S::ok, L::fields, {"a", "b"}, {2550}},
    {"quality_value_short", "\x75\x00\x00\x07" "a\0b\0\x00\x00\x09"s, S::short_field},
    {"locked_group", "\x92\x00\x00\x0d" "g\0u2\0Lee\0v=0\0"s, S::ok, L::fields, {"g", "u2", "Lee", "v=0", "", ""},
     {0}},
    {"unlocked_group_value", "\x95\x00\x00\x0d" "g\0u2\0Lee\0\x00\x00\x00\x01"s, S::ok, L::fields,
     {"g", "u2", "Lee"}, {1}, 1},
    {"group_lock_info", "\x96\x00\x00\x10" "a\0b\0c\0d\0e\0f\0\x00\x00\x00\x01"s, S::ok, L::fields,
     {"a", "b", "c", "d", "e", "f"}, {1, 0}, 3},
    {"cancel_response_stops_at_missing_value", "\x8b\x00\x00\x0a" "a\0b\0\x00\x00\x00\x05x\0"s, S::ok, L::fields,
     {"a", "b", "x", ""}, {5, 0}, 2},
    {"notify_group", "\x8e\x00\x00\x02" "a\0"s, S::ok, L::fields, {"a", ""}, {0, 0}},
    // Fixed offsets of the chat messages.
    {"message_to_all", "\x21\x00\x00\x0e" "u1\0Kim\0\x00\x00\x00\x00hi\0"s, S::ok, L::text_message,
     {"u1", "Kim", "hi"}},
    {"message_to_all_gap_cut", "\x21\x00\x00\x0a" "u1\0Kim\0\x00\x00\x00"s, S::short_field},
    {"message_to_all_text_unended", "\x21\x00\x00\x0d" "u1\0Kim\0\x00\x00\x00\x00hi"s, S::missing_terminator},
    {"message", "\x22\x00\x00\x0f" "a\0b\0c\0d\0\x01\x00\x00\x00hi\0"s, S::ok, L::text_message,
     {"a", "b", "c", "d", "hi"}},
    {"message_nothing_after_fourth_text", "\x22\x00\x00\x08" "a\0b\0c\0d\0"s, S::short_field},
    // Media.
    {"media_37", "\x25\x00\x00\x07" "\x00\x00\x1f\x40" "abc"s, S::ok, L::media, {}, {}, 0, 8000, {"abc"}},
    {"media_37_time_stamp_cut", "\x25\x00\x00\x03" "\x00\x00\x1f"s, S::short_field},
    {"media_38", "\x26\x00\x00\x0d" "\x00\x00\x1f\x40" "\x00\x02\x00\x01\x00\x00" "abc"s, S::ok, L::media, {}, {},
     0, 8000, {"ab", "c"}},
    {"media_38_list_unended", "\x26\x00\x00\x08" "\x00\x00\x1f\x40" "\x00\x02\x00\x01"s, S::bad_frame_list},
    {"media_38_frames_past_body", "\x26\x00\x00\x0c" "\x00\x00\x1f\x40" "\x00\x02\x00\x02\x00\x00" "abc"s,
     S::bad_frame_list},
    {"media_38_odd_length_byte", "\x26\x00\x00\x05" "\x00\x00\x1f\x40\x00"s, S::bad_frame_list},
    {"media_36", "\x24\x00\x00\x11" "a\0b\0\x00\x00\x00\x09\x00\x00\x00\x10\x00\x01\x00\x00z"s, S::ok, L::media,
     {"a", "b"}, {9}, 0, 16, {"z"}},
    {"media_36_text_unended", "\x24\x00\x00\x03" "a\0b"s, S::missing_terminator},
    {"media_39_last", "\x27\x01\x00\x06" "\x00\x00\x03\xe8" "\x65\x88"s, S::ok, L::media, {}, {}, 0, 1000,
     {"\x65\x88"}},
    // Video information.
    {"video_info_other_kind", "\x71\x00\x00\x01" "1"s, S::ok, L::video_info},
    {"video_info_empty", "\x71\x00\x00\x00"s, S::short_field},
    {"video_info_values_cut", "\x71\x00\x00\x10" "0" "\x00\x00\x00\x5a\x00\x00\x01\x40\x00\x00\x00\xf0\x00\x00\x13"s,
     S::short_field},
    {"video_info_sdp_unended", "\x71\x00\x00\x12" "0" "\x00\x00\x00\x5a\x00\x00\x01\x40\x00\x00\x00\xf0\x00\x00\x13\x88" "v"s,
     S::missing_terminator},
    {"video_info", "\x71\x00\x00\x13" "0" "\x00\x00\x00\x5a\x00\x00\x01\x40\x00\x00\x00\xf0\x00\x00\x13\x88" "v\0"s,
     S::ok, L::video_info, {"v"}, {}, 0, 5000},
    // Types the engine does not read.
    {"lock_request_echo_ignored", "\x11\x00\x00\x01" "x"s, S::ok, L::ignored},
    {"type_50_ignored", "\x32\x00\x00\x02" "\xff\xff"s, S::ok, L::ignored},
    {"custom_200", "\xc8\x00\x00\x0a" "0123456789"s, S::ok, L::custom},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllReceived, RelayReceived, ::testing::ValuesIn(kReceived),
                         [](const auto& info) { return std::string(info.param.name); });

// Fields that only the application's callback needs: a message that lacks
// them is still taken by the handler, but raises no callback.
struct callback_case {
  const char* name;
  std::string bytes;
  // Expected callback_fields_whole. It is separate from the status, which is ok for all the rows
  // here.
  bool whole;
  std::vector<std::string> texts;
};

// In these messages a missing or unended text is read as empty and clears the flag, where other
// layouts answer missing_terminator. Missing numbers do not clear it: in
// create_group_value_cut_then_text three bytes remain after "b", too few for a number, so "xy" is
// read from that same place and the message still counts as whole.
TEST(RelayParser, CallbackFieldsMissingOrCut) {
  const callback_case cases[] = {
      {"refusal_with_all_texts", "\x13\x00\x00\x0b" "u2\0Lee\0s\0d\0"s, true, {"u2", "Lee", "s", "d", ""}},
      {"refusal_with_two_texts", "\x13\x00\x00\x07" "u2\0Lee\0"s, false, {"u2", "Lee", "", "", ""}},
      {"refusal_third_text_cut", "\x13\x00\x00\x09" "u2\0Lee\0sd"s, false, {"u2", "Lee", "", "", ""}},
      {"lock_info_optional_text_cut", "\x42\x00\x00\x0c" "u2\0Lee\0v=0\0d"s, false, {"u2", "Lee", "v=0", "", ""}},
      {"create_group_full", "\x82\x00\x00\x0e" "a\0b\0\x00\x00\x00\x01\x00\x00\x00\x02" "c\0"s, true,
       {"a", "b", "c"}},
      {"create_group_last_text_missing", "\x82\x00\x00\x04" "a\0b\0"s, false, {"a", "b", ""}},
      // A value cut short is not read; the text after it starts where it would have.
      {"create_group_value_cut_then_text", "\x82\x00\x00\x07" "a\0b\0xy\0"s, true, {"a", "b", "xy"}},
      {"ack_group_fourth_text_missing", "\x87\x00\x00\x0a" "a\0b\0c\0\x00\x00\x00\x01"s, false,
       {"a", "b", "c", "", ""}},
      {"cancel_response_last_text_missing", "\x8b\x00\x00\x0a" "a\0b\0\x00\x00\x00\x05x\0"s, false,
       {"a", "b", "x", ""}},
      {"notify_group_text_missing", "\x8e\x00\x00\x02" "a\0"s, false, {"a", ""}},
      {"notify_group_text_cut", "\x8e\x00\x00\x03" "a\0b"s, false, {"a", ""}},
  };
  for (const callback_case& c : cases) {
    parsed_message m;
    // The row's name is added to the checks because all rows share one test. A wrong status stops
    // the loop, while a wrong field lets the later rows run.
    ASSERT_EQ(parse_relay_message(span_of(c.bytes), length_order::network, m), parse_status::ok) << c.name;
    EXPECT_EQ(m.callback_fields_whole, c.whole) << c.name;
    EXPECT_EQ(m.texts, c.texts) << c.name;
  }
}

// Covers the members that the table has no columns for. The numbers follow the kind byte,
// big-endian: 0x5a is 90, 0x140 is 320 and 0xf0 is 240. The fourth, 0x1388 or 5000, is the time
// stamp.
TEST(RelayParser, VideoInfoCarriesItsFourValues) {
  const std::string bytes =
      "\x71\x00\x00\x13" "0" "\x00\x00\x00\x5a\x00\x00\x01\x40\x00\x00\x00\xf0\x00\x00\x13\x88" "v\0"s;
  parsed_message m;
  ASSERT_EQ(parse_relay_message(span_of(bytes), length_order::network, m), parse_status::ok);
  EXPECT_EQ(m.video_info_kind, '0');
  EXPECT_EQ(m.rotation, 90u);
  EXPECT_EQ(m.width, 320u);
  EXPECT_EQ(m.height, 240u);
}

TEST(RelayParser, CustomBodyIsTheDeclaredBody) {
  // Six bytes follow the header but the length says 3, so "PAD" must stay out of the body.
  const std::string bytes = "\xc8\x00\x00\x03" "abcPAD"s;
  parsed_message m;
  ASSERT_EQ(parse_relay_message(span_of(bytes), length_order::network, m), parse_status::ok);
  EXPECT_EQ(std::string(m.body.begin(), m.body.end()), "abc");
}

TEST(RelayParser, HostOrderLengthAsTheEngineHandsItOn) {
  std::string bytes = "\x27\x01\x00\x00" "\x00\x00\x03\xe8" "\x65\x88"s;
  const std::uint16_t length = 6;
  // Copying the integer's own bytes gives the machine's order whatever the processor, so the test
  // does not assume little-endian. The 6 covers the 4-byte time stamp and two frame bytes.
  std::memcpy(bytes.data() + 2, &length, 2);
  parsed_message m;
  ASSERT_EQ(parse_relay_message(span_of(bytes), length_order::host, m), parse_status::ok);
  EXPECT_EQ(m.flag, 1);
  // Just the length is in host order; the time stamp is still read big-endian, 0x03e8 giving 1000.
  EXPECT_EQ(m.time_stamp, 1000u);
  EXPECT_EQ(frames_of(m), std::vector<std::string>{"\x65\x88"});
}

TEST(RelayParser, LengthTurnedToHostOrderReadsTheSame) {
  std::string bytes = "\x75\x00\x00\x08" "a\0b\0\x00\x00\x09\xf6"s;
  // Points into the string itself, so the conversion below changes the very bytes that are parsed
  // afterwards.
  auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
  ASSERT_TRUE(length_to_host_order(data, bytes.size()));
  std::uint16_t length = 0;
  // Reads the field back in the machine's order, which shows that the two bytes were rewritten in
  // place.
  std::memcpy(&length, data + 2, 2);
  EXPECT_EQ(length, 8);
  parsed_message m;
  ASSERT_EQ(parse_relay_message(span_of(bytes), length_order::host, m), parse_status::ok);
  // The number in the body is untouched by the conversion: 0x09f6 is still 2550.
  EXPECT_EQ(m.values, std::vector<std::uint32_t>{2550});
  // Three bytes cannot hold a header, so there is no complete length field to turn.
  EXPECT_FALSE(length_to_host_order(data, 3));
}

TEST(RelayParser, RefusalLeavesOnlyTypeAndFlag) {
  // Both texts are complete, but this type needs a third. The first two must not remain in the
  // result, while the type (0x12 is 18) and the flag, read from the header, do.
  const std::string bytes = "\x12\x05\x00\x07" "u2\0Lee\0"s;
  parsed_message m;
  ASSERT_EQ(parse_relay_message(span_of(bytes), length_order::network, m), parse_status::missing_terminator);
  EXPECT_EQ(m.type, 18);
  EXPECT_EQ(m.flag, 5);
  EXPECT_TRUE(m.texts.empty());
}

TEST(RelayParser, VideoSizeChangeOfKindOne) {
  // kind '1', rotation 90, 1280 x 720, RTP time 9000, a trailing text.
  std::vector<std::uint8_t> full = {113, 0, 0, 20, '1', 0, 0, 0, 90, 0, 0, 5, 0, 0, 0, 2, 208, 0, 0, 0x23, 0x28,
                                    'a', 'b', 'c'};
  // With no further arguments the call looks for kind '1' and a network-order length. The 20 body
  // bytes are the kind, four 4-byte numbers and "abc"; 5 x 256 gives 1280 and 2 x 256 + 208 gives
  // 720.
  auto change = parse_video_size_change({full.data(), full.size()});
  // The result is an optional, so it has to be tested before the checks dereference it.
  ASSERT_TRUE(change);
  EXPECT_EQ(change->rotation, 90);
  EXPECT_EQ(change->width, 1280);
  EXPECT_EQ(change->height, 720);
  EXPECT_EQ(change->rtp_time, 9000u);

  // The length field cuts the body: the RTP time is not held in full.
  std::vector<std::uint8_t> cut = full;
  // Kind, rotation, width and height take 13 bytes, so 15 leaves two of the RTP time's four. A
  // number cut short reads as 0 and does not refuse the message.
  cut[3] = 15;
  change = parse_video_size_change({cut.data(), cut.size()});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->height, 720);
  EXPECT_EQ(change->rtp_time, 0u);

  // A length field beyond the bytes received reads only what arrived.
  std::vector<std::uint8_t> truncated(full.begin(), full.begin() + 10);
  change = parse_video_size_change({truncated.data(), truncated.size()});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->rotation, 90);
  EXPECT_EQ(change->width, 0);

  std::vector<std::uint8_t> other = full;
  // A message of another kind gives no result, even though its numbers are all present.
  other[4] = '0';
  EXPECT_FALSE(parse_video_size_change({other.data(), other.size()}));
  // Four bytes are a header with no kind byte to look at, and the empty span below has not even
  // that.
  EXPECT_FALSE(parse_video_size_change({full.data(), 4}));
  EXPECT_FALSE(parse_video_size_change({}));
}

TEST(RelayParser, VideoSizeChangeOfKindZeroWithHostOrderLength) {
  // kind '0' as the engine hands it on: rotation 0, 640 x 480, time stamp
  // 93000, the session description.
  std::vector<std::uint8_t> m = {113, 0, 0, 0, '0', 0, 0, 0, 0, 0, 0, 2, 128, 0, 0, 1, 224, 0, 1, 0x6b, 0x48, 'v', 0};
  // Holds m by reference, so a call changes the length that the next parse sees and leaves the
  // body alone.
  auto set_length = [&m](std::uint16_t length) { std::memcpy(m.data() + 2, &length, 2); };
  // Kind, four numbers and the two bytes of "v" with its zero: 1 + 16 + 2 = 19.
  set_length(19);
  auto change = parse_video_size_change({m.data(), m.size()}, '0', length_order::host);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->width, 640);
  EXPECT_EQ(change->height, 480);
  // 0x00016b48 is 65536 + 27464 = 93000, a value that needs more than 16 bits.
  EXPECT_EQ(change->rtp_time, 93000u);
  // The length field ends the body before the time stamp.
  set_length(13);
  change = parse_video_size_change({m.data(), m.size()}, '0', length_order::host);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->height, 480);
  EXPECT_EQ(change->rtp_time, 0u);
  // The wanted kind must match the byte in the message; these bytes were accepted as '0' just
  // above.
  EXPECT_FALSE(parse_video_size_change({m.data(), m.size()}, '1', length_order::host));
}

TEST(RelayParser, EveryStatusHasAText) {
  // The list is written by hand, so a new status is not covered until it is added here. The
  // comparison is by content, not by pointer.
  for (parse_status s : {parse_status::ok, parse_status::short_header, parse_status::length_past_end,
                         parse_status::oversized, parse_status::missing_terminator, parse_status::short_field,
                         parse_status::bad_frame_list}) {
    EXPECT_STRNE(parse_status_text(s), "unknown");
  }
}

}  // namespace
}  // namespace relay
