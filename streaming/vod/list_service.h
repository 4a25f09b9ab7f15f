// One request to the recording-list web service: a GET of a URL made from
// the configured templates, bounded in time and in size, with the peer's
// certificate checked for "https". Blocks the calling thread for at most
// the time-out.
#pragma once

#include <string>

namespace QWVODSESION {

// A reply body larger than this fails the request.
constexpr std::size_t kMaxServiceReply = 4u << 20;

// 1 when the exchange completed: a 200 reply's body is in *body; any other
// status leaves *body empty (the caller sees a reply without files). 0 when
// it failed (bad URL or scheme, connection, certificate, time-out, a body
// over kMaxServiceReply). *status gets the HTTP status (0 if none).
int RequestServiceText(const std::string& url, long timeout_ms, std::string* body, int* status);

}  // namespace QWVODSESION
