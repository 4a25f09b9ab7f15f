/*
 * Holds running traffic totals in nested maps, host to channel to session key, and writes what was
 * added since the last report as tagged binary entries. Update and MarkRemoved store totals;
 * BuildReport subtracts the marks of the previous report and moves them forward. Touch creates
 * missing levels, while Erase and BuildReport remove emptied ones, and all three keep m_reportSize
 * in step. Touch and Erase rely on the caller holding the lock.
 */
#include "streaming/server/status_registry.h"

#include <algorithm>
#include <cstring>

#include "streaming/base/qwthread.h"

namespace {

constexpr std::size_t kHostHead = 3;      // tag, length
// 1 + 2 + 2 + 8 + 8 = 21. Both sizes must match what BuildReport writes, because its fit test and
// m_reportSize depend on them.
constexpr std::size_t kChannelHead = 21;  // tag, length, sessions, two sums

template <class T>
void Put(std::vector<std::uint8_t>* out, T value) {
  // Host byte order, as the management host reads it.
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

// One tag byte, a 16-bit length, then the text without a terminator. On a little-endian host, tag
// 0x64 with "ab" gives 64 02 00 61 62.
void PutText(std::vector<std::uint8_t>* out, std::uint8_t tag, const std::string& text) {
  out->push_back(tag);
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

// Update and MarkRemoved both go through this, so an empty name reaches the same entry in each.
// The result may refer to the argument, which must outlive its use.
const std::string& ChannelName(const std::string& channel) {
  static const std::string kBlink = "blink";
  return channel.empty() ? kBlink : channel;
}

}  // namespace

CStatusRegistry::CStatusRegistry() { InitializeCriticalSection(&m_cs); }
CStatusRegistry::~CStatusRegistry() { DeleteCriticalSection(&m_cs); }

// Finds or creates the record; only a new host or channel adds to m_reportSize. A new host "abc"
// with a new channel "blink" adds 3 + 3 + 5 + 21 = 32. The pointer holds until the record is
// erased, so use it under the lock.
CStatusRegistry::Record* CStatusRegistry::Touch(const std::string& host, const std::string& channel,
                                                std::uint64_t key) {
  auto [h, new_host] = m_hosts.try_emplace(host);
  if (new_host) m_reportSize += host.size() + kHostHead;
  auto [c, new_channel] = h->second.try_emplace(channel);
  if (new_channel) m_reportSize += channel.size() + kChannelHead;
  return &c->second[key];
}

void CStatusRegistry::Erase(const std::string& host, const std::string& channel, std::uint64_t key) {
  auto h = m_hosts.find(host);
  if (h == m_hosts.end()) return;
  auto c = h->second.find(channel);
  if (c == h->second.end()) return;
  c->second.erase(key);
  // A level goes only when its last child has gone, and its bytes leave m_reportSize with it. An
  // unknown host or channel has already returned without a change.
  if (!c->second.empty()) return;
  m_reportSize -= channel.size() + kChannelHead;
  h->second.erase(c);
  if (!h->second.empty()) return;
  m_reportSize -= host.size() + kHostHead;
  m_hosts.erase(h);
}

void CStatusRegistry::Update(const std::string& host, const std::string& channel, std::uint64_t key,
                             std::uint64_t received, std::uint64_t sent) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  Record* r = Touch(host, ChannelName(channel), key);
  r->received = received;
  r->sent = sent;
  // A key that comes back before the next report is live again, so that report does not drop it.
  r->removed = false;
}

void CStatusRegistry::MarkRemoved(const std::string& host, const std::string& channel, std::uint64_t key,
                                  std::uint64_t received, std::uint64_t sent) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (!m_reporting) {
    Erase(host, ChannelName(channel), key);
    return;
  }
  // Creates the record if the session never called Update, so that its last figures still reach a
  // report.
  Record* r = Touch(host, ChannelName(channel), key);
  r->received = received;
  r->sent = sent;
  r->removed = true;
}

void CStatusRegistry::SetReporting(bool on) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_reporting = on;
}

std::vector<std::uint8_t> CStatusRegistry::BuildReport(std::size_t max_len) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  std::vector<std::uint8_t> out;
  out.reserve(std::min(m_reportSize + 2, max_len));
  Put<std::uint16_t>(&out, __atomic_load_n(&m_sessionCount, __ATOMIC_RELAXED));
  for (auto h = m_hosts.begin(); h != m_hosts.end();) {
    const std::string& host = h->first;
    bool host_written = false;
    for (auto c = h->second.begin(); c != h->second.end();) {
      // The host's own entry counts only until it is written: "abc" with "blink" needs 5 + 21 + 3
      // + 3 = 32 bytes, and the next channel just its own size. A channel that is too long does
      // not end the loop, so a shorter one after it may still fit.
      const std::size_t need = c->first.size() + kChannelHead + (host_written ? 0 : host.size() + kHostHead);
      if (out.size() + need > max_len) {  // left for the next report
        ++c;
        continue;
      }
      // Written with the first channel that fits, so a host never appears without a channel.
      if (!host_written) PutText(&out, 0x64, host);
      host_written = true;
      PutText(&out, 0x63, c->first);
      // Taken before the loop below drops the removed records, so a session that ended since the
      // last report is counted here once more. Larger counts are held at 65535.
      Put<std::uint16_t>(&out, static_cast<std::uint16_t>(std::min<std::size_t>(c->second.size(), 0xFFFF)));
      std::uint64_t received = 0, sent = 0;
      for (auto r = c->second.begin(); r != c->second.end();) {
        // A total of 1500 with a mark of 1000 adds 500; with no more traffic the next report adds
        // 0.
        received += r->second.received - r->second.receivedAtReport;
        sent += r->second.sent - r->second.sentAtReport;
        r->second.receivedAtReport = r->second.received;
        r->second.sentAtReport = r->second.sent;
        r = r->second.removed ? c->second.erase(r) : std::next(r);
      }
      Put(&out, received);
      Put(&out, sent);
      if (c->second.empty()) {
        // Subtracted before the erase, which destroys the name being measured. The same holds for
        // host below, a reference into the map.
        m_reportSize -= c->first.size() + kChannelHead;
        c = h->second.erase(c);
      } else {
        ++c;
      }
    }
    if (h->second.empty()) {
      m_reportSize -= host.size() + kHostHead;
      h = m_hosts.erase(h);
    } else {
      ++h;
    }
  }
  return out;
}

std::size_t CStatusRegistry::RecordCount() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  std::size_t n = 0;
  for (const auto& [host, channels] : m_hosts)
    for (const auto& [name, records] : channels) n += records.size();
  return n;
}

std::size_t CStatusRegistry::HostCount() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_hosts.size();
}

CStatusRegistry& GetStatusRegistry() {
  static CStatusRegistry registry;
  return registry;
}
