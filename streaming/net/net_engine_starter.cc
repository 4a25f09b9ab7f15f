/*
 * Starts Winsock and resolves the host's own name to its IPv4 addresses, all in the constructor. A
 * failed WSAStartup is fatal, while a failed name lookup only leaves the name or the addresses
 * empty.
 */
#include "streaming/net/net_engine_starter.h"

#include <unistd.h>

#include "platform/core/fatal.h"

namespace netengine {

CNetEngineStarter::CNetEngineStarter() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) platform::fatal_invariant("WSAStartup failed");
  char name[256] = {};
  // The size less one keeps the last byte zero, so the name stays terminated.
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return;
  m_strHostName = name;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    // The single-address fields repeat the list's first entry.
    if (m_vecAddresses.empty()) {
      m_dwFirstAddress = in->sin_addr.s_addr;
      m_strFirstAddress = text;
    }
    m_vecAddresses.push_back(text);
  }
  freeaddrinfo(found);
}

CNetEngineStarter::~CNetEngineStarter() {
  m_vecAddresses.clear();
  WSACleanup();
}

CNetEngineStarter& NetEngine() {
  static CNetEngineStarter starter;
  return starter;
}

}  // namespace netengine
