// Traffic of the RTSP and relay sessions by host and channel, turned into
// the management link's binary report of what moved since the last report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/sync.h"

class CStatusRegistry {
 public:
  CStatusRegistry();
  ~CStatusRegistry();
  CStatusRegistry(const CStatusRegistry&) = delete;
  CStatusRegistry& operator=(const CStatusRegistry&) = delete;

  // The session key is the task identity (address, sid) as one value.
  static std::uint64_t Key(std::uint32_t address, std::uint32_t sid) {
    return (static_cast<std::uint64_t>(address) << 32) | sid;
  }
  void Update(const std::string& host, const std::string& channel, std::uint64_t key, std::uint64_t received,
              std::uint64_t sent);
  // The session's last figures. While a reporter is attached the record
  // stays for one more report; with none it goes at once, since nothing
  // would ever read it.
  void MarkRemoved(const std::string& host, const std::string& channel, std::uint64_t key,
                   std::uint64_t received, std::uint64_t sent);
  void SetSessionCount(std::uint16_t count) { __atomic_store_n(&m_sessionCount, count, __ATOMIC_RELAXED); }
  // The management link attaches while it is connected.
  void SetReporting(bool on);

  // The report (session count, then host and channel entries in ascending
  // order) of at most max_len bytes. Entries that do not fit are left for
  // the next report, untouched: the cut falls between channel entries.
  std::vector<std::uint8_t> BuildReport(std::size_t max_len = SIZE_MAX);

  // Records, channels and hosts held (for tests and the soak benchmark).
  std::size_t RecordCount() const;
  std::size_t HostCount() const;

 private:
  struct Record {
    bool removed = false;
    std::uint64_t received = 0, sent = 0, receivedAtReport = 0, sentAtReport = 0;
  };
  using Channel = std::map<std::uint64_t, Record>;
  using Host = std::map<std::string, Channel>;

  Record* Touch(const std::string& host, const std::string& channel, std::uint64_t key);
  void Erase(const std::string& host, const std::string& channel, std::uint64_t key);

  mutable CRITICAL_SECTION m_cs;
  std::map<std::string, Host> m_hosts;
  std::size_t m_reportSize = 0;  // bytes the entries need, without the 2-byte head
  std::uint16_t m_sessionCount = 0;
  bool m_reporting = false;
};

CStatusRegistry& GetStatusRegistry();
