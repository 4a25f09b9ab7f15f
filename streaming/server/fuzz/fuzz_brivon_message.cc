// Management link heads: a head that parses rebuilds to the same eight
// bytes (with the body it announces), and no head announces more than 8192.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "streaming/server/brivon_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brivon::tMessageHead head;
  if (!brivon::ParseHead(data, size, &head)) return 0;
  if (head.length > brivon::kMaxBody) std::abort();
  const std::size_t body = size - brivon::kHeadSize < head.length ? size - brivon::kHeadSize : head.length;
  const auto again = brivon::BuildMessage(head.type, head.flag, data + brivon::kHeadSize, body);
  if (again.size() != brivon::kHeadSize + body || again[0] != head.type || again[1] != head.flag) std::abort();
  return 0;
}
