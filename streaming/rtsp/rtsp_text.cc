/*
 * Scans protocol text and converts its numbers for the parsers. TokenizeText walks a string
 * through a position the caller holds, and RestOf takes that same position to fetch what remains,
 * including the values that mean the text is used up. The number readers report no errors: text
 * without a number gives 0, and integers out of range stop at the limit of their type.
 */
#include "streaming/rtsp/rtsp_text.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QWRTSP {
namespace {

bool IsDelimiter(char c, const char* delimiters) {
  // strchr also finds the terminating zero of the list, so without the first test a zero byte in
  // the text would count as a delimiter.
  return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

// Reads an optionally signed decimal number, saturating at the limits of
// the 64-bit range; the caller narrows further.
int64_t ParseSaturated(const std::string& s, int64_t low, int64_t high) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  bool saturated = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (saturated) continue;
    const int digit = s[i] - '0';
    // Tests before multiplying, so the sum cannot overflow. For the int32 limit and value
    // 214748364, digit 7 passes and gives 2147483647, while digit 8 saturates. Negative numbers
    // are built below zero because the lowest value has no positive counterpart.
    if (!negative && value > (high - digit) / 10) {
      value = high;
      saturated = true;
    } else if (negative && value < (low + digit) / 10) {
      value = low;
      saturated = true;
    } else {
      value = value * 10 + (negative ? -digit : digit);
    }
  }
  return value;
}

template <class Int>
Int RealToWhole(double value) {
  // Must come first: NaN fails both limit comparisons, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  // The upper limit as a double is exact or rounded up, the lower one
  // exact: what lies between truncates to a value the type holds.
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace

// Runs of delimiters are skipped, so no token is empty. On "a b" split at spaces, pos goes 2, 4,
// then -1: it passes the end after the last token and turns negative only when a further call
// finds nothing.
CString TokenizeText(const CString& text, const char* delimiters, int& pos) {
  const std::string& s = text.str();
  if (pos < 0 || delimiters == nullptr) {
    pos = -1;
    return CString();
  }
  std::size_t p = static_cast<std::size_t>(pos);
  while (p < s.size() && IsDelimiter(s[p], delimiters)) ++p;
  if (p >= s.size()) {
    pos = -1;
    return CString();
  }
  std::size_t e = p;
  while (e < s.size() && !IsDelimiter(s[e], delimiters)) ++e;
  pos = static_cast<int>(e + 1);
  return CString(s.substr(p, e - p));
}

CString RestOf(const CString& text, int pos) {
  if (pos < 0 || pos >= text.GetLength()) return CString();
  return text.Mid(pos);
}

int32_t TextToInt(const CString& text) {
  return static_cast<int32_t>(ParseSaturated(text.str(), std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
}

int64_t TextToInt64(const CString& text) {
  return ParseSaturated(text.str(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

double TextToReal(const CString& text) {
  // strtod follows the locale's decimal point; protocol text always uses ".".
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // Falls back to the current locale if the "C" one could not be created.
  if (c_locale == static_cast<locale_t>(0)) return std::strtod(text.GetString(), nullptr);
  return strtod_l(text.GetString(), nullptr, c_locale);
}

int32_t RealToInt(double value) { return RealToWhole<int32_t>(value); }

int64_t RealToInt64(double value) { return RealToWhole<int64_t>(value); }

int FindNoCase(const CString& text, const char* sub, int start) {
  const std::string& s = text.str();
  const std::size_t n = std::strlen(sub);
  if (start < 0) start = 0;
  // Written as a sum because s.size() - n would wrap around for a text shorter than `sub`.
  for (std::size_t i = static_cast<std::size_t>(start); i + n <= s.size(); ++i) {
    if (strncasecmp(s.c_str() + i, sub, n) == 0) return static_cast<int>(i);
  }
  return -1;
}

CString GetParamValue(const CString& text, const char* key, const char* terminators) {
  const int at = text.Find(key);
  if (at < 0) return CString();
  int pos = at + static_cast<int>(std::strlen(key));
  CString value = TokenizeText(text, terminators, pos);
  value.Trim();
  return value;
}

}  // namespace QWRTSP
