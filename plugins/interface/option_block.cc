/*
 * Writes and reads blocks of tagged values. Every typed add goes through add_bytes, which does the
 * bounds checks and advances the used size. On the reading side parse_option_block checks the
 * whole block once, and option_reader keeps the resulting entries for its typed look-ups. Entries
 * point into the caller's bytes, so the block must outlive the reader.
 */
#include "plugins/interface/option_block.h"

#include <cstring>

// Allocated at full capacity once and not resized by the adds, so the pointer from data() stays
// good while entries are appended.
option_writer::option_writer() : buffer_(kOptionBlockCapacity, 0) {}

bool option_writer::add_bytes(std::string_view tag, std::span<const std::uint8_t> value) {
  if (tag.size() != 4 || value.size() > 0xFFFF) return false;
  const std::size_t left = buffer_.size() - size_;
  // The header test comes first so that the subtraction cannot wrap. With 1000 bytes used, 24 are
  // left and a value may have at most 18.
  if (left < kOptionEntryHeader || value.size() > left - kOptionEntryHeader) return false;
  std::uint8_t* at = buffer_.data() + size_;
  std::memcpy(at, tag.data(), 4);
  // Low byte first: a length of 300 (0x012C) is stored as 2C 01.
  at[4] = static_cast<std::uint8_t>(value.size() & 0xFF);
  at[5] = static_cast<std::uint8_t>(value.size() >> 8);
  if (!value.empty()) std::memcpy(at + kOptionEntryHeader, value.data(), value.size());
  size_ += kOptionEntryHeader + value.size();
  return true;
}

bool option_writer::add_text(std::string_view tag, std::string_view text) {
  return add_bytes(tag, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool option_writer::add_int(std::string_view tag, std::int32_t value) {
  // Going through unsigned keeps the bit pattern of negative values: -2 is written as FE FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return add_bytes(tag, bytes);
}

bool option_writer::add_short(std::string_view tag, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  return add_bytes(tag, bytes);
}

bool option_writer::add_byte(std::string_view tag, std::uint8_t value) { return add_bytes(tag, {&value, 1}); }

bool option_entry::is(std::string_view name) const {
  return name.size() == 4 && std::memcmp(tag, name.data(), 4) == 0;
}

std::optional<std::vector<option_entry>> parse_option_block(const std::uint8_t* data, std::size_t size) {
  std::vector<option_entry> entries;
  // An empty block is valid even with null data, so this test must precede the null check.
  if (size == 0) return entries;
  if (data == nullptr || size > kOptionBlockCapacity) return std::nullopt;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t left = size - pos;
    if (left < kOptionEntryHeader) return std::nullopt;
    const std::size_t length = data[pos + 4] | (static_cast<std::size_t>(data[pos + 5]) << 8);
    // In a 10-byte block the first entry may hold 4 bytes; a stated length of 5 refuses
    // everything.
    if (length > left - kOptionEntryHeader) return std::nullopt;
    option_entry entry;
    std::memcpy(entry.tag, data + pos, 4);
    entry.value = {data + pos + kOptionEntryHeader, length};
    entries.push_back(entry);
    pos += kOptionEntryHeader + length;
  }
  return entries;
}

option_reader::option_reader(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_option_block(data, size);
  valid_ = parsed.has_value();
  if (valid_) entries_ = std::move(*parsed);
}

const option_entry* option_reader::find(std::string_view tag) const {
  // Searching from the back is what lets a later entry override an earlier one.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->is(tag)) return &*it;
  }
  return nullptr;
}

std::optional<std::string> option_reader::text(std::string_view tag) const {
  const option_entry* entry = find(tag);
  if (entry == nullptr) return std::nullopt;
  // The length comes from the entry, so zero bytes inside are kept, and an empty value gives an
  // empty string, not a missing one.
  return std::string(reinterpret_cast<const char*>(entry->value.data()), entry->value.size());
}

std::optional<std::int32_t> option_reader::int32(std::string_view tag) const {
  const option_entry* entry = find(tag);
  if (entry == nullptr || entry->value.size() != 4) return std::nullopt;
  const std::uint8_t* v = entry->value.data();
  // The unsigned top byte makes the whole expression unsigned, so FE FF FF FF combines to
  // 0xFFFFFFFE and casts back to -2.
  return static_cast<std::int32_t>(v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<std::uint32_t>(v[3]) << 24));
}

std::optional<std::int16_t> option_reader::int16(std::string_view tag) const {
  const option_entry* entry = find(tag);
  if (entry == nullptr || entry->value.size() != 2) return std::nullopt;
  const std::uint8_t* v = entry->value.data();
  return static_cast<std::int16_t>(v[0] | (v[1] << 8));
}

std::optional<std::uint8_t> option_reader::byte(std::string_view tag) const {
  const option_entry* entry = find(tag);
  if (entry == nullptr || entry->value.size() != 1) return std::nullopt;
  return entry->value[0];
}
