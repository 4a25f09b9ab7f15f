// DES (FIPS 46-3) and two-key triple DES (EDE: K1, K2, K1) in CBC mode.
//
// Keys are 16 bytes (K1 then K2), IVs and blocks 8 bytes; the first byte of
// a block holds its most significant bits. Nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelbase {

constexpr std::uint8_t des_encrypt = 0x00;
constexpr std::uint8_t des_decrypt = 0x20;

constexpr std::uint8_t des_status_ok = 0x00;
constexpr std::uint8_t des_status_refused = 0x80;

// Replaces the 8-byte block by its DES decryption when mode is des_decrypt
// and by its encryption for any other mode. The low (parity) bit of each
// key byte is ignored.
void des_block(std::uint8_t* block, std::uint8_t mode, const std::uint8_t* key);

// Triple DES in CBC mode over length bytes, a multiple of 8 of any size.
// iv may be null (8 zero bytes). Input and output may be the same buffer.
// Returns des_status_refused, writing nothing, for a length that is not a
// multiple of 8, a null input, output or key, or a mode other than
// des_encrypt and des_decrypt; des_status_ok otherwise.
std::uint8_t des3_cbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                      const std::uint8_t* key, std::uint8_t mode, const std::uint8_t* iv);

// Triple DES CBC over length bytes zero-padded to the next multiple of 8;
// writes the padded length to output and returns it. Returns 0 and writes
// nothing when the padded length exceeds output_capacity, or when the call
// is refused (null key, unknown mode, null input or output with length > 0).
std::size_t des3_crypt_padded(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* output,
                              std::size_t output_capacity, std::size_t length, const std::uint8_t* input,
                              std::uint8_t mode);
// The same in the decrypt direction.
std::size_t des3_decrypt_padded(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* output,
                                std::size_t output_capacity, std::size_t length, const std::uint8_t* input);

// Encrypts the buffer in place: true when length is a multiple of 8 (the
// buffer now holds the ciphertext), false with the buffer unchanged otherwise.
bool CryptRtpPayload(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key, const std::uint8_t* iv);
// The same for decryption.
bool des3_decrypt_in_place(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key,
                           const std::uint8_t* iv);

}  // namespace zelbase

// The RTP payload cipher is called by its plain name in the streaming code.
using zelbase::CryptRtpPayload;
