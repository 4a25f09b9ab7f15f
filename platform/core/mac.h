// MAC addresses of the machine's network adapters (in place of IP Helper).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using MacAddress = std::array<std::uint8_t, 6>;

// Adapters with a hardware address other than all zeros, loopback left out,
// in the system's interface order.
std::vector<MacAddress> mac_addresses();
// The first adapter's address as "AA:BB:CC:DD:EE:FF"; empty when there is none.
std::string first_mac_address_text();

}  // namespace platform
