/*
 * Implements byte-wise case mapping, splitting, conversion to and from the ANSI code page, and
 * error texts. Each conversion first tries the platform layer's strict routine and turns to a
 * lenient Win32-style call only when that reports failure, so valid text takes the exact path and
 * replacement characters appear only in the fallback.
 */
#include "common/text.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "platform/core/codepage.h"

namespace zelbase {
namespace {

std::string map_bytes(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    // toupper and tolower are defined only for unsigned char values and EOF; a byte such as 0xA0
    // could be negative as a plain char.
    const int byte = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
  }
  return out;
}

// Win32-style lenient conversion (no flags): unmappable characters are
// replaced rather than failing the whole text.
std::string narrow_lenient(std::wstring_view text) {
  // The conversion call takes its lengths as int, so longer text gives an empty result instead of
  // a truncated length.
  if (text.size() > INT_MAX) return {};
  const int in_len = static_cast<int>(text.size());
  // With no output buffer the call only returns the size needed. The length is passed explicitly,
  // so no terminator is counted and embedded zeros are converted too.
  const int need = WideCharToMultiByte(CP_ACP, 0, text.data(), in_len, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return {};
  std::string out(static_cast<std::size_t>(need), '\0');
  const int got = WideCharToMultiByte(CP_ACP, 0, text.data(), in_len, out.data(), need, nullptr, nullptr);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

std::wstring wide_lenient(std::string_view text) {
  if (text.size() > INT_MAX) return {};
  const int in_len = static_cast<int>(text.size());
  const int need = MultiByteToWideChar(CP_ACP, 0, text.data(), in_len, nullptr, 0);
  if (need <= 0) return {};
  std::wstring out(static_cast<std::size_t>(need), L'\0');
  const int got = MultiByteToWideChar(CP_ACP, 0, text.data(), in_len, out.data(), need);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_bytes(text, true); }

std::string to_lower(std::string_view text) { return map_bytes(text, false); }

// For ",a,,b," with "," the pieces found are [1,2) and [4,5); the search from 5 then meets only a
// separator and ends the loop.
std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(start, end - start));
    // pos stays on the separator, which the next search skips. Since end is always past start,
    // each round moves forward.
    pos = end;
  }
  return pieces;
}

std::string to_narrow(std::wstring_view text) {
  if (text.empty()) return {};
  if (auto strict = platform::from_wide(text, CP_ACP)) return std::move(*strict);
  return narrow_lenient(text);
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  if (auto strict = platform::to_wide(text, CP_ACP)) return std::move(*strict);
  return wide_lenient(text);
}

std::string system_error_text(int code) {
  // strerrordesc_np tells a known code from an unknown one without
  // depending on the wording of the localized "Unknown error" text.
  if (strerrordesc_np(code) == nullptr) return "unknown";
  char buffer[256];
  // The GNU strerror_r used here may return a fixed string and leave buffer untouched, so the
  // returned pointer is read, not the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr || *text == '\0') return "unknown";
  return text;
}

}  // namespace zelbase
