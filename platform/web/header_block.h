// Pure helpers for HTTP header text: splitting a caller's request header
// block into lines, and collecting the raw header block of an answer as
// libcurl hands it over, one line at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

// The non-empty lines of a header block, split at CR and LF; lines without
// a colon are dropped, and so are zero bytes (they could cut a line short
// when it is handed on as a C string).
std::vector<std::string> split_header_block(std::string_view block);

// True when the line names the given header (case-insensitive name).
bool is_header(std::string_view line, std::string_view name);

// The raw header block of the last answer, with CR LF line ends and the
// closing empty line. A new status line ("HTTP/...") starts a new block, so
// interim answers (100 Continue, a 401 before a retry) are not kept.
class RawHeaderBlock {
 public:
  void add_line(std::string_view line);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace platform::web
