// The pure reader of received relay messages. Every field is read within
// the body the header declares, and the body within the bytes that arrived:
// a text must end inside the body, a number is read only when all its bytes
// are there, and a message that breaks a rule is refused whole, never read
// past its end. Texts stay UTF-8 as received; the handler converts them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/relay/relay_message.h"

namespace relay {

enum class parse_status {
  ok,
  short_header,        // fewer than 4 bytes
  length_past_end,     // the body length passes the bytes that arrived
  oversized,           // a body over 4096 bytes
  missing_terminator,  // a text without its zero byte inside the body
  short_field,         // a number or fixed part the message needs is cut off
  bad_frame_list,      // frame lengths that do not end, or frames past the body
};

const char* parse_status_text(parse_status status);

// How the 16-bit body length is stored: as it travels, or after the engine
// turned it into host order in place on arrival.
enum class length_order { network, host };

// What the fields of one type are read into; the handler picks the fields
// by the type.
enum class message_layout {
  ignored,     // a type the engine does not read
  fields,      // texts and numbers (texts, values)
  text_message,  // 33, 34: texts, then the message text
  media,       // 36 to 39: time stamp and frames
  video_info,  // 113
  custom,      // 160 to 239: the body as it is
};

struct parsed_message {
  std::uint8_t type = 0;
  std::uint8_t flag = 0;
  message_layout layout = message_layout::ignored;
  std::span<const std::uint8_t> body;  // into the caller's bytes
  // Texts and numbers in field order, one entry for each field of the
  // type's layout (relay_message.h). An optional field that the body does
  // not hold reads as "" or 0; optional_read counts the optional fields
  // that were there.
  std::vector<std::string> texts;
  std::vector<std::uint32_t> values;  // host order, whichever way they travelled
  int optional_read = 0;
  // False when a field that only the application's callback needs is
  // missing or cut: the handler acts on the message, but raises no
  // callback for it.
  bool callback_fields_whole = true;
  // Media 36 to 39 and video information 113.
  std::uint32_t time_stamp = 0;
  std::vector<std::span<const std::uint8_t>> frames;
  char video_info_kind = 0;  // 113: '0' for a video size
  std::uint32_t rotation = 0, width = 0, height = 0;
};

// Turns the big-endian body length of a message as it arrived into host
// order in place, the form the receivers and Mirrat take. False, and
// nothing changed, for fewer than 4 bytes.
bool length_to_host_order(std::uint8_t* message, std::size_t size);

// Reads bytes as one message. On ok, out holds the fields; otherwise out is
// left as a record of the type and flag alone (for the log line).
parse_status parse_relay_message(std::span<const std::uint8_t> bytes, length_order order, parsed_message& out);

// The video-size change a message 113 announces. Kinds '0' and '1' lay
// their first four numbers out alike: rotation, width, height, then the
// time the change applies from (kind '1', Tellan: an RTP time; kind '0',
// Mirrat: the time stamp of the media messages).
struct video_size_change {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rotation = 0;
  std::uint32_t rtp_time = 0;
};

// True when the status refuses the message for its header (too short, a
// length past the bytes or over 4096) rather than for its body.
bool header_refused(parse_status status);

// Reads a message 113 of the given kind: '1' as Tellan gets it from the
// relay (length big-endian), '0' as the engine hands it to Mirrat (length
// in host order). Any other kind, or a message too short for the kind
// byte, gives nothing. The body is bounded by both its length field and
// the bytes that arrived, and a number the body does not hold in full
// reads as 0 (with every number after it): the announcement is taken
// whatever was cut from its end. The texts after the numbers are not read.
std::optional<video_size_change> parse_video_size_change(std::span<const std::uint8_t> message, char kind = '1',
                                                         length_order order = length_order::network);

}  // namespace relay
