// The relay handler: what the relay server says (4001) and what the live
// source reports about reception (4210, 4211, 4222) become state changes
// and events for the application; the receivers' and the sending graph's
// messages to send (4002) go out through the live session.
//
// Every received message is read with the bounded parser; one that breaks
// a rule is dropped with a log line and raises nothing.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/relay/relay_requests.h"
#include "engine/brivon_player_impl.h"
#include "engine/chat_cipher.h"
#include "engine/engine_text.h"
#include "engine/kvr_player_impl.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "plugins/interface/codes.h"

namespace {

using relay::parsed_message;

void log_dropped(std::uint8_t type, relay::parse_status status) {
  std::fprintf(stderr, "[relay] dropped message type %u: %s\n", static_cast<unsigned>(type),
               relay::parse_status_text(status));
}

}  // namespace

// The lock is held for the whole dispatch, so the on_ methods called from here change the lock
// records and media records under it and do not take it themselves.
void BrivonPlayer::impl::on_event(int code, int param, unsigned size, const unsigned char* data) {
  std::lock_guard<engine_lock> g(lock_);
  switch (code) {
    case EVENT_RELAY_MESSAGE: return on_relay_message(param, size, data);
    case EVENT_TALK_SENT: {
      // The talk's last messages are out (queued before this): the held
      // release follows them.
      std::optional<relay::message_bytes> unlock = std::move(held_unlock_);
      // A moved-from optional still counts as filled; without the reset the next EVENT_TALK_SENT
      // would find an emptied message here and try to send it.
      held_unlock_.reset();
      if (unlock && running_ == 1) send_request(unlock);
      return;
    }
    case COMMAND_SEND_RELAY_MESSAGE:
      if (running_ == 1 && player_ != nullptr && data != nullptr) player_->send_relay_message(size, data);
      return;
    case EVENT_PACKET_LOSS:
      if (size == 4 && data != nullptr) {
        float loss = 0;
        std::memcpy(&loss, data, 4);
        on_packet_loss(loss);
      }
      return;
    case EVENT_RECEPTION_QUALITY:
      if (size == 4 && data != nullptr) {
        float quality = 0;
        std::memcpy(&quality, data, 4);
        on_reception_quality(quality);
      }
      return;
    case EVENT_VIDEO_SIZE:
      // on_video_size treats whatever is not 1 as the talker's picture, so other values have to be
      // stopped here.
      if (param == 0 || param == 1) on_video_size(param, size, data);
      return;
    default: return;
  }
}

// Builds the application event from the parsed message: texts are converted from UTF-8 to ANSI in
// their order, values go over unchanged. The media records travel as pointers, so callers pass
// members of the engine object or null, never a local.
void BrivonPlayer::impl::post_relay(int type, int value1, std::uint8_t flag, const parsed_message& m,
                                    VideoInfo* video, AudioInfo* audio) {
  // The callback would lack an argument: the message acts, but says nothing.
  if (!m.callback_fields_whole) return;
  auto event = std::make_unique<app_event>();
  event->type = type;
  event->value1 = value1;
  event->flag = flag;
  event->video = video;
  event->audio = audio;
  event->relay_texts.reserve(m.texts.size());
  for (const std::string& text : m.texts) event->relay_texts.push_back(utf8_to_ansi(text));
  event->relay_values = m.values;
  event_thread_->post(std::move(event));
}

void BrivonPlayer::impl::on_relay_message(int param, unsigned size, const unsigned char* data) {
  // A graph that is going (Stop, destruction) may still deliver what it had
  // queued: a late grant must not start anything.
  if (running_ != 1 || data == nullptr) return;
  std::vector<std::uint8_t> bytes(data, data + size);
  // The conversion is done in a private copy because the incoming bytes are const. From here on
  // the length is in host order, which is what the parser is told and what relay_body_reader
  // expects of a forwarded message.
  relay::length_to_host_order(bytes.data(), bytes.size());
  parsed_message m;
  const relay::parse_status status = relay::parse_relay_message(bytes, relay::length_order::host, m);
  if (status != relay::parse_status::ok) {
    // An empty message has no type byte to read, so it is logged as type 0.
    log_dropped(size > 0 ? data[0] : 0, status);
    return;
  }
  // The message as the receivers take it: header (length in host order)
  // and body, without whatever the carrier added after it.
  const std::span<const std::uint8_t> message(bytes.data(), relay::kHeaderSize + m.body.size());
  switch (m.layout) {
    case relay::message_layout::ignored: return;
    case relay::message_layout::media: return on_relay_media(m, param, message);
    case relay::message_layout::video_info: return on_video_information(m, message);
    case relay::message_layout::text_message: return on_text_message(m);
    case relay::message_layout::custom: {
      // The type number travels as the single byte of a text (type 160 becomes the byte 0xA0) and
      // is not passed through the ANSI conversion; the body goes along as raw bytes.
      const std::string type(1, static_cast<char>(m.type));
      event_thread_->post(APP_EVENT_CUSTOM_MESSAGE, 0, 0, 0.0f, 0, type.c_str(), "", "", nullptr, nullptr,
                          m.body.empty() ? nullptr : m.body.data(), static_cast<int>(m.body.size()));
      return;
    }
    case relay::message_layout::fields: return on_relay_fields(m);
  }
}

void BrivonPlayer::impl::on_text_message(const parsed_message& m) {
  // 33: sender texts 0 and 1, message text 2; 34: texts 2 and 3, text 4.
  const bool to_all = m.type == relay::KVR_MSG_MESSAGE_TO_ALL;
  const std::string& from_id = m.texts[to_all ? 0 : 2];
  const std::string& from_name = m.texts[to_all ? 1 : 3];
  std::string text = m.texts[to_all ? 2 : 4];
  // With a key set, chat is decrypted whoever holds the floor.
  text = engine_chat::decrypt_text(settings_.encryption_key, text);
  event_thread_->post(APP_EVENT_MESSAGE, 0, 0, 0.0f, 0, utf8_to_ansi(from_id).c_str(), utf8_to_ansi(from_name).c_str(),
                      utf8_to_ansi(text).c_str(), nullptr, nullptr, nullptr, 0);
}

void BrivonPlayer::impl::on_relay_fields(const parsed_message& m) {
  using namespace relay;
  // For messages that are passed on with their texts and values alone: value1 is 0 and there are
  // no media records.
  auto simple = [&](int type, std::uint8_t flag) { post_relay(type, 0, flag, m, nullptr, nullptr); };
  switch (m.type) {
    case KVR_MSG_KEEP_ALIVE_REQUEST: return simple(APP_EVENT_KEEP_ALIVE, 1);
    case KVR_MSG_CHANNEL_LOCKED: return on_lock_grant(m);
    case KVR_MSG_CHANNEL_LOCKED_OTHER: return on_competing_grant(m);
    case KVR_MSG_CHANNEL_UNLOCKED: return on_lock_release(m);
    case KVR_MSG_CHANNEL_LOCK_INFO: return on_lock_info(m);
    case KVR_MSG_JOINED: return simple(APP_EVENT_CHANNEL_JOINED, 1);
    case KVR_MSG_LEAVED: return simple(APP_EVENT_CHANNEL_LEAVED, 0);
    case KVR_MSG_DUPLICATED_LOGIN:
      // Sending and the channel receiver are ended before the event is posted, so the application
      // hears of the second login after the media has been told to stop.
      if (streamer_ != nullptr) streamer_->stop_sending();
      if (kvr_player_ != nullptr) kvr_player_->close();
      return simple(APP_EVENT_DUPLICATED_LOGIN, 1);
    case KVR_MSG_QUALITY: {
      // The value is in hundredths: 250 becomes 2.5. Only the largest figure is kept, until
      // on_packet_loss uses it and sets it back to 0.
      const float figure = static_cast<float>(m.values[0]) / 100.0f;
      if (figure > peer_quality_) peer_quality_ = figure;
      return;
    }
    case KVR_MSG_CREATE_GROUP_RESPONSE: return simple(APP_EVENT_CREATE_GROUP_RESPONSE, 1);
    case KVR_MSG_INVITE_GROUP_RESPONSE:
      // Kept because a later group lock grant does not supply it: start_own_sending hands this
      // text to start_sending_group.
      group_call_text_ = m.texts[1];
      return simple(APP_EVENT_INVITE_GROUP_RESPONSE, 1);
    case KVR_MSG_INVITED_GROUP:
      group_call_text_ = m.texts[1];
      return simple(APP_EVENT_INVITED_GROUP, 1);
    case KVR_MSG_ACK_GROUP: return simple(APP_EVENT_ACK_GROUP, 1);
    case KVR_MSG_BYE_GROUP_RESPONSE: return simple(APP_EVENT_BYE_GROUP_RESPONSE, 1);
    case KVR_MSG_CANCEL_GROUP_RESPONSE: return simple(APP_EVENT_CANCEL_GROUP_RESPONSE, 1);
    case KVR_MSG_CANCELED_GROUP: return simple(APP_EVENT_CANCELED_GROUP, 1);
    case KVR_MSG_NOTIFY_GROUP: return simple(APP_EVENT_NOTIFY_GROUP, 1);
    case KVR_MSG_LOCKED_GROUP: return on_group_lock_grant(m);
    case KVR_MSG_UNLOCKED_GROUP: return on_group_lock_release(m);
    case KVR_MSG_GROUP_LOCK_INFO: return simple(APP_EVENT_GROUP_LOCK_INFO, 1);
    default: return;
  }
}

// Reports the worse of the local loss and the largest figure from the peers, and derives a sending
// rate from it. With loss 2, peer figure 5 and a frame rate of 15, the figure is 5 and the rate 30
// / 5 = 6. A figure above 30, or no streamer, leaves the rate at 0.
void BrivonPlayer::impl::on_packet_loss(float loss) {
  const float peer = peer_quality_;
  const float figure = loss <= peer ? peer : loss;
  float rate = 0.0f;
  if (figure <= 30.0f && streamer_ != nullptr) {
    const float current = streamer_->frame_rate_;
    const float x = current < 0.1f ? 0.1f : 2.0f * current;
    rate = x / figure;
  }
  if (settings_.vbr == 1 && streamer_ != nullptr) streamer_->set_send_fps(rate);
  // Cleared after use, so that the next report weighs only the peer figures that arrive in
  // between.
  peer_quality_ = 0.0f;
  event_thread_->post(APP_EVENT_PACKET_LOSS, 0, 0, figure, 0, "", "", "", nullptr, nullptr, nullptr, 0);
}

// Sends this client's own reception figure to the relay under its id and name; without a live
// session nothing is sent.
void BrivonPlayer::impl::on_reception_quality(float quality) {
  if (player_ == nullptr) return;
  send_request(relay::build_quality(own_user_id_, own_user_name_, relay::quality_value(quality)));
}

void BrivonPlayer::impl::on_video_size(int param, unsigned size, const unsigned char* data) {
  // Starting from zeros makes a short payload usable: 8 bytes set width and height and leave
  // rotation 0, while null data sets all three to 0. Bytes beyond the twelfth are ignored.
  std::int32_t values[3] = {0, 0, 0};
  if (data != nullptr) std::memcpy(values, data, std::min<unsigned>(size, sizeof values));
  VideoInfo& video = param == 1 ? live_video_ : talker_video_;
  AudioInfo& audio = param == 1 ? live_audio_ : talker_audio_;
  video.width = values[0];
  video.height = values[1];
  video.rotation = values[2];
  event_thread_->post(APP_EVENT_VIDEO_SIZE_CHANGED, 0, 0, 0.0f, param == 1 ? 1 : 0, "", "", "", &video, &audio,
                      nullptr, 0);
}
