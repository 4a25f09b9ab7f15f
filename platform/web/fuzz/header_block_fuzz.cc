// Header text from outside: a caller's request block split into lines, and
// an answer's header lines collected into the raw block.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/header_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : platform::web::split_header_block(text)) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
    if (line.find(':') == std::string::npos) __builtin_trap();
    platform::web::is_header(line, "Host");
  }
  platform::web::RawHeaderBlock block;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    block.add_line(text.substr(start, stop - start));
    start = stop;
  }
  const std::string& raw = block.text();
  if (!raw.empty() && raw.compare(raw.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  return 0;
}
