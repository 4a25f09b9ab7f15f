// denyiplist.ini: the IPv4 addresses whose RTSP connections are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/sync.h"

class CDenyIpList {
 public:
  // Loads <host program's folder>/denyiplist.ini at once.
  CDenyIpList();
  ~CDenyIpList();
  CDenyIpList(const CDenyIpList&) = delete;
  CDenyIpList& operator=(const CDenyIpList&) = delete;

  // Reads "count" and IP0 .. IP<count-1> of section DENYIPLIST; entries
  // that are not dotted IPv4 addresses are skipped. An empty path keeps the
  // current one.
  void Load(const std::string& path);
  // address in network byte order.
  bool IsDenied(std::uint32_t address) const;
  std::size_t Count() const;

 private:
  mutable CRITICAL_SECTION m_cs;
  std::string m_path;
  std::vector<std::uint32_t> m_addresses;
};

CDenyIpList& GetDenyIpList();
