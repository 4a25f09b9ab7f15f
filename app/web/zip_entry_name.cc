/*
 * Gives zip entry names a display form and, separately, decides whether a path may be written; a
 * stripped name can still be refused, as "../y.wav" is.
 */
#include "app/web/zip_entry_name.h"

namespace {

constexpr std::size_t kMaxName = 259;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One stripping step; false when none applies.
bool StripOnce(std::string_view& name) {
  if (name.size() >= 2 && name[1] == ':') {
    name.remove_prefix(2);
    return true;
  }
  if (!name.empty() && IsSeparator(name.front())) {
    name.remove_prefix(1);
    return true;
  }
  for (const char* form : {"\\..\\", "\\../", "/../", "/..\\"}) {
    const std::size_t at = name.find(form);
    if (at != std::string_view::npos) {
      // All four forms are ".." between two separators, hence four characters.
      name.remove_prefix(at + 4);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SanitizeZipName(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  // Ends because each successful step shortens the name by at least one character.
  while (StripOnce(raw)) {
  }
  return std::string(raw.substr(0, kMaxName));
}

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // Whole components are compared, so "a/.." is refused while "a..b" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}
