// Option blocks: the tagged open parameters of a plug-in object. Each entry
// is a four-character tag, a 16-bit little-endian value length and the value;
// the block length travels beside it. Blocks carry keys: never log one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The engine builds every block in a buffer of this size, and readers refuse
// longer blocks.
constexpr std::size_t kOptionBlockCapacity = 1024;
constexpr std::size_t kOptionEntryHeader = 6;

// Appends entries to a zero-filled buffer of kOptionBlockCapacity bytes. An
// entry that does not fit in the space left is refused whole (false) and the
// block stays as it was, so a block never holds a partial entry.
class option_writer {
 public:
  option_writer();

  bool add_bytes(std::string_view tag, std::span<const std::uint8_t> value);
  bool add_text(std::string_view tag, std::string_view text);  // no terminator
  bool add_int(std::string_view tag, std::int32_t value);      // 4 bytes LE
  bool add_short(std::string_view tag, std::int16_t value);    // 2 bytes LE
  bool add_byte(std::string_view tag, std::uint8_t value);

  const std::uint8_t* data() const { return buffer_.data(); }
  unsigned size() const { return static_cast<unsigned>(size_); }
  std::span<const std::uint8_t> bytes() const { return {buffer_.data(), size_}; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
};

struct option_entry {
  char tag[4];
  std::span<const std::uint8_t> value;

  bool is(std::string_view name) const;
};

// Walks a block entry by entry. A block is refused whole (nullopt) when it is
// longer than kOptionBlockCapacity, when an entry's header does not fit in
// what is left, or when its value runs past the end of the block.
std::optional<std::vector<option_entry>> parse_option_block(const std::uint8_t* data, std::size_t size);

// The parsed entries with typed look-ups; a later entry of a tag overrides
// an earlier one. A refused block reads as empty (every default stays) and
// valid() answers false.
class option_reader {
 public:
  option_reader(const std::uint8_t* data, std::size_t size);

  bool valid() const { return valid_; }
  const option_entry* find(std::string_view tag) const;
  std::optional<std::string> text(std::string_view tag) const;
  // Integers must have exactly their width; other lengths read as missing.
  std::optional<std::int32_t> int32(std::string_view tag) const;
  std::optional<std::int16_t> int16(std::string_view tag) const;
  std::optional<std::uint8_t> byte(std::string_view tag) const;
  const std::vector<option_entry>& entries() const { return entries_; }

 private:
  bool valid_ = false;
  std::vector<option_entry> entries_;
};
