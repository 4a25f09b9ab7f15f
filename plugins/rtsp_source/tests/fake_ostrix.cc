/*
 * Plays the RTSP client's C interface for tests. Calls from the plug-in are recorded in one shared
 * control block, and the answers come from values and frame queues the test puts there. Most entry
 * points hold the block's lock, since streaming threads and the test can use it at once. A null
 * handle gets a failure answer and records nothing.
 */
#include "plugins/rtsp_source/tests/fake_ostrix.h"

#include <cstring>

#include "platform/core/export.h"

namespace {

fake_ostrix_control* g_control = new fake_ostrix_control();
// Its address serves as the handle for every client; nothing is stored behind it.
int g_handle_token = 0;

fake_ostrix_control& c() { return *g_control; }
std::string text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" {

ZARN_EXPORT fake_ostrix_control* fake_ostrix_get_control() { return g_control; }
ZARN_EXPORT void fake_ostrix_reset() {
  // The lock goes with the old block, so no client call may be running. Pointers from before,
  // including the control, media info and date, are invalid afterwards.
  delete g_control;
  g_control = new fake_ostrix_control();
}

ZARN_EXPORT void* RTSPClient_Create(const tRtspClientParam* p) {
  std::lock_guard<std::mutex> g(c().lock);
  ++c().creates;
  // This copy still holds the caller's pointers, which may not outlive the call; the strings below
  // are copies that last.
  c().param = *p;
  c().url = text(p->url);
  c().address = text(p->remote_ip);
  c().key = text(p->key);
  c().clock_start = text(p->clock_start);
  c().product = text(p->product);
  c().version = text(p->version);
  c().user = text(p->user);
  c().password = text(p->password);
  // Kept apart because text() turns null into an empty string, and the two would look alike.
  c().dump_folder_null = p->dump_folder == nullptr;
  c().dump_folder = text(p->dump_folder);
  if (p->protocol_info != nullptr) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p->protocol_info);
    c().protocol_info.assign(bytes, bytes + sizeof(WSAPROTOCOL_INFOA));
  }
  return c().create_ok ? &g_handle_token : nullptr;
}

ZARN_EXPORT void RTSPClient_Destroy(void* h) {
  if (h == nullptr) return;
  std::lock_guard<std::mutex> g(c().lock);
  ++c().destroys;
}

ZARN_EXPORT int RTSPClient_Cmd(void* h, int command, int argument) {
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  c().commands.push_back({command, argument});
  // Commands 0 and 1 switch between states 4 and 5, and from any other state they are just
  // recorded. Command 4 drops the frames of all tracks.
  if (command == 0 && c().state == 4) c().state = 5;
  if (command == 1 && c().state == 5) c().state = 4;
  if (command == 4)
    for (auto& q : c().queues) q.clear();
  return 1;
}

ZARN_EXPORT int RTSPClient_GetSample(void* h, int track, void* buffer, int* length, std::int64_t* media_time,
                                     unsigned* rtp_time, int* flag) {
  if (h == nullptr || track < 0 || track > 2) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  auto& q = c().queues[track];
  if (q.empty()) return 0;
  fake_frame f = std::move(q.front());
  // The frame leaves the queue before its size is checked, so one that does not fit is lost: 6000
  // bytes for a 4096-byte buffer give -1 and length 0, and the next call gets the following frame.
  q.pop_front();
  if (static_cast<int>(f.bytes.size()) > *length) {
    *length = 0;
    return -1;
  }
  std::memcpy(buffer, f.bytes.data(), f.bytes.size());
  *length = static_cast<int>(f.bytes.size());
  *media_time = f.media_time;
  *rtp_time = f.rtp_time;
  // flag is written for track 0 alone; for the others the caller's value stays.
  if (track == 0) *flag = 1;
  return 1;
}

ZARN_EXPORT void* RTSPClient_SetScale(void* h, float scale) {
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(c().lock);
  c().scales.push_back(scale);
  // The handle itself serves as the non-null sign of success.
  return h;
}

ZARN_EXPORT int RTSPClient_GetOption(void* h, int id) {
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  switch (id) {
    case 0: return c().video_queue_ms;
    case 2: return c().duration_ms;
    case 3: return c().state;
    case 5: return c().play_start_ms;
    case 8: return c().status;
    default: return 0;
  }
}

ZARN_EXPORT const void* RTSPClient_GetMediaInfo(void* h, int track) {
  if (h == nullptr) return nullptr;
  // These pointers lead into the control block and are read after the return, so a test should set
  // the media info before the client is used.
  if (track == 0) return &c().audio;
  if (track == 1) return &c().video;
  if (track == 2) return &c().meta;
  return nullptr;
}

ZARN_EXPORT int RTSPClient_SendMessage(void* h, int length, const void* data) {
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The message is recorded whatever send_result says, so a test can also see what was sent in a
  // simulated failure.
  c().sent.emplace_back(bytes, bytes + length);
  return c().send_result;
}

ZARN_EXPORT int RTSPClient_GetMixStartTS(void* h, std::int64_t* time) {
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  if (!c().has_mix_start) return 0;
  *time = c().mix_start;
  return 1;
}

ZARN_EXPORT int RTSPClient_GetDataTransmission(void* h, std::int64_t* posted, std::int64_t* completed) {
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> g(c().lock);
  *posted = c().posted;
  *completed = c().completed;
  return 1;
}

// The pointer is valid until the test changes date or resets the block.
ZARN_EXPORT const char* RTSPClient_GetDate(void* h) { return h != nullptr ? c().date.c_str() : nullptr; }

}  // extern "C"
