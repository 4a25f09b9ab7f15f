// A reader over a byte span that never reads past its end: every read
// checks what is left first and reports false (or an empty span) when the
// bytes are not there. Used by the parsers of relay message bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace zelbase {

class byte_cursor {
 public:
  explicit byte_cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - pos_; }

  // A text ending in a zero byte inside the span; the zero is consumed.
  bool text(std::string& out) {
    const std::size_t length = text_length();
    if (length == npos) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length + 1;
    return true;
  }
  bool skip_text() {
    const std::size_t length = text_length();
    if (length == npos) return false;
    pos_ += length + 1;
    return true;
  }

  bool b32(std::uint32_t& out) {  // big-endian
    if (left() < 4) return false;
    const std::uint8_t* p = bytes_.data() + pos_;
    out = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    pos_ += 4;
    return true;
  }
  bool l32(std::uint32_t& out) {  // little-endian
    if (left() < 4) return false;
    const std::uint8_t* p = bytes_.data() + pos_;
    out = std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    pos_ += 4;
    return true;
  }
  bool b16(std::uint16_t& out) {  // big-endian
    if (left() < 2) return false;
    out = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool skip(std::size_t count) {
    if (left() < count) return false;
    pos_ += count;
    return true;
  }

  // At most count bytes: fewer when the span ends first.
  std::span<const std::uint8_t> take(std::size_t count) {
    if (count > left()) count = left();
    std::span<const std::uint8_t> out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  std::span<const std::uint8_t> rest() { return take(left()); }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t text_length() const {
    const void* end = std::memchr(bytes_.data() + pos_, 0, left());
    if (end == nullptr) return npos;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (bytes_.data() + pos_));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace zelbase
