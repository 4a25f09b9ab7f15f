// Hexadecimal, Base64 and URL text encodings, and query-value lookup.
//
// The URL helpers take and give std::string (bytes as they are, no code
// page), standing in for the framework's counted string of the protocol code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelbase {

// Two upper-case hexadecimal digits per byte, high nibble first.
std::string hex_encode(const void* bytes, std::size_t count);

// Decodes pairs of digits ("0"-"9", "A"-"F", "a"-"f") into out and returns
// the number of bytes written: text length / 2, at most capacity. An odd last
// character is ignored. A character that is not a digit has the value 0xFF
// (first of a pair: 0xF0 | second digit; second of a pair: 0xFF).
std::size_t hex_decode(std::string_view text, std::uint8_t* out, std::size_t capacity);

// RFC 4648 standard alphabet with "=" padding, no line breaks.
std::string base64_encode(const void* bytes, std::size_t count);

// Decodes text (up to its end or a zero byte) into out, writing at most
// limit bytes, and returns the count written. Characters outside the
// alphabet ("=", white space, bytes >= 0x80) are skipped; padding is not
// required and text after "=" continues the same stream.
std::size_t base64_decode(std::size_t limit, std::string_view text, std::uint8_t* out);

// Letters, digits and "*-.@_" are kept; every other byte becomes "%XX"
// (upper-case digits). A zero byte ends the text.
std::string url_encode(std::string_view text);

// "%XX" with upper-case digits becomes the byte XX; "+" stays "+". A "%"
// without two upper-case digits after it ends the output there, and so does
// a zero byte, raw or escaped ("%00").
std::string url_decode(std::string_view text);

// The value after the first case-insensitive occurrence of key, up to the
// delimiter or the end, trimmed of white space. A key that ends exactly at
// the end of the text, a missing key or an empty value give "".
std::string get_token_value(std::string_view text, std::string_view key, char delimiter);

// get_token_value with "&", URL-decoded; a value that starts with a double
// quote loses its first and last characters. key carries its "=" ("url=").
std::string get_url_param(std::string_view query, std::string_view key);

}  // namespace zelbase
