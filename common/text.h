// Case mapping, splitting, code-page conversion and system error texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelbase {

// Copies with every byte passed through the C library's toupper / tolower
// (as unsigned char, so bytes of 0x80 and above are safe; in the "C" locale
// they come back unchanged).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// The pieces between any of the separator characters; empty pieces are
// dropped. No separators gives the whole text as one piece (if not empty).
std::vector<std::string> split(std::string_view text, std::string_view separators);

// Wide text to the ANSI code page (a process setting of the platform layer,
// UTF-8 by default) and back. Characters the code page cannot express, or
// invalid input, become the platform's replacement character instead of
// failing. Empty input gives empty output.
std::string to_narrow(std::wstring_view text);
std::wstring to_wide(std::string_view text);

// The system's message for an error code (errno values; the platform's
// Win32 codes that share errno's numbers read the same), or "unknown" when
// the system has no text for the code.
std::string system_error_text(int code);

}  // namespace zelbase
