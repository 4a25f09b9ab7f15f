// The process-wide source registries: CUrlMan (relay URL -> the relay
// client session and the viewers waiting for it to connect) and CLiveMan
// (live name -> the session that publishes it). Every operation takes the
// registry's lock for its whole run, posts included (a post never waits).
#pragma once

#include <list>
#include <string>
#include <unordered_map>

#include "platform/core/cstring.h"
#include "platform/core/sync.h"
#include "streaming/server/session_id.h"

class CUrlMan {
 public:
  CUrlMan();
  virtual ~CUrlMan();
  CUrlMan(const CUrlMan&) = delete;
  CUrlMan& operator=(const CUrlMan&) = delete;

  // URL known: joins the viewer (at once when the relay is connected, else
  // it waits) and returns 1; unknown: 0.
  int JoinUrl(const srvid::tAddress& viewer, const std::string& url);
  // 1 with the entry made; 0 when the URL is already registered.
  int AddUrl(const std::string& url, const srvid::tAddress& first_viewer);
  // 1 when the entry had no relay session yet: the waiting viewers join it.
  int SetUrlOwner(const std::string& url, const srvid::tAddress& relay);
  // Tells the waiting viewers the source closed and forgets the URL; 0 for
  // an unknown URL.
  int RemoveUrl(const std::string& url);
  std::size_t Count() const;

 private:
  struct Entry {
    srvid::tAddress relay{0, 0};
    bool connected = false;
    std::list<srvid::tAddress> waiting;
  };
  mutable CRITICAL_SECTION m_cs;
  std::unordered_map<std::string, Entry> m_urls;
};

class CLiveMan {
 public:
  CLiveMan();
  ~CLiveMan();
  CLiveMan(const CLiveMan&) = delete;
  CLiveMan& operator=(const CLiveMan&) = delete;

  // 0 when the name is already published (the first publisher stays).
  int AddLive(const std::string& name, const srvid::tAddress& source);
  void RemoveLive(const std::string& name);
  int FindLive(const std::string& name, srvid::tAddress* source) const;
  // "<LiveInfo count='%d'>" with one "<Live url='%s' srcsid='%s'/>" per
  // entry (names escaped for XML), "</LiveInfo>".
  void LiveInfoXml(CString& text) const;
  std::size_t Count() const;

 private:
  mutable CRITICAL_SECTION m_cs;
  std::unordered_map<std::string, srvid::tAddress> m_lives;
};

CUrlMan& GetUrlMan();
CLiveMan& GetLiveMan();

// Text for an XML attribute value in single or double quotes.
std::string XmlEscape(const std::string& text);
