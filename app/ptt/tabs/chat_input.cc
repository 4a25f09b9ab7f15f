/*
 * Counts, cuts and trims chat text held as UTF-8. ChatCharCount and CutToChars both step through
 * the text by SequenceLength, so they agree on what one character is.
 */
#include "app/ptt/tabs/chat_input.h"

namespace {

// Length of the UTF-8 sequence that starts at text[i]; 1 for a byte that
// starts no valid sequence (or one cut short).
std::size_t SequenceLength(const std::string& text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  // C0, C1 and F5 upwards start no valid sequence and stay at length 1. The result is never 0, so
  // the loops that add it always end.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  if (n == 1 || i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

bool IsChatSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::size_t ChatCharCount(const std::string& utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); i += SequenceLength(utf8, i)) ++count;
  return count;
}

std::string CutToChars(const std::string& utf8, std::size_t limit) {
  std::size_t i = 0, count = 0;
  // Stops on a sequence boundary: one ASCII letter followed by a three-byte syllable gives 1 byte
  // at limit 1 and 4 bytes at limit 2.
  while (i < utf8.size() && count < limit) {
    i += SequenceLength(utf8, i);
    ++count;
  }
  return utf8.substr(0, i);
}

std::string TrimChatText(const std::string& text) {
  // Text of white space alone brings b up to e and gives an empty string.
  std::size_t b = 0, e = text.size();
  while (b < e && IsChatSpace(text[b])) ++b;
  while (e > b && IsChatSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool TextChatAllowed(const std::string& accountOption, const std::string& channelFlag) {
  return accountOption == "true" && channelFlag == "true";
}
