// Wembry, our outside RTSP library: the library object the adapter source
// drives (source_loader.h), over the streaming library's RTSP client
// (libOstrix.so, linked directly: it is an outside library of ours, and
// the client's functions are plain exports).
//
// Threads: one worker per object runs every command (connect, play, pause,
// seek, stop, disconnect) in order and watches the RTSP client's state
// until it connects and plays; it sleeps otherwise (every command and the
// client's closing wake it at once). The client's own thread reports the
// closing of the session, hands every relay message from the server to the
// sink and, while playing, every frame as the client queues it (the
// client's frame callback): a frame costs no wake-up of its own, and relay
// messages and frames reach the sink in the order they arrived. send()
// runs on the caller's thread. set_event(nullptr) returns only once no
// callback runs.
//
// RTSP over TLS ("rtsps"): the configuration text names the TLS driver
// module (tls_driver.h), which Wembry loads from its own folder to make
// the OpenSSL client context; a tls_tunnel carries the client's plain
// connection over TLS.
//
// The access text's two authentication keys are the RTSP credentials the
// client answers a server's challenge with, unless the URL carries its
// own; they are never logged.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/loader_commands.h"
#include "outside/wembry/tls_tunnel.h"
#include "outside/wembry/wembry_texts.h"
#include "platform/core/win32_types.h"
#include "plugins/interface/source_loader.h"

class wembry_loader final : public ISourceLoader {
 public:
  // The adapter's audio sample buffer is 4 units: room for any audio frame.
  static constexpr int kBufferUnit = 16 * 1024;
  static constexpr int kConnectTimeoutMs = 20000;
  // The client tells when its session is ready or playing only through its
  // state, so the worker looks at it while it waits for either: every
  // kQuickStatePollMs for the first kQuickStateMs after the request (a near
  // server answers within them), then every kStatePollMs until ready,
  // closed or late.
  static constexpr DWORD kQuickStatePollMs = 1;
  static constexpr std::uint64_t kQuickStateMs = 20;
  static constexpr DWORD kStatePollMs = 10;

  wembry_loader();
  ~wembry_loader();

  void set_mode(int mode) override;
  void set_channel(const char* channel) override;
  void set_url(const char* url) override;
  void set_address(const char* address) override;
  void set_port(int port) override;
  void set_event(ISourceLoaderEvent* sink) override;
  bool open(const char* access_text, const char* open_text) override;
  int get_seek_caps() override;
  int get_track_count() override;
  const unsigned char* get_media_info() override;
  const stream_format* get_track(int index) override;
  int get_buffer_unit() override { return kBufferUnit; }
  void connect() override;
  void play() override;
  void pause() override;
  void forward(float rate) override;
  void rewind(float rate) override;
  void seek_time(std::int64_t time) override;
  void seek_seconds(float seconds) override;
  void stop(int mode) override;
  void disconnect() override;
  void send(int code, const unsigned char* data, unsigned size) override;
  void close() override;

 private:
  using op = loader_op;
  using command = loader_command;
  enum class phase { idle, connecting, ready, starting, playing, paused, stopped, closed };
  struct track {
    stream_format format;
    int client_track;  // 0 audio, 1 video in the RTSP client
    std::vector<unsigned char> buffer;
  };

  static void on_client_state(void* user, int value, int code, int error, int sys_error);
  // The wait before the next look at the client's state (worker thread).
  DWORD next_state_poll();
  static void on_client_message(void* user, int value, int length, const unsigned char* data);
  static void on_client_frame(void* user, int track);

  bool load_tls_driver(const wembry_open& texts);
  void post(op what, double value = 0) { commands_.post(what, value); }
  void run();
  bool execute(const command& c);
  DWORD step();
  void start_connecting();
  void take_session();
  // Frames go to the sink from the client's thread once start_delivery
  // (worker, after onStarted) has run, until stop_delivery (worker, before
  // a pause, a stop or the end of the session), which returns once no
  // frame is being handed on.
  void start_delivery();
  void stop_delivery();
  // Hands on what the client has queued; with start_on_first, the first
  // frame found announces the start of play before it goes.
  void deliver_frames(bool start_on_first = false);  // under delivery_lock_
  // The worker's last look at the client's queues when the server has
  // closed the session: delivery stopped or not yet begun.
  void drain_frames(bool start_on_first);
  void announce_started();
  void start_playing(int position_ms);
  void fail(int code);
  void end_session();
  template <class F>
  void report(F&& call) {
    std::lock_guard<std::recursive_mutex> lock(sink_lock_);
    if (sink_ != nullptr) call(sink_);
  }

  // Set before connect, read by the worker.
  std::string url_;
  std::string address_;
  int port_ = 0;
  wembry_access access_;
  wembry_open open_texts_;
  wembry_target target_;
  bool opened_ = false;

  HMODULE driver_ = nullptr;
  SSL_CTX* tls_context_ = nullptr;
  tls_tunnel tunnel_;

  std::recursive_mutex sink_lock_;  // held during every callback
  ISourceLoaderEvent* sink_ = nullptr;

  std::mutex client_lock_;  // the handle against send() while it goes
  void* client_ = nullptr;
  std::atomic<int> client_closed_{0};  // the client's state code, 0 while open

  std::mutex session_lock_;  // what the adapter reads of the session
  std::vector<track> tracks_;
  std::array<unsigned char, kMediaInfoFixedSize> media_info_{};
  bool have_session_ = false;
  std::uint32_t duration_ms_ = 0;

  std::mutex delivery_lock_;  // the client's frames against the worker
  bool delivering_ = false;   // under delivery_lock_

  loader_commands commands_;
  std::thread worker_;

  // Worker thread only.
  phase phase_ = phase::idle;
  std::uint64_t deadline_ms_ = 0;
  std::uint64_t quick_state_until_ms_ = 0;  // the quick looks at the client's state end
  int start_position_ms_ = -1;
  float rate_ = 1.0f;
  bool scaled_ = false;
};
