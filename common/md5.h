// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelbase {

using md5_digest = std::array<std::uint8_t, 16>;

// A context is ready for its first update as constructed: the state words
// hold the RFC 1321 initial values and the count and block are zero.
// Assigning md5_context{} makes a used or cleared context ready again.
struct md5_context {
  std::uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  std::uint32_t count[2] = {0, 0};  // bits taken so far, low word first
  std::uint8_t block[64] = {};
};

// Adds count bytes to the digest.
void md5_update(md5_context& context, const void* bytes, std::size_t count);
// Pads, appends the bit count, writes the digest and wipes the context
// (as md5_clear).
void md5_final(md5_context& context, md5_digest& digest);
// Zeroes the whole context: state, count and block.
void md5_clear(md5_context& context);
void md5_clear_digest(md5_digest& digest);

// The digest of text as 32 lower-case hexadecimal digits (the form that
// HTTP/RTSP Digest authentication uses).
std::string md5_text_digest(std::string_view text);

}  // namespace zelbase
