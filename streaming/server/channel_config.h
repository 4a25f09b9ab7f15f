// The channel configuration file (".ini" or ".xml"): which channels the
// server serves and where each one's media comes from. The management link
// names the file; RTSP sessions look channels up by the name in their URL.
#pragma once

#include <map>
#include <string>

#include "platform/core/sync.h"

struct tChannelEntry {
  std::string name;
  int kind = 0;  // 1 served from a file, 2 relayed from an RTSP server
  int sourceType = 0;
  int sourceProtocol = 0;
  int sourceAuthType = 0;
  std::string sourceAuthKey1;  // source user id
  std::string sourceAuthKey2;  // source password
  std::string sourceUri;
  std::string sourceAddress;
  int sourcePort = 0;
  int authType = 0;
};

class CChannelConfig {
 public:
  CChannelConfig();
  ~CChannelConfig();
  CChannelConfig(const CChannelConfig&) = delete;
  CChannelConfig& operator=(const CChannelConfig&) = delete;

  // Replaces the channels with those of the named file: "<name>.ini" in the
  // host program's folder, or "<name>.xml" as given. The name must be one
  // file name (no folders, no ".."); a number field that is not unsigned
  // decimal refuses the whole file. False leaves the registry empty (or
  // unchanged when the name has no extension).
  bool Load(const std::string& name);
  // The same for the file config.ini names; such channels are marked as
  // the configuration's, so that a reload without the key drops them.
  bool Load(const std::string& name, bool named_by_config);
  // Empties the registry when its channels came from the file config.ini
  // named; channels the management link loaded stay.
  void DropConfigChannels();
  bool Find(const std::string& key, tChannelEntry* entry) const;
  std::size_t Count() const;
  unsigned MaxSession() const;

 private:
  bool LoadIni(const std::string& path);
  bool LoadXml(const std::string& path);

  mutable CRITICAL_SECTION m_cs;
  std::map<std::string, tChannelEntry> m_channels;
  unsigned m_maxSession = 0;
  bool m_fromConfig = false;  // the channels came from config.ini's file
  std::string m_iniPath;
};

CChannelConfig& GetChannelConfig();
// Loads the channel file that config.ini names, when it names one (at the
// servers' start and at every reload); false when it names none or the
// file does not load. When it names none, channels an earlier reload took
// from it are dropped.
bool ReloadChannelFiles();

// True when the text is one file name: not empty, not "." or "..", and
// without '/', '\\' or control characters.
bool IsSinglePathComponent(const std::string& name);
