// Session id texts from the control API: a parsed id prints back as the
// same text (upper-cased), and a refused one leaves the all-zero identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "streaming/server/session_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  srvid::tAddress id{};
  if (srvid::ParseSessionId(text, &id)) {
    if (srvid::SessionIdText(id) != zelbase::to_upper(text)) std::abort();
  } else if (!srvid::IsNone(id)) {
    std::abort();
  }
  return 0;
}
