/*
 * Converts bytes to and from hexadecimal, Base64 and percent-escaped text, and finds values in
 * delimited query text. The decoders report no errors: hexadecimal substitutes a value, Base64
 * skips the character and URL decoding stops. get_url_param builds on the others, cutting the
 * value out first, then decoding it and removing quotes. No state is kept between calls.
 */
#include "common/encoding.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zelbase {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_base64_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotBase64;
  // Inverts the alphabet: 'A' maps to 0 and '/' to 63. Real values stay below 64, so 0xFF cannot
  // be mistaken for one.
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return values;
}
constexpr auto kBase64Values = make_base64_values();

// Value of a hexadecimal digit of either case; 0xFF for anything else.
constexpr std::uint8_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0xFF;
}

// Only upper-case digits count in a URL escape.
constexpr int upper_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Unlike the 0xFF of hex_value, a negative result lets url_decode notice a bad escape and stop.
  return -1;
}

bool url_safe(unsigned char c) {
  return std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '@' || c == '_';
}

// The cast matters: isspace is undefined for negative values, which a plain char can have for
// bytes from 0x80.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Only the length of a is checked, so b must be at least as long; get_token_value ensures this
  // by its loop bound.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string hex_encode(const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kHexDigits[in[i] >> 4]);
    out.push_back(kHexDigits[in[i] & 0x0F]);
  }
  return out;
}

std::size_t hex_decode(std::string_view text, std::uint8_t* out, std::size_t capacity) {
  // A null out counts as capacity 0, so nothing is written.
  const std::size_t count = std::min(text.size() / 2, out == nullptr ? 0 : capacity);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned high = hex_value(text[2 * i]);
    const unsigned low = hex_value(text[2 * i + 1]);
    // The cast drops the excess bits of a bad first digit: "G3" gives 0xF3, while "3G" gives 0xFF.
    out[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return count;
}

std::string base64_encode(const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = count - i;
  if (rest > 0) {
    // Missing bytes count as zero bits. The single byte 0x4D gives the values 19 and 16, hence
    // "TQ==".
    const std::uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::size_t base64_decode(std::size_t limit, std::string_view text, std::uint8_t* out) {
  if (out == nullptr) limit = 0;
  std::size_t written = 0;
  unsigned state = 0;
  std::uint8_t previous = 0;
  for (char c : text) {
    if (c == '\0') break;
    const std::uint8_t value = kBase64Values[static_cast<unsigned char>(c)];
    if (value == kNotBase64) continue;
    // Each character carries 6 bits, so the first of four completes no byte and the other three
    // complete one each. For "TW" the values 19 and 22 give 19 * 4 + 1 = 77, the letter M.
    int byte = -1;
    switch (state) {
      case 0: break;
      case 1: byte = (previous << 2) | (value >> 4); break;
      case 2: byte = ((previous << 4) | (value >> 2)) & 0xFF; break;
      default: byte = ((previous << 6) | value) & 0xFF; break;
    }
    // Once limit is reached the rest is still scanned, but neither stored nor counted.
    if (byte >= 0 && written < limit) out[written++] = static_cast<std::uint8_t>(byte);
    previous = value;
    state = (state + 1) % 4;
  }
  return written;
}

std::string url_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') break;
    const auto byte = static_cast<unsigned char>(c);
    if (url_safe(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs three characters from here on; this check keeps the two reads below inside
      // the text.
      if (text.size() - i < 3) break;
      const int high = upper_hex_value(text[i + 1]);
      const int low = upper_hex_value(text[i + 2]);
      if (high < 0 || low < 0) break;
      c = static_cast<char>((high << 4) | low);
      i += 2;
    }
    // Tested after decoding, so that an escaped zero ends the text just as a raw one does.
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

std::string get_token_value(std::string_view text, std::string_view key, char delimiter) {
  // Also keeps the subtraction below from wrapping when the key is longer than the text.
  if (text.size() <= key.size()) return {};
  const std::size_t last_start = text.size() - key.size();  // exclusive: the key must leave a character
  for (std::size_t start = 0; start < last_start; ++start) {
    if (!same_ignoring_case(key, text.substr(start, key.size()))) continue;
    std::string_view value = text.substr(start + key.size());
    // Without a delimiter find returns npos, and substr then keeps everything to the end.
    value = value.substr(0, value.find(delimiter));
    return std::string(trimmed(value));
  }
  return {};
}

std::string get_url_param(std::string_view query, std::string_view key) {
  // Decoding comes after the cut at "&", so an escaped "%26" stays part of the value.
  std::string value = url_decode(get_token_value(query, key, '&'));
  if (!value.empty() && value.front() == '"') {
    // A lone quote is handled apart, since size - 2 would wrap for it.
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
  }
  return value;
}

}  // namespace zelbase
