// Four-character codes and the subtypes made from them or from a wave
// format tag.
#pragma once

#include "platform/media/com.h"

constexpr DWORD fourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 | static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// {XXXXXXXX-0000-0010-8000-00AA00389B71}: the subtype of a wave format tag
// or a four-character code.
constexpr GUID fourcc_guid(DWORD code) {
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
