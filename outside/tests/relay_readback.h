// Relay media messages read back for the module tests, independently of
// the packer.
#pragma once

#include <cstdint>
#include <vector>

namespace outside_test {

// Relay media messages read back as the receiving side reads them, written
// here apart from the packer so that one mistake cannot hide in both.
struct relay_frame {
  std::uint32_t time_stamp;
  std::vector<std::uint8_t> bytes;
};

inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Appends the frames of one audio message (37 or 38); false when the
// message is malformed.
inline bool read_audio_message(const std::vector<std::uint8_t>& m, std::vector<relay_frame>& frames) {
  if (m.size() < 4) return false;
  std::size_t body = (std::size_t{m[2]} << 8) | m[3];
  if (m.size() != 4 + body || body < 4 || body > 4096) return false;
  const std::uint8_t* p = m.data() + 4;
  std::uint32_t ts = be32(p);
  if (m[0] == 37) {
    frames.push_back({ts, std::vector<std::uint8_t>(p + 4, p + body)});
    return true;
  }
  if (m[0] != 38) return false;
  std::vector<std::size_t> lengths;
  std::size_t pos = 4;
  for (;;) {
    if (pos + 2 > body) return false;
    std::size_t len = (std::size_t{p[pos]} << 8) | p[pos + 1];
    pos += 2;
    if (len == 0) break;
    lengths.push_back(len);
  }
  for (std::size_t len : lengths) {
    if (pos + len > body || len > 1024) return false;
    frames.push_back({ts, std::vector<std::uint8_t>(p + pos, p + pos + len)});
    pos += len;
    ts += 160;
  }
  return pos == body;
}

}  // namespace outside_test
