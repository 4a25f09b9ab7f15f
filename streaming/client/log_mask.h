// Log forms of texts that may hold secrets.
//
// A text holding URLs (a URL, a request): the user information
// of every "scheme://user:password@host/..." is replaced by "***", so
// credentials given in a URL never reach a log.
#pragma once

#include "platform/core/cstring.h"

CString MaskUrlCredentials(const CString& text);

// Log form of a session description: the IV of an "a=secured:" line is
// replaced by "***" (the payload cipher's secrets never reach a log).
CString MaskSdpSecrets(const CString& sdp);
