// Helpers of the media type tests: the subtype GUID of a wave format tag
// and a typed copy out of a media type's format block.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/media/dshow.h"

namespace media_type_checks {

// The subtype GUID of wave format tag `code`: the tag in the FOURCC base GUID.
inline GUID fourcc_guid(std::uint32_t code) { return GUID{code, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}; }

// The T at `offset` of the format block; a block too short for it fails the test.
template <class T>
T block_as(const CMediaType& mt, std::size_t offset = 0) {
  T value;
  EXPECT_GE(mt.cbFormat, offset + sizeof(T));
  std::memcpy(&value, mt.pbFormat + offset, sizeof(T));
  return value;
}

}  // namespace media_type_checks
