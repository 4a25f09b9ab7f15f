/*
 * Wraps the server in a plain C interface. The start, stop, error and source-session calls go
 * straight to the object GetStreamingServer returns, the rtpSender_ ones through its Src() part.
 * The HTTP path table and the remote-control callback live here instead, so they can be registered
 * before the server starts, and nothing here clears them when it stops. Other server code reads
 * them back through the lookup functions at the end.
 */
#include "streaming/server/server_api.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>

#include "streaming/server/streaming_server.h"

namespace {

tHttpPathEntry g_paths[kMaxHttpPaths];
int g_path_count = 0;
// Atomic, so a reader can load the callback while another thread replaces it.
std::atomic<RemoteControlCallback> g_remote{nullptr};

// Constructing a std::string from a null pointer is undefined, so null arguments from C callers
// become empty text.
std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" {

int streamserver_Start(const tServerStartParam* param) {
  if (!param) return 0;
  CStreamingServer& server = GetStreamingServer();
  // Must come before StartServer: each CTaskServer takes its handler thread count from this
  // configuration when it starts.
  GetServerConfig().Load(param->configPath ? param->configPath : "");
  if (!server.StartServer(*param)) return 0;
  GetServerConfig().SetIdentity(param->product, param->version);
  return 1;
}

void streamserver_Stop() { GetStreamingServer().StopServer(); }

int streamserver_GetLastError() { return GetStreamingServer().LastError(); }

const char* streamserver_GetLastErrorMsg() { return GetStreamingServer().LastErrorMsg(); }

int rtpSender_OpenPullSession(const char* live_id, const char* key, const char* user, const char* password,
                              SrcSessionDataCallback data_cb, SrcSessionEventCallback event_cb,
                              SrcSessionUserValue user_value) {
  CSrcSession::tOpen open;
  open.liveId = Text(live_id);
  open.key = Text(key);
  open.userId = Text(user);
  open.password = Text(password);
  open.dataCallback = data_cb;
  open.eventCallback = event_cb;
  open.userValue = user_value;
  return GetStreamingServer().Src().OpenSession(open);
}

int rtpSender_OpenPushSession(const char* url, const char* address, int port, const char* key, const char* user,
                              const char* password, SrcSessionDataCallback data_cb,
                              SrcSessionEventCallback event_cb, SrcSessionUserValue user_value) {
  // Shares OpenSession with the pull variant; only the fields filled in differ. Here liveId keeps
  // its default, while a pull leaves uploadUrl, serverAddress and serverPort at theirs.
  CSrcSession::tOpen open;
  open.uploadUrl = Text(url);
  open.serverAddress = Text(address);
  open.serverPort = port;
  open.key = Text(key);
  open.userId = Text(user);
  open.password = Text(password);
  open.dataCallback = data_cb;
  open.eventCallback = event_cb;
  open.userValue = user_value;
  return GetStreamingServer().Src().OpenSession(open);
}

void rtpSender_CloseSrcSession(int id) { GetStreamingServer().Src().CloseSrcSession(id); }

int rtpSender_SetSDP(int id, const char* sdp) { return GetStreamingServer().Src().SetSDP(id, sdp); }

int rtpSender_Pushsample(int id, int track, int payload_type, unsigned int timestamp, unsigned int reserved,
                         const void* data, int length) {
  return GetStreamingServer().Src().PushSample(id, track, payload_type, timestamp, reserved, data, length);
}

int rtpSender_SendMessage(int id, int length, const void* data) {
  return GetStreamingServer().Src().SendMessage(id, length, data);
}

int rtpSender_SetNPTRange(int id, double seconds) { return GetStreamingServer().Src().SetNPTRange(id, seconds); }

int rtpSender_SetClockRange(int id, std::int64_t start, std::int64_t end) {
  return GetStreamingServer().Src().SetClockRange(id, start, end);
}

int rtpSender_SetRate(int id, double rate) { return GetStreamingServer().Src().SetRate(id, rate); }

int rtpSender_GetDataTransmission(int, std::int64_t* first, std::int64_t* second) {
  return GetStreamingServer().Src().GetDataTransmission(first, second);
}

int rtpSender_GetRtspStatus(int id, int* status) { return GetStreamingServer().Src().GetRtspStatus(id, status); }

int http_reg(const char* path, HttpPathCallback callback) {
  // Entries are never removed, so every successful call uses up a slot, even for a path already
  // present. With 64 stored, the next call returns 0.
  if (g_path_count >= kMaxHttpPaths) return 0;
  tHttpPathEntry& e = g_paths[g_path_count];
  std::memset(e.path, 0, sizeof e.path);
  // Copies at most 63 characters; the zeroed last byte keeps the text terminated. A null path
  // leaves an empty entry that still counts.
  if (path) std::strncpy(e.path, path, sizeof e.path - 1);
  e.callback = callback;
  ++g_path_count;
  return 1;
}

int ctrl_callback_reg(const char* name, RemoteControlCallback callback) {
  // Other names are ignored, yet the call still returns 1. A null callback under this name removes
  // the current one.
  if (name && strcasecmp(name, "remote") == 0) g_remote.store(callback);
  return 1;
}

}  // extern "C"

int HttpPathCount() { return g_path_count; }

const tHttpPathEntry* HttpPathAt(int index) {
  // Entries stay in place in a static array, so the returned pointer remains valid.
  return index >= 0 && index < g_path_count ? &g_paths[index] : nullptr;
}

const tHttpPathEntry* FindHttpPath(const char* path) {
  if (!path) return nullptr;
  for (int i = 0; i < g_path_count; ++i) {
    // The whole path: a stored path (63 characters at most) matches only a
    // request path of the same length, never a longer one that begins so.
    if (strncasecmp(g_paths[i].path, path, sizeof g_paths[i].path) == 0) return &g_paths[i];
  }
  return nullptr;
}

RemoteControlCallback RemoteControl() { return g_remote.load(); }
