#include "streaming/server/deny_ip_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/ini.h"
#include "streaming/base/qwthread.h"
#include "streaming/server/server_config.h"

namespace {

// Strict dotted form only (four decimal parts); inet_pton refuses the
// shortened and octal forms that inet_addr would take.
bool ParseIpv4(const char* text, std::uint32_t* out) {
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *out = a.s_addr;
  return true;
}

}  // namespace

CDenyIpList::CDenyIpList() : m_path(CServerConfig::ExeFolder() + "denyiplist.ini") {
  InitializeCriticalSection(&m_cs);
  Load("");
}

CDenyIpList::~CDenyIpList() { DeleteCriticalSection(&m_cs); }

void CDenyIpList::Load(const std::string& path) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_addresses.clear();
  if (!path.empty()) m_path = path;
  const long count = static_cast<int>(GetPrivateProfileIntA("DENYIPLIST", "count", 0, m_path.c_str()));
  if (count <= 0) return;
  // The keys IP0 .. IP<count-1> in index order. Only the keys the file
  // holds are visited, so a huge count costs nothing.
  std::ifstream in(m_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const platform::IniText ini(text.str());
  std::map<long, std::string> entries;
  for (const std::string& key : ini.keys("DENYIPLIST")) {
    if (key.size() < 3 || (key[0] != 'I' && key[0] != 'i') || (key[1] != 'P' && key[1] != 'p')) continue;
    const std::string digits = key.substr(2);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (digits.size() > 1 && digits[0] == '0') continue;  // "IP01" is not the key "IP1"
    const long index = std::stol(digits);
    if (index < count) entries.emplace(index, ini.get("DENYIPLIST", key).value_or(""));
  }
  for (const auto& [index, value] : entries) {
    std::uint32_t address = 0;
    if (!value.empty() && ParseIpv4(value.c_str(), &address)) m_addresses.push_back(address);
  }
}

bool CDenyIpList::IsDenied(std::uint32_t address) const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end();
}

std::size_t CDenyIpList::Count() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_addresses.size();
}

CDenyIpList& GetDenyIpList() {
  static CDenyIpList list;
  return list;
}
