// The text a second copy of the program shows before it ends: 30 bytes of
// the UI text file at offset 62 (the first 100 bytes are read), cut at the
// first zero byte and at the last whole UTF-8 character, so that a cut
// through a multi-byte character never shows a broken glyph.
#pragma once

#include <string>
#include <string_view>

constexpr std::size_t kRefusalOffset = 62;
constexpr std::size_t kRefusalLength = 30;

// The refusal text from the first bytes of the file (fewer when the file
// is shorter; empty when it is shorter than the offset).
std::string RefusalTextFromBytes(std::string_view head);
// Reads up to 100 bytes of the file at path; "" when it cannot be read.
std::string ReadRefusalText(const std::string& path);
// text without a trailing incomplete UTF-8 sequence.
std::string CutAtCharacterBoundary(std::string_view text);
