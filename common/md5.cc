/*
 * Computes MD5 by gathering input in the context's 64-byte block and folding each full block into
 * the four state words. md5_update can be called repeatedly with pieces of any size, since the
 * fill level is recovered from the running bit count. md5_final sends the padding and the length
 * through md5_update too, so the last block takes the same path as the data, then writes out the
 * state and wipes the context. md5_text_digest runs the whole sequence on one text.
 */
#include "common/md5.h"

#include <algorithm>
#include <cstring>

#include "common/encoding.h"
#include "common/text.h"

namespace zelbase {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie in 1 to 31, as a shift by 32 is undefined; the amounts in kShift run from 4 to 23.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the word byte by byte, so the result depends neither on the host's byte order nor on p
// being aligned.
std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store_le32(std::uint32_t v, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int g;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const std::uint32_t rotated = rotl(a + f + kSine[i] + m[g], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5_update(md5_context& context, const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // Taken before the count moves on: 536 bits is 67 bytes, so one block is done and 3 bytes wait
  // in the next.
  std::size_t used = (context.count[0] >> 3) & 0x3F;
  // The bit count is 64 bits in two words; byte counts beyond 2^61 wrap as
  // RFC 1321 allows (the length is taken modulo 2^64 bits).
  const std::uint64_t bits = (std::uint64_t(context.count[1]) << 32 | context.count[0]) + (std::uint64_t(count) << 3);
  context.count[0] = static_cast<std::uint32_t>(bits);
  context.count[1] = static_cast<std::uint32_t>(bits >> 32);
  while (count > 0) {
    const std::size_t take = std::min(count, sizeof context.block - used);
    std::memcpy(context.block + used, in, take);
    used += take;
    in += take;
    count -= take;
    if (used == sizeof context.block) {
      transform(context.state, context.block);
      used = 0;
    }
  }
}

void md5_final(md5_context& context, md5_digest& digest) {
  // Saved before padding, because md5_update adds the padding bits to the count as well.
  std::uint8_t length[8];
  store_le32(context.count[0], length);
  store_le32(context.count[1], length + 4);
  const std::size_t used = (context.count[0] >> 3) & 0x3F;
  // Pads up to byte 56 of a block, leaving 8 for the length: 3 bytes used need 53, while 60 used
  // need 60 to reach byte 56 of the next block. The result is 1 to 64, so kPadding is long enough
  // and its 0x80 is always written.
  const std::size_t pad = used < 56 ? 56 - used : 120 - used;
  static constexpr std::uint8_t kPadding[64] = {0x80};
  md5_update(context, kPadding, pad);
  md5_update(context, length, sizeof length);
  for (int i = 0; i < 4; ++i) store_le32(context.state[i], digest.data() + 4 * i);
  md5_clear(context);
}

void md5_clear(md5_context& context) {
  // Through a volatile pointer so the wipe of key-derived state is not
  // dropped as a dead store.
  volatile auto* p = reinterpret_cast<volatile std::uint8_t*>(&context);
  for (std::size_t i = 0; i < sizeof context; ++i) p[i] = 0;
}

void md5_clear_digest(md5_digest& digest) { digest.fill(0); }

std::string md5_text_digest(std::string_view text) {
  md5_context context;
  md5_update(context, text.data(), text.size());
  md5_digest digest;
  md5_final(context, digest);
  return to_lower(hex_encode(digest.data(), digest.size()));
}

}  // namespace zelbase
