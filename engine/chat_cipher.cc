/*
 * Turns chat text into Base64 of enciphered blocks and back. Encryption pads, enciphers block by
 * block and encodes; decryption checks the Base64 form and the decoded length first, and hands
 * back its input unchanged when either does not fit. Each call sets up its own cipher from the
 * key, so no state is kept between messages.
 */
#include "engine/chat_cipher.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/encoding.h"
#include "common/frame_cipher.h"

namespace engine_chat {
namespace {

constexpr std::size_t kStep = zelbase::frame_cipher::header_size;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict form: whole 4-character groups, "=" only as the last one or two.
bool is_strict_base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  // Steps back over at most two "=": for "QUI=" end becomes 3 and only "QUI" is checked, while in
  // "Q===" one "=" stays in range and fails the check.
  std::size_t end = text.size();
  while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') --end;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), is_base64_char);
}

}  // namespace

std::string encrypt_text(const std::string& key, std::string_view text) {
  if (key.empty()) return std::string(text);
  zelbase::frame_cipher cipher;
  cipher.set_key(key);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // Rounds up to whole steps: with steps of 8, 13 bytes become (13 + 7) / 8 * 8 = 16, and 16 stay
  // 16 with no zero added.
  bytes.resize((bytes.size() + kStep - 1) / kStep * kStep, 0);
  for (std::size_t at = 0; at < bytes.size(); at += kStep) cipher.encrypt_header(bytes.data() + at, kStep);
  return zelbase::base64_encode(bytes.data(), bytes.size());
}

std::string decrypt_text(const std::string& key, const std::string& text) {
  if (key.empty() || !is_strict_base64(text)) return text;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  // Three bytes per group is the upper bound; padding yields fewer, so the buffer shrinks to the
  // count actually decoded.
  bytes.resize(zelbase::base64_decode(bytes.size(), text, bytes.data()));
  if (bytes.empty() || bytes.size() % kStep != 0) return text;
  zelbase::frame_cipher cipher;
  cipher.set_key(key);
  // In the steps the cipher takes; the text ends at its first zero byte.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t step = cipher.decrypt_header(bytes.data() + at, bytes.size() - at);
    // A step of zero would leave at unchanged and the loop would never end.
    if (step == 0) break;
    at += step;
  }
  // A text that filled its last step has no zero byte; find then returns the end and the whole
  // buffer is kept.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

}  // namespace engine_chat
