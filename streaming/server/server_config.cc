/*
 * Reads config.ini into one tServerSettings and hands out whole copies of it. A load fills a local
 * set section by section through IniReader, applying defaults and clamps and creating the folders
 * of enabled logs on the way; only then does it take m_cs and swap the set in. While the object is
 * marked running, the taskthread values, ports and bind addresses in force are carried over into
 * the new set. Otherwise a load overwrites what SetPorts and DisableServer changed, so those calls
 * belong after the load and before SetRunning(true).
 */
#include "streaming/server/server_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "common/text.h"
#include "platform/core/folders.h"
#include "platform/core/ini.h"
#include "platform/core/module.h"
#include "streaming/base/qwthread.h"

namespace {

std::mutex g_exe_mu;
// Guarded by g_exe_mu; empty means no override, and ExeFolder then asks for the module's own path.
std::string g_exe_folder_override;

// Windows files write folders with backslashes; here they are separators.
std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not expanded again: "a" to "aa" turns "aba" into "aabaa" and stops. The searched text must
  // not be empty, as that would match at every position.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Absolute against the current folder, "." dropped, ".." removes the
// element before it (never above the root).
std::string Normalise(const std::string& path) {
  std::string full = path;
  // A relative path is put behind the current folder first, so ".." can climb out of it: in
  // /srv/app, "../log" becomes /srv/log. An empty path becomes the current folder itself.
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX] = "";
    GetCurrentDirectoryA(sizeof cwd, cwd);
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  for (const std::string& item : zelbase::split(full, "/")) {
    if (item == ".") continue;
    if (item == "..") {
      // With nothing left to remove, ".." is dropped: "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(item);
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
  // examined counts as missing.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class IniReader {
 public:
  explicit IniReader(const std::string& file) : file_(file) {}
  int Int(const char* section, const char* key, int def) const {
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, file_.c_str()));
  }
  int Int(const char* section, const char* key, int def, int lo, int hi) const {
    // Values out of range are moved to the nearest bound, not replaced by the default: a
    // taskthread of 100 with the range 0 to 32 gives 32, not 8. lo must not exceed hi.
    return std::clamp(Int(section, key, def), lo, hi);
  }
  // At most 255 characters are kept, as with a 256-character buffer.
  std::string Text(const char* section, const char* key, const char* def) const {
    char buf[256] = "";
    GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file_.c_str());
    return buf;
  }

 private:
  std::string file_;
};

// What a log group falls back to when its keys are absent. For header and cycle, -1 also means
// that the file is not asked at all: the setting is 0 even if somebody writes the key.
struct LogDefaults {
  int header;  // -1: the group has no header key
  const char* fileName;
  int level;
  int partition;
  int cycle;  // -1: the group has no cycle key
};

// Reads one group whose keys are the prefix plus a suffix, so "svclog" reads "svclog.enable",
// "svclog.path" and so on. document_root must already be absolute and use forward slashes, because
// it replaces {{LOGBASE}} in the path.
void ReadLogGroup(const IniReader& ini, const char* section, const char* prefix, const LogDefaults& d,
                  const std::string& document_root, bool normalise, tLogSettings* out) {
  const std::string p = prefix;
  out->enable = ini.Int(section, (p + ".enable").c_str(), 0);
  out->header = d.header < 0 ? 0 : ini.Int(section, (p + ".header").c_str(), d.header);
  out->fileName = ini.Text(section, (p + ".fileName").c_str(), d.fileName);
  out->path = ini.Text(section, (p + ".path").c_str(), "");
  out->level = ini.Int(section, (p + ".level").c_str(), d.level, 0, 6);
  out->partition = ini.Int(section, (p + ".partition").c_str(), d.partition, 0, 4);
  out->cycle = d.cycle < 0 ? 0 : ini.Int(section, (p + ".cycle").c_str(), d.cycle);
  out->path = Slashes(ReplaceAll(out->path, "{{LOGBASE}}", document_root));
  // Just the error log asks for this. Its path is thereby never empty, since no path becomes the
  // current folder, while the other groups keep an empty path and get no folder.
  if (normalise) out->path = Normalise(out->path);
  // Only enabled logs get their folder; a failure shows when the log opens.
  if (out->enable != 0 && !out->path.empty() && !FolderExists(out->path)) platform::create_folders(out->path);
}

// The common defaults: level 6, partition 3, no cycle key, and no header key unless a header
// default is given.
LogDefaults Named(const char* name, int header = -1) { return {header, name, 6, 3, -1}; }

void ReadRtsp(const IniReader& ini, const std::string& root, tRtspServerSettings* r) {
  const char* s = "SS_RTSPSVR";
  r->taskthread = ini.Int(s, "taskthread", 8, 0, 32);
  r->timeout = ini.Int(s, "timeout", 10000);
  r->tcpdelay = ini.Int(s, "tcpdelay", 1000);
  r->rtcpinterval = ini.Int(s, "rtcpinterval", 2000);
  r->rtpRRTimeout = ini.Int(s, "rtp.RR.Timeout", 20000);
  r->maxsession = ini.Int(s, "rtsp.maxsession", 3000, 1, 5000);
  r->warnsession = ini.Int(s, "rtsp.warnsession", 2900, 1, 5000);
  r->port = ini.Int(s, "rtsp.port", 43554, 1, 60000);
  r->rtpPort = ini.Int(s, "rtp.port", 0);
  r->rtpBindIp = ini.Text(s, "rtp.bindip", "");
  r->rtplogOpt = ini.Int(s, "rtplogOpt", 0);
  r->singlelog = ini.Int(s, "singlelog", 0);
  r->otpKey = ini.Text(s, "otp.key", "");
  r->otpIv = ini.Text(s, "otp.iv", "");
  r->otpWindow = ini.Int(s, "otp.window", 600);
  r->otpDemoUid = ini.Text(s, "otp.demoUid", "vuskal");
  ReadLogGroup(ini, s, "sessionlog", Named("s"), root, false, &r->sessionlog);
  ReadLogGroup(ini, s, "accesslog", Named("access", 1), root, false, &r->accesslog);
  // The one group with a cycle key; it starts with header 1, no file name, level 1, partition 1
  // and cycle 10.
  ReadLogGroup(ini, s, "svclog", {1, "", 1, 1, 10}, root, false, &r->svclog);
}

void ReadRelay(const IniReader& ini, const std::string& root, tRelayClientSettings* r) {
  const char* s = "SS_RTSPCLT";
  r->taskthread = ini.Int(s, "taskthread", 2, 0, 32);
  r->maxsession = ini.Int(s, "maxsession", 3000, 1, 5000);
  r->timeout = ini.Int(s, "timeout", 10000);
  r->bindip = ini.Text(s, "bindip", "");
  r->maxReconnect = ini.Int(s, "maxReconnect", 2);
  r->rtplogOpt = ini.Int(s, "rtplogOpt", 0);
  r->singlelog = ini.Int(s, "singlelog", 0);
  ReadLogGroup(ini, s, "sessionlog", Named("c"), root, false, &r->sessionlog);
  ReadLogGroup(ini, s, "connectlog", Named("client"), root, false, &r->connectlog);
}

void ReadVod(const IniReader& ini, const std::string& root, tVodSettings* v) {
  const char* s = "SS_VOD";
  v->taskthread = ini.Int(s, "taskthread", 8, 0, 16);
  v->maxSession = ini.Int(s, "maxSession", 3000, 1, 5000);
  v->openerThread = ini.Int(s, "openerThread", 4, 0, 16);
  v->waitingLimit = ini.Int(s, "waitingLimit", 50, 10, 100);
  v->timeout = ini.Int(s, "timeout", 5000);
  v->skipbyte = ini.Int(s, "skipbyte", 1300);
  ReadLogGroup(ini, s, "vodlog", Named("vod"), root, false, &v->vodlog);
  ReadLogGroup(ini, s, "vodOpenlog", Named("vodopen"), root, false, &v->vodOpenlog);
  ReadLogGroup(ini, s, "sessionlog", Named("vodsession"), root, false, &v->sessionlog);
}

void ReadHttp(const IniReader& ini, const std::string& root, tHttpSettings* h) {
  const char* s = "SS_HTTP";
  h->taskthread = ini.Int(s, "taskthread", 4, 0, 128);
  h->timeout = ini.Int(s, "timeout", 5000);
  h->maxMsg = ini.Int(s, "maxMsg", 2097152);
  h->bindip = ini.Text(s, "http.bindip", "");
  h->port = ini.Int(s, "http.port", 1000);
  h->webFlag = ini.Int(s, "weblog.webFlag", -1);
  ReadLogGroup(ini, s, "weblog", Named("http"), root, false, &h->weblog);
}

void ReadHttpIf(const IniReader& ini, const std::string& root, tHttpIfSettings* h) {
  const char* s = "SS_HTTPIF";
  h->enable = ini.Int(s, "enable", 1);
  h->maxQ = ini.Int(s, "maxQ", 1000);
  h->onlyErrlog = ini.Int(s, "onlyErrlog", 1);
  ReadLogGroup(ini, s, "httpif", Named("HttpIFlog"), root, false, &h->httpif);
}

}  // namespace

// The default ini path is fixed here, so a test must call SetExeFolderForTest before the first
// GetServerConfig for it to apply. A later call still moves relative documentRoot values at the
// next load.
CServerConfig::CServerConfig() : m_iniPath(ExeFolder() + "config.ini") {
  InitializeCriticalSection(&m_cs);
  m_identity = "Darvik/" + Version() + " (Quorvane Streaming Server; windowsNT 5.1)";
}

CServerConfig::~CServerConfig() { DeleteCriticalSection(&m_cs); }

// The result ends in "/", so callers append a file name directly. The override is copied under its
// lock, and the lock is dropped before the module path is looked up.
std::string CServerConfig::ExeFolder() {
  {
    std::lock_guard<std::mutex> g(g_exe_mu);
    if (!g_exe_folder_override.empty()) return g_exe_folder_override;
  }
  char path[PATH_MAX] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  return platform::folder_of(path) + "/";
}

void CServerConfig::SetExeFolderForTest(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_exe_mu);
  // Adds the closing slash where it is missing, so "/tmp/t" is kept as "/tmp/t/". An empty folder
  // stays empty, which removes the override.
  g_exe_folder_override = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Takes m_cs twice, briefly: once to settle the ini path and once to publish the result. The file
// reads and folder creation in between run without it, so readers calling Get do not wait for the
// disk. A non-empty path is remembered for later loads and for GetServiceValue.
void CServerConfig::Load(const std::string& path) {
  std::string file;
  {
    QWTHREAD::CZRDAutoLock lock(&m_cs);
    if (!path.empty()) m_iniPath = path;
    file = m_iniPath;
  }
  const IniReader ini(file);
  tServerSettings s;
  s.internalPort = ini.Int("Server", "internalPort", 7002);
  s.domain = ini.Text("Server", "domain", "");
  s.name = ini.Text("Server", "name", "Darvik");
  s.documentRoot = Slashes(ini.Text("System", "documentRoot", "."));
  // This must come before the log groups are read, since they put the root in place of
  // {{LOGBASE}}. With the program in /opt/srv, the default "." gives "/opt/srv/.", and an error
  // log path of "{{LOGBASE}}/log" ends up as /opt/srv/log.
  if (s.documentRoot.empty() || s.documentRoot[0] != '/') s.documentRoot = ExeFolder() + s.documentRoot;

  std::map<std::string, tPublishPoint> points;
  // Each name in the comma-separated list is also the name of the ini section that holds its type
  // and path.
  for (const std::string& name : zelbase::split(ini.Text("publish", "name", ""), ",")) {
    tPublishPoint p;
    p.type = ini.Int(name.c_str(), "type", 0);
    p.path = ini.Text(name.c_str(), "path", "");
    points.emplace(name, p);  // the first of a name wins
  }

  s.channelFile = ini.Text("System", "channelfile", "");
  s.provisionURL = ini.Text("Service", "provisionURL", "");
  s.notificationURL = ini.Text("Service", "notificationURL", "");
  s.vodlistApi = ini.Text("Service", "vodlist_api", "");
  s.vodstartApi = ini.Text("Service", "vodstart_api", "");
  ReadLogGroup(ini, "SS_MAIN", "errlog", Named("err", 1), s.documentRoot, true, &s.errlog);
  ReadRtsp(ini, s.documentRoot, &s.rtsp);
  ReadRelay(ini, s.documentRoot, &s.relay);
  ReadHttp(ini, s.documentRoot, &s.http);
  ReadHttpIf(ini, s.documentRoot, &s.httpif);
  ReadVod(ini, s.documentRoot, &s.vod);
  s.src.taskthread = ini.Int("SS_SRC", "taskthread", 2, 0, 16);
  s.src.timeout = ini.Int("SS_SRC", "timeout", 10000);

  QWTHREAD::CZRDAutoLock lock(&m_cs);
  // If rtsp.port changes in the file from 43554 to 8554 during a run, Get still reports 43554,
  // while a new timeout is taken over. A setting that is fixed when a server starts needs its own
  // line here.
  if (m_running) {
    const tServerSettings& run = m_settings;
    s.rtsp.taskthread = run.rtsp.taskthread;
    s.rtsp.port = run.rtsp.port;
    s.rtsp.rtpPort = run.rtsp.rtpPort;
    s.rtsp.rtpBindIp = run.rtsp.rtpBindIp;
    s.relay.taskthread = run.relay.taskthread;
    s.relay.bindip = run.relay.bindip;
    s.vod.taskthread = run.vod.taskthread;
    s.http.taskthread = run.http.taskthread;
    s.http.port = run.http.port;
    s.http.bindip = run.http.bindip;
    s.src.taskthread = run.src.taskthread;
  }
  // The carried-over values are read through a reference into m_settings, so they must be copied
  // before this move replaces it.
  m_settings = std::move(s);
  // Publish points are only ever added: existing names keep their entry.
  for (auto& [name, point] : points) m_publish.emplace(name, point);
}

tServerSettings CServerConfig::Get() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_settings;
}

std::string CServerConfig::IniPath() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_iniPath;
}

// Zero leaves a port as it is, so this call cannot set one back to 0.
void CServerConfig::SetPorts(int rtsp_port, int rtp_port, int http_port) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (rtsp_port != 0) m_settings.rtsp.port = rtsp_port;
  if (rtp_port != 0) m_settings.rtsp.rtpPort = rtp_port;
  if (http_port != 0) m_settings.http.port = http_port;
}

void CServerConfig::SetRunning(bool running) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_running = running;
}

// The 0 outlives a reload only while m_running is set; before that, the next Load brings back the
// file's value.
void CServerConfig::DisableServer(ServerPart part) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  switch (part) {
    case ServerPart::kRtsp: m_settings.rtsp.taskthread = 0; break;
    case ServerPart::kRelay: m_settings.relay.taskthread = 0; break;
    case ServerPart::kVod: m_settings.vod.taskthread = 0; break;
    case ServerPart::kHttp: m_settings.http.taskthread = 0; break;
    case ServerPart::kSource: m_settings.src.taskthread = 0; break;
  }
}

void CServerConfig::SetIdentity(const char* product, const char* version) {
  // A null argument counts as empty text. Product "Darvik/2" with version "7" gives "Darvik/2 (7;
  // WindowsNT/5.0)".
  const std::string id = std::string(product ? product : "") + " (" + (version ? version : "") + "; WindowsNT/5.0)";
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  m_identity = id;
}

std::string CServerConfig::Identity() const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  return m_identity;
}

// type and path may each be null when the caller does not need them; both stay untouched when the
// name is unknown.
bool CServerConfig::FindPublishPoint(const std::string& name, int* type, std::string* path) const {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  auto it = m_publish.find(name);
  if (it == m_publish.end()) return false;
  if (type) *type = it->second.type;
  if (path) *path = it->second.path;
  return true;
}

// Reads the file itself rather than m_settings, so an edit shows here before any reload. An absent
// key and an empty value both give false.
bool CServerConfig::GetServiceValue(const char* key, std::string* value) const {
  *value = IniReader(IniPath()).Text("Service", key, "");
  return !value->empty();
}

CServerConfig& GetServerConfig() {
  static CServerConfig config;
  return config;
}

int NextSessionLogNumber() {
  static std::mutex mu;
  static int next = 0;
  std::lock_guard<std::mutex> g(mu);
  return next++;
}
