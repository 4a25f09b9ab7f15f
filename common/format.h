// printf-style formatting into standard strings.
#pragma once

#include <cstdarg>
#include <string>

namespace zelbase {

// The formatted text; a null format gives the empty string. The work buffer
// starts at 512 characters and doubles until the text fits, so any length
// the string type can hold is produced (std::length_error beyond that).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same from an argument list. The list is copied for every attempt, so
// the caller's list is never consumed.
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Wide counterparts. A conversion the formatter cannot perform (an invalid
// multibyte sequence behind %s, for instance) gives the empty string.
std::wstring format_wide(const wchar_t* fmt, ...);
std::wstring vformat_wide(const wchar_t* fmt, va_list args);

// Formats into a 32-byte buffer: at most 31 characters and the terminator,
// cut when longer. Returns the length the full text would have had (as
// snprintf), or a negative value on a formatting error.
int sprintf32(char (&out)[32], const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zelbase
