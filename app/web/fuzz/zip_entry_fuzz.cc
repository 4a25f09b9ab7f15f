// Zip entry names and extra fields from an archive: the display name, the
// safety check and the extended-timestamp block.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/web/zip_entry_name.h"
#include "app/web/zip_times.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = SanitizeZipName(text);
  if (name.size() > 259) __builtin_trap();
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) __builtin_trap();
  if (IsSafeRelativePath(text)) {
    // A safe path never climbs: no ".." component, not absolute.
    if (text.front() == '/' || text.front() == '\\' || text == ".." || text.find("/../") != std::string_view::npos ||
        text.substr(0, 3) == "../") {
      __builtin_trap();
    }
  }
  ParseExtendedTimestamp(data, size);
  return 0;
}
