/*
 * Assembles a message in one growing buffer: four header bytes first, then the body fields in the
 * order they are called. Fields pass through reserve(), which remembers a field that does not fit,
 * so callers can chain without checks and learn the outcome from finish(). The length bytes stay
 * zero in the buffer, because finish() fills them in on a copy.
 */
#include "common/relay/relay_writer.h"

#include <algorithm>
#include <string>

#include "platform/core/codepage.h"

namespace relay {

std::string ansi_to_relay_text(std::string_view ansi) {
  if (ansi.empty()) return {};
  // Without the error flag the conversions replace what they cannot map,
  // so a text is never dropped for one odd character.
  const int src_len = static_cast<int>(ansi.size());
  // The first call measures and the second fills. The explicit length means no terminator is
  // counted, and a zero inside the text survives until utf8_text() cuts there.
  const int wide_len = MultiByteToWideChar(CP_ACP, 0, ansi.data(), src_len, nullptr, 0);
  if (wide_len <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), src_len, wide.data(), wide_len);
  const int out_len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  if (out_len <= 0) return {};
  std::string out(static_cast<std::size_t>(out_len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, out.data(), out_len, nullptr, nullptr);
  return out;
}

relay_writer::relay_writer(std::uint8_t type) : bytes_{type, 0, 0, 0} { bytes_.reserve(256); }

bool relay_writer::reserve(std::size_t count) {
  // The flag is sticky: after a refused b32 a one-byte text might still fit, but accepting it
  // would give a message with a hole.
  if (overflow_ || bytes_.size() - kHeaderSize + count > kMaxBody) {
    overflow_ = true;
    return false;
  }
  return true;
}

relay_writer& relay_writer::text(std::string_view ansi) { return utf8_text(ansi_to_relay_text(ansi)); }

relay_writer& relay_writer::utf8_text(std::string_view utf8) {
  // A zero inside the text would end it early on the other side.
  const std::size_t length = std::min(utf8.find('\0'), utf8.size());
  // The zero byte is counted with the text, so both go in or neither does.
  if (reserve(length + 1)) {
    bytes_.insert(bytes_.end(), utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(length));
    bytes_.push_back(0);
  }
  return *this;
}

relay_writer& relay_writer::b32(std::uint32_t value) {
  if (reserve(4)) {
    // The shift must be signed, since the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return *this;
}

relay_writer& relay_writer::l32(std::uint32_t value) {
  if (reserve(4)) {
    for (int shift = 0; shift <= 24; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return *this;
}

relay_writer& relay_writer::b16(std::uint16_t value) {
  if (reserve(2)) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  return *this;
}

relay_writer& relay_writer::raw(std::span<const std::uint8_t> bytes) {
  if (reserve(bytes.size())) bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::optional<message_bytes> relay_writer::finish() const {
  if (overflow_) return std::nullopt;
  message_bytes out = bytes_;
  const std::size_t length = out.size() - kHeaderSize;
  out[2] = static_cast<std::uint8_t>(length >> 8);
  out[3] = static_cast<std::uint8_t>(length);
  return out;
}

}  // namespace relay
