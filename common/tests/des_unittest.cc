/*
 * Checks the DES block function, the triple-DES CBC routine and the wrappers around it against
 * fixed known answers, against the openssl command line run on the same bytes, and against each
 * other. Keys and expected values are held as hex text and turned into bytes by from_hex, while
 * longer inputs come from sample_bytes, which gives the same bytes again for the same length and
 * seed. The block function is tested first because later tests build their expected results from
 * it. Output buffers are often filled with a marker byte beforehand, so that stray or missing
 * writes show.
 */
#include "common/des.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/encoding.h"
#include "common/tests/tool_runner.h"

namespace zelbase {
namespace {

using testing::bytes;
using testing::run_tool;
using testing::sample_bytes;

// The buffer gets one byte per two digits and is then cut to the count hex_decode reports, so an
// odd last digit is dropped: three digits give one byte.
bytes from_hex(const std::string& text) {
  bytes out(text.size() / 2);
  out.resize(hex_decode(text, out.data(), out.size()));
  return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) { return hex_encode(data, size); }
std::string to_hex(const bytes& data) { return hex_encode(data.data(), data.size()); }

// Integer division rounds the size up to a multiple of 8: 12 gives 19 / 8 * 8 = 16, while 8 stays
// 8 and 0 stays 0, so an empty input gains no block.
bytes zero_padded(bytes data) {
  data.resize((data.size() + 7) / 8 * 8, 0);
  return data;
}

// openssl enc over raw bytes: cipher "des-cbc" or "des-ede-cbc", no padding.
std::optional<bytes> openssl(const std::string& cipher, const std::string& key, const std::string& iv,
                             bool decrypt, const bytes& input) {
  // OpenSSL 3 keeps single DES in its legacy provider. Once a provider is named explicitly the
  // default one is no longer loaded by itself, so both are listed. With -nopad openssl fails on a
  // partial last block, so callers must pass whole blocks.
  const std::string command = "openssl enc -provider legacy -provider default -" + cipher + " -K " + key +
                              " -iv " + iv + " -nopad" + (decrypt ? " -d" : "");
  return run_tool(command, input);
}

// Single DES in CBC mode built from des_block alone.
bytes single_des_cbc(const bytes& key, const bytes& iv, bytes data) {
  // Holds what the next block is XORed with: the IV at first, then the ciphertext of the block
  // before.
  bytes chain = iv;
  // A tail shorter than 8 bytes is never entered and stays as plaintext, so callers pass multiples
  // of 8.
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    for (int i = 0; i < 8; ++i) data[at + i] ^= chain[i];
    des_block(&data[at], des_encrypt, key.data());
    // Must follow des_block, since CBC chains on the enciphered bytes and not on the XORed input.
    chain.assign(data.begin() + at, data.begin() + at + 8);
  }
  return data;
}

// The fields are hex text for 8 bytes each. Plain and cipher are compared as text with hex_encode
// output, so their letters must be upper case.
struct known_answer {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published DES known answers: the textbook example, the FIPS 81 example
// ("Now is t"), and entries of the variable-plaintext, variable-key and
// S-box tables of the NBS/NIST validation suite.
constexpr known_answer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

TEST(DesBlockTest, KnownAnswersBothWays) {
  for (const auto& v : kKnownAnswers) {
    SCOPED_TRACE(v.key);
    const bytes key = from_hex(v.key);
    bytes block = from_hex(v.plain);
    des_block(block.data(), des_encrypt, key.data());
    EXPECT_EQ(to_hex(block), v.cipher);
    // Decrypts the ciphertext just produced in the same buffer, so this check relies on the
    // encryption above being right.
    des_block(block.data(), des_decrypt, key.data());
    EXPECT_EQ(to_hex(block), v.plain);
  }
}

TEST(DesBlockTest, DecryptionInvertsEncryptionAndParityBitsAreIgnored) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // Keys use seeds 1 to 200 and plaintexts 1001 to 1200, so no seed serves both purposes.
    const bytes key = sample_bytes(8, seed);
    const bytes plain = sample_bytes(8, seed + 1000);
    bytes block = plain;
    des_block(block.data(), des_encrypt, key.data());
    EXPECT_NE(block, plain);
    bytes flipped_key = key;
    // The lowest bit of each DES key byte is parity and takes no part in the key schedule.
    // Flipping all eight must therefore leave the ciphertext unchanged.
    for (auto& b : flipped_key) b ^= 0x01;
    bytes other = plain;
    des_block(other.data(), 0x55, flipped_key.data());  // any mode but 0x20 encrypts
    EXPECT_EQ(other, block);
    des_block(block.data(), des_decrypt, key.data());
    ASSERT_EQ(block, plain) << "seed " << seed;
  }
}

// One CBC run. Only the length of the data is stored, since the bytes are generated from a seed
// inside the test.
struct cbc_case {
  const char* key;  // 16 hex digits for DES, 32 for triple DES
  const char* iv;   // nullptr: no IV given (zeros)
  std::size_t length;
};

// Lengths around the block size, above 65535 (a 16-bit count would wrap)
// and not multiples of 8 (zero-padded by the padded wrapper).
constexpr cbc_case kTripleCases[] = {
    {"0123456789ABCDEFFEDCBA9876543210", "1122334455667788", 0},
    {"0123456789ABCDEFFEDCBA9876543210", "1122334455667788", 1},
    {"0123456789ABCDEFFEDCBA9876543210", nullptr, 7},
    {"00000000000000000000000000000000", "0000000000000000", 8},
    {"A1B2C3D4E5F60718293A4B5C6D7E8F90", "0102030405060708", 12},
    {"A1B2C3D4E5F60718293A4B5C6D7E8F90", nullptr, 1000},
    {"FFFFFFFFFFFFFFFF0000000000000000", "FFFFFFFFFFFFFFFF", 65535},
    {"1F1F1F1F0E0E0E0EE0E0E0E0F1F1F1F1", "8899AABBCCDDEEFF", 65536},
    {"0123456789ABCDEFFEDCBA9876543210", "1122334455667788", 70000},
    {"0123456789ABCDEFFEDCBA9876543210", nullptr, 70001},
};

// Compares encryption and decryption with openssl in turn. Our wrapper receives the unpadded
// length and must pad by itself, while openssl receives data already padded by zero_padded.
TEST(TripleDesTest, PaddedCbcAgreesWithOpensslBothWays) {
  unsigned seed = 1;
  for (const auto& c : kTripleCases) {
    SCOPED_TRACE(std::string(c.key) + " length " + std::to_string(c.length));
    const bytes key = from_hex(c.key);
    const bytes iv = c.iv ? from_hex(c.iv) : bytes(8, 0);
    // Our code gets a null pointer where openssl gets sixteen zero digits. Equal results show that
    // a missing IV acts as an all-zero one.
    const std::uint8_t* iv_arg = c.iv ? iv.data() : nullptr;
    const bytes plain = sample_bytes(c.length, seed++);
    const bytes padded = zero_padded(plain);
    const std::string iv_hex = to_hex(iv);

    const auto expected = openssl("des-ede-cbc", c.key, iv_hex, false, padded);
    ASSERT_TRUE(expected.has_value()) << "openssl des-ede-cbc did not run";
    ASSERT_EQ(expected->size(), padded.size());

    // The 8 extra bytes are a guard. They are included in the capacity passed below, so only the
    // rounded length keeps the wrapper out of them: length 1 may write bytes 0 to 7, and bytes 8
    // to 15 must keep 0xEE.
    bytes ours(padded.size() + 8, 0xEE);
    ASSERT_EQ(des3_crypt_padded(key.data(), iv_arg, ours.data(), ours.size(), plain.size(), plain.data(), des_encrypt),
              padded.size());
    EXPECT_EQ(to_hex(ours.data(), padded.size()), to_hex(*expected));
    EXPECT_EQ(bytes(ours.begin() + padded.size(), ours.end()), bytes(8, 0xEE)) << "wrote past the padded length";

    bytes back(padded.size());
    ASSERT_EQ(des3_decrypt_padded(key.data(), iv_arg, back.data(), back.size(), expected->size(), expected->data()),
              padded.size());
    // The original length is not stored in the ciphertext, so the zero padding comes back too: 12
    // bytes return as 16, the last four zero.
    EXPECT_EQ(back, padded);

    const auto openssl_back = openssl("des-ede-cbc", c.key, iv_hex, true, *expected);
    ASSERT_TRUE(openssl_back.has_value());
    EXPECT_EQ(*openssl_back, padded);

    // des3_cbc takes whole blocks only, so this runs for the lengths 8, 1000, 65536 and 70000.
    if (c.length % 8 == 0 && c.length > 0) {
      bytes direct(plain.size());
      ASSERT_EQ(des3_cbc(plain.data(), direct.data(), plain.size(), key.data(), des_encrypt, iv_arg), des_status_ok);
      EXPECT_EQ(direct, *expected);
    }
  }
}

// Lengths are multiples of 8 because neither openssl with -nopad nor single_des_cbc pads. Every
// row needs an IV, as it goes to from_hex without a null check.
constexpr cbc_case kSingleCases[] = {
    {"0123456789ABCDEF", "1234567890ABCDEF", 8},
    {"133457799BBCDFF1", "0000000000000000", 64},
    {"FEDCBA9876543210", "A5A5A5A5A5A5A5A5", 4096},
};

// With K1 == K2 the EDE construction collapses to single DES; both our
// des_block chain and des3_cbc must match openssl's des-cbc.
TEST(TripleDesTest, EqualHalvesMatchSingleDesCbc) {
  unsigned seed = 100;
  for (const auto& c : kSingleCases) {
    SCOPED_TRACE(c.key);
    const bytes key = from_hex(c.key);
    const bytes iv = from_hex(c.iv);
    const bytes plain = sample_bytes(c.length, seed++);
    const auto expected = openssl("des-cbc", c.key, c.iv, false, plain);
    ASSERT_TRUE(expected.has_value()) << "openssl des-cbc did not run";

    EXPECT_EQ(single_des_cbc(key, iv, plain), *expected);

    // The 16-byte key is K1 followed by K2. With equal halves the middle decryption undoes the
    // first encryption, and only the last encryption remains.
    bytes doubled = key;
    doubled.insert(doubled.end(), key.begin(), key.end());
    bytes out(plain.size());
    ASSERT_EQ(des3_cbc(plain.data(), out.data(), plain.size(), doubled.data(), des_encrypt, iv.data()), des_status_ok);
    EXPECT_EQ(out, *expected);
  }
}

// A null IV leaves the first block unchanged before enciphering, so three des_block calls must
// reproduce it. The later blocks are chained on ciphertext and are not compared.
TEST(TripleDesTest, WithoutIvFirstBlockIsPlainTripleDes) {
  const bytes key = from_hex("0123456789ABCDEFFEDCBA9876543210");
  const bytes plain = sample_bytes(24, 7);
  bytes out(plain.size());
  ASSERT_EQ(des3_cbc(plain.data(), out.data(), plain.size(), key.data(), des_encrypt, nullptr), des_status_ok);
  bytes block(plain.begin(), plain.begin() + 8);
  des_block(block.data(), des_encrypt, key.data());
  // The middle step of EDE runs backwards under the second key half, which starts at byte 8.
  des_block(block.data(), des_decrypt, key.data() + 8);
  des_block(block.data(), des_encrypt, key.data());
  EXPECT_EQ(bytes(out.begin(), out.begin() + 8), block);
}

TEST(TripleDesTest, RefusedCallsWriteNothing) {
  const bytes key = from_hex("0123456789ABCDEFFEDCBA9876543210");
  const bytes input(16, 0x42);
  // Each row breaks one condition and keeps the others valid, so a wrong result points to a single
  // check. The output is a flag because its buffer is created afresh for each row.
  struct refusal {
    const char* name;
    const std::uint8_t* input;
    bool output;
    std::size_t length;
    const std::uint8_t* key;
    std::uint8_t mode;
  };
  // The last row shows a difference from des_block, which encrypts for a mode such as 0x55:
  // des3_cbc refuses a mode it does not know.
  const refusal cases[] = {
      {"length 12", input.data(), true, 12, key.data(), des_encrypt},
      {"length 12 decrypt", input.data(), true, 12, key.data(), des_decrypt},
      {"no input", nullptr, true, 16, key.data(), des_encrypt},
      {"no output", input.data(), false, 16, key.data(), des_encrypt},
      {"no key", input.data(), true, 16, nullptr, des_encrypt},
      {"unknown mode", input.data(), true, 16, key.data(), 0x10},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.name);
    bytes out(16, 0xAA);
    EXPECT_EQ(des3_cbc(r.input, r.output ? out.data() : nullptr, r.length, r.key, r.mode, nullptr),
              des_status_refused);
    EXPECT_EQ(out, bytes(16, 0xAA));
  }
}

TEST(TripleDesTest, PaddedWrapperRoundsUpAndRespectsCapacity) {
  const bytes key = from_hex("0123456789ABCDEFFEDCBA9876543210");
  const bytes plain = sample_bytes(12, 3);
  bytes out(16, 0xAA);
  EXPECT_EQ(des3_crypt_padded(key.data(), nullptr, out.data(), out.size(), 12, plain.data(), des_encrypt), 16u);
  // Bytes 12 to 15 lie past the input but inside the rounded length, so they must no longer hold
  // the fill value.
  EXPECT_NE(bytes(out.begin() + 12, out.end()), bytes(4, 0xAA));

  // 15 bytes would hold the 12 input bytes but not the 16 of output. The wrapper must compare the
  // rounded length with the capacity before it writes.
  bytes small(15, 0xAA);
  EXPECT_EQ(des3_crypt_padded(key.data(), nullptr, small.data(), small.size(), 12, plain.data(), des_encrypt), 0u);
  EXPECT_EQ(small, bytes(15, 0xAA));
  EXPECT_EQ(des3_crypt_padded(nullptr, nullptr, out.data(), out.size(), 12, plain.data(), des_encrypt), 0u);
  EXPECT_EQ(des3_crypt_padded(key.data(), nullptr, out.data(), out.size(), 12, plain.data(), 0x33), 0u);
}

TEST(TripleDesTest, InPlaceWrappers) {
  const bytes key = from_hex("A1B2C3D4E5F60718293A4B5C6D7E8F90");
  const bytes iv = from_hex("0102030405060708");
  using in_place = bool (*)(std::uint8_t*, std::size_t, const std::uint8_t*, const std::uint8_t*);
  // Both functions share one signature, so the same refusal checks run on each through a pointer.
  const struct {
    const char* name;
    in_place call;
  } wrappers[] = {{"CryptRtpPayload", CryptRtpPayload}, {"des3_decrypt_in_place", des3_decrypt_in_place}};
  for (const auto& w : wrappers) {
    SCOPED_TRACE(w.name);
    // An in-place buffer has no room to grow, so a partial block is refused instead of padded, and
    // the data stays as it was.
    const bytes twelve = sample_bytes(12, 11);
    bytes buffer = twelve;
    EXPECT_FALSE(w.call(buffer.data(), buffer.size(), key.data(), iv.data()));
    EXPECT_EQ(buffer, twelve);

    // Zero length counts as success, even though data() of an empty vector may be null.
    bytes none;
    EXPECT_TRUE(w.call(none.data(), 0, key.data(), iv.data()));
    bytes eight = sample_bytes(8, 12);
    EXPECT_FALSE(w.call(eight.data(), eight.size(), nullptr, iv.data()));
    EXPECT_EQ(eight, sample_bytes(8, 12));
  }

  // Shows the direction of each wrapper: CryptRtpPayload gives the same bytes as des3_cbc
  // encrypting into a separate buffer, and des3_decrypt_in_place restores the plaintext.
  const bytes plain = sample_bytes(40, 13);
  bytes buffer = plain;
  ASSERT_TRUE(CryptRtpPayload(buffer.data(), buffer.size(), key.data(), iv.data()));
  bytes separate(plain.size());
  des3_cbc(plain.data(), separate.data(), plain.size(), key.data(), des_encrypt, iv.data());
  EXPECT_EQ(buffer, separate);
  ASSERT_TRUE(des3_decrypt_in_place(buffer.data(), buffer.size(), key.data(), iv.data()));
  EXPECT_EQ(buffer, plain);
}

}  // namespace
}  // namespace zelbase
