#include "app/main/refusal_text.h"

#include <cstdio>

std::string CutAtCharacterBoundary(std::string_view text) {
  // Step back over the continuation bytes of the last character to its
  // lead byte; keep the character only when all its bytes are there.
  std::size_t lead = text.size();
  std::size_t tail = 0;
  while (lead > 0 && tail < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++tail;
  }
  if (lead == 0) return "";  // nothing but stray continuation bytes
  const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
  std::size_t length = 0;  // bytes of the character that c starts
  if (c < 0x80) length = 1;
  else if ((c & 0xE0) == 0xC0) length = 2;
  else if ((c & 0xF0) == 0xE0) length = 3;
  else if ((c & 0xF8) == 0xF0) length = 4;
  if (length == tail + 1) return std::string(text);
  if (c < 0x80) return std::string(text.substr(0, lead));  // stray continuations after ASCII
  return std::string(text.substr(0, lead - 1));            // an incomplete or broken character
}

std::string RefusalTextFromBytes(std::string_view head) {
  if (head.size() <= kRefusalOffset) return "";
  std::string_view text = head.substr(kRefusalOffset, kRefusalLength);
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return CutAtCharacterBoundary(text);
}

std::string ReadRefusalText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  char buffer[100];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  return RefusalTextFromBytes(std::string_view(buffer, got));
}
