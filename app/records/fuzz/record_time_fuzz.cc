// Reading any text as a record time and as a day.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/records/record_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto utc = LocalTimeToUtc(text); utc && utc->size() != 19) std::abort();
  if (auto local = UtcToLocalTime(text); local && local->size() != 19) std::abort();
  if (auto window = LocalDayWindow(text); window && !(window->begin < window->end)) std::abort();
  return 0;
}
