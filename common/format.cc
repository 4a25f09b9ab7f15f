#include "common/format.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace zelbase {
namespace {

constexpr std::size_t kFirstCapacity = 512;
// The formatters count in int, so no text is longer than INT_MAX characters.
constexpr std::size_t kMaxCapacity = std::size_t{INT_MAX} + 1;

// Doubles the capacity, refusing to grow past what the formatter can count.
std::size_t grown(std::size_t capacity) {
  if (capacity >= kMaxCapacity) throw std::length_error("string too long");
  return capacity * 2;
}

}  // namespace

std::string vformat(const char* fmt, va_list args) {
  if (fmt == nullptr) return {};
  std::vector<char> buffer;
  for (std::size_t capacity = kFirstCapacity;; capacity = grown(capacity)) {
    buffer.assign(capacity + 1, '\0');
    va_list attempt;
    va_copy(attempt, args);
    const int written = std::vsnprintf(buffer.data(), buffer.size() - 1, fmt, attempt);
    va_end(attempt);
    if (written < 0) return {};
    if (static_cast<std::size_t>(written) < capacity) return std::string(buffer.data(), static_cast<std::size_t>(written));
  }
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::wstring vformat_wide(const wchar_t* fmt, va_list args) {
  if (fmt == nullptr) return {};
  std::vector<wchar_t> buffer;
  for (std::size_t capacity = kFirstCapacity;; capacity = grown(capacity)) {
    buffer.assign(capacity + 1, L'\0');
    va_list attempt;
    va_copy(attempt, args);
    // vswprintf gives -1 both for a cut text and for a failed conversion;
    // only the latter sets errno, and retrying it would never succeed.
    errno = 0;
    const int written = std::vswprintf(buffer.data(), buffer.size() - 1, fmt, attempt);
    const int error = errno;
    va_end(attempt);
    if (written >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(written));
    if (error != 0) return {};
  }
}

std::wstring format_wide(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::wstring out = vformat_wide(fmt, args);
  va_end(args);
  return out;
}

int sprintf32(char (&out)[32], const char* fmt, ...) {
  if (fmt == nullptr) {
    out[0] = '\0';
    return 0;
  }
  va_list args;
  va_start(args, fmt);
  const int written = std::vsnprintf(out, sizeof out, fmt, args);
  va_end(args);
  return written;
}

}  // namespace zelbase
