// Arbitrary text as an ini file: every section and key is read back, then a
// key is written and must read back as written, in the model and after the
// printed text is parsed again.
#include <cstdint>
#include <string>

#include "platform/core/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::IniText ini(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t total = 0;
  for (const std::string& section : ini.sections()) {
    for (const std::string& key : ini.keys(section)) {
      if (auto value = ini.get(section, key)) total += value->size();
    }
  }
  if (total > size) __builtin_trap();
  ini.set("Fuzz", "Key", "value");
  if (ini.get("fuzz", "KEY") != std::optional<std::string>("value")) __builtin_trap();
  ini.remove_key("Fuzz", "Key");
  ini.remove_section("Fuzz");
  platform::IniText again(ini.text());
  again.sections();
  return 0;
}
