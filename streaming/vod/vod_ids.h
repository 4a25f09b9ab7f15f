// The id text of an event address and session id in the VOD server's logs
// and status: the four 16-bit words (kind, handler index, slot,
// generation) as upper-case hexadecimal.
#pragma once

#include <string>

#include "common/format.h"
#include "platform/core/win32_types.h"

inline std::string VodIdText(DWORD addr, DWORD sid) {
  return zelbase::format("%04X%04X%04X%04X", addr & 0xFFFF, addr >> 16, sid & 0xFFFF, sid >> 16);
}
