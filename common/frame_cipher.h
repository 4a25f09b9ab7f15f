// The engine's frame cipher: the first 8 bytes of each received frame are
// triple-DES (two-key, CBC, one block) decrypted under a key set as 32
// hexadecimal digits and a fixed IV. The IV is a setting shared with the
// senders; default_iv is the value both sides use unless told otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelbase {

class frame_cipher {
 public:
  using iv_type = std::array<std::uint8_t, 8>;
  using key_type = std::array<std::uint8_t, 16>;

  static constexpr std::size_t header_size = 8;
  // "zarn-iv1".
  static constexpr iv_type default_iv = {0x7A, 0x61, 0x72, 0x6E, 0x2D, 0x69, 0x76, 0x31};

  frame_cipher() = default;
  explicit frame_cipher(const iv_type& iv) : iv_(iv) {}

  void set_iv(const iv_type& iv) { iv_ = iv; }
  const iv_type& iv() const { return iv_; }

  // An empty text switches the cipher off. Any other text switches it on
  // with the key decoded by hex_decode from its first 32 characters; a
  // shorter text leaves the remaining key bytes zero.
  void set_key(std::string_view key_text);
  bool enabled() const { return enabled_; }
  const key_type& key() const { return key_; }

  // While on: decrypts the first 8 bytes of a frame of 8 bytes or more in
  // place (a shorter frame is left as it is) and returns 8. While off:
  // changes nothing and returns 0.
  std::size_t decrypt_header(std::uint8_t* frame, std::size_t size) const;
  // The sending side's counterpart.
  std::size_t encrypt_header(std::uint8_t* frame, std::size_t size) const;

 private:
  std::size_t crypt_header(std::uint8_t* frame, std::size_t size, bool decrypt) const;

  iv_type iv_ = default_iv;
  key_type key_{};
  bool enabled_ = false;
};

}  // namespace zelbase
