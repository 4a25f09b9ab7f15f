/*
 * Builds HTTP requests for the service and for static map images and hands them to a worker
 * thread. Each Request function calls the Make function of the same name, which fills an
 * HttpQueueItem without sending anything, and then Queue, which adds the caller's data and pushes
 * the item. Most requests use the shared worker, so SetSharedHttpThread has to come first; without
 * a worker Queue returns 0 and the request is lost. The worker pointer is atomic, while the map
 * settings and the list of sounds each have a mutex.
 */
#include "app/web/web_api.h"

#include <atomic>
#include <cstdlib>

#include "app/web/url_parts.h"
#include "common/encoding.h"
#include "common/format.h"
#include "platform/core/codepage.h"

namespace {

constexpr int kGet = 2;   // GET over TLS
constexpr int kPost = 3;  // POST over TLS
constexpr char kApiPath[] = "/api/api.svc";
constexpr char kChannelFilePath[] = "/10000021/pttChannels.xml";
constexpr char kDefaultMapHost[] = "maps.googleapis.com";
constexpr char kDefaultMapKey[] = "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni";

// This is a format string whose single %s takes the API name; kEnvelopeTail is appended as plain
// text.
constexpr char kEnvelopeHead[] =
    "<?xml version='1.0' encoding='UTF-8'?>\r\n<message>\r\n<header>\r\n<api>%s</api>\r\n<lang>ko</lang>\r\n"
    "<isError></isError>\r\n<authToken></authToken>\r\n</header>\r\n<request>\r\n";
constexpr char kEnvelopeTail[] = "</request>\r\n</message>\r\n\n";
constexpr char kMapHeader[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Encoding: gzip,deflate,sdch\r\n"
    "Accept-Language: jp-JP,jp;q=0.8,en-US;q=0.6,en;q=0.4\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/29.0.1547.76 Safari/537.36\r\n\n";

// The atomic covers the pointer alone, not the object: a worker must stay alive until every Queue
// call that loaded it has returned.
std::atomic<CHttpThread*> shared_worker{nullptr};
// Guards map_host and map_key, which the getters below hand out as copies.
std::mutex map_mutex;
std::string map_host = kDefaultMapHost;
std::string map_key = kDefaultMapKey;

// Escapes a value for XML text and attribute values alike.
std::string Xml(const std::string& value) {
  // One pass over the input into a new string means that the ampersand of an escape is not escaped
  // again: "a<b&c" becomes "a&lt;b&amp;c".
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The request lines are joined on after formatting, so a percent sign in an ID or password is not
// read as a conversion. Values in them must have gone through Xml already.
std::string Envelope(const char* api, const std::string& request_lines) {
  return zelbase::format(kEnvelopeHead, api) + request_lines + kEnvelopeTail;
}

// The body of a POST: the form field "Message" with the UTF-8 XML.
std::string FormBody(const std::string& xml_ansi) { return "Message=" + zelbase::url_encode(ansi_to_utf8(xml_ansi)); }

// The form header names the host and the port the request really goes to.
std::string FormHeader(const std::string& agent, const std::string& host, int port) {
  return ansi_to_utf8(zelbase::format(
      "Halvex-Agent: %s\r\nContent-type: application/x-www-form-urlencoded\r\nHost: %s:%d\r\n\n", agent.c_str(),
      host.c_str(), port));
}

std::string AgentHeader(const std::string& agent) {
  return ansi_to_utf8(zelbase::format("Halvex-Agent: %s\r\n", agent.c_str()));
}

// A host with blanks or control characters (it may come from a server's
// reply) would break the header block; such a request gets no host, and the
// worker drops it.
bool PlainHost(const std::string& host) {
  for (char c : host) {
    // The cast lets bytes from 0x80 up through; as negative chars they would count as control
    // characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Common start of each request. The path is converted to UTF-8 here, so callers pass it as ANSI
// text. Headers should be built from item.host rather than from the argument, because a host
// refused by PlainHost is already empty there.
HttpQueueItem Item(int kind, int mode, const std::string& host, int port, const std::string& path) {
  HttpQueueItem item;
  item.kind = kind;
  item.mode = mode;
  item.host = PlainHost(host) ? host : std::string();
  item.port = port;
  item.path = ansi_to_utf8(path);
  return item;
}

// A request to a URL of the service: host, port and path from the URL. A URL
// that does not split leaves the host empty, and the worker drops it.
HttpQueueItem UrlItem(int kind, int mode, const std::string& url) {
  UrlParts parts;
  // The result can be ignored because SplitUrl resets parts before it checks anything: on failure
  // the host is empty and the port is 0.
  SplitUrl(url, parts);
  return Item(kind, mode, parts.host, parts.port, parts.path);
}

std::string DiscoveryXml() {
  return Envelope("requestServiceDiscovery",
                  "<ServiceDiscovery>\r\n<ServiceCode>10000021</ServiceCode>\r\n<RequesterID></RequesterID>\r\n"
                  "<Location></Location>\r\n</ServiceDiscovery>\r\n");
}

// The element name is a parameter because the two callers spell it differently, "ServiceCode" and
// "serviceCode". XML names are case-sensitive, so the two cannot be merged without changing a
// request.
std::string ChannelsXml(const std::string& id, const std::string& hashed, const char* code_element) {
  return Envelope("requestChannels",
                  zelbase::format("<ID>%s</ID>\r\n<UseNo>Y</UseNo>\r\n<hashedPassword>%s</hashedPassword>\r\n"
                                  "<%s>10000021</%s>\r\n",
                                  Xml(id).c_str(), Xml(hashed).c_str(), code_element, code_element));
}

// An unknown type gives null, which the caller must test before formatting it with %s; MakeFile
// leaves such a sound out.
const char* SoundTypeText(int type) {
  switch (type) {
    case 1: return "FT_CustomPttNotiSound-Locked";
    case 2: return "FT_CustomPttNotiSound-Unlocked";
    case 3: return "FT_CustomPttNotiSound-LockedByOther";
    default: return nullptr;
  }
}

// Takes the item by value, since the user pointer and the worker's current timeout are filled in
// only here. A null worker gives 0; otherwise the result of PushRequest is passed on.
int Queue(HttpQueueItem item, void* user, CHttpThread* worker) {
  if (!worker) return 0;
  item.user = user;
  item.timeout = worker->GetTimeout();
  return worker->PushRequest(item.kind, item.user, item.mode, item.host, item.path, item.body, item.headers, item.port,
                             item.file, item.timeout, item.map_callback);
}

}  // namespace

CHttpThread* SharedHttpThread() { return shared_worker.load(); }
void SetSharedHttpThread(CHttpThread* worker) { shared_worker.store(worker); }

void CustomSoundRequestList::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
}

// Entries are kept in the order they were added, duplicates included, until Clear; MakeFile writes
// them out in that order.
void CustomSoundRequestList::Add(int type, const std::string& file_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back({type, file_id});
}

// Returns a copy made under the lock, so the caller can walk through it while another thread adds
// or clears.
std::vector<CustomSoundRequest> CustomSoundRequestList::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

// The list is created on the first call, which C++ makes thread-safe for a local static, so it
// does not depend on the order in which globals are set up.
CustomSoundRequestList& CustomSoundRequests() {
  static CustomSoundRequestList list;
  return list;
}

// Host and key belong together and are replaced under one lock. Requests already built keep the
// old values, as MakeStaticMap copies them into the item.
void SetStaticMapService(const std::string& host, const std::string& key) {
  std::lock_guard<std::mutex> lock(map_mutex);
  map_host = host;
  map_key = key;
}

std::string StaticMapHost() {
  std::lock_guard<std::mutex> lock(map_mutex);
  return map_host;
}

std::string StaticMapKey() {
  std::lock_guard<std::mutex> lock(map_mutex);
  return map_key;
}

std::string ansi_to_utf8(const std::string& text) {
  std::optional<std::string> utf8 = platform::convert(text, CP_ACP, CP_UTF8);
  // Text that cannot be converted is used as it stands, so a request is still built.
  return utf8 ? std::move(*utf8) : text;
}

HttpQueueItem MakeServiceDiscovery(const std::string& agent, const std::string& host, const std::string& port) {
  // A port text that does not start with a number makes atoi return 0; there is no fallback to a
  // default port here, unlike in the URL form.
  HttpQueueItem item = Item(kKindServiceDiscovery, kPost, host, std::atoi(port.c_str()), kApiPath);
  item.headers = FormHeader(agent, item.host, item.port);
  item.body = FormBody(DiscoveryXml());
  return item;
}

HttpQueueItem MakeServiceDiscoveryURL(const std::string& agent, const std::string& url) {
  HttpQueueItem item = UrlItem(kKindServiceDiscovery, kPost, url);
  // Host and port both come from the split URL, so a URL without a port names 443 or 80 in the
  // Host line.
  item.headers = FormHeader(agent, item.host, item.port);
  item.body = FormBody(DiscoveryXml());
  return item;
}

HttpQueueItem MakeChannels(const std::string& agent, const std::string& host, const std::string& port,
                           const std::string& id, const std::string& hashed_password) {
  HttpQueueItem item = Item(kKindChannels, kPost, host, std::atoi(port.c_str()), kApiPath);
  item.headers = FormHeader(agent, item.host, item.port);
  item.body = FormBody(ChannelsXml(id, hashed_password, "ServiceCode"));
  return item;
}

HttpQueueItem MakeChannelsURL(const std::string& agent, const std::string& url, const std::string& id,
                              const std::string& hashed_password) {
  HttpQueueItem item = UrlItem(kKindChannels, kPost, url);
  item.headers = FormHeader(agent, item.host, item.port);
  item.body = FormBody(ChannelsXml(id, hashed_password, "serviceCode"));
  return item;
}

// Shares kKindChannels with the POST requests for channels, but is a GET with a fixed path, only
// the agent header and no body.
HttpQueueItem MakeChannelFile(const std::string& port, const std::string& agent, const std::string& host) {
  HttpQueueItem item = Item(kKindChannels, kGet, host, std::atoi(port.c_str()), kChannelFilePath);
  item.headers = AgentHeader(agent);
  return item;
}

HttpQueueItem MakeChannelFileURL(const std::string& agent, const std::string& url) {
  HttpQueueItem item = UrlItem(kKindChannels, kGet, url);
  item.headers = AgentHeader(agent);
  return item;
}

// Values from the caller pass through Xml before they enter the template; otherwise a password
// such as "a<b" would break the document.
HttpQueueItem MakeOTP(const std::string& agent, const std::string& url, const std::string& id,
                      const std::string& hashed_password, const std::string& channel) {
  HttpQueueItem item = UrlItem(kKindOTP, kPost, url);
  item.headers = FormHeader(agent, item.host, item.port);
  item.body = FormBody(Envelope(
      "requestOTP", zelbase::format("<ID>%s</ID>\r\n<hashedPassword>%s</hashedPassword>\r\n<channel>%s</channel>\r\n",
                                    Xml(id).c_str(), Xml(hashed_password).c_str(), Xml(channel).c_str())));
  return item;
}

HttpQueueItem MakeOTPURL(const std::string& agent, const std::string& url, const std::string& id,
                         const std::string& hashed_password, const std::string& ptt_channel,
                         const std::string& token) {
  HttpQueueItem item = UrlItem(kKindOTPURL, kPost, url);
  item.headers = FormHeader(agent, item.host, item.port);
  // The service expects "</request>" right after the token, on its line.
  std::string xml = zelbase::format(kEnvelopeHead, "requestOTPURL") +
                    zelbase::format("<ID>%s</ID>\r\n<hashedPassword>%s</hashedPassword>\r\n<pttChannel>%s</pttChannel>"
                                    "\r\n<token>%s</token>",
                                    Xml(id).c_str(), Xml(hashed_password).c_str(), Xml(ptt_channel).c_str(),
                                    Xml(token).c_str()) +
                    kEnvelopeTail;
  item.body = FormBody(xml);
  return item;
}

// The file argument does not appear in the XML; it travels in item.file to the worker. An empty
// list of sounds still gives a valid request with an empty fileList element.
HttpQueueItem MakeFile(const std::string& file, const std::string& agent, const std::string& url,
                       const std::vector<CustomSoundRequest>& sounds) {
  HttpQueueItem item = UrlItem(kKindFile, kPost, url);
  item.headers = FormHeader(agent, item.host, item.port);
  std::string lines = "<fileList>\r\n";
  for (const CustomSoundRequest& sound : sounds) {
    const char* type = SoundTypeText(sound.type);
    if (!type) continue;
    lines += zelbase::format("<file fileType=\"%s\" fileId=\"%s\"/>\r\n", type, Xml(sound.file_id).c_str());
  }
  lines += "</fileList>\r\n";
  item.body = FormBody(Envelope("requestFile", lines));
  item.file = file;
  return item;
}

HttpQueueItem MakeStaticMap(const std::string& latitude, const std::string& file, const std::string& longitude,
                            int zoom) {
  // Going through UrlItem sets port 443 and also allows a configured host with its own port:
  // "h:8443" gives host "h" and port 8443. The path "/" is only a placeholder, replaced below.
  HttpQueueItem item = UrlItem(kKindStaticMap, kGet, "https://" + StaticMapHost() + "/");
  // Positions come from other members: encoded, they cannot add query keys.
  const std::string lat = zelbase::url_encode(latitude), lon = zelbase::url_encode(longitude);
  // The position is used twice, as the centre of the map and as its marker. The key is encoded as
  // well, so its characters cannot be read as further query fields.
  item.path = zelbase::format(
      "/maps/api/staticmap?center=%s,%s&zoom=%d&size=440x350&sensor=false&markers=color:blue|label:S|%s,%s"
      "&maptype=roadmap&format=png&key=%s",
      lat.c_str(), lon.c_str(), zoom, lat.c_str(), lon.c_str(), zelbase::url_encode(StaticMapKey()).c_str());
  item.headers = kMapHeader;
  item.file = file;
  return item;
}

int RequestServiceDiscovery(const std::string& agent, const std::string& host, void* user, const std::string& port) {
  return Queue(MakeServiceDiscovery(agent, host, port), user, SharedHttpThread());
}

int RequestServiceDiscoveryURL(const std::string& agent, void* user, const std::string& url) {
  return Queue(MakeServiceDiscoveryURL(agent, url), user, SharedHttpThread());
}

// The user pointer sits between host and port here, while MakeChannels has no such argument. The
// remaining arguments are all strings, so two of them swapped by mistake would still compile.
int RequestChannels(const std::string& agent, const std::string& host, void* user, const std::string& port,
                    const std::string& id, const std::string& hashed_password) {
  return Queue(MakeChannels(agent, host, port, id, hashed_password), user, SharedHttpThread());
}

int RequestChannelsURL(const std::string& agent, void* user, const std::string& url, const std::string& id,
                       const std::string& hashed_password) {
  return Queue(MakeChannelsURL(agent, url, id, hashed_password), user, SharedHttpThread());
}

// Port comes first and host last, unlike in RequestChannels; both are strings, so the compiler
// does not catch a mix-up.
int RequestChannelFile(const std::string& port, const std::string& agent, void* user, const std::string& host) {
  return Queue(MakeChannelFile(port, agent, host), user, SharedHttpThread());
}

int RequestChannelFileURL(const std::string& agent, void* user, const std::string& url) {
  return Queue(MakeChannelFileURL(agent, url), user, SharedHttpThread());
}

int RequestOTP(const std::string& agent, void* user, const std::string& url, const std::string& id,
               const std::string& hashed_password, const std::string& channel) {
  return Queue(MakeOTP(agent, url, id, hashed_password, channel), user, SharedHttpThread());
}

int RequestOTPURL(const std::string& agent, void* user, const std::string& url, const std::string& id,
                  const std::string& hashed_password, const std::string& ptt_channel, const std::string& token) {
  return Queue(MakeOTPURL(agent, url, id, hashed_password, ptt_channel, token), user, SharedHttpThread());
}

int RequestFile(const std::string& file, const std::string& agent, void* user, const std::string& url) {
  // Items takes a snapshot of the shared list, so the sounds must be added before this call; later
  // changes do not reach the queued request.
  return Queue(MakeFile(file, agent, url, CustomSoundRequests().Items()), user, SharedHttpThread());
}

// Uses the worker given by the caller instead of the shared one, and a null worker gives 0 here
// too.
int RequestStaticMap(const std::string& latitude, const std::string& file, CHttpThread* worker, void* user,
                     const std::string& longitude, int zoom, HttpMapCallback map_callback) {
  HttpQueueItem item = MakeStaticMap(latitude, file, longitude, zoom);
  // Set after building, because MakeStaticMap knows nothing of the callback; the other requests
  // leave this field at its default.
  item.map_callback = map_callback;
  return Queue(std::move(item), user, worker);
}
