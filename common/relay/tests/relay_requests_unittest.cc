// Every request the engine sends, against bytes written out by hand from
// the message's field list: type, flag, big-endian body length, body.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/relay/relay_requests.h"
#include "platform/core/codepage.h"

namespace relay {
namespace {

using namespace std::string_literals;

// One request and the message it must produce. The call is stored as a function because the
// builders take different arguments, and so that it runs inside its test and not while the table
// is being set up.
struct request_case {
  const char* name;
  std::function<built()> build;
  std::string expected;  // the whole message
};

// Takes the bytes by iterator range, so zeros are kept and the comparison covers the whole
// message.
std::string as_string(const message_bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Must stay above the table, which uses it while initialising: objects in one source file are
// initialised in order of definition.
const std::string kLong1000(1000, 'x');

// Shows the row's name in test output, as the stored function has no readable form.
void PrintTo(const request_case& c, std::ostream* os) { *os << c.name; }

class RelayRequests : public ::testing::TestWithParam<request_case> {};

TEST_P(RelayRequests, BuildsExactBytes) {
  const request_case& c = GetParam();
  const built message = c.build();
  // Stops before the dereference below when a builder refuses its arguments.
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(as_string(*message), c.expected);
}

// Expected bytes are literal so that a mistake in the writer cannot repeat itself here. In join2
// the zero is spelled \000 because an octal escape takes up to three digits: "\01.4" would lose
// the 1. "Busy" starts a new literal since B is a hex digit and would join the escape before it.
// The long join has 1000 + 1 + 1 = 1002 body bytes, 0x03ea, the row here that needs the high
// length byte.
const request_case kRequests[] = {
    {"keep_alive", [] { return build_keep_alive("u1", "Kim", "a", ""); },
     "\x02\x00\x00\x0a"
     "u1\0Kim\0a\0\0"s},
    {"channel_lock", [] { return build_channel_lock("u1", "Kim", "v=0", "", "x"); },
     "\x11\x00\x00\x16"
     "u1\0Kim\0v=0\0\0x\0"
     "\x00\x00\x00\x00\x00\x00\x00\x00"s},
    {"channel_unlock", [] { return build_channel_unlock("u1", "Kim"); }, "\x16\x00\x00\x07u1\0Kim\0"s},
    {"channel_emergency_lock", [] { return build_channel_emergency_lock("u1", "Kim", "", "", ""); },
     "\x18\x00\x00\x12"
     "u1\0Kim\0\0\0\0"
     "\x00\x00\x00\x00\x00\x00\x00\x00"s},
    {"message_to_all", [] { return build_message_to_all("u1", "Kim", "hi"); },
     "\x21\x00\x00\x0e"
     "u1\0Kim\0\x00\x00\x00\x00hi\0"s},
    {"message", [] { return build_message("a", "b", "c", "d", "hi"); },
     "\x22\x00\x00\x0f"
     "a\0b\0c\0d\0\x01\x00\x00\x00hi\0"s},
    {"ready_q", [] { return build_ready_q(5, 0x01020304); },
     "\x31\x00\x00\x08"
     "\x05\x00\x00\x00\x04\x03\x02\x01"s},
    {"ready_q_negative", [] { return build_ready_q(-1, 0); },
     "\x31\x00\x00\x08"
     "\xff\xff\xff\xff\x00\x00\x00\x00"s},
    {"source_ready_q_big_endian", [] { return build_source_ready_q(10, 0x01020304); },
     "\x31\x00\x00\x08"
     "\x00\x00\x00\x0a\x01\x02\x03\x04"s},
    {"cut", [] { return build_cut(); }, "\x35\x00\x00\x00"s},
    {"lock_info_request", [] { return build_lock_info_request(); }, "\x41\x00\x00\x00"s},
    {"join", [] { return build_join("u1", "Kim"); }, "\x61\x00\x00\x07u1\0Kim\0"s},
    {"join_empty", [] { return build_join("", ""); }, "\x61\x00\x00\x02\0\0"s},
    {"leave", [] { return build_leave("u1", "Kim", 0x0a0b0c0d); },
     "\x62\x00\x00\x0b"
     "u1\0Kim\0\x0d\x0c\x0b\x0a"s},
    {"join2", [] { return build_join2("u1", "Kim", "1.4"); }, "\x67\x00\x00\x0bu1\0Kim\0001.4\0"s},
    {"leave2", [] { return build_leave2("u1", "Kim", 2, "z"); },
     "\x68\x00\x00\x0d"
     "u1\0Kim\0\x02\x00\x00\x00z\0"s},
    {"quality", [] { return build_quality("u1", "Kim", 1234); },
     "\x75\x00\x00\x0b"
     "u1\0Kim\0\x00\x00\x04\xd2"s},
    {"create_group", [] { return build_create_group("g", "Kim"); }, "\x81\x00\x00\x06g\0Kim\0"s},
    {"invite_group", [] { return build_invite_group("g", "u1", "u2", 0x01020304); },
     "\x83\x00\x00\x0c"
     "g\0u1\0u2\0\x01\x02\x03\x04"s},
    {"response_to_invited", [] { return build_response_to_invited("g", "u1", "u2", 486, 7, "Busy"); },
     "\x86\x00\x00\x15"
     "g\0u1\0u2\0\x00\x00\x01\xe6\x00\x00\x00\x07"
     "Busy\0"s},
    {"ack_group", [] { return build_ack_group("g", "u1", "Invited", 200, "OK", 1, "x"); },
     "\x87\x00\x00\x1a"
     "g\0u1\0Invited\0\x00\x00\x00\xc8OK\0\x00\x00\x00\x01x\0"s},
    {"bye_group", [] { return build_bye_group("g", "u1", 3); }, "\x88\x00\x00\x09g\0u1\0\x00\x00\x00\x03"s},
    {"cancel_group", [] { return build_cancel_group("g", "u1", "u2", 9); },
     "\x8a\x00\x00\x0c"
     "g\0u1\0u2\0\x00\x00\x00\x09"s},
    {"response_to_canceled", [] { return build_response_to_canceled("g", "u1", 200, 1, "OK"); },
     "\x8d\x00\x00\x10"
     "g\0u1\0\x00\x00\x00\xc8\x00\x00\x00\x01OK\0"s},
    {"lock_group", [] { return build_lock_group("g", "u1", "v=0", "", "", 0x11223344, 5); },
     "\x91\x00\x00\x13"
     "g\0u1\0v=0\0\0\0\x11\x22\x33\x44\x00\x00\x00\x05"s},
    {"unlock_group", [] { return build_unlock_group("g", "u1", 0x100); },
     "\x94\x00\x00\x09"
     "g\0u1\0\x00\x00\x01\x00"s},
    {"group_lock_info", [] { return build_group_lock_info("g", "u1", 1); },
     "\x96\x00\x00\x09"
     "g\0u1\0\x00\x00\x00\x01"s},
    {"custom_192",
     [] {
       // The zeros belong to the caller's body and are kept, unlike a zero inside a text argument,
       // which ends that text.
       static const std::uint8_t body[] = {'u', 0, 'K', 0};
       return build_custom(192, body, 4);
     },
     "\xc0\x00\x00\x04u\0K\0"s},
    {"custom_below_range_keeps_type",
     [] {
       // Type 50 goes out as given, since build_custom checks the body and not the type.
       static const std::uint8_t body[] = {1, 2, 3};
       return build_custom(50, body, 3);
     },
     "\x32\x00\x00\x03\x01\x02\x03"s},
    {"custom_empty", [] { return build_custom(200, nullptr, 0); }, "\xc8\x00\x00\x00"s},
    {"long_text_length_high_byte", [] { return build_join(kLong1000, ""); },
     "\x61\x00\x03\xea"s + kLong1000 + "\0\0"s},
};

INSTANTIATE_TEST_SUITE_P(AllRequests, RelayRequests, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// Bodies past the 4096 bytes of a message are refused, not cut.
struct refusal_case {
  const char* name;
  std::function<built()> build;
  // Whether a message should come back at all; these rows do not compare its bytes.
  bool accepted;
};

// With its zero byte this takes 4095 bytes, and an empty second text brings the body to exactly
// 4096.
const std::string kText4094(4094, 'a');
// One byte more: the first text alone now fills the body, and it is the zero byte of the empty
// second text that no longer fits.
const std::string kText4095(4095, 'a');
const std::string kText5000(5000, 'a');
// Raw bodies have no terminator, so these sizes are the limit itself and one past it.
const std::vector<std::uint8_t> kBody4096(4096, 7);
const std::vector<std::uint8_t> kBody4097(4097, 7);

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class RelayRefusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(RelayRefusals, RefusesBodiesOverTheLimit) {
  const refusal_case& c = GetParam();
  const built message = c.build();
  // Tests both directions, so a limit that became one byte too strict fails just as one too loose
  // does.
  EXPECT_EQ(message.has_value(), c.accepted);
  if (message) {
    EXPECT_LE(message->size(), kMaxMessage);
  }
}

// The pairs at 4096 and 4097 bytes pin the limit for text and raw bodies. The negative length
// comes with a real buffer and the null body with a positive length, so each shows its own reason
// for refusal.
const refusal_case kRefusals[] = {
    {"join_exactly_4096", [] { return build_join(kText4094, ""); }, true},
    {"join_4097", [] { return build_join(kText4095, ""); }, false},
    {"lock_long_sdp", [] { return build_channel_lock("u1", "Kim", kText5000, "", ""); }, false},
    {"lock_sdp_that_leaves_no_room_for_numbers", [] { return build_channel_lock("", "", kText4094, "", ""); },
     false},
    {"custom_4096", [] { return build_custom(200, kBody4096.data(), 4096); }, true},
    {"custom_4097", [] { return build_custom(200, kBody4097.data(), 4097); }, false},
    {"custom_negative", [] { return build_custom(200, kBody4096.data(), -1); }, false},
    {"custom_null_body", [] { return build_custom(200, nullptr, 3); }, false},
    {"message_long_text", [] { return build_message("a", "b", "c", "d", kText5000); }, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, RelayRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelayRequestText, AnsiTextTravelsAsUtf8) {
  const std::string saved = platform::ansi_code_page();
  // The conversion depends on the process's code page, so the test sets one in which the byte e9
  // has a known meaning: é, which is c3 a9 in UTF-8.
  ASSERT_TRUE(platform::set_ansi_code_page("CP1252"));
  const built message = build_join("\xe9", "");
  // Restored before the checks, since a failed ASSERT returns at once and would leave later tests
  // with this code page. The message is already built and no longer depends on it.
  platform::set_ansi_code_page(saved);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(as_string(*message), "\x61\x00\x00\x04\xc3\xa9\0\0"s);
}

TEST(RelayRequestText, ZeroInsideATextEndsIt) {
  // The s suffix gives a three-byte text whose zero reaches the writer; a plain literal would
  // already end at "a". The "b" is dropped and the next text follows directly, which makes 4 body
  // bytes.
  const built message = build_join("a\0b"s, "c");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(as_string(*message), "\x61\x00\x00\x04" "a\0c\0"s);
}

struct quality_case {
  float q;
  std::uint32_t value;
};

TEST(RelayQuality, FigureTimesHundredTruncated) {
  // 99.999 gives 9999 and not 10000, which tells truncation from rounding. The negative row
  // expects the low 32 bits of -150, not 0.
  const quality_case cases[] = {
      {12.345f, 1234}, {0.0f, 0}, {99.999f, 9999}, {-1.5f, static_cast<std::uint32_t>(-150)}, {100.0f, 10000},
  };
  for (const quality_case& c : cases) EXPECT_EQ(quality_value(c.q), c.value) << c.q;
}

}  // namespace
}  // namespace relay
