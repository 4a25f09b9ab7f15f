// The client's callbacks, the relay messages the source answers itself, and
// the ready-Q exchange with its countdown on the audio pin.
#include "common/format.h"
#include "common/relay/relay_parser.h"
#include "common/relay/relay_requests.h"
#include "plugins/interface/codes.h"
#include "plugins/rtsp_source/rtsp_source_filter.h"
#include "plugins/rtsp_source/rtsp_source_pins.h"

namespace {

constexpr int kCountdownPeriod = 10;

}  // namespace

void rtsp_source_filter::on_client_state(int code, int error_code, int sys_error) {
  // Other codes are dropped. These two reach the host as text, for example
  // "Tellan:disconnected:err=3:syserr=0".
  if (code != 1 && code != 2) return;
  disconnected_ = true;
  sink_.notify_text(EVENT_TEXT_ERROR, zelbase::format("Tellan:disconnected:err=%d:syserr=%d", error_code, sys_error));
}

void rtsp_source_filter::on_client_message(const std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return;
  // Asked again on each message until the client knows the start, then announced once. The flag
  // begins as true, so nothing is asked before the first lock grant.
  if (!start_time_known_.load()) {
    std::int64_t start = 0;
    const bool known = ostrix::get_mix_start_ts(client_, &start) != 0;
    start_time_known_ = known;
    if (known) sink_.notify(EVENT_MIX_START_TIME, 0, sizeof start, &start);
  }
  // A lock grant opens a new talk: its mixed start time is asked from the
  // next message on.
  if (data[0] == relay::KVR_MSG_CHANNEL_LOCKED) start_time_known_ = false;
  // The type byte is looked at before this check, so even a one-byte lock grant clears the flag.
  // Messages under four bytes are not forwarded.
  if (length < 4) return;
  const auto size = static_cast<unsigned>(length);
  switch (data[0]) {
    case relay::KVR_MSG_READY_Q:
      sink_.notify(EVENT_READY_ACCEPTED);
      {
        std::lock_guard<std::mutex> g(ready_lock_);
        ready_s_ = false;
        arm_countdown();
      }
      return;
    case relay::KVR_MSG_READY_ANSWER:
      // An answer that no pending request waits for is dropped, not forwarded.
      if (ready_pending_.load() == 0) return;
      // An 'S' in the fifth byte leaves the exchange open; countdown_step acts on it when the
      // count runs out. Other answers finish it here.
      if (length > 4 && data[4] == 'S') {
        std::lock_guard<std::mutex> g(ready_lock_);
        ready_s_ = true;
        return;
      }
      sink_.notify(EVENT_READY_FINISHED);
      reset_ready_q();
      return;
    case relay::KVR_MSG_CUT:
      sink_.notify(EVENT_READY_FINISHED);
      reset_ready_q();
      return;
    case relay::KVR_MSG_READY_CANCEL:
      sink_.notify(EVENT_READY_CANCELLED);
      return;
    case relay::KVR_MSG_VIDEO_INFO:
      // A message that does not parse as a size change falls through and is forwarded like an
      // ordinary one.
      if (auto change = relay::parse_video_size_change({data, size})) {
        sizes_.push(*change);
        return;
      }
      break;
    default:
      break;
  }
  sink_.notify(EVENT_RELAY_MESSAGE, 0, size, data);
}

int rtsp_source_filter::send_message(const std::uint8_t* data, unsigned size) {
  if (data == nullptr || size == 0) return 0;
  return ostrix::send_message(client_, static_cast<int>(size), data);
}

// Under ready_lock_.
void rtsp_source_filter::arm_countdown() {
  // The countdown runs on audio sample times, so without an audio pin it is not armed.
  if (audio_pin_ == nullptr) return;
  countdown_armed_ = true;
  countdown_start_ = audio_pin_->last_time();
  countdown_period_ = kCountdownPeriod;
  countdown_left_ = kCountdownPeriod;
}

void rtsp_source_filter::send_ready_q() {
  std::lock_guard<std::mutex> g(ready_lock_);
  // A second request is refused while the first one carries on undisturbed.
  if (ready_pending_.load() != 0) {
    sink_.notify(EVENT_READY_FAILED, 1);
    return;
  }
  const std::uint32_t rtp_time = audio_pin_ != nullptr ? audio_pin_->last_rtp_time() : 0;
  const auto message = relay::build_source_ready_q(kCountdownPeriod, rtp_time);
  const int sent = send_message(message->data(), static_cast<unsigned>(message->size()));
  // The send result doubles as the pending flag: 0 means nothing was sent and leaves the exchange
  // closed.
  ready_pending_ = sent;
  ready_s_ = false;
  if (sent != 0) {
    arm_countdown();
  } else {
    sink_.notify(EVENT_READY_FAILED, 1);
  }
}

void rtsp_source_filter::reset_ready_q() {
  std::lock_guard<std::mutex> g(ready_lock_);
  ready_pending_ = 0;
  ready_s_ = false;
  countdown_armed_ = false;
  countdown_start_ = 0;
  countdown_period_ = 0;
  countdown_left_ = 0;
}

void rtsp_source_filter::countdown_step(REFERENCE_TIME audio_time) {
  std::unique_lock<std::mutex> g(ready_lock_);
  if (!countdown_armed_) return;
  const std::int64_t elapsed = (audio_time - countdown_start_) / 10000000;
  // Steps once per whole second of audio. With 10 left, 0.9 s gives 10 - 0 >= 10 and returns; 1.0
  // s gives 9 < 10, so 9 is announced. At 10 s the count reaches 0 and the exchange ends below.
  if (elapsed > countdown_period_ || countdown_period_ - elapsed >= countdown_left_) return;
  const int left = --countdown_left_;
  // A countdown armed by a received ready-Q, with no request pending here, counts down silently
  // and sends no cut.
  if (ready_pending_.load() == 0) return;
  if (left > 0) {
    const std::int32_t value = left;
    sink_.notify(EVENT_READY_COUNTDOWN, 0, sizeof value, &value);
    return;
  }
  countdown_armed_ = false;
  const bool s = ready_s_;
  // reset_ready_q takes ready_lock_ itself, so holding on to it would deadlock. ready_s_ is copied
  // first, while still protected.
  g.unlock();
  if (!s) {
    const auto cut = relay::build_cut();
    send_message(cut->data(), static_cast<unsigned>(cut->size()));
    sink_.notify(EVENT_READY_FINISHED);
  } else {
    sink_.notify(EVENT_READY_CANCELLED);
  }
  reset_ready_q();
}
