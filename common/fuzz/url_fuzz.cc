// URL decoding and query-value lookup over arbitrary text; the first byte
// splits the input into a key and a query.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t key_length = data[0] % 8 < rest.size() ? data[0] % 8 : rest.size();
  const std::string_view key = rest.substr(0, key_length);
  const std::string_view query = rest.substr(key_length);

  const std::string decoded = zelbase::url_decode(query);
  if (decoded.size() > query.size()) __builtin_trap();
  // Encoding then decoding gives the text back up to its first zero byte.
  const std::string plain(query.substr(0, query.find('\0')));
  if (zelbase::url_decode(zelbase::url_encode(plain)) != plain) __builtin_trap();
  zelbase::get_url_param(query, key);
  zelbase::get_token_value(query, key, ';');
  return 0;
}
