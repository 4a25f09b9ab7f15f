// The media subtypes the sources put on their pins and our codec modules
// take and give, beside the ones the media layer already names.
#pragma once

#include "platform/media/fourcc.h"
#include "platform/media/guids.h"
#include "platform/media/types.h"
#include "platform/media/voice_subtypes.h"

namespace outside {

using ::fourcc;
using ::fourcc_guid;

using ::kSubtypeSpeex;
using ::kSubtypePcmu;
using ::kSubtypePcma;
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
