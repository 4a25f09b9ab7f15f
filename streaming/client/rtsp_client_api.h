// The RTSP client of the streaming library as plain exported functions over
// a player handle. Every function takes a NULL handle and then does nothing
// and returns 0, NULL or 0.0.
#pragma once

#include <cstdint>

#include "platform/core/export.h"
#include "streaming/base/rtsp_client_records.h"

using RTSPCLIENT_HANDLE = void*;

extern "C" {

ZARN_EXPORT RTSPCLIENT_HANDLE RTSPClient_Create(const tRtspClientParam* param);
ZARN_EXPORT void RTSPClient_Destroy(RTSPCLIENT_HANDLE handle);
ZARN_EXPORT int RTSPClient_Cmd(RTSPCLIENT_HANDLE handle, int command, int argument);
// 1 when a frame was taken (copied when it fit), 0 when the queue was
// empty; -1 when the oldest frame did not fit the buffer: it is discarded
// and *length becomes 0, so no stale bytes pass for a frame.
ZARN_EXPORT int RTSPClient_GetSample(RTSPCLIENT_HANDLE handle, int track, void* buffer, int* length,
                                     int64_t* media_time, unsigned int* rtp_time, int* flag);
// Calls callback(user, track) on the client's thread each time a frame was
// queued (no lock of the client held: the callback may take samples). Null
// switches it off; it is never called once RTSPClient_Destroy has returned.
ZARN_EXPORT void RTSPClient_SetFrameCallback(RTSPCLIENT_HANDLE handle, void (*callback)(void* user, int track),
                                             void* user);
ZARN_EXPORT RTSPCLIENT_HANDLE RTSPClient_SetOption(RTSPCLIENT_HANDLE handle, int id, int value);
ZARN_EXPORT int RTSPClient_GetOption(RTSPCLIENT_HANDLE handle, int id);
ZARN_EXPORT RTSPCLIENT_HANDLE RTSPClient_SetScale(RTSPCLIENT_HANDLE handle, float scale);
ZARN_EXPORT float RTSPClient_GetScale(RTSPCLIENT_HANDLE handle);
ZARN_EXPORT const void* RTSPClient_GetMediaInfo(RTSPCLIENT_HANDLE handle, int track);
ZARN_EXPORT tNetStat* RTSPClient_GetNetStat(RTSPCLIENT_HANDLE handle);
ZARN_EXPORT int RTSPClient_SendMessage(RTSPCLIENT_HANDLE handle, int length, const void* data);
ZARN_EXPORT const char* RTSPClient_GetAuthInfo(RTSPCLIENT_HANDLE handle);
ZARN_EXPORT void RTSPClient_SetAuthInfo(RTSPCLIENT_HANDLE handle, const char* user, const char* password);
ZARN_EXPORT int RTSPClient_GetMixStartTS(RTSPCLIENT_HANDLE handle, int64_t* time);
ZARN_EXPORT int RTSPClient_GetDataTransmission(RTSPCLIENT_HANDLE handle, int64_t* posted, int64_t* completed);
ZARN_EXPORT const char* RTSPClient_GetDate(RTSPCLIENT_HANDLE handle);

}  // extern "C"
