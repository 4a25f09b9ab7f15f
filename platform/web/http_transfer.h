// One HTTP exchange of a request handle over libcurl: builds the URL from
// the connection and the object name, sends the caller's headers and data,
// and keeps the final answer's status, raw header block and body in the
// request object. Returns ERROR_SUCCESS or the WinINet error number.
#pragma once

#include <string_view>

#include "platform/web/internet_handle.h"

namespace platform::web {

DWORD perform_exchange(InternetObject& request, std::string_view header_block, std::string_view data);

// The URL of a request: scheme by the secure flag, host, port and the
// object name, with a "/" in front when it has none and every byte outside
// printable ASCII (space included) percent-encoded.
std::string request_url(const InternetObject& request);

}  // namespace platform::web
