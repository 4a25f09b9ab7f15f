// Bounded reading of a relay message body as the event thread decodes it:
// texts must end inside the body, values are read only when all four bytes
// are there. The message header is a type byte, a flag byte and a 16-bit
// body length already in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class relay_body_reader {
 public:
  // Null when the message is shorter than its header or than the body
  // length it declares.
  static std::optional<relay_body_reader> from_message(std::span<const std::uint8_t> message);
  explicit relay_body_reader(std::span<const std::uint8_t> body) : body_(body) {}

  // A text that must be there: false when it does not end inside the body.
  bool text(std::string& out);
  // Read only while the position is inside the body (else empty, true);
  // false when it starts inside the body but does not end there.
  bool optional_text(std::string& out);
  // 0 unless four bytes are left; network order, or as stored.
  std::uint32_t optional_network_value();
  std::uint32_t optional_stored_value();

  std::size_t position() const { return pos_; }
  std::span<const std::uint8_t> body() const { return body_; }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
};
