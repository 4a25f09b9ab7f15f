/*
 * Encrypts or decrypts the first header_size bytes of a frame in place with triple DES; both
 * directions share crypt_header, which leaves frames alone while the key text is empty.
 */
#include "common/frame_cipher.h"

#include "common/des.h"
#include "common/encoding.h"

namespace zelbase {

void frame_cipher::set_key(std::string_view key_text) {
  // Cleared first, so that a short key text is followed by zeros and not by remains of the
  // previous key.
  key_.fill(0);
  enabled_ = !key_text.empty();
  if (enabled_) hex_decode(key_text, key_.data(), key_.size());
}

std::size_t frame_cipher::decrypt_header(std::uint8_t* frame, std::size_t size) const {
  return crypt_header(frame, size, true);
}

std::size_t frame_cipher::encrypt_header(std::uint8_t* frame, std::size_t size) const {
  return crypt_header(frame, size, false);
}

std::size_t frame_cipher::crypt_header(std::uint8_t* frame, std::size_t size, bool decrypt) const {
  if (!enabled_) return 0;
  if (frame == nullptr || size < header_size) return header_size;
  // A fresh copy of the IV per frame: every header is its own one-block CBC.
  if (decrypt) {
    des3_decrypt_in_place(frame, header_size, key_.data(), iv_.data());
  } else {
    CryptRtpPayload(frame, header_size, key_.data(), iv_.data());
  }
  return header_size;
}

}  // namespace zelbase
