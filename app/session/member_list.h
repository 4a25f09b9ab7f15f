// The custom relay messages of the channel session: the bodies it sends
// (client information, function call, member-list request) and the member
// lists it receives (list chunks 225 and 161, the legacy list 224). Pure
// functions over byte spans; every length is checked before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr unsigned char KVR_MSG_USER_LIST_COUNT = 161;
constexpr unsigned char KVR_MSG_CLIENT_INFO = 192;
constexpr unsigned char KVR_MSG_FUNCTION_CALL = 194;
constexpr unsigned char KVR_MSG_USER_LIST_REQUEST = 196;
constexpr unsigned char KVR_MSG_USER_LIST_LEGACY = 224;
constexpr unsigned char KVR_MSG_USER_LIST = 225;

// Outgoing bodies are built in a buffer of this size and refused beyond it.
constexpr std::size_t kCustomBodyLimit = 4096;

// Texts (already UTF-8) each followed by NUL; nullopt when the body would
// pass kCustomBodyLimit.
std::optional<std::vector<std::uint8_t>> BuildTextsBody(const std::vector<std::string>& texts);

// One member as the wire carries it (texts in UTF-8).
struct MemberRecord {
  std::string userId;
  std::string userName;
  std::uint32_t status = 1;
};

// A list chunk: header text, total, count, offset (each 0 when its first
// byte is past the body), then the records that lie wholly in the body.
struct MemberListChunk {
  std::uint32_t total = 0;
  std::uint32_t count = 0;
  std::uint32_t offset = 0;
  std::vector<MemberRecord> records;
  // offset + count == total.
  bool Completes() const { return static_cast<std::uint64_t>(offset) + count == total; }
};
MemberListChunk ParseMemberListChunk(std::span<const std::uint8_t> body);

// The legacy list: header text, two unused values, the field count F, then
// records of F texts (user ID, name, the rest ignored) to the body's end.
// has_values is false when the three values are not all present.
struct LegacyMemberList {
  bool has_values = false;
  std::vector<MemberRecord> records;
};
LegacyMemberList ParseLegacyMemberList(std::span<const std::uint8_t> body);
