/*
 * Converts a hex text into bytes, in the caller's buffer or, when *out is null, in a new[] array
 * the caller then owns.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "streaming/base/codec_config.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int HexConfigToBytes(std::uint8_t** out, const char* text, int* capacity_length) {
  if (!out || !text || !capacity_length) return 0;
  const std::size_t text_len = std::strlen(text);
  std::size_t capacity = *out ? static_cast<std::size_t>(*capacity_length > 0 ? *capacity_length : 0) : text_len;
  // Two digits make a byte, so a 4-byte buffer takes 8 digits and ignores the rest.
  const std::size_t take = std::min(text_len, capacity * 2);
  for (std::size_t i = 0; i < take; ++i) {
    if (HexValue(text[i]) < 0) return 0;
  }
  if (!*out) {
    *out = new (std::nothrow) std::uint8_t[text_len + 1]();
    if (!*out) return 0;
  }
  std::size_t n = 0;
  // An odd last digit is checked but dropped: "01B" gives one byte, 01.
  for (std::size_t i = 0; i + 1 < take; i += 2) {
    (*out)[n++] = static_cast<std::uint8_t>((HexValue(text[i]) << 4) | HexValue(text[i + 1]));
  }
  *capacity_length = static_cast<int>(n);
  return 1;
}
