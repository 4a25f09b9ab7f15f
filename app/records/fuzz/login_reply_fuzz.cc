// Reading any text as a discovery reply and as a channel configuration.
#include <cstdint>
#include <string_view>

#include "app/records/login_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
  ServerInfo server;
  ParseDiscoveryReply(text, "name", "description", server);
  int leader = 0;
  CheckChannelReply(text, leader);
  return 0;
}
