// The chat tab's input line, decided without a window: the 300-character
// limit (characters, not bytes: a Hangul syllable or an emoji counts once),
// the trimming before a send, and whether text chat is allowed.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kChatLimit = 300;

// Characters of a UTF-8 text; a byte that starts no valid sequence counts
// as one character.
std::size_t ChatCharCount(const std::string& utf8);
// The text cut to at most limit characters, never inside a character.
std::string CutToChars(const std::string& utf8, std::size_t limit);
// The text without white space (blanks, tabs, line breaks) at either end.
std::string TrimChatText(const std::string& text);
// Both the account's option and the channel's flag must be exactly "true".
bool TextChatAllowed(const std::string& accountOption, const std::string& channelFlag);
