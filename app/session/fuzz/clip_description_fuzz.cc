// Clip description files of any text (they are read back from disk at the
// next start): a description that is accepted writes back to an accepted
// text with the same format.
#include <cstdint>
#include <string_view>

#include "app/session/clip_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto d = ReadClipDescription(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!d) return 0;
  if (!d->format.Usable()) __builtin_trap();
  const auto again = ReadClipDescription(WriteClipDescription(*d));
  if (!again || again->format.sampleRate != d->format.sampleRate || again->row.lockedName != d->row.lockedName)
    __builtin_trap();
  return 0;
}
