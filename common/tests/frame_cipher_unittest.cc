/*
 * Checks that frame_cipher changes the first eight bytes of a frame in place, and only after a key
 * has been set. Expected headers come from openssl, so a wrong key or IV cannot hide behind a
 * matching round trip. Because the cipher overwrites its buffer, the tests keep an untouched copy
 * of each frame to compare with.
 */
#include "common/frame_cipher.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/tests/tool_runner.h"

namespace zelbase {
namespace {

using testing::bytes;
using testing::sample_bytes;

constexpr char kKeyText[] = "00112233445566778899AABBCCDDEEFF";

// Follows one object from off to on and back. decrypt_header returns 0 and leaves the frame alone
// while no key is set, and returns 8 once there is one.
TEST(FrameCipherTest, OffUntilAKeyIsSetAndOffAgainWithAnEmptyKey) {
  frame_cipher cipher;
  EXPECT_FALSE(cipher.enabled());
  const bytes original = sample_bytes(100, 1);
  bytes frame = original;
  EXPECT_EQ(cipher.decrypt_header(frame.data(), frame.size()), 0u);
  EXPECT_EQ(frame, original);

  cipher.set_key(kKeyText);
  EXPECT_TRUE(cipher.enabled());
  EXPECT_EQ(cipher.decrypt_header(frame.data(), frame.size()), 8u);
  EXPECT_NE(frame, original);

  cipher.set_key("");
  EXPECT_FALSE(cipher.enabled());
  // The keyed call changed the frame, so it is restored before checking that the cipher is off
  // again.
  frame = original;
  EXPECT_EQ(cipher.decrypt_header(frame.data(), frame.size()), 0u);
  EXPECT_EQ(frame, original);
}

TEST(FrameCipherTest, KeyTextDecodesIntoTheSixteenKeyBytes) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {kKeyText, "00112233445566778899AABBCCDDEEFF"},
      {"00000000000000000000000000000001", "00000000000000000000000000000001"},
      {"0a0B", "0A0B0000000000000000000000000000"},                               // shorter: rest zero
      {"00112233445566778899AABBCCDDEEFF7777", "00112233445566778899AABBCCDDEEFF"},  // longer: first 32 digits
  };
  for (const auto& c : cases) {
    frame_cipher cipher;
    cipher.set_key(c.text);
    // A short key text still switches the cipher on: four digits fill two bytes and the other
    // fourteen are zero.
    EXPECT_TRUE(cipher.enabled());
    EXPECT_EQ(hex_encode(cipher.key().data(), cipher.key().size()), c.key) << c.text;
  }
}

TEST(FrameCipherTest, TouchesOnlyTheFirstEightBytesOfLongFrames) {
  frame_cipher cipher;
  cipher.set_key(kKeyText);
  const struct {
    std::size_t size;
    // Number of leading bytes expected to differ. It is 0 below one full DES block, which cannot
    // be deciphered.
    std::size_t changed;
  } cases[] = {{0, 0}, {5, 0}, {7, 0}, {8, 8}, {9, 8}, {1000, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const bytes original = sample_bytes(c.size, static_cast<unsigned>(c.size) + 1);
    bytes frame = original;
    // The result is 8 even for frames of 0, 5 or 7 bytes that stay untouched, so it does not tell
    // whether anything was deciphered.
    EXPECT_EQ(cipher.decrypt_header(frame.data(), frame.size()), 8u);
    EXPECT_EQ(bytes(frame.begin() + c.changed, frame.end()), bytes(original.begin() + c.changed, original.end()));
    if (c.changed > 0) {
      EXPECT_NE(bytes(frame.begin(), frame.begin() + 8), bytes(original.begin(), original.begin() + 8));
    }
  }
}

// The header is one triple-DES CBC block under the key and the IV setting:
// checked against openssl for the default IV and another one.
TEST(FrameCipherTest, HeaderMatchesOpensslForEachIv) {
  const frame_cipher::iv_type other_iv = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  // Pins the default IV by value. The loop below could not notice a change, since it hands openssl
  // whatever IV the cipher has.
  EXPECT_EQ(hex_encode(frame_cipher::default_iv.data(), 8), "7A61726E2D697631");
  for (const auto& iv : {frame_cipher::default_iv, other_iv}) {
    frame_cipher cipher(iv);
    EXPECT_EQ(cipher.iv(), iv);
    cipher.set_key(kKeyText);
    const bytes original = sample_bytes(64, iv[0]);
    bytes frame = original;
    cipher.decrypt_header(frame.data(), frame.size());
    const std::string command = std::string("openssl enc -provider legacy -provider default -des-ede-cbc -d -nopad") +
                                " -K " + kKeyText + " -iv " + hex_encode(iv.data(), iv.size());
    // Only the first 8 bytes go to openssl, because the other 56 of the frame are not enciphered.
    const auto expected = testing::run_tool(command, bytes(original.begin(), original.begin() + 8));
    ASSERT_TRUE(expected.has_value()) << "openssl did not run";
    EXPECT_EQ(bytes(frame.begin(), frame.begin() + 8), *expected);

    // Encrypting the deciphered header must restore the whole frame, including the bytes after the
    // header.
    cipher.encrypt_header(frame.data(), frame.size());
    EXPECT_EQ(frame, original);
  }
}

// An IV set after construction, before or after the key, is the one the
// header is deciphered with: checked against openssl, not against the
// cipher itself.
TEST(FrameCipherTest, IvSetLaterIsTheOneUsed) {
  const frame_cipher::iv_type iv = {1, 2, 3, 4, 5, 6, 7, 8};
  const bytes original = sample_bytes(16, 9);
  const std::string command = std::string("openssl enc -provider legacy -provider default -des-ede-cbc -d -nopad") +
                              " -K " + kKeyText + " -iv " + hex_encode(iv.data(), iv.size());
  const auto expected = testing::run_tool(command, bytes(original.begin(), original.begin() + 8));
  ASSERT_TRUE(expected.has_value()) << "openssl did not run";
  // Tries both orders, so a set_key that reset the IV, or a set_iv that took effect only before
  // the key, would fail in one of them.
  for (bool iv_first : {true, false}) {
    frame_cipher cipher;
    if (iv_first) cipher.set_iv(iv);
    cipher.set_key(kKeyText);
    if (!iv_first) cipher.set_iv(iv);
    bytes frame = original;
    cipher.decrypt_header(frame.data(), frame.size());
    EXPECT_EQ(bytes(frame.begin(), frame.begin() + 8), *expected) << iv_first;
    EXPECT_EQ(bytes(frame.begin() + 8, frame.end()), bytes(original.begin() + 8, original.end())) << iv_first;
  }
}

}  // namespace
}  // namespace zelbase
