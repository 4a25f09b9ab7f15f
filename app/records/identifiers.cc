/*
 * Makes random identifiers, forwards digests and lower-casing to the common library, and tests
 * dotted addresses by hand, with no state kept between calls.
 */
#include "app/records/identifiers.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

#include "common/md5.h"
#include "common/text.h"

CString CreateGuidString() {
  // A version-4 identifier from the system's random source, laid out as a
  // GUID: one 32-bit part, two 16-bit parts and eight bytes.
  std::random_device source;
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const std::uint32_t r = source();
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  // The high half of byte 6 carries the version and the top two bits of byte 8 the variant: a
  // random 0xB7 in byte 6 becomes 0x47.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const unsigned long data1 = (static_cast<unsigned long>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  const unsigned data2 = (b[4] << 8) | b[5];
  const unsigned data3 = (b[6] << 8) | b[7];
  CString text;
  text.Format("%.8lX-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", data1, data2, data3, b[8], b[9], b[10], b[11],
              b[12], b[13], b[14], b[15]);
  return text;
}

std::string ToLowerCase(const std::string& text) { return zelbase::to_lower(text); }

std::string GetMD5String(const std::string& text) { return zelbase::md5_text_digest(text); }

bool IsIPAddress(const CString& address) {
  const std::string& text = address.str();
  std::size_t at = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    int value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Stopping at a fourth digit also holds value to 999 at most, so a long run of digits cannot
      // overflow it.
      if (++digits > 3) return false;
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0 || value > 255) return false;
  }
  // Left-over characters after a valid fourth group make the text fail here.
  return at == text.size();
}
