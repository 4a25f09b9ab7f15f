// Names of zip entries, which come from a server: the display form the
// reader reports, and the check that decides whether an entry may be
// written at all. Pure functions over text.
#pragma once

#include <string>
#include <string_view>

// The entry name as described to callers: leading drive letters ("C:"),
// leading slashes and backslashes, and everything up to and including a
// separator-"..-"separator sequence are stripped as long as one applies
// (so "x/../../y.wav" reads "../y.wav"). At most 259 characters are kept.
std::string SanitizeZipName(std::string_view raw);

// True when a path may be created below the target folder: not empty, no
// zero or control bytes, not absolute, no drive letter, and no component
// that is "..". Slashes and backslashes both separate components.
bool IsSafeRelativePath(std::string_view path);
