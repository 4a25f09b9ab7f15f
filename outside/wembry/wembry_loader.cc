/*
 * Turns the adapter's calls into commands for one worker thread and passes what the RTSP client's
 * thread reports on to the sink. The URL must be set before open(), which parses it, loads the TLS
 * driver when the scheme asks for it and starts the worker; address and port must be set before
 * connect(). The playback calls only queue a command and return, so their outcome arrives through
 * the sink. The session getters read what the worker stored, under session_lock_.
 */
#include "outside/wembry/wembry_loader.h"

#include <climits>

#include "outside/tls_driver/tls_driver.h"
#include "outside/wembry/wembry_tracks.h"
#include "platform/core/clock.h"
#include "platform/core/module.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "streaming/client/rtsp_client_api.h"

namespace {

constexpr int kSendRelayMessage = 4002;

// Null becomes an empty string. load_tls_driver also uses this function's address to find the
// module it is in.
std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

wembry_loader::wembry_loader() = default;

wembry_loader::~wembry_loader() {
  // The worker and the tunnel must be finished with the TLS context before it is freed, and the
  // driver stays loaded until its own free function has run.
  close();
  if (tls_context_ != nullptr && driver_ != nullptr) {
    auto free_context = reinterpret_cast<TLS_FreeContext_fn>(GetProcAddress(driver_, "TLS_FreeContext"));
    if (free_context != nullptr) free_context(tls_context_);
  }
  if (driver_ != nullptr) FreeLibrary(driver_);
}

void wembry_loader::set_mode(int) {}
void wembry_loader::set_channel(const char*) {}
void wembry_loader::set_url(const char* url) { url_ = text_of(url); }
void wembry_loader::set_address(const char* address) { address_ = text_of(address); }
void wembry_loader::set_port(int port) { port_ = port; }

void wembry_loader::set_event(ISourceLoaderEvent* sink) {
  // The lock is recursive, so a sink can call this from inside its own callback without blocking
  // itself.
  std::lock_guard<std::recursive_mutex> lock(sink_lock_);
  sink_ = sink;
}

bool wembry_loader::open(const char* access_text, const char* open_text) {
  // Nothing clears opened_, so a second open() is refused even after close().
  if (opened_) return false;
  if (!parse_access_text(text_of(access_text), &access_) || !parse_open_text(text_of(open_text), &open_texts_) ||
      !parse_target(url_, &target_))
    return false;
  if (target_.tls && !load_tls_driver(open_texts_)) return false;
  opened_ = true;
  // The thread starts last: the parsed texts and the TLS context are complete before the worker
  // reads them.
  worker_ = std::thread([this] { run(); });
  return true;
}

// The driver comes from Wembry's own folder, as the adapter finds Wembry.
bool wembry_loader::load_tls_driver(const wembry_open& texts) {
  if (texts.driver.empty()) return false;
  const std::string folder = platform::folder_of(platform::module_path_of(reinterpret_cast<const void*>(&text_of)));
  driver_ = LoadLibraryA((folder + "/" + texts.driver).c_str());
  if (driver_ == nullptr) return false;
  auto create = reinterpret_cast<TLS_CreateClientContext_fn>(GetProcAddress(driver_, "TLS_CreateClientContext"));
  if (create == nullptr) return false;
  char error[512] = "";
  tls_context_ = create(texts.driver_settings.c_str(), error, sizeof error);
  return tls_context_ != nullptr;
}

int wembry_loader::get_seek_caps() {
  std::lock_guard<std::mutex> lock(session_lock_);
  return have_session_ && duration_ms_ > 0 ? kSeekBySeconds : 0;
}

int wembry_loader::get_track_count() {
  std::lock_guard<std::mutex> lock(session_lock_);
  return static_cast<int>(tracks_.size());
}

const unsigned char* wembry_loader::get_media_info() {
  std::lock_guard<std::mutex> lock(session_lock_);
  // The pointer leads into this object. Ending the session does not clear have_session_, so the
  // block stays readable after a disconnect.
  return have_session_ ? media_info_.data() : nullptr;
}

// The blocks stay where they are until close(): the track list is made
// once, when the session is ready.
const stream_format* wembry_loader::get_track(int index) {
  std::lock_guard<std::mutex> lock(session_lock_);
  if (index < 0 || index >= static_cast<int>(tracks_.size())) return nullptr;
  return &tracks_[static_cast<std::size_t>(index)].format;
}

void wembry_loader::connect() { post(op::connect); }
void wembry_loader::play() { post(op::play); }
void wembry_loader::pause() { post(op::pause); }
void wembry_loader::forward(float rate) { post(op::forward, rate); }
void wembry_loader::rewind(float rate) { post(op::rewind, rate); }
// The time counts 100 ns units: 25000000 is 2.5 s, which execute cuts to whole second 2.
void wembry_loader::seek_time(std::int64_t time) { post(op::seek_time, static_cast<double>(time)); }
void wembry_loader::seek_seconds(float seconds) { post(op::seek_seconds, seconds); }
void wembry_loader::stop(int) { post(op::stop); }
void wembry_loader::disconnect() { post(op::disconnect); }

void wembry_loader::send(int code, const unsigned char* data, unsigned size) {
  if (code != kSendRelayMessage || data == nullptr || size == 0 || size > static_cast<unsigned>(INT_MAX)) return;
  // Held through the send: end_session takes client_ away under the same lock before destroying
  // it, so the handle cannot go in the middle of a call.
  std::lock_guard<std::mutex> lock(client_lock_);
  if (client_ != nullptr) RTSPClient_SendMessage(client_, static_cast<int>(size), data);
}

void wembry_loader::close() {
  if (worker_.joinable()) {
    // A handshake in progress ends at once.
    tunnel_.abort();
    post(op::exit);
    // A thread cannot join itself, so close() must not be called from a callback on the worker.
    worker_.join();
  }
  end_session();
}

void wembry_loader::on_client_state(void* user, int, int code, int, int) {
  auto* self = static_cast<wembry_loader*>(user);
  // 0 means still open, so a closing reported with code 0 is kept as 1. The code is stored before
  // the wake-up, so that step() finds it and ends the session on the worker.
  self->client_closed_ = code != 0 ? code : 1;
  self->commands_.wake();
}

void wembry_loader::on_client_message(void* user, int, int length, const unsigned char* data) {
  if (length <= 0 || data == nullptr) return;
  auto* self = static_cast<wembry_loader*>(user);
  self->report([&](ISourceLoaderEvent* s) { s->onUserEvent(self, 0, data, static_cast<unsigned>(length)); });
}

void wembry_loader::on_client_frame(void* user, int) {
  auto* self = static_cast<wembry_loader*>(user);
  // This lock also guards the track buffers and is taken before sink_lock_; keep that order. A
  // frame that comes before delivery starts stays in the client's queue.
  std::lock_guard<std::mutex> lock(self->delivery_lock_);
  if (self->delivering_) self->deliver_frames();
}

void wembry_loader::start_delivery() {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  delivering_ = true;
  // What the client queued before is handed on first, in order.
  deliver_frames();
}

void wembry_loader::stop_delivery() {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  delivering_ = false;
}

void wembry_loader::run() {
  platform::set_thread_name("wembry");
  // execute returns false only for exit, which ends the loop; step returns how long to wait before
  // the next look.
  commands_.run([this](const command& c) { return execute(c); }, [this] { return step(); });
}
