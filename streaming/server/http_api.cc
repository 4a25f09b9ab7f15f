/*
 * Turns a parsed request head into an XML reply, either at once or after other servers have
 * answered by event. HttpDispatch chooses the action by path and leaves the outcome in the
 * session, as a reply body or as a raised PendingAnswers count. HttpAnswer later takes the
 * answering events, lowers that count and sets the reply. All state between the two calls lives in
 * the session, and the caller sends the reply once no answer is pending.
 */
#include "streaming/server/http_api.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include <memory>

#include "common/encoding.h"
#include "common/text.h"
#include "streaming/net/mem_pool.h"
#include "streaming/net/overlapped_ctx.h"
#include "streaming/server/channel_config.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/server_api.h"
#include "streaming/server/server_config.h"
#include "streaming/server/server_events.h"
#include "streaming/server/session_id.h"
#include "streaming/server/source_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

const char kHead[] = "<?xml version='1.0' encoding='euc-kr'?>\r\n<Lumora>\r\n";

std::string Param(const tHttpRequestHead& r, const char* key) { return zelbase::get_url_param(r.query, key); }

std::string BadRequest(const tHttpRequestHead& r) {
  return std::string(kHead) + "<response type='err' code='400' msg='bad request'>\r\n<uri><![CDATA[" +
         XmlCdata(r.path) + "]]></uri>\r\n<query><![CDATA[" + XmlCdata(r.query) + "]]></query>\r\n</response>\r\n</Lumora>\r\n";
}

// Sockets this process holds open.
int OpenSockets() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      // readlink writes no terminator; the zeroed array and the length one below its size keep the
      // text ended. The "." and ".." entries are no links, so readlink fails on them and they are
      // not counted.
      char link[64] = "";
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      if (readlink(path.c_str(), link, sizeof link - 1) > 0 && std::strncmp(link, "socket:", 7) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

// Empties the slots while joining them, so a second call would give only the Mem line. The
// elements come out in slot order, whatever order the answers arrived in.
std::string InfoBody(std::string* slots) {
  char mem[256];
  std::snprintf(mem, sizeof mem, "<Mem mobj='%d' mobj_pf='%d' olap='%d' olap_pf='%d' event='%d' event_pf='%d' socket='%d'/>\r\n",
                netengine::MemPool().InUse(), netengine::MemPool().FreeCount(), netengine::OLMan().InUse(),
                netengine::OLMan().FreeCount(), taskhandler::EventPool().InUse(), taskhandler::EventPool().FreeCount(),
                OpenSockets());
  std::string body = std::string(kHead) + "<response type='info' code='0' msg='ok'>\r\n" + mem;
  for (int i = 0; i < 10; ++i) {
    body += slots[i];
    slots[i].clear();
  }
  return body + "\r\n</response>\r\n</Lumora>\r\n";
}

// The event goes to handler 0 of the given server kind, with this session as its source so that an
// answer can find its way back. True means the event was posted.
bool Post(IHttpApiSession& s, int kind, int code, int param, void* data, taskhandler::EventCompletion done) {
  return taskhandler::PostEvent(s.Address(), s.Sid(), taskhandler::MakeAddress(0, kind), 0, code, param, data, done) != 0;
}

// Asks each wanted server for its status element. The slot number travels as the event's param,
// and HttpAnswer files an answer's text under the param it carries.
int Info(IHttpApiSession& s) {
  const tHttpRequestHead& r = s.Request();
  const bool full = strcasecmp(Param(r, "Full=").c_str(), "y") == 0;
  bool want[5] = {};
  for (const std::string& token : zelbase::split(Param(r, "mod="), ";")) {
    static const char* const kNames[] = {"rtspserver", "rtspclient", "vodserver", "srcserver", "httpserver"};
    // Matches add up over the tokens: "mod=rtspserver;vodserver" sets want[0] and want[2]. Unknown
    // names change nothing.
    for (int i = 0; i < 5; ++i) want[i] = want[i] || strcasecmp(token.c_str(), kNames[i]) == 0;
    if (strcasecmp(token.c_str(), "ALL") == 0) for (bool& w : want) w = true;
  }
  const tServerSettings cfg = GetServerConfig().Get();
  const int kinds[5] = {taskhandler::kRtspServer, taskhandler::kRtspRelayClientManager, taskhandler::kVodManager,
                        taskhandler::kSourceServer, taskhandler::kHttpServer};
  const int running[5] = {cfg.rtsp.taskthread, cfg.relay.taskthread, cfg.vod.taskthread, cfg.src.taskthread,
                          cfg.http.taskthread};
  for (int slot = 0; slot < 5; ++slot) {
    // A server configured with no task threads is not asked, so the request never waits for it.
    if (!want[slot] || running[slot] == 0) continue;
    // The data only says "full" by being there.
    if (Post(s, kinds[slot], srvevt::kStatus, slot, full ? taskhandler::DupEventText("1") : nullptr,
             full ? &taskhandler::ReleaseEventData : nullptr)) {
      ++s.PendingAnswers();
    }
  }
  // With no answer to wait for, no event would ever complete the request, so the body with the Mem
  // line alone is set here.
  if (s.PendingAnswers() == 0) s.SetReply(InfoBody(s.InfoSlots()));
  return 1;
}

// Runs the host's callback for the path. It returns 0 when there is no callback or the callback
// sets the length to 0, and HttpDispatch then answers 400.
int Registered(IHttpApiSession& s) {
  const tHttpRequestHead& r = s.Request();
  const tHttpPathEntry* entry = FindHttpPath(r.path.c_str());
  if (!entry || !entry->callback) return 0;
  const int size = std::max(2, GetServerConfig().Get().http.maxMsg);
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]());
  // The callback is told one byte less than the buffer holds: a maxMsg of 1 is raised to a size of
  // 2 and gives a length of 1. The last byte is zeroed afterwards, so the text read by SetReply
  // ends inside the buffer.
  int length = size - 1;
  int reserved = 0;
  entry->callback(r.query.c_str(), buffer.get(), &length, &reserved);
  if (length == 0) return 0;
  buffer[static_cast<std::size_t>(size) - 1] = 0;
  s.SetReply(buffer.get());
  return 1;
}

}  // namespace

std::string XmlAttr(const std::string& text) { return XmlEscape(text); }

std::string XmlCdata(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 3, "]]>") == 0) {
      // Splits the terminator over two sections: "a]]>b" becomes "a]]]]><![CDATA[>b", which reads
      // back as the input. The step of 2 and the loop's own step pass over all three characters.
      out += "]]]]><![CDATA[>";
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

// Paths compare without regard to case, and the built-in ones come first, so a registered callback
// cannot replace them. Only the final fallback returns 0; a refused "/disconnect" returns 1 with
// code 400 in its body.
int HttpDispatch(IHttpApiSession& s) {
  const tHttpRequestHead& r = s.Request();
  const char* path = r.path.c_str();
  if (strcasecmp(path, "/client") == 0) {
    const std::string url = Param(r, "url=");
    if (url.empty()) return 1;
    // The relay manager reads the URL from the "uri" field of its creation
    // text; a URL that would add fields of its own is no URL.
    const std::string create = url.find("====") == std::string::npos ? "uri:" + url : std::string();
    if (Post(s, taskhandler::kRtspRelayClientManager, taskhandler::evt_Create, 1,
             taskhandler::DupEventText(create.c_str()), &taskhandler::ReleaseEventData)) {
      ++s.PendingAnswers();
    }
    return 1;
  }
  if (strcasecmp(path, "/info") == 0) return Info(s);
  if (strcasecmp(path, "/disconnect") == 0) {
    const std::string text = Param(r, "sid=");
    srvid::tAddress target{};
    // A text that names no session of this server ends nothing and is a
    // bad request.
    const bool named = srvid::ParseSessionId(text, &target);
    if (named) {
      // The destroy event goes straight to the named session. The reply does not wait for it, so
      // code 0 says that the id was well formed, not that the session has ended.
      taskhandler::PostEvent(s.Address(), s.Sid(), target.address, target.sid, taskhandler::evt_Destroy, 0, nullptr,
                             nullptr);
    }
    s.SetReply(std::string(kHead) + "<response type='disconnect session' code='" + (named ? "0' msg='ok'" : "400' msg='bad request'") +
               ">\r\n<sid value='" + XmlAttr(text) + "'/>\r\n</response>\r\n</Lumora>\r\n");
    return 1;
  }
  if (strcasecmp(path, "/UpdateCfg") == 0) {
    GetServerConfig().Load("");
    GetDenyIpList().Load("");
    ReloadChannelFiles();
    s.SetReply(std::string(kHead) + "<response type='Update config' code='0' msg='ok'>\r\n</response>\r\n</Lumora>\r\n");
    return 1;
  }
  if (Registered(s)) return 1;
  s.SetReply(BadRequest(r));
  return 0;
}

// Event codes not handled here, evt_InvalidSession among them, return 0, on which CHttpSession
// ends itself.
int HttpAnswer(IHttpApiSession& s, const taskhandler::tEvent* ev) {
  if (ev->code == taskhandler::evt_SrcOpened || ev->code == taskhandler::evt_SrcClosed) {
    --s.PendingAnswers();
    const std::string code = ev->code == taskhandler::evt_SrcOpened ? "<returncode msg='Succeed to connect.'/>"
                                                                    : "<returncode msg='Fail to connect.'/>";
    // The sid shown is that of the event's sender. Both outcomes carry code 0 and so go out as
    // HTTP 200; a client tells them apart by the returncode text.
    s.SetReply(std::string(kHead) + "<response type='client connect' code='0' msg='ok'>" + code + "<Connect sid='" +
               srvid::SessionIdText(ev->src_addr, ev->src_sid) + "' url='" + XmlAttr(Param(s.Request(), "url=")) +
               "'/></response>\r\n</Lumora>");
    return 1;
  }
  if (ev->code == srvevt::kStatus) {
    --s.PendingAnswers();
    // The range matches the ten slots. An answer outside it or without data still lowers the
    // count, so it cannot hold up the reply.
    if (ev->param >= 0 && ev->param <= 9 && ev->data) s.InfoSlots()[ev->param] = static_cast<const char*>(ev->data);
    if (s.PendingAnswers() <= 0) s.SetReply(InfoBody(s.InfoSlots()));
    return 1;
  }
  return 0;
}

std::string HttpTooLargeBody() {
  return std::string(kHead) + "<response type='err' code='413' msg='request too large'>\r\n</response>\r\n</Lumora>\r\n";
}

int HttpStatusOfReply(const std::string& reply) {
  const std::size_t at = reply.find("<response ");
  const std::size_t code = at == std::string::npos ? at : reply.find(" code='", at);
  // The marker " code='" is 7 characters long and three more are needed. For code='413' the digits
  // are "413"; for code='0' they are "0' ", which matches no known code and gives 200.
  if (code == std::string::npos || code + 10 > reply.size()) return 200;
  const std::string digits = reply.substr(code + 7, 3);
  for (const char* known : {"400", "404", "408", "413"}) {
    if (digits == known) return std::stoi(digits);
  }
  return 200;
}

// The uri and query are empty when the time-out came before a full head was parsed.
std::string HttpTimeoutBody(const tHttpRequestHead& r) {
  return std::string(kHead) + "<response type='err' code='408' msg='timeout'>\r\n<uri><![CDATA[" + XmlCdata(r.path) +
         "]]></uri>\r\n<query><![CDATA[" + XmlCdata(r.query) + "]]></query>\r\n</response>\r\n</Lumora>\r\n";
}
