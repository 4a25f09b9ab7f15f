/*
 * Fills a table of channels from an INI or XML file and answers lookups by key. Load picks the
 * reader by extension; both readers pass their entries through ReadFields, and one malformed
 * number fails the whole file, after which Load empties the table. The public methods take the
 * critical section, and the readers rely on Load already holding it. ReloadChannelFiles loads the
 * file named in the server configuration and marks the table as coming from there, which
 * DropConfigChannels checks before clearing.
 */
#include "streaming/server/channel_config.h"

#include <libxml/tree.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "common/text.h"
#include "common/xml_node.h"
#include "platform/core/ini.h"
#include "streaming/base/qwthread.h"
#include "streaming/server/server_config.h"

namespace {

// Unsigned decimal that fits 32 bits; an empty text counts as 0.
std::optional<int> ParseUnsigned(const std::string& text) {
  // Ten digits at most keeps stoull from throwing. Signs and spaces are refused too.
  if (text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if (text.empty()) return 0;
  const unsigned long long v = std::stoull(text);
  if (v > UINT32_MAX) return std::nullopt;
  // Values above INT_MAX wrap: 4294967295 is stored as -1, and a cast back to unsigned restores
  // it.
  return static_cast<int>(static_cast<std::uint32_t>(v));
}

std::string IniText(const std::string& path, const std::string& section, const char* key) {
  std::string buf(4096, '\0');
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key, "", buf.data(), 4096, path.c_str());
  buf.resize(n);
  return buf;
}

// Reads the named fields through `get` (a missing one yields "").
template <class Get>
bool ReadFields(const Get& get, tChannelEntry* e) {
  struct IntField {
    const char* key;
    int tChannelEntry::*field;
  };
  // Pairs each key with the member it fills, so a further numeric field needs just one more row.
  static const IntField kInts[] = {{"SourceType", &tChannelEntry::sourceType},
                                   {"SourceProtocol", &tChannelEntry::sourceProtocol},
                                   {"SourceAuthType", &tChannelEntry::sourceAuthType},
                                   {"SourcePort1", &tChannelEntry::sourcePort}};
  for (const auto& f : kInts) {
    const auto v = ParseUnsigned(get(f.key));
    if (!v) return false;
    e->*f.field = *v;
  }
  e->sourceAuthKey1 = get("SourceAuthKey1");
  e->sourceAuthKey2 = get("SourceAuthKey2");
  e->sourceUri = get("SourceURI1");
  e->sourceAddress = get("SourceAddress1");
  return true;
}

// Text of the first child element with this name, or "" when there is none. libxml2 allocates the
// content, so it is copied before being freed.
std::string ChildText(const zelbase::xml_node& node, const char* name) {
  for (xmlNode* c = node.native()->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) != 0) continue;
    xmlChar* content = xmlNodeGetContent(c);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
  }
  return "";
}

}  // namespace

bool IsSinglePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall
  // below 0x20.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

CChannelConfig::CChannelConfig() { InitializeCriticalSection(&m_cs); }
CChannelConfig::~CChannelConfig() { DeleteCriticalSection(&m_cs); }

bool CChannelConfig::Load(const std::string& name) { return Load(name, false); }

bool CChannelConfig::Load(const std::string& name, bool named_by_config) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  const std::size_t dot = name.rfind('.');
  // A name without a dot returns before the clear and keeps the current channels. Past this point
  // a failed load leaves the table empty.
  if (dot == std::string::npos) return false;
  m_channels.clear();
  m_fromConfig = named_by_config;
  if (!IsSinglePathComponent(name)) return false;
  // Taken from the last dot and compared case-sensitively: "cams.v2.xml" gives ".xml", while
  // "cams.INI" matches neither reader.
  const std::string ext = name.substr(dot);
  bool ok = false;
  if (ext == ".ini") ok = LoadIni(CServerConfig::ExeFolder() + name);
  else if (ext == ".xml") ok = LoadXml(name);
  if (!ok) m_channels.clear();
  return ok;
}

bool CChannelConfig::LoadIni(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  m_iniPath = path;
  // A missing MaxSession reads as 0 and is accepted; text such as "ten" fails the load.
  const auto max_session = ParseUnsigned(IniText(path, "System", "MaxSession"));
  if (!max_session) return false;
  m_maxSession = static_cast<unsigned>(*max_session);
  for (const char* group : {"Live", "NetCam"}) {
    // Each name in the group's comma-separated list is itself the section holding that channel's
    // fields.
    for (const std::string& section : zelbase::split(IniText(path, group, "channels"), ",")) {
      tChannelEntry e;
      if (!ReadFields([&](const char* key) { return IniText(path, section, key); }, &e)) return false;
      e.kind = 2;
      m_channels.emplace(section, e);  // the first entry of a key wins
    }
  }
  return true;
}

bool CChannelConfig::LoadXml(const std::string& path) {
  auto doc = zelbase::xml_node::create_document();
  if (!zelbase::xml_node::load(*doc, path)) return false;
  auto root = zelbase::xml_node::document_element(*doc);
  auto channels = root ? root->select_single_node("Channels") : nullptr;
  if (!channels) return false;
  const std::pair<const char*, int> kGroups[] = {{"VOD", 1}, {"Live", 2}, {"NetCam", 2}};
  for (const auto& [group_name, kind] : kGroups) {
    auto group = channels->select_single_node(group_name);
    if (!group) continue;
    for (auto node = group->select_single_node("Channel"); node; node = node->next_sibling()) {
      // Siblings include the whitespace text between elements, which carries no fields.
      if (node->native()->type != XML_ELEMENT_NODE) continue;
      tChannelEntry e;
      if (!ReadFields([&](const char* key) { return ChildText(*node, key); }, &e)) return false;
      const auto auth = ParseUnsigned(ChildText(*node, "AuthType"));
      if (!auth) return false;
      e.authType = *auth;
      e.name = ChildText(*node, "Name");
      e.kind = kind;
      // An empty or RTSP source overrides the group: a VOD entry with such a URI gets kind 2, not
      // 1.
      if (e.sourceUri.empty() || e.sourceUri.find("rtsp://") != std::string::npos) e.kind = 2;
      const std::size_t slash = e.name.find('/');
      // The key drops everything up to the first slash: "live/cam1" is found as "cam1", "a/b/c" as
      // "b/c". On equal keys the earlier entry stays.
      m_channels.emplace(slash == std::string::npos ? e.name : e.name.substr(slash + 1), e);
    }
  }
  return true;
}

// Copies the entry under the lock, so the caller's copy outlives a later reload. On a miss, entry
// is left untouched.
bool CChannelConfig::Find(const std::string& key, tChannelEntry* entry) const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_channels.find(key);
  if (it == m_channels.end()) return false;
  *entry = it->second;
  return true;
}

void CChannelConfig::DropConfigChannels() {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (!m_fromConfig) return;
  m_channels.clear();
  m_fromConfig = false;
}

std::size_t CChannelConfig::Count() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_channels.size();
}

// Set by the INI reader alone; an XML load keeps the previous value.
unsigned CChannelConfig::MaxSession() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_maxSession;
}

CChannelConfig& GetChannelConfig() {
  static CChannelConfig config;
  return config;
}

bool ReloadChannelFiles() {
  const std::string name = GetServerConfig().Get().channelFile;
  if (name.empty()) {
    // The key was taken out: the channels it brought go with it.
    GetChannelConfig().DropConfigChannels();
    return false;
  }
  return GetChannelConfig().Load(name, true);
}
