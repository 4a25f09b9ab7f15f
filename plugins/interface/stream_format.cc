/*
 * Reads and appends the length-prefixed entries in a format block's config area. Appending walks
 * the existing entries first to find where the free space begins.
 */
#include "plugins/interface/stream_format.h"

#include <cstring>

namespace {

// Bytes used by the entries that stream_format_entries accepts.
std::size_t used_config_bytes(const stream_format& format) {
  std::size_t used = 0;
  for (const auto& entry : stream_format_entries(format)) used += 2 + entry.size();
  return used;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> stream_format_entries(const stream_format& format) {
  std::vector<std::span<const std::uint8_t>> entries;
  std::size_t pos = 0;
  for (unsigned i = 0; i < format.config_count; ++i) {
    // pos never passes the end of the area, so this subtraction cannot wrap.
    if (sizeof(format.config) - pos < 2) break;
    std::uint16_t length;
    // Copied bytewise because an entry after an odd-length one starts at an odd offset.
    std::memcpy(&length, format.config + pos, 2);
    if (length > sizeof(format.config) - pos - 2) break;
    entries.emplace_back(format.config + pos + 2, length);
    pos += 2 + length;
  }
  return entries;
}

bool stream_format_add_entry(stream_format& format, std::span<const std::uint8_t> entry) {
  if (format.config_count >= 2) return false;
  const std::size_t used = used_config_bytes(format);
  // If the walk stopped early, the end of the existing entries is unknown, so nothing is appended.
  if (stream_format_entries(format).size() != format.config_count) return false;
  // After a first entry of 40 bytes, 42 are used and the second may have up to 2002.
  if (entry.size() > 0xFFFF || sizeof(format.config) - used < 2 + entry.size()) return false;
  const auto length = static_cast<std::uint16_t>(entry.size());
  std::memcpy(format.config + used, &length, 2);
  if (!entry.empty()) std::memcpy(format.config + used + 2, entry.data(), entry.size());
  ++format.config_count;
  return true;
}
