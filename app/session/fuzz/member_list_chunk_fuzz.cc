// Member-list chunks (225, 161) of any bytes: every record read lies in the
// body, and never more records than the chunk announces.
#include <cstdint>
#include <span>

#include "app/session/member_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto chunk = ParseMemberListChunk(std::span<const std::uint8_t>(data, size));
  if (chunk.records.size() > chunk.count) __builtin_trap();
  std::size_t bytes = 0;
  for (const auto& m : chunk.records) bytes += m.userId.size() + m.userName.size() + 6;
  if (bytes > size) __builtin_trap();
  return 0;
}
