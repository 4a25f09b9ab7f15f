#include "common/relay/relay_parser.h"
#include "common/byte_cursor.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace relay {

namespace {

// A field of a signalling body. The optional ones are read only when the
// body still holds them whole; a missing one reads as "" or 0 and leaves
// the position where it was. The callback's fields (cb_*) are not needed
// by the handler: a cb_text that is missing or cut, or a cb_opt_text that
// is cut, reads as "" and only marks the message unfit for its callback,
// and nothing after it is read.
enum class field { text, opt_text, cb_text, cb_opt_text, b32, opt_b32, opt_l32, skip4 };

using body_cursor = zelbase::byte_cursor;

bool is_text(field f) { return f == field::text || f == field::opt_text || f == field::cb_text || f == field::cb_opt_text; }

// Reads one field that the body may lack; false when it is not there.
bool read_optional(body_cursor& in, field f, parsed_message& out) {
  switch (f) {
    case field::cb_text:
    case field::cb_opt_text:
      return in.left() > 0 && in.text(out.texts.back());
    case field::opt_b32: return in.b32(out.values.back());
    // Little-endian as the server writes it (the engine's "as stored").
    case field::opt_l32: return in.l32(out.values.back());
    default: return false;
  }
}

parse_status read_fields(body_cursor& in, std::initializer_list<field> fields, parsed_message& out) {
  bool stopped = false;  // a callback field failed: the rest read as defaults
  for (field f : fields) {
    if (is_text(f)) out.texts.emplace_back();
    else if (f != field::skip4) out.values.push_back(0);
    if (stopped) continue;
    switch (f) {
      case field::text:
        if (!in.text(out.texts.back())) return parse_status::missing_terminator;
        break;
      case field::b32:
        if (!in.b32(out.values.back())) return parse_status::short_field;
        break;
      case field::skip4:
        if (!in.skip(4)) return parse_status::short_field;
        break;
      case field::opt_text:
        if (in.left() == 0) break;
        // Present but without its end: the message is broken.
        if (!in.text(out.texts.back())) return parse_status::missing_terminator;
        ++out.optional_read;
        break;
      default:
        if (read_optional(in, f, out)) {
          ++out.optional_read;
        } else if (f == field::cb_text || (f == field::cb_opt_text && in.left() > 0)) {
          out.texts.back().clear();
          out.callback_fields_whole = false;
          stopped = true;
        }
        break;
    }
  }
  return parse_status::ok;
}

// 16-bit big-endian frame lengths up to a length of 0, then the frames back
// to back; every frame must lie inside the body.
parse_status read_frames(body_cursor& in, parsed_message& out) {
  std::vector<std::uint16_t> lengths;
  for (;;) {
    std::uint16_t length = 0;
    if (!in.b16(length)) return parse_status::bad_frame_list;
    if (length == 0) break;
    lengths.push_back(length);
  }
  for (std::uint16_t length : lengths) {
    if (in.left() < length) return parse_status::bad_frame_list;
    out.frames.push_back(in.take(length));
  }
  return parse_status::ok;
}

parse_status read_media(body_cursor& in, std::uint8_t type, parsed_message& out) {
  out.layout = message_layout::media;
  if (type == KVR_MSG_MEDIA_36) {
    const parse_status status = read_fields(in, {field::text, field::text, field::b32}, out);
    if (status != parse_status::ok) return status;
  }
  if (!in.b32(out.time_stamp)) return parse_status::short_field;
  if (type == KVR_MSG_MEDIA_36 || type == KVR_MSG_MEDIA_38) return read_frames(in, out);
  out.frames.push_back(in.rest());
  return parse_status::ok;
}

parse_status read_video_info(body_cursor& in, parsed_message& out) {
  out.layout = message_layout::video_info;
  std::span<const std::uint8_t> kind = in.take(1);
  if (kind.empty()) return parse_status::short_field;
  out.video_info_kind = static_cast<char>(kind[0]);
  // Only a video size has a known body; other kinds are dropped unread.
  if (out.video_info_kind != '0') return parse_status::ok;
  if (!in.b32(out.rotation) || !in.b32(out.width) || !in.b32(out.height) || !in.b32(out.time_stamp)) {
    return parse_status::short_field;
  }
  if (!in.text(out.texts.emplace_back())) return parse_status::missing_terminator;
  return parse_status::ok;
}

parse_status read_body(body_cursor& in, std::uint8_t type, parsed_message& out) {
  using enum field;
  out.layout = message_layout::fields;
  switch (type) {
    case KVR_MSG_KEEP_ALIVE_REQUEST:
    case KVR_MSG_CHANNEL_UNLOCKED:
    case KVR_MSG_DUPLICATED_LOGIN:
      return read_fields(in, {text, text}, out);
    case KVR_MSG_CHANNEL_LOCKED_OTHER:
      return read_fields(in, {text, text, cb_text, cb_opt_text, cb_opt_text}, out);
    case KVR_MSG_CHANNEL_LOCKED:
      return read_fields(in, {text, text, text, opt_text, opt_text, opt_l32}, out);
    case KVR_MSG_CHANNEL_LOCK_INFO:
      return read_fields(in, {text, text, text, cb_opt_text, cb_opt_text}, out);
    case KVR_MSG_MESSAGE_TO_ALL:
      out.layout = message_layout::text_message;
      return read_fields(in, {text, text, skip4, text}, out);
    case KVR_MSG_MESSAGE:
      out.layout = message_layout::text_message;
      return read_fields(in, {text, text, text, text, skip4, text}, out);
    case KVR_MSG_MEDIA_36:
    case KVR_MSG_MEDIA_37:
    case KVR_MSG_MEDIA_38:
    case KVR_MSG_MEDIA_39:
      return read_media(in, type, out);
    case KVR_MSG_JOINED:
    case KVR_MSG_LEAVED:
      return read_fields(in, {text, text, opt_b32, opt_l32}, out);
    case KVR_MSG_VIDEO_INFO:
      return read_video_info(in, out);
    case KVR_MSG_QUALITY:
      return read_fields(in, {text, text, b32}, out);
    case KVR_MSG_CREATE_GROUP_RESPONSE:
    case KVR_MSG_INVITE_GROUP_RESPONSE:
      return read_fields(in, {text, text, opt_b32, opt_b32, cb_text}, out);
    case KVR_MSG_INVITED_GROUP:
    case KVR_MSG_CANCELED_GROUP:
    case KVR_MSG_UNLOCKED_GROUP:
      return read_fields(in, {text, text, text, opt_b32}, out);
    case KVR_MSG_ACK_GROUP:
      return read_fields(in, {text, text, text, opt_b32, cb_text, opt_b32, cb_text}, out);
    case KVR_MSG_BYE_GROUP_RESPONSE:
      return read_fields(in, {text, text, opt_b32}, out);
    case KVR_MSG_CANCEL_GROUP_RESPONSE:
      return read_fields(in, {text, text, opt_b32, cb_text, opt_b32, cb_text}, out);
    case KVR_MSG_NOTIFY_GROUP:
      return read_fields(in, {text, opt_b32, opt_b32, cb_text}, out);
    case KVR_MSG_LOCKED_GROUP:
      return read_fields(in, {text, text, text, text, opt_text, opt_text, opt_b32}, out);
    case KVR_MSG_GROUP_LOCK_INFO:
      return read_fields(in, {text, text, text, text, opt_text, opt_text, opt_b32, opt_b32}, out);
    default:
      break;
  }
  out.layout = is_custom_type(type) ? message_layout::custom : message_layout::ignored;
  return parse_status::ok;
}

// The body length of a header of at least kHeaderSize bytes.
std::uint16_t body_length(std::span<const std::uint8_t> header, length_order order) {
  if (order == length_order::network) return static_cast<std::uint16_t>(header[2] << 8 | header[3]);
  std::uint16_t length = 0;
  std::memcpy(&length, header.data() + 2, sizeof length);
  return length;
}

}  // namespace

const char* parse_status_text(parse_status status) {
  switch (status) {
    case parse_status::ok: return "ok";
    case parse_status::short_header: return "shorter than its header";
    case parse_status::length_past_end: return "body length past the end";
    case parse_status::oversized: return "body over 4096 bytes";
    case parse_status::missing_terminator: return "text without its end";
    case parse_status::short_field: return "field cut off";
    case parse_status::bad_frame_list: return "frame list past the body";
  }
  return "unknown";
}

bool length_to_host_order(std::uint8_t* message, std::size_t size) {
  if (message == nullptr || size < kHeaderSize) return false;
  const std::uint16_t length = static_cast<std::uint16_t>(message[2] << 8 | message[3]);
  std::memcpy(message + 2, &length, sizeof length);
  return true;
}

parse_status parse_relay_message(std::span<const std::uint8_t> bytes, length_order order, parsed_message& out) {
  out = parsed_message{};
  if (bytes.size() < kHeaderSize) return parse_status::short_header;
  out.type = bytes[0];
  out.flag = bytes[1];
  const std::uint16_t length = body_length(bytes, order);
  if (length > kMaxBody) return parse_status::oversized;
  // Bytes after the declared body (padding of the carrier) are not read.
  if (length > bytes.size() - kHeaderSize) return parse_status::length_past_end;

  parsed_message parsed;
  parsed.type = out.type;
  parsed.flag = out.flag;
  parsed.body = bytes.subspan(kHeaderSize, length);
  body_cursor in(parsed.body);
  const parse_status status = read_body(in, parsed.type, parsed);
  if (status == parse_status::ok) out = std::move(parsed);
  return status;
}

bool header_refused(parse_status status) {
  return status == parse_status::short_header || status == parse_status::length_past_end ||
         status == parse_status::oversized;
}

std::optional<video_size_change> parse_video_size_change(std::span<const std::uint8_t> message, char kind,
                                                         length_order order) {
  if (message.size() < kHeaderSize + 1) return std::nullopt;
  const std::uint16_t declared = body_length(message, order);
  body_cursor in(message.subspan(kHeaderSize, std::min<std::size_t>(declared, message.size() - kHeaderSize)));
  const std::span<const std::uint8_t> kind_byte = in.take(1);
  if (kind_byte.empty() || kind_byte[0] != static_cast<std::uint8_t>(kind)) return std::nullopt;
  std::uint32_t rotation = 0, width = 0, height = 0, time = 0;
  // Each number is there only when the one before it was.
  if (in.b32(rotation) && in.b32(width) && in.b32(height)) in.b32(time);
  return video_size_change{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           static_cast<std::int32_t>(rotation), time};
}

}  // namespace relay
