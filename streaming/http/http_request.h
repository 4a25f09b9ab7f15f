// HttpRequest: one HTTP exchange per call, blocking the caller's thread.
// Each call opens and closes its own connection; nothing is kept between
// calls, so it may be called from several threads at once.
#pragma once

#include "platform/core/cstring.h"

// Sends one request to an absolute "http" or "https" URL: a POST carrying
// `body` when it is not empty, otherwise a GET. When the reply's status is
// 200 its body is appended to `reply`; any other status leaves `reply` as it
// was. Returns 1 when the exchange completed, whatever the status, and 0
// when a step failed (bad URL, connection, TLS, transfer); after a failure
// `reply` may hold the part of a 200 body read before it. `status`, when
// given, receives the reply's status code as far as it was read (0 if none).
//
// "https" is real TLS with the certificate checked against the system's
// trust store; a certificate that does not verify fails the call.
int HttpRequest(const CString& url, const CString& body, CString& reply, int* status = nullptr);
