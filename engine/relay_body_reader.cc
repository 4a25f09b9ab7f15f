/*
 * Walks a relay message body with one forward position. The header's declared length is checked
 * once, and a read that fails leaves the position where it was.
 */
#include "engine/relay_body_reader.h"

#include <cstring>

std::optional<relay_body_reader> relay_body_reader::from_message(std::span<const std::uint8_t> message) {
  if (message.size() < 4) return std::nullopt;
  std::uint16_t length;
  std::memcpy(&length, message.data() + 2, 2);
  // The size test above keeps this subtraction from wrapping: a 10-byte message may declare up to
  // 6 body bytes, and 7 is refused.
  if (length > message.size() - 4) return std::nullopt;
  return relay_body_reader(message.subspan(4, length));
}

bool relay_body_reader::text(std::string& out) {
  if (pos_ >= body_.size()) return false;
  const auto* start = body_.data() + pos_;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, body_.size() - pos_));
  if (end == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
  // Steps over the zero byte too, so an empty text still moves on by one.
  pos_ += out.size() + 1;
  return true;
}

bool relay_body_reader::optional_text(std::string& out) {
  out.clear();
  if (pos_ >= body_.size()) return true;
  return text(out);
}

std::uint32_t relay_body_reader::optional_network_value() {
  // Three leftover bytes give 0 and stay unread.
  if (pos_ > body_.size() || body_.size() - pos_ < 4) return 0;
  const std::uint8_t* v = body_.data() + pos_;
  pos_ += 4;
  return (static_cast<std::uint32_t>(v[0]) << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
}

std::uint32_t relay_body_reader::optional_stored_value() {
  if (pos_ > body_.size() || body_.size() - pos_ < 4) return 0;
  std::uint32_t value;
  std::memcpy(&value, body_.data() + pos_, 4);
  pos_ += 4;
  return value;
}
