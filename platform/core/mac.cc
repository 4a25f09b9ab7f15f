/*
 * Asks getifaddrs for the interface list and keeps the 6-byte hardware addresses that are not all
 * zeros, then formats the first one as text on request.
 */
#include "platform/core/mac.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstdio>

namespace platform {

std::vector<MacAddress> mac_addresses() {
  std::vector<MacAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // ifa_addr can be null, and only AF_PACKET entries may be read as sockaddr_ll.
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
    if (ifa->ifa_flags & IFF_LOOPBACK) continue;
    auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
    if (ll->sll_halen != 6) continue;
    MacAddress mac{};
    bool zero = true;
    for (int i = 0; i < 6; ++i) {
      mac[static_cast<std::size_t>(i)] = ll->sll_addr[i];
      zero = zero && ll->sll_addr[i] == 0;
    }
    if (!zero) out.push_back(mac);
  }
  ::freeifaddrs(list);
  return out;
}

std::string first_mac_address_text() {
  auto macs = mac_addresses();
  if (macs.empty()) return {};
  // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
  char buf[18];
  const auto& m = macs.front();
  std::snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

}  // namespace platform
