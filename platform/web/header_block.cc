/*
 * Request text is cut into lines that can be tested by name; answer lines are gathered, with
 * uniform ends, into one block.
 */
#include "platform/web/header_block.h"

#include <cctype>

namespace platform::web {

std::vector<std::string> split_header_block(std::string_view block) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    if (line.find(':') != std::string::npos && line.find_first_not_of(" \t") != std::string::npos) {
      lines.push_back(line);
    }
    line.clear();
  };
  for (char c : block) {
    // CR LF flushes twice; the second time the line is empty, has no colon and is dropped.
    if (c == '\r' || c == '\n') {
      flush();
    } else if (c != '\0') {
      line.push_back(c);
    }
  }
  flush();
  return lines;
}

bool is_header(std::string_view line, std::string_view name) {
  // The size test keeps the index in range; "Host" matches "Host:" but not "Host :".
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

void RawHeaderBlock::add_line(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") text_.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  text_.append(line);
  // A bare line end, stripped to nothing above, still adds CR LF here.
  text_.append("\r\n");
}

}  // namespace platform::web
