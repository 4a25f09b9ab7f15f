// The program's version text: its FileVersion without the last component
// ("2.0.12.0" gives "2.0.12"), shown in the main window's caption and sent
// in the agent text of web requests.
#pragma once

#include "platform/core/cstring.h"

CString GetFileVersionString();

namespace corvala::skin {
// The FileVersion the program is built with (from the build, "2.0.12.0").
const char* file_version();
// The text before the last "." (a value without a dot stays whole).
CString CutFileVersion(const CString& version);
}  // namespace corvala::skin
