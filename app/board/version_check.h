// The minimum-version test of a channel configuration: the program's
// version against the account's minimum, three numbers compared in order
// (major, then minor, then build).
#pragma once

#include "platform/core/cstring.h"

struct VersionNumbers {
  long long major = 0, minor = 0, build = 0;
};

// The first three parts of a dotted text, each by the atoi rule (leading
// digits, 0 when none); a missing part is 0.
VersionNumbers SplitVersion(const CString& text);

// True when the program is the minimum or newer.
bool IsUpToDate(const CString& program_version, const CString& minimum_version);

// What the board does with an out-of-date program once the user answered
// the notice.
enum class UpdateAction {
  proceed,        // up to date, or an optional update declined
  open_and_close, // open the update address, close the program
  close,          // a mandatory update declined
};
UpdateAction DecideUpdate(bool up_to_date, bool user_confirmed, const CString& upgrade);

// Only web addresses are handed to the desktop to open.
bool IsWebAddress(const CString& url);
