// Text helpers of the engine: code-page conversions for the callbacks and
// the relay messages, hexadecimal text, and the texts of open statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A text passed through the exported C interface: a null pointer is the
// empty text.
inline std::string_view text_of(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// UTF-8 to the ANSI code page through UTF-16; characters the code page lacks
// are replaced, never dropped silently.
std::string utf8_to_ansi(std::string_view utf8);
// The reverse, for the relay message builders.
std::string ansi_to_utf8(std::string_view ansi);

// Two lower-case hexadecimal characters per byte, high nibble first.
std::string hex_text(const std::uint8_t* data, std::size_t length);

// "E0017", "E0012"... for a live source's open status, and its text.
const char* status_to_error_code(int status);
const char* status_to_text(int status);
// The error text posted with a status: the decimal status, a blank and the
// status text.
std::string status_error_text(int status);
