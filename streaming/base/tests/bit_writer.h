// Builds bit strings for the parser tests: fixed-width fields and
// Exp-Golomb codes, most significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitWriter {
 public:
  BitWriter& Bits(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1u);
    return *this;
  }
  BitWriter& Ue(std::uint32_t value) {
    const std::uint64_t v = std::uint64_t{value} + 1;
    int len = 0;
    while ((v >> len) > 1) ++len;
    Bits(0, len);
    for (int i = len; i >= 0; --i) Bit(static_cast<unsigned>((v >> i) & 1u));
    return *this;
  }
  BitWriter& Se(std::int32_t value) {
    return Ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value));
  }
  // Pattern of '0' and '1' characters.
  BitWriter& Text(const std::string& bits) {
    for (char c : bits) Bit(c == '1');
    return *this;
  }
  // Rbsp trailing bits: a 1 and zeros to the byte boundary.
  std::vector<std::uint8_t> Finish() {
    Bit(1);
    while (count_ % 8) Bit(0);
    return bytes_;
  }
  std::vector<std::uint8_t> Raw() const { return bytes_; }

 private:
  void Bit(unsigned b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (count_ % 8));
    ++count_;
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};
