// The text form of a task identity: "%04X%04X%04X%04X" of server kind,
// handler index, slot number and slot generation. It names sessions in
// logs, status XML and the HTTP control API.
#pragma once

#include <string>

#include "streaming/task/event.h"

namespace srvid {

using taskhandler::tAddress;

std::string SessionIdText(const tAddress& id);
inline std::string SessionIdText(DWORD address, DWORD sid) { return SessionIdText(tAddress{address, sid}); }

// Reads a text from outside (any case). Every field is checked: exactly 16
// hexadecimal digits, a server kind of the streaming server (1 to 6), a
// handler index below 128, a slot from 1 to 65535 and a generation above 0.
// False for anything else; `out` is then all zeros.
bool ParseSessionId(const std::string& text, tAddress* out);

inline bool IsNone(const tAddress& id) { return id.address == 0 && id.sid == 0; }

}  // namespace srvid
