// Legacy member lists (224) of any bytes: the records read never hold more
// text than the body.
#include <cstdint>
#include <span>

#include "app/session/member_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto list = ParseLegacyMemberList(std::span<const std::uint8_t>(data, size));
  std::size_t bytes = 0;
  for (const auto& m : list.records) bytes += m.userId.size() + m.userName.size() + 1;
  if (bytes > size) __builtin_trap();
  if (!list.has_values && !list.records.empty()) __builtin_trap();
  return 0;
}
