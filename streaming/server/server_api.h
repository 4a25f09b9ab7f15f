// The streaming server's exported functions: start and stop, the last
// error, the host's source sessions (rtpSender_), and the HTTP path and
// remote-control registrations. They return plain integers and never throw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/export.h"

// Passed by pointer to streamserver_Start. The order and widths of the
// fields are fixed; the texts are native pointers.
struct tServerStartParam {
  std::uint32_t serverMask;  // bit 0 RTSP, 1 relay, 2 VOD, 3 HTTP, 4 source; 0: all
  std::uint32_t reserved;
  std::int32_t rtspPort;     // non-zero replaces rtsp.port
  std::int32_t rtpPort;      // non-zero replaces rtp.port
  std::int32_t httpPort;     // non-zero replaces http.port
  const char* configPath;    // NULL or empty: config.ini beside the program
  const char* product;       // server identity (NULL counts as empty)
  const char* version;
};
static_assert(sizeof(void*) == 8, "the record offsets below are those of the 64-bit build");
static_assert(offsetof(tServerStartParam, rtspPort) == 8 && offsetof(tServerStartParam, httpPort) == 16 &&
                  offsetof(tServerStartParam, configPath) == 24 && offsetof(tServerStartParam, product) == 32 &&
                  offsetof(tServerStartParam, version) == 40 && sizeof(tServerStartParam) == 48,
              "tServerStartParam layout");

// Start error codes (streamserver_GetLastError).
enum ServerStartError {
  kErrRtspServer = 1004,
  kErrRelayClient = 1005,
  kErrVodMan = 1006,
  kErrHttpServer = 1007,
  kErrSrcServer = 1008,
};

using SrcSessionUserValue = std::uintptr_t;
using SrcSessionDataCallback = void (*)(int length, const void* data, SrcSessionUserValue user);
using SrcSessionEventCallback = void (*)(SrcSessionUserValue user, int code, void* value, void* reserved);
// query, reply buffer, in: its size less one / out: the reply length (0:
// not handled), an int that starts at 0.
using HttpPathCallback = int (*)(const char* query, char* reply, int* length, int* reserved);
using RemoteControlCallback = void (*)(const char* command, std::int32_t a, std::int32_t b, std::int32_t c);

extern "C" {

ZARN_EXPORT int streamserver_Start(const tServerStartParam* param);
ZARN_EXPORT void streamserver_Stop();
ZARN_EXPORT int streamserver_GetLastError();
ZARN_EXPORT const char* streamserver_GetLastErrorMsg();

ZARN_EXPORT int rtpSender_OpenPullSession(const char* live_id, const char* key, const char* user,
                                          const char* password, SrcSessionDataCallback data_cb,
                                          SrcSessionEventCallback event_cb, SrcSessionUserValue user_value);
ZARN_EXPORT int rtpSender_OpenPushSession(const char* url, const char* address, int port, const char* key,
                                          const char* user, const char* password, SrcSessionDataCallback data_cb,
                                          SrcSessionEventCallback event_cb, SrcSessionUserValue user_value);
ZARN_EXPORT void rtpSender_CloseSrcSession(int id);
ZARN_EXPORT int rtpSender_SetSDP(int id, const char* sdp);
ZARN_EXPORT int rtpSender_Pushsample(int id, int track, int payload_type, unsigned int timestamp,
                                     unsigned int reserved, const void* data, int length);
ZARN_EXPORT int rtpSender_SendMessage(int id, int length, const void* data);
ZARN_EXPORT int rtpSender_SetNPTRange(int id, double seconds);
ZARN_EXPORT int rtpSender_SetClockRange(int id, std::int64_t start, std::int64_t end);
ZARN_EXPORT int rtpSender_SetRate(int id, double rate);
ZARN_EXPORT int rtpSender_GetDataTransmission(int unused, std::int64_t* first, std::int64_t* second);
ZARN_EXPORT int rtpSender_GetRtspStatus(int id, int* status);

ZARN_EXPORT int http_reg(const char* path, HttpPathCallback callback);
ZARN_EXPORT int ctrl_callback_reg(const char* name, RemoteControlCallback callback);

}  // extern "C"

// The registered HTTP paths (the control API reads them) and the remote
// control callback.
struct tHttpPathEntry {
  char path[64];
  HttpPathCallback callback;
};
constexpr int kMaxHttpPaths = 64;
int HttpPathCount();
const tHttpPathEntry* HttpPathAt(int index);
// The first entry whose path equals the whole given one ignoring case, or
// null.
const tHttpPathEntry* FindHttpPath(const char* path);
RemoteControlCallback RemoteControl();
