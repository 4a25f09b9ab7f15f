// HTTP request heads of the control server: whatever the bytes, the parse
// stays inside them and a parsed path never carries the query or a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "streaming/server/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  tHttpRequestHead out;
  if (ParseHttpHead(head, &out)) {
    if (out.path.find('?') != std::string::npos || out.path.find(' ') != std::string::npos) std::abort();
    if (head.size() > kMaxHttpHead) std::abort();
  }
  return 0;
}
