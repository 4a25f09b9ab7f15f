// Any text read as a channel configuration of both shapes, and the lists,
// slot rows and clip deletions made from it.
#include <cstdint>
#include <string_view>

#include "app/board/channel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
  const ConfigContext context{"127.0.0.1", "20260101000000"};
  for (ConfigShape shape : {ConfigShape::plain, ConfigShape::envelope}) {
    const ChannelConfig config = ParseChannelConfig(text, shape, context);
    ConfiguredChannels(config);
    AssignSlots(config, std::vector<bool>(32, true));
    ChannelsWithoutRecording(config);
  }
  return 0;
}
