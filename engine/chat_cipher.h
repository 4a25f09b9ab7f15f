// Chat texts under the engine's encryption key. The text is padded with
// zero bytes to whole 8-byte steps of the frame cipher, each step is
// enciphered on its own, and the result travels as Base64 so that no
// enciphered byte can end the zero-terminated text field early.
#pragma once

#include <string>
#include <string_view>

namespace engine_chat {

// The text to send; the text itself when the key is empty.
std::string encrypt_text(const std::string& key, std::string_view text);

// The text to show. Without a key, or for a text that is not the Base64
// of whole cipher steps (a member who sends without a key), the text as
// received.
std::string decrypt_text(const std::string& key, const std::string& text);

}  // namespace engine_chat
