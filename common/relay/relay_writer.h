// Builds one relay message field by field. The body is bounded by the
// 4096 bytes a message may carry: a field that would pass it spoils the
// message, and finish() then refuses it rather than cutting it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/relay/relay_message.h"

namespace relay {

// The caller's ANSI text (the process's code page) as UTF-8; characters the
// code page cannot read become the replacement character.
std::string ansi_to_relay_text(std::string_view ansi);

class relay_writer {
 public:
  explicit relay_writer(std::uint8_t type);

  // An ANSI text, converted to UTF-8, then its zero byte.
  relay_writer& text(std::string_view ansi);
  // A text already in UTF-8, then its zero byte.
  relay_writer& utf8_text(std::string_view utf8);
  relay_writer& b32(std::uint32_t value);  // big-endian
  relay_writer& l32(std::uint32_t value);  // little-endian
  relay_writer& z32() { return b32(0); }
  relay_writer& b16(std::uint16_t value);
  relay_writer& raw(std::span<const std::uint8_t> bytes);

  // Header plus body, the length big-endian in bytes 2 and 3; nullopt when
  // a field did not fit.
  std::optional<message_bytes> finish() const;

 private:
  bool reserve(std::size_t count);

  message_bytes bytes_;
  bool overflow_ = false;
};

}  // namespace relay
