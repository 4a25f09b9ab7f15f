// Text helpers shared by the RTSP and SDP code: the tokenizer rule the
// protocol code depends on, and the C-library style number conversions.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"

namespace QWRTSP {

// Skips delimiters at pos, returns the characters up to the next delimiter
// and moves pos just past it (text length + 1 when the token ended at the
// end). With nothing left the token is empty and pos becomes -1 ("at end").
CString TokenizeText(const CString& text, const char* delimiters, int& pos);

// The text from pos to the end; empty when pos is negative or past the end.
CString RestOf(const CString& text, int pos);

// Leading white space, optional sign, digits up to the first non-digit;
// 0 without digits; held at the nearest limit when out of range.
int32_t TextToInt(const CString& text);
int64_t TextToInt64(const CString& text);
// The C library's floating-point conversion; 0 when nothing converts.
double TextToReal(const CString& text);
// A real number toward zero, held at the nearest limit when out of range;
// 0 for NaN. For times and rates read as reals (npt seconds, Scale) that
// become whole counts.
int32_t RealToInt(double value);
int64_t RealToInt64(double value);

// First occurrence of sub in text ignoring case, or -1.
int FindNoCase(const CString& text, const char* sub, int start = 0);

// The value after the first case-sensitive occurrence of key, as the next
// token with the terminators as delimiters, trimmed.
CString GetParamValue(const CString& text, const char* key, const char* terminators);

// Optional logging hook of the protocol code: the owner wires its own log
// (level, text). None by default; nothing here logs credentials.
using LogSink = void (*)(void* context, int level, const char* text);

}  // namespace QWRTSP
