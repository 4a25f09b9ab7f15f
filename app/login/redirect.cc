/*
 * Finds the redirect target in a header block and compares URLs by host and port; values stay
 * views into the caller's text until FindLocation copies its result.
 */
#include "app/login/redirect.h"

#include <strings.h>

#include "app/web/url_parts.h"

namespace {

constexpr std::string_view kLabel = "location:";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> FindLocation(std::string_view header_block) {
  std::size_t start = 0;
  while (start < header_block.size()) {
    std::size_t end = header_block.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = header_block.size();
    const std::string_view line = header_block.substr(start, end - start);
    // Length first: the view has no terminating zero, so comparing a shorter line could read past
    // its end.
    if (line.size() >= kLabel.size() && strncasecmp(line.data(), kLabel.data(), kLabel.size()) == 0) {
      const std::string_view value = Trim(line.substr(kLabel.size()));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    // After a CR this lands on the LF and yields an empty line that matches nothing: for "A\r\nB"
    // start runs 0, 2, 3.
    start = end + 1;
  }
  return std::nullopt;
}

bool SameHost(const std::string& first_url, const std::string& next_url) {
  UrlParts first, next;
  if (!SplitUrl(first_url, first) || !SplitUrl(next_url, next)) return false;
  return first.port == next.port && strcasecmp(first.host.c_str(), next.host.c_str()) == 0;
}
