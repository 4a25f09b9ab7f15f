/*
 * Keeps two tables, each under its own lock: relayed urls with the relay session and the viewers
 * waiting for it, and live names with their source. A url is added with its first viewer; later
 * viewers queue until SetUrlOwner names the relay, which then gets one evt_SrcJoin for each of
 * them. Viewers joining afterwards are announced to the relay at once. Removing a url tells those
 * still waiting that the source is closed.
 */
#include "streaming/server/source_registry.h"

#include "streaming/base/qwthread.h"
#include "streaming/task/task_router.h"

using srvid::tAddress;

namespace {

// The receiver sees `from` as the sender, so a join posted on a viewer's behalf carries the
// viewer's identity.
void Post(const tAddress& from, const tAddress& to, int code) {
  taskhandler::PostEvent(from.address, from.sid, to.address, to.sid, code, 0, nullptr, nullptr);
}

// A registry that emptied gives its buckets back: below a quarter full the
// table is rebuilt for what it holds.
template <class Map>
void ShrinkIfSparse(Map& map) {
  // With 256 buckets, 63 entries cause a rebuild and 64 do not; tables of up to 64 buckets are
  // left alone.
  if (map.bucket_count() > 64 && map.size() < map.bucket_count() / 4) map.rehash(0);
}

}  // namespace

// Text that is already escaped is escaped again: "&amp;" becomes "&amp;amp;".
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

CUrlMan::CUrlMan() { InitializeCriticalSection(&m_cs); }

CUrlMan::~CUrlMan() {
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    m_urls.clear();
  }
  DeleteCriticalSection(&m_cs);
}

int CUrlMan::JoinUrl(const tAddress& viewer, const std::string& url) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_urls.find(url);
  if (it == m_urls.end()) return 0;
  // Checked under the same lock that SetUrlOwner holds while it empties the queue, so a viewer is
  // either queued before that or posted directly, never missed.
  if (it->second.connected) Post(viewer, it->second.relay, taskhandler::evt_SrcJoin);
  else it->second.waiting.push_back(viewer);
  return 1;
}

int CUrlMan::AddUrl(const std::string& url, const tAddress& first_viewer) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto [it, added] = m_urls.try_emplace(url);
  // The viewer is not queued in this case; the caller has to use JoinUrl for the entry that
  // exists.
  if (!added) return 0;
  it->second.waiting.push_back(first_viewer);
  return 1;
}

int CUrlMan::SetUrlOwner(const std::string& url, const tAddress& relay) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_urls.find(url);
  // Zero tells the relay that the url was removed meanwhile or already has an owner.
  if (it == m_urls.end() || !srvid::IsNone(it->second.relay)) return 0;
  Entry& e = it->second;
  e.relay = relay;
  e.connected = true;
  for (const auto& v : e.waiting) Post(v, relay, taskhandler::evt_SrcJoin);
  e.waiting.clear();
  return 1;
}

int CUrlMan::RemoveUrl(const std::string& url) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_urls.find(url);
  if (it == m_urls.end()) return 0;
  for (const auto& v : it->second.waiting) Post(it->second.relay, v, taskhandler::evt_SrcClosed);
  m_urls.erase(it);
  ShrinkIfSparse(m_urls);
  return 1;
}

std::size_t CUrlMan::Count() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_urls.size();
}

CLiveMan::CLiveMan() { InitializeCriticalSection(&m_cs); }
CLiveMan::~CLiveMan() { DeleteCriticalSection(&m_cs); }

int CLiveMan::AddLive(const std::string& name, const tAddress& source) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_lives.try_emplace(name, source).second ? 1 : 0;
}

// Goes by name alone, so a source whose AddLive returned 0 must not call this, or it would remove
// the other source's entry.
void CLiveMan::RemoveLive(const std::string& name) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (m_lives.erase(name)) ShrinkIfSparse(m_lives);
}

int CLiveMan::FindLive(const std::string& name, tAddress* source) const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_lives.find(name);
  if (it == m_lives.end()) return 0;
  *source = it->second;
  return 1;
}

void CLiveMan::LiveInfoXml(CString& text) const {
  // Held to the end so that the count matches the items listed.
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  std::string items;
  for (const auto& [name, id] : m_lives) {
    items += "<Live url='" + XmlEscape(name) + "' srcsid='" + srvid::SessionIdText(id) + "'/>";
  }
  text.AppendFormat("<LiveInfo count='%d'>%s</LiveInfo>", static_cast<int>(m_lives.size()), items.c_str());
}

std::size_t CLiveMan::Count() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_lives.size();
}

CUrlMan& GetUrlMan() {
  static CUrlMan man;
  return man;
}

CLiveMan& GetLiveMan() {
  static CLiveMan man;
  return man;
}
