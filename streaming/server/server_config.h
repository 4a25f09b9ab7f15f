// The streaming server's settings from config.ini: every key with its
// default and clamp, the log groups, the publish points and the server
// identity. One object per process; a reload builds a new set of values
// and swaps it in under the lock that every reader takes, so readers get
// whole, consistent copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/core/sync.h"

// One log file's settings: "<prefix>.enable", ".header", ".fileName",
// ".path", ".level", ".partition" and (svclog only) ".cycle".
struct tLogSettings {
  int enable = 0;
  int header = 0;
  std::string fileName;
  std::string path;
  int level = 6;
  int partition = 3;
  int cycle = 0;
};

struct tPublishPoint {
  int type = 0;
  std::string path;
};

struct tRtspServerSettings {  // SS_RTSPSVR
  int taskthread = 8;
  int timeout = 10000;
  int tcpdelay = 1000;
  int rtcpinterval = 2000;
  int rtpRRTimeout = 20000;
  int maxsession = 3000;
  int warnsession = 2900;
  int port = 43554;
  int rtpPort = 0;
  std::string rtpBindIp;
  int rtplogOpt = 0;
  int singlelog = 0;
  tLogSettings sessionlog, accesslog, svclog;
  // The viewer check: 16 hexadecimal digits each for the token key and the
  // vector shared with the issuing party, the window in seconds, the demo
  // user id.
  std::string otpKey;
  std::string otpIv;
  int otpWindow = 600;
  std::string otpDemoUid = "vuskal";
};

struct tRelayClientSettings {  // SS_RTSPCLT
  int taskthread = 2;
  int maxsession = 3000;
  int timeout = 10000;
  std::string bindip;
  int maxReconnect = 2;
  int rtplogOpt = 0;
  int singlelog = 0;
  tLogSettings sessionlog, connectlog;
};

struct tVodSettings {  // SS_VOD
  int taskthread = 8;
  int maxSession = 3000;
  int openerThread = 4;
  int waitingLimit = 50;
  int timeout = 5000;
  int skipbyte = 1300;
  tLogSettings vodlog, vodOpenlog, sessionlog;
};

struct tHttpSettings {  // SS_HTTP
  int taskthread = 4;
  int timeout = 5000;
  int maxMsg = 2097152;
  std::string bindip;
  int port = 1000;
  int webFlag = -1;
  tLogSettings weblog;
};

struct tHttpIfSettings {  // SS_HTTPIF
  int enable = 1;
  int maxQ = 1000;
  int onlyErrlog = 1;
  tLogSettings httpif;
};

struct tSrcSettings {  // SS_SRC
  int taskthread = 2;
  int timeout = 10000;
};

struct tServerSettings {
  // Server, System, Service
  int internalPort = 7002;
  std::string domain;
  std::string name = "Darvik";
  std::string documentRoot = ".";
  // The channel configuration file ([System] channelfile), read at start
  // and at every reload; empty: none.
  std::string channelFile;
  std::string provisionURL, notificationURL, vodlistApi, vodstartApi;
  tLogSettings errlog;  // SS_MAIN
  tRtspServerSettings rtsp;
  tRelayClientSettings relay;
  tVodSettings vod;
  tHttpSettings http;
  tHttpIfSettings httpif;
  tSrcSettings src;
};

// Which server a `taskthread` value belongs to (the bits of the start mask).
enum class ServerPart { kRtsp, kRelay, kVod, kHttp, kSource };

class CServerConfig {
 public:
  CServerConfig();
  ~CServerConfig();
  CServerConfig(const CServerConfig&) = delete;
  CServerConfig& operator=(const CServerConfig&) = delete;

  // Reads config.ini (path empty: the current ini path) and prepares the
  // log folders of enabled logs. A missing file gives the defaults.
  void Load(const std::string& path);
  // A copy of every value, taken under the lock.
  tServerSettings Get() const;
  std::string IniPath() const;
  // The start record's ports: a non-zero value replaces the file's.
  void SetPorts(int rtsp_port, int rtp_port, int http_port);
  // A server that does not run has its taskthread set to 0.
  void DisableServer(ServerPart part);
  // While the servers run, a reload keeps what they were started with:
  // which of them run (taskthread), their ports and bind addresses.
  void SetRunning(bool running);
  void SetIdentity(const char* product, const char* version);
  std::string Identity() const;
  std::string Version() const { return "1.1.2"; }
  bool FindPublishPoint(const std::string& name, int* type, std::string* path) const;
  // Section Service of the current ini file, read at the time of the call;
  // true when the value is not empty.
  bool GetServiceValue(const char* key, std::string* value) const;

  // The folder of relative documentRoot values and of the default ini and
  // deny list paths (the host program's folder; tests may move it).
  static std::string ExeFolder();
  static void SetExeFolderForTest(const std::string& folder);

 private:
  mutable CRITICAL_SECTION m_cs;
  std::string m_iniPath;
  tServerSettings m_settings;
  bool m_running = false;
  std::string m_identity;
  std::map<std::string, tPublishPoint> m_publish;
};

CServerConfig& GetServerConfig();

// Session-log numbering: 0, 1, 2 ... under its own lock.
int NextSessionLogNumber();
