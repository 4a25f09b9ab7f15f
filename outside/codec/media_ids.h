// The media subtypes the sources put on their pins and our codec modules
// take and give, beside the ones the media layer already names.
#pragma once

#include "platform/media/fourcc.h"
#include "platform/media/guids.h"
#include "platform/media/types.h"

namespace outside {

using ::fourcc;
using ::fourcc_guid;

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
