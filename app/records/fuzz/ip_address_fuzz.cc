// Testing any text as a numeric address: what passes is short and whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/records/identifiers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!IsIPAddress(CString(text))) return 0;
  if (text.size() > 15 || text.find('\0') != std::string::npos) std::abort();
  return 0;
}
