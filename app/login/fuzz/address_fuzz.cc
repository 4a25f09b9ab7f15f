// The discovery-server address as the user typed it (or an old settings
// file holds it): whatever it is, the target is either nothing or a request
// the web layer can send.
#include <cstdint>
#include <string>

#include "app/login/discovery_target.h"
#include "app/web/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DiscoveryTarget target = MakeDiscoveryTarget(CString(text));
  UrlParts parts;
  switch (target.kind) {
    case DiscoveryTarget::kInvalid: break;
    case DiscoveryTarget::kNumeric:
      if (target.host.empty() || target.port.empty()) __builtin_trap();
      if (target.host.find_first_of(" \r\n/") != std::string::npos) __builtin_trap();
      break;
    case DiscoveryTarget::kUrl:
      if (!SplitUrl(target.url, parts)) __builtin_trap();
      break;
  }
  return 0;
}
