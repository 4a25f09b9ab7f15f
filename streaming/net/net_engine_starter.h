// The network engine's process-wide start-up: Winsock and what the host is
// called and where it can be reached.
#pragma once

#include <string>
#include <vector>

#include "platform/net/winsock.h"

namespace netengine {

class CNetEngineStarter {
 public:
  CNetEngineStarter();
  ~CNetEngineStarter();

  const std::string& HostName() const { return m_strHostName; }
  DWORD FirstAddress() const { return m_dwFirstAddress; }  // network byte order
  const std::string& FirstAddressText() const { return m_strFirstAddress; }
  const std::vector<std::string>& Addresses() const { return m_vecAddresses; }

 private:
  std::string m_strHostName;
  DWORD m_dwFirstAddress = 0;
  std::string m_strFirstAddress;
  std::vector<std::string> m_vecAddresses;
};

// Built on first use (the host lookup may take a moment), kept until exit.
CNetEngineStarter& NetEngine();

}  // namespace netengine
