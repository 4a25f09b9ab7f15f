// Chat under the encryption key: what goes out is text-safe and comes back
// as it was written, whatever bytes the cipher makes; chat without a key,
// or from a member who has none, is shown as it came.
#include "engine/chat_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/encoding.h"
#include "common/frame_cipher.h"

namespace {

const std::string kKey = "00112233445566778899AABBCCDDEEFF";

bool IsBase64Text(const std::string& text) {
  return !text.empty() && text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
}

TEST(ChatCipher, EveryTextComesBackAsWritten) {
  std::vector<std::string> texts = {"a", "seven!!", "eight!!!", "nine!!!!!", "sixteen bytes!!!",
                                    "\xED\x95\x9C\xEA\xB8\x80 UTF-8 text", std::string(400, 'x')};
  // Texts whose cipher steps hold zero bytes, which a zero-terminated
  // field would cut if they went out raw.
  zelbase::frame_cipher cipher;
  cipher.set_key(kKey);
  int with_zero = 0;
  for (int i = 0; i < 2000 && with_zero < 3; ++i) {
    std::string candidate = "msg " + std::to_string(i);
    candidate.resize(8, '.');
    std::string sealed = candidate;
    cipher.encrypt_header(reinterpret_cast<std::uint8_t*>(sealed.data()), 8);
    if (sealed.find('\0') != std::string::npos) {
      texts.push_back(candidate);
      ++with_zero;
    }
  }
  ASSERT_EQ(with_zero, 3);
  for (const std::string& text : texts) {
    const std::string sent = engine_chat::encrypt_text(kKey, text);
    EXPECT_TRUE(IsBase64Text(sent)) << sent;
    EXPECT_EQ(sent.find(text), std::string::npos);
    EXPECT_EQ(engine_chat::decrypt_text(kKey, sent), text);
  }
}

TEST(ChatCipher, OneStepIsTheFrameCipherOfTheBlock) {
  zelbase::frame_cipher cipher;
  cipher.set_key(kKey);
  std::string block = "eight!!!";
  cipher.encrypt_header(reinterpret_cast<std::uint8_t*>(block.data()), 8);
  EXPECT_EQ(engine_chat::encrypt_text(kKey, "eight!!!"), zelbase::base64_encode(block.data(), block.size()));
}

TEST(ChatCipher, TextWithoutAKeyOrNotEncipheredIsShownAsItCame) {
  const struct {
    const char* key;
    const char* text;
  } kCases[] = {
      {"", "hello"},
      {"", "ZWlnaHQhISE="},
      {"00112233445566778899AABBCCDDEEFF", "plain words"},
      {"00112233445566778899AABBCCDDEEFF", "abcd"},          // Base64 of 3 bytes: no whole step
      {"00112233445566778899AABBCCDDEEFF", "ab=d1234abcd"},  // "=" inside
      {"00112233445566778899AABBCCDDEEFF", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(engine_chat::decrypt_text(c.key, c.text), c.text) << c.text;
  EXPECT_EQ(engine_chat::encrypt_text("", "hello"), "hello");
}

}  // namespace
