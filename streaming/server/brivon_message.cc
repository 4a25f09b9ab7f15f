/*
 * Packs and unpacks message heads with byte copies, so the buffers need no particular alignment.
 */
#include "streaming/server/brivon_message.h"

#include <algorithm>
#include <cstring>

namespace brivon {

std::vector<std::uint8_t> BuildMessage(std::uint8_t type, std::uint8_t flag, const std::uint8_t* body,
                                       std::size_t length) {
  // A null body counts as empty whatever length says. The cut comes before the cast: 70000 becomes
  // 8192, where a bare cast would give 4464.
  const auto n = static_cast<std::uint16_t>(body ? std::min(length, kMaxBody) : 0);
  std::vector<std::uint8_t> out(kHeadSize + n, 0);
  out[0] = type;
  out[1] = flag;
  std::memcpy(&out[2], &n, 2);
  if (n) std::memcpy(&out[kHeadSize], body, n);
  return out;
}

bool ParseHead(const std::uint8_t* bytes, std::size_t size, tMessageHead* head) {
  if (!bytes || size < kHeadSize) return false;
  head->type = bytes[0];
  head->flag = bytes[1];
  std::memcpy(&head->length, &bytes[2], 2);
  return head->length <= kMaxBody;
}

}  // namespace brivon
