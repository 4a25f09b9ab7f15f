// Identifier and digest texts: GUID texts for user identifiers and unique
// file names, the MD5 text of a password, and the numeric-address test of
// the discovery-server address.
#pragma once

#include <string>

#include "platform/core/cstring.h"

// A new random identifier as 36 characters: upper-case hexadecimal digits
// in groups of 8, 4, 4, 4 and 12 joined by hyphens, without braces.
CString CreateGuidString();

// The MD5 digest of the text's bytes (no terminator, no salt) as 32
// lower-case hexadecimal digits. The text is taken as it stands, in the
// ANSI code page the caller holds it in.
std::string GetMD5String(const std::string& text);

// A copy with every byte passed through the C library's tolower.
std::string ToLowerCase(const std::string& text);

// True for a dotted numeric address: exactly four groups of one to three
// decimal digits, each 0 to 255, and nothing else. Host names, ports,
// fewer or more groups and empty groups are not numeric.
bool IsIPAddress(const CString& address);
