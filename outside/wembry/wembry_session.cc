// The worker's side of the library object: commands, the RTSP client's
// session and the frames it hands on.
#include <algorithm>
#include <cmath>

#include "outside/wembry/wembry_loader.h"
#include "outside/wembry/wembry_tracks.h"
#include "platform/core/clock.h"
#include "streaming/client/rtsp_client_api.h"

namespace {

constexpr int kRtspStateClosed = 0;
constexpr int kRtspStateReady = 4;
constexpr int kRtspStatePlaying = 5;
constexpr int kTrackMaskAudioVideo = 3;
constexpr int kClientTimedOut = 2;
constexpr std::size_t kVideoBufferWithoutSize = 1024 * 1024;

}  // namespace

bool wembry_loader::execute(const command& c) {
  const std::uint32_t stamp = 0;
  switch (c.what) {
    case op::connect:
      if (phase_ == phase::idle) start_connecting();
      break;
    case op::play:
      if (phase_ == phase::ready || phase_ == phase::paused) start_playing(start_position_ms_);
      break;
    case op::pause:
      stop_delivery();
      if (phase_ == phase::playing || phase_ == phase::starting) RTSPClient_Cmd(client_, 1, 0);
      if (phase_ == phase::playing || phase_ == phase::starting || phase_ == phase::ready) {
        phase_ = phase::paused;
        report([&](ISourceLoaderEvent* s) { s->onPaused(this); });
      }
      break;
    case op::forward:
      rate_ = c.value > 0 ? static_cast<float>(c.value) : 1.0f;
      // A scale goes into the play request only once one other than 1 was
      // asked for: live servers need not know the header.
      if (rate_ != 1.0f || scaled_) {
        scaled_ = true;
        RTSPClient_SetScale(client_, rate_);
      }
      report([&](ISourceLoaderEvent* s) { s->onForwarded(this, rate_, 0, &stamp); });
      break;
    case op::rewind:
      // The live session plays forwards only; answered where it stands.
      report([&](ISourceLoaderEvent* s) { s->onRewound(this, 0.0f, 0, &stamp); });
      break;
    case op::seek_seconds:
    case op::seek_time: {
      const double seconds = c.what == op::seek_time ? c.value / 10000000.0 : c.value;
      if (duration_ms_ == 0 || client_ == nullptr || !(seconds >= 0)) break;
      const int whole = static_cast<int>(std::min(seconds, duration_ms_ / 1000.0));
      if (phase_ == phase::playing || phase_ == phase::starting) {
        RTSPClient_Cmd(client_, 3, whole);
      } else {
        start_position_ms_ = whole * 1000;
      }
      if (c.what == op::seek_time) {
        const std::int64_t at = static_cast<std::int64_t>(whole) * 10000000;
        report([&](ISourceLoaderEvent* s) { s->onSought(this, at, 0, &stamp); });
      } else {
        report([&](ISourceLoaderEvent* s) { s->onSought(this, static_cast<float>(whole), 0, &stamp); });
      }
      break;
    }
    case op::stop:
      stop_delivery();
      if (client_ != nullptr) RTSPClient_Cmd(client_, 2, 0);
      if (phase_ != phase::idle && phase_ != phase::closed) {
        phase_ = phase::stopped;
        report([&](ISourceLoaderEvent* s) { s->onStopped(this); });
      }
      break;
    case op::disconnect:
      end_session();
      if (phase_ != phase::idle && phase_ != phase::closed) {
        phase_ = phase::closed;
        report([&](ISourceLoaderEvent* s) { s->onDisconnected(this); });
      }
      break;
    case op::exit:
      end_session();
      return false;
  }
  return true;
}

DWORD wembry_loader::step() {
  const int closed = client_ != nullptr ? client_closed_.load() : 0;
  if (closed != 0) {
    // A short stored stream can be answered, sent and closed between two
    // looks at the client's state: frames it left mean the play began.
    if (phase_ == phase::starting && closed != kClientTimedOut) drain_frames(true);
    if (phase_ == phase::connecting || phase_ == phase::starting) {
      fail(kWembryConnectFailed);
    } else if (closed == kClientTimedOut) {
      // Silence for the receive time-out ends the session here, as it does
      // in the engine's own RTSP source: the channel is reconnected anew.
      fail(kWembryConnectionLost);
    } else {
      // The server closed the session, as it does after the last packet of
      // stored content: what the client received and has not handed on yet
      // goes first.
      if (phase_ == phase::playing) drain_frames(false);
      end_session();
      const bool was_open = phase_ != phase::stopped;
      phase_ = phase::closed;
      if (was_open) report([&](ISourceLoaderEvent* s) { s->onDisconnected(this); });
    }
    return INFINITE;
  }
  const bool late = platform::now_ms() >= deadline_ms_;
  switch (phase_) {
    case phase::connecting: {
      const int state = RTSPClient_GetOption(client_, 3);
      if (state == kRtspStateReady) {
        take_session();
        phase_ = phase::ready;
        report([&](ISourceLoaderEvent* s) { s->onConnected(this); });
        return INFINITE;
      }
      // The client reports readiness only through its state.
      if (state == kRtspStateClosed || late) {
        fail(kWembryConnectFailed);
        return INFINITE;
      }
      return next_state_poll();
    }
    case phase::starting: {
      if (RTSPClient_GetOption(client_, 3) == kRtspStatePlaying) {
        announce_started();
        start_delivery();
        return INFINITE;
      }
      if (late) {
        fail(kWembryConnectFailed);
        return INFINITE;
      }
      return next_state_poll();
    }
    default:
      return INFINITE;
  }
}

DWORD wembry_loader::next_state_poll() {
  return platform::now_ms() < quick_state_until_ms_ ? kQuickStatePollMs : kStatePollMs;
}

void wembry_loader::start_connecting() {
  const bool override_server = !address_.empty() && port_ > 0 && port_ <= 65535;
  const std::string host = override_server ? address_ : target_.host;
  const int port = override_server ? port_ : target_.port;
  std::string remote_ip = override_server ? address_ : std::string();
  int remote_port = override_server ? port_ : 0;
  if (target_.tls) {
    const int opened = tunnel_.open(tls_context_, host, port, target_.host, kConnectTimeoutMs);
    if (opened != 0) {
      fail(opened);
      return;
    }
    tunnel_.start(kConnectTimeoutMs);
    remote_ip = "127.0.0.1";
    remote_port = tunnel_.local_port();
  }
  const char* user = target_.has_credentials ? "" : access_.key1.c_str();
  const char* password = target_.has_credentials ? "" : access_.key2.c_str();
  tRtspClientParam param{};
  param.mode = 0;
  param.url = target_.client_url.c_str();
  param.remote_ip = remote_ip.c_str();
  param.remote_port = remote_port;
  param.key = "";
  param.clock_start = "";
  param.receive_media = 1;
  param.receive_timeout_ms = open_texts_.receive_timeout_ms;
  param.track_mask = kTrackMaskAudioVideo;
  param.state_callback = &wembry_loader::on_client_state;
  param.message_callback = &wembry_loader::on_client_message;
  param.user_data = this;
  param.auto_play = 0;
  param.product = access_.agent.c_str();
  param.version = "Wembry";
  param.user = user;
  param.password = password;
  param.dump_folder = "";
  void* client = RTSPClient_Create(&param);
  if (client == nullptr) {
    fail(kWembryConnectFailed);
    return;
  }
  RTSPClient_SetFrameCallback(client, &wembry_loader::on_client_frame, this);
  {
    std::lock_guard<std::mutex> lock(client_lock_);
    client_ = client;
  }
  phase_ = phase::connecting;
  deadline_ms_ = platform::now_ms() + kConnectTimeoutMs;
  quick_state_until_ms_ = platform::now_ms() + kQuickStateMs;
}

void wembry_loader::take_session() {
  std::vector<track> tracks;
  stream_format format{};
  const auto* audio = static_cast<const tAudioMediaInfo*>(RTSPClient_GetMediaInfo(client_, 0));
  if (audio != nullptr && audio_track_format(*audio, &format))
    tracks.push_back({format, 0, std::vector<unsigned char>(4 * static_cast<std::size_t>(kBufferUnit))});
  const auto* video = static_cast<const tVideoMediaInfo*>(RTSPClient_GetMediaInfo(client_, 1));
  if (video != nullptr && video_track_format(*video, &format)) {
    // The adapter's video samples are width x height x 4 bytes: no frame
    // larger than that is handed on (both sides are bounded).
    const std::size_t picture = static_cast<std::size_t>(format.channels) * static_cast<std::size_t>(format.bits) * 4;
    tracks.push_back({format, 1, std::vector<unsigned char>(picture != 0 ? picture : kVideoBufferWithoutSize)});
  }
  const int duration = RTSPClient_GetOption(client_, 2);
  std::lock_guard<std::mutex> lock(session_lock_);
  tracks_ = std::move(tracks);
  duration_ms_ = duration > 0 ? static_cast<std::uint32_t>(duration) : 0;
  media_info_ = media_info_block(duration_ms_);
  have_session_ = true;
}

void wembry_loader::start_playing(int position_ms) {
  if (RTSPClient_Cmd(client_, 0, position_ms) == 0) {
    fail(kWembryConnectFailed);
    return;
  }
  start_position_ms_ = -1;
  phase_ = phase::starting;
  deadline_ms_ = platform::now_ms() + kConnectTimeoutMs;
  quick_state_until_ms_ = platform::now_ms() + kQuickStateMs;
}

void wembry_loader::announce_started() {
  phase_ = phase::playing;
  const std::uint32_t stamp = 0;
  report([&](ISourceLoaderEvent* s) { s->onStarted(this, 0.0f, 0, &stamp); });
}

void wembry_loader::drain_frames(bool start_on_first) {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  deliver_frames(start_on_first);
}

void wembry_loader::deliver_frames(bool start_on_first) {
  for (std::size_t index = 0; index < tracks_.size(); ++index) {
    track& t = tracks_[index];
    for (;;) {
      int length = static_cast<int>(t.buffer.size());
      std::int64_t media_time = 0;
      unsigned rtp_time = 0;
      int flag = 0;
      const int got = RTSPClient_GetSample(client_, t.client_track, t.buffer.data(), &length, &media_time, &rtp_time,
                                           &flag);
      if (got == 0) break;
      // A frame too large for the buffer is dropped by the client.
      if (got != 1 || length <= 0 || static_cast<std::size_t>(length) > t.buffer.size()) continue;
      if (start_on_first) {
        start_on_first = false;
        announce_started();
      }
      report([&](ISourceLoaderEvent* s) {
        s->onMedia(this, static_cast<int>(index), rtp_time, t.buffer.data(), static_cast<unsigned>(length));
      });
    }
  }
}

void wembry_loader::fail(int code) {
  end_session();
  phase_ = phase::closed;
  report([&](ISourceLoaderEvent* s) { s->onError(this, code); });
}

// The client goes first (it stops writing into the tunnel), then the
// tunnel. The track list stays: the adapter may still read it.
void wembry_loader::end_session() {
  stop_delivery();
  void* client = nullptr;
  {
    std::lock_guard<std::mutex> lock(client_lock_);
    client = client_;
    client_ = nullptr;
  }
  if (client != nullptr) {
    RTSPClient_Cmd(client, 2, 0);
    RTSPClient_Destroy(client);
  }
  tunnel_.close();
  client_closed_ = 0;
}
