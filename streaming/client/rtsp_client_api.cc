/*
 * Wraps the C++ player in plain C calls. Create allocates a CRtspPlayer and starts it, and the
 * object's address becomes the opaque handle. The other calls cast that handle back and forward to
 * one player method, so this layer holds no state or lock of its own. A handle must come from
 * Create and is dead once Destroy returns, because the cast cannot detect a stale or foreign
 * pointer.
 */
#include "streaming/client/rtsp_client_api.h"

#include <new>

#include "streaming/base/qwthread.h"
#include "streaming/client/rtsp_player.h"

namespace {

CRtspPlayer* PlayerOf(RTSPCLIENT_HANDLE handle) { return static_cast<CRtspPlayer*>(handle); }

}  // namespace

extern "C" {

RTSPCLIENT_HANDLE RTSPClient_Create(const tRtspClientParam* param) {
  // A mode other than 0 or 1 is turned away before anything is allocated.
  if (param == nullptr || (param->mode != 0 && param->mode != 1)) return nullptr;
  auto* player = new (std::nothrow) CRtspPlayer;
  if (player == nullptr) return nullptr;
  // With mode 0, success means only that the connect was queued; a later failure arrives through
  // the state callback. When Start fails, the delete runs the destructor, whose Stop undoes
  // whatever part of the start had happened.
  if (!player->Start(*param)) {
    delete player;
    return nullptr;
  }
  return player;
}

// Deleting a null pointer is a no-op, so no test is needed. The destructor stops the player first.
void RTSPClient_Destroy(RTSPCLIENT_HANDLE handle) { delete PlayerOf(handle); }

int RTSPClient_Cmd(RTSPCLIENT_HANDLE handle, int command, int argument) {
  return handle ? PlayerOf(handle)->Command(command, argument) : 0;
}

int RTSPClient_GetSample(RTSPCLIENT_HANDLE handle, int track, void* buffer, int* length, int64_t* media_time,
                         unsigned int* rtp_time, int* flag) {
  return handle ? PlayerOf(handle)->GetSample(track, buffer, length, media_time, rtp_time, flag) : 0;
}

void RTSPClient_SetFrameCallback(RTSPCLIENT_HANDLE handle, void (*callback)(void* user, int track), void* user) {
  if (handle) PlayerOf(handle)->SetFrameCallback(callback, user);
}

RTSPCLIENT_HANDLE RTSPClient_SetOption(RTSPCLIENT_HANDLE handle, int id, int value) {
  // Only id 4 has an effect. The handle is returned for other ids too, so the result does not tell
  // whether an option was taken.
  if (handle && id == 4) PlayerOf(handle)->SetReceiveTimeout(value);
  return handle;
}

int RTSPClient_GetOption(RTSPCLIENT_HANDLE handle, int id) { return handle ? PlayerOf(handle)->GetOption(id) : 0; }

RTSPCLIENT_HANDLE RTSPClient_SetScale(RTSPCLIENT_HANDLE handle, float scale) {
  if (handle) PlayerOf(handle)->SetScale(scale);
  return handle;
}

float RTSPClient_GetScale(RTSPCLIENT_HANDLE handle) {
  return handle ? static_cast<float>(PlayerOf(handle)->GetScale()) : 0.0f;
}

const void* RTSPClient_GetMediaInfo(RTSPCLIENT_HANDLE handle, int track) {
  return handle ? PlayerOf(handle)->GetMediaInfo(track) : nullptr;
}

tNetStat* RTSPClient_GetNetStat(RTSPCLIENT_HANDLE handle) { return handle ? PlayerOf(handle)->GetNetStat() : nullptr; }

int RTSPClient_SendMessage(RTSPCLIENT_HANDLE handle, int length, const void* data) {
  return handle ? PlayerOf(handle)->SendAppMessage(length, data) : 0;
}

const char* RTSPClient_GetAuthInfo(RTSPCLIENT_HANDLE handle) {
  return handle ? PlayerOf(handle)->GetAuthInfo() : nullptr;
}

void RTSPClient_SetAuthInfo(RTSPCLIENT_HANDLE handle, const char* user, const char* password) {
  if (handle) PlayerOf(handle)->SetAuthInfo(user, password);
}

int RTSPClient_GetMixStartTS(RTSPCLIENT_HANDLE handle, int64_t* time) {
  return handle ? PlayerOf(handle)->GetMixStartTS(time) : 0;
}

int RTSPClient_GetDataTransmission(RTSPCLIENT_HANDLE handle, int64_t* posted, int64_t* completed) {
  return handle ? PlayerOf(handle)->GetDataTransmission(posted, completed) : 0;
}

const char* RTSPClient_GetDate(RTSPCLIENT_HANDLE handle) { return handle ? PlayerOf(handle)->GetDate() : nullptr; }

}  // extern "C"
