// Option blocks come from another module: any bytes must parse or be
// refused without reading past the block.
#include <cstddef>
#include <cstdint>

#include "plugins/interface/option_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  option_reader reader(data, size);
  for (const option_entry& entry : reader.entries()) {
    volatile std::uint8_t sink = entry.value.empty() ? 0 : entry.value.back();
    (void)sink;
  }
  (void)reader.text("scu1");
  (void)reader.int32("scbt");
  return 0;
}
