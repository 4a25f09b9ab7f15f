// The media subtypes the sources put on their pins and our codec modules
// take and give, beside the ones the media layer already names.
#pragma once

#include "platform/media/guids.h"
#include "platform/media/types.h"

namespace outside {

// {XXXXXXXX-0000-0010-8000-00AA00389B71}, the usual form for FOURCCs and
// wave format tags.
constexpr GUID fourcc_guid(DWORD code) {
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr DWORD fourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

inline constexpr GUID kSubtypeSpeex{0x25A9729D, 0x12F6, 0x420E, {0xBD, 0x53, 0x1D, 0x63, 0x1D, 0xC2, 0x17, 0xDF}};
inline constexpr GUID kSubtypePcmu{0xC84B6C67, 0xA049, 0x491E, {0xBC, 0x10, 0xBC, 0xD7, 0xB9, 0xEC, 0x11, 0xA8}};
inline constexpr GUID kSubtypePcma{0x6BB2DFDD, 0x682C, 0x4EF5, {0xA9, 0xE8, 0x90, 0xB6, 0x69, 0xFA, 0x47, 0xA9}};
inline constexpr GUID kSubtypeLatm = fourcc_guid(0x000000FF);
inline constexpr GUID kSubtypeAac92 = fourcc_guid(0x00000092);
inline constexpr GUID kSubtypeMpa = fourcc_guid(0x00000055);
inline constexpr GUID kSubtypeMpegAudio = fourcc_guid(0x00000050);
inline constexpr GUID kSubtypeAmr = fourcc_guid(fourcc('s', 'a', 'm', 'r'));
inline constexpr GUID kSubtypeAc3{0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID kSubtypeAvc1 = fourcc_guid(fourcc('A', 'V', 'C', '1'));
inline constexpr GUID kSubtypeH264 = fourcc_guid(fourcc('H', '2', '6', '4'));
inline constexpr GUID kSubtypeMp4v = fourcc_guid(fourcc('M', 'P', '4', 'V'));
inline constexpr GUID kSubtypeMjpg = fourcc_guid(fourcc('M', 'J', 'P', 'G'));
inline constexpr GUID kSubtypeI420 = fourcc_guid(fourcc('I', '4', '2', '0'));

}  // namespace outside
