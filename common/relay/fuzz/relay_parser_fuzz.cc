// Feeds arbitrary bytes to the relay message reader in both length orders
// and touches every field it hands back, so a read past the input shows.
#include <cstddef>
#include <cstdint>

#include "common/relay/relay_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (relay::length_order order : {relay::length_order::network, relay::length_order::host}) {
    relay::parsed_message message;
    if (relay::parse_relay_message({data, size}, order, message) != relay::parse_status::ok) continue;
    volatile std::uint32_t sink = 0;
    for (const std::string& text : message.texts) {
      for (char c : text) sink = sink + static_cast<unsigned char>(c);
    }
    for (auto frame : message.frames) {
      for (std::uint8_t b : frame) sink = sink + b;
    }
    for (std::uint8_t b : message.body) sink = sink + b;
    for (std::uint32_t v : message.values) sink = sink + v;
  }
  return 0;
}
