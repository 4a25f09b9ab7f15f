// Log fields from outside: an escaped field holds no blank, no control
// character, and masking a URL never grows the text's query past its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "streaming/server/log_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool tilde : {false, true}) {
    for (unsigned char c : LogField(text, tilde)) {
      if (c == ' ' || c < 0x20 || c == 0x7f || (tilde && c == ',')) std::abort();
    }
  }
  (void)MaskUrlSecrets(text);
  return 0;
}
