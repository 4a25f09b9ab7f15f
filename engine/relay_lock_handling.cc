// Lock state and relay media in the relay handler: grants start the
// sending session (own) or open a relay-model receiver for the talker,
// releases stop and close them, relay media opens the receiver of a known
// holder or asks once who holds the lock.

#include <cstring>

#include "engine/brivon_player_impl.h"
#include "engine/engine_text.h"
#include "engine/kvr_player_impl.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "plugins/interface/codes.h"

namespace {

using relay::parsed_message;

// Numbers for the own audio record. An unlisted id gives 0 here, where audio_info_codec gives -1.
int own_audio_codec(int format_id) {
  switch (format_id) {
    case 1015: return 5;
    case 1018: return 1;
    case 1020: return 3;
    case 1023: return 2;
    default: return 0;
  }
}

// The sending video's configuration list cut to its first two entries; its
// length is stored even for an empty list (the count alone).
void copy_first_two_entries(const stream_format& format, VideoInfo& info) {
  // The result is a 2-byte count followed by entries that each have a 2-byte length in front.
  // Entries of 20 and 5 bytes give 2 + 22 + 7 = 31.
  std::size_t length = 2;
  std::uint16_t kept = 0;
  for (const auto& entry : stream_format_entries(format)) {
    // An entry that would not fit whole ends the list, so the record never holds a cut entry and
    // the count matches what was copied.
    if (kept == 2 || length + 2 + entry.size() > sizeof info.configuration) break;
    length += 2 + entry.size();
    ++kept;
  }
  std::memcpy(info.configuration, &kept, 2);
  // The entries already stand in format.config with their lengths in front, so the kept ones are
  // copied as one block from its start; only the count is written anew.
  if (length > 2) std::memcpy(info.configuration + 2, format.config, length - 2);
  info.configuration_length = static_cast<std::int32_t>(length);
}

}  // namespace

// A format the receiver does not offer leaves its record untouched, which is why the grant paths
// empty both records before they open a receiver.
void BrivonPlayer::impl::fill_talker_media(kvr_player_base& receiver) {
  if (const stream_format* video = receiver.video_format()) fill_video_info(*video, &talker_video_);
  if (const stream_format* audio = receiver.audio_format()) fill_audio_info(*audio, &talker_audio_);
}

void BrivonPlayer::impl::fill_own_media() {
  own_video_ = VideoInfo{};
  own_audio_ = AudioInfo{};
  if (streamer_ == nullptr) return;
  if (const stream_format* video = streamer_->video_format()) {
    // An unlisted format id gives -1, and the codec then stays at the 0 set above.
    if (const int codec = video_info_codec(video->format_id); codec > 0) own_video_.codec = codec;
    // For video, the shared stream_format carries the width in channels, the height in bits and
    // the clock rate in rate.
    own_video_.width = video->channels;
    own_video_.height = video->bits;
    own_video_.clock_rate = video->rate;
    copy_first_two_entries(*video, own_video_);
  }
  if (const stream_format* audio = streamer_->audio_format()) {
    own_audio_.codec = own_audio_codec(audio->format_id);
    own_audio_.channels = audio->channels;
    own_audio_.sample_rate = audio->rate;
    own_audio_.bits_per_sample = audio->bits;
  }
}

void BrivonPlayer::impl::send_receive_switches(kvr_player_base& receiver) {
  const std::pair<int, event_switch> order[] = {{COMMAND_AUDIO_DECODED_EVENT, SWITCH_AUDIO_DECODED},
                                                {COMMAND_VIDEO_DECODED_EVENT, SWITCH_VIDEO_DECODED},
                                                {COMMAND_META_RECEIVED_EVENT, SWITCH_META_RECEIVED},
                                                {COMMAND_AUDIO_RECEIVED_EVENT, SWITCH_AUDIO_RECEIVED},
                                                {COMMAND_VIDEO_RECEIVED_EVENT, SWITCH_VIDEO_RECEIVED}};
  for (auto [code, which] : order) receiver.switch_command(code, settings_.switches[which]);
}

// Common path for an own grant of the channel or of a group: record the hold, start the sender,
// set its switches, run it, then tell the application. The event comes last because it points at
// the own media records, which are filled from the started streamer. Without a streamer the event
// still goes out, with empty records.
void BrivonPlayer::impl::start_own_sending(int event_type, lock_request_record& record, const std::string& id_utf8,
                                           const std::string& name_utf8, const std::string& sdp_utf8,
                                           std::int32_t value, const parsed_message& m) {
  const std::string id = utf8_to_ansi(id_utf8), name = utf8_to_ansi(name_utf8);
  // The record names this client from here on, whoever it named before (an
  // emergency grant may follow another talker's), so the release matches.
  record.reset();
  record.take(id, name, sdp_utf8, value);
  if (streamer_ != nullptr) {
    const bool group = event_type == APP_EVENT_LOCKED_GROUP;
    const int started =
        group ? streamer_->start_sending_group(id_utf8, group_call_text_, value) : streamer_->start_sending();
    if (started != 1) return;  // reported by the session; the record stays held
    // The sender takes the same command codes as the receivers with another meaning: the
    // "received" codes switch the encoded capture events, the "decoded" ones the raw capture
    // events. They are set before run_sending so that they already apply when the graph runs.
    const std::pair<int, event_switch> order[] = {{COMMAND_VIDEO_RECEIVED_EVENT, SWITCH_VIDEO_CAPTURE_ENCODED},
                                                  {COMMAND_AUDIO_RECEIVED_EVENT, SWITCH_AUDIO_CAPTURE_ENCODED},
                                                  {COMMAND_VIDEO_DECODED_EVENT, SWITCH_VIDEO_CAPTURED},
                                                  {COMMAND_AUDIO_DECODED_EVENT, SWITCH_AUDIO_CAPTURED}};
    for (auto [code, which] : order) streamer_->set_capture_switch(code, settings_.switches[which]);
    streamer_->run_sending();
  }
  fill_own_media();
  post_relay(event_type, 1, 1, m, &own_video_, &own_audio_);
}

// Opens the channel receiver for the holder and announces the lock. The session description must
// be set before open, and run comes last, after both the event and the switches;
// event_before_switches only swaps those two.
void BrivonPlayer::impl::open_channel_receiver(const std::string& id, const std::string& sdp_utf8,
                                               bool event_before_switches, const parsed_message& m) {
  if (kvr_player_ == nullptr) return;
  talker_video_ = VideoInfo{};
  talker_audio_ = AudioInfo{};
  kvr_player_->enabled_ = true;
  kvr_player_->set_video_window(settings_.model2_video_window);
  kvr_player_->set_session_description(sdp_utf8);
  kvr_player_->open("", "kvr", "");
  fill_talker_media(*kvr_player_);
  if (!event_before_switches) send_receive_switches(*kvr_player_);
  // value1 is 1 when the holder has this client's own id, which happens when the grant did not
  // answer a pending request of this client.
  post_relay(APP_EVENT_CHANNEL_LOCKED, id == own_user_id_ ? 1 : 0, 1, m, &talker_video_, &talker_audio_);
  if (event_before_switches) send_receive_switches(*kvr_player_);
  kvr_player_->run();
}

void BrivonPlayer::impl::on_lock_grant(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[0]), name = utf8_to_ansi(m.texts[1]);
  const auto value = static_cast<std::int32_t>(m.values[0]);
  // Id and name alone are not enough: without a pending request the grant is treated like another
  // member's, and a receiver is opened instead of the sender.
  if (id == own_user_id_ && name == own_user_name_ && channel_lock_.requested)
    return start_own_sending(APP_EVENT_CHANNEL_LOCKED, channel_lock_, m.texts[0], m.texts[1], m.texts[2], value, m);
  channel_lock_.reset();
  // A release still waiting for EVENT_TALK_SENT belongs to an earlier talk; left in place, it
  // would go out after the floor has passed to this holder.
  held_unlock_.reset();
  channel_lock_.take(id, name, m.texts[2], value);
  open_channel_receiver(id, m.texts[2], false, m);
}

// Another member won while this client was asking. The request ends and sending stops, but no
// holder is recorded and no receiver opened here. The event carries flag 0, unlike a grant's 1.
void BrivonPlayer::impl::on_competing_grant(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[0]), name = utf8_to_ansi(m.texts[1]);
  if (id == own_user_id_ || name == own_user_name_ || !channel_lock_.requested) return;
  channel_lock_.requested = false;
  if (streamer_ != nullptr) streamer_->stop_sending();
  post_relay(APP_EVENT_CHANNEL_LOCKED, 0, 0, m, &talker_video_, &talker_audio_);
}

void BrivonPlayer::impl::on_lock_info(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[0]), name = utf8_to_ansi(m.texts[1]);
  // This client named while its own request is pending (the answer to an
  // emergency lock) is the own grant: the talk must go out.
  if (id == own_user_id_ && name == own_user_name_ && channel_lock_.requested)
    return start_own_sending(APP_EVENT_CHANNEL_LOCKED, channel_lock_, m.texts[0], m.texts[1], m.texts[2], 0, m);
  // The answer only fills an empty record; a holder already known from a grant is not overwritten.
  if (channel_lock_.held) return;
  channel_lock_.take(id, name, utf8_to_ansi(m.texts[2]), 0);
  if (kvr_player_ != nullptr && !kvr_player_->running_) open_channel_receiver(id, m.texts[2], true, m);
}

// A release naming this client that does not match the record answers the
// client's own unlock of a floor it was not seen to hold (a lock withdrawn
// while unanswered): it ends the request. A holder recorded for another
// member stays, and the event then says that nothing was released.
bool BrivonPlayer::impl::pass_own_release(lock_request_record& record, int event_type, const std::string& id,
                                          const parsed_message& m) {
  // False sends the caller on to its normal release path: either the record matches this id, or
  // the release names some other member.
  if (record.matches(id) || id != own_user_id_) return false;
  record.requested = false;
  post_relay(event_type, 0, record.held ? 0 : 1, m, nullptr, nullptr);
  return true;
}

void BrivonPlayer::impl::on_lock_release(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[0]), name = utf8_to_ansi(m.texts[1]);
  if (pass_own_release(channel_lock_, APP_EVENT_CHANNEL_UNLOCKED, id, m)) return;
  if (!channel_lock_.matches(id)) return;
  // One streamer serves both channel and group talks, so a channel release must not stop it while
  // the group lock is held.
  if (streamer_ != nullptr && !group_lock_.held) streamer_->stop_sending();
  if (kvr_player_ != nullptr) kvr_player_->close_after_talk();
  channel_lock_.clear();
  held_unlock_.reset();
  post_relay(APP_EVENT_CHANNEL_UNLOCKED, 0, 1, m, nullptr, nullptr);
}

// Works like on_lock_grant for the group lock, with the texts shifted by one: id, name and session
// description are texts 1 to 3. Text 0 is not read here but still reaches the application through
// post_relay.
void BrivonPlayer::impl::on_group_lock_grant(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[1]), name = utf8_to_ansi(m.texts[2]);
  const auto value = static_cast<std::int32_t>(m.values[0]);
  if (id == own_user_id_ && name == own_user_name_ && group_lock_.requested)
    return start_own_sending(APP_EVENT_LOCKED_GROUP, group_lock_, m.texts[1], m.texts[2], m.texts[3], value, m);
  group_lock_.reset();
  group_lock_.take(id, name, m.texts[3], value);
  // The holder is recorded before this test, so a later release still matches even when there is
  // no group receiver to open.
  if (kvr4_player_ == nullptr) return;
  talker_video_ = VideoInfo{};
  talker_audio_ = AudioInfo{};
  kvr4_player_->enabled_ = true;
  kvr4_player_->set_video_window(settings_.model2_video_window);
  kvr4_player_->set_session_description(m.texts[3]);
  kvr4_player_->open("", "kvr", "");
  fill_talker_media(*kvr4_player_);
  kvr4_player_->switch_command(COMMAND_KVR4_DECODED_EVENT, settings_.switches[SWITCH_KVR4_DECODED]);
  post_relay(APP_EVENT_LOCKED_GROUP, id == own_user_id_ ? 1 : 0, 1, m, &talker_video_, &talker_audio_);
  kvr4_player_->run();
}

void BrivonPlayer::impl::on_group_lock_release(const parsed_message& m) {
  const std::string id = utf8_to_ansi(m.texts[1]), name = utf8_to_ansi(m.texts[2]);
  if (pass_own_release(group_lock_, APP_EVENT_UNLOCKED_GROUP, id, m)) return;
  // A release that names someone other than the recorded holder changes nothing and raises no
  // event.
  if (!group_lock_.matches(id)) return;
  if (streamer_ != nullptr) streamer_->stop_sending();
  if (kvr4_player_ != nullptr) kvr4_player_->close_after_talk();
  group_lock_.clear();
  held_unlock_.reset();
  post_relay(APP_EVENT_UNLOCKED_GROUP, 0, 1, m, nullptr, nullptr);
}

// Media of type 36 belongs to the group receiver and lock record, the other media types to the
// channel's. A known holder's receiver is opened on demand from the recorded session description,
// which covers a receiver that is not running although the lock is held.
void BrivonPlayer::impl::on_relay_media(const parsed_message& m, int param, std::span<const std::uint8_t> message) {
  const bool group = m.type == relay::KVR_MSG_MEDIA_36;
  kvr_player_base* receiver = group ? static_cast<kvr_player_base*>(kvr4_player_.get()) : kvr_player_.get();
  if (receiver == nullptr) return;
  lock_request_record& record = group ? group_lock_ : channel_lock_;
  if (record.held) {
    if (record.holder_sdp.empty()) return;
    // open_failed_ keeps a failed open from being tried again with every media message that
    // follows.
    if (!receiver->running_ && !receiver->open_failed_) {
      receiver->enabled_ = true;
      receiver->set_video_window(settings_.model2_video_window);
      receiver->set_session_description(record.holder_sdp);
      receiver->open("", "kvr", "");
      if (group)
        receiver->switch_command(COMMAND_KVR4_DECODED_EVENT, settings_.switches[SWITCH_KVR4_DECODED]);
      else
        send_receive_switches(*receiver);
      receiver->run();
    }
  } else if (!record.info_asked) {
    // Media messages come in quick succession; the flag is set before asking so that only the
    // first one sends the question. For the channel, on_lock_info handles the answer.
    record.info_asked = true;
    receiver->request_lock_information();
  }
  // Delivered in the unknown-holder case too, when no receiver has been opened by this call.
  receiver->deliver(EVENT_RELAY_MESSAGE, param, message.data(), static_cast<unsigned>(message.size()));
}

void BrivonPlayer::impl::on_video_information(const parsed_message& m, std::span<const std::uint8_t> message) {
  // The kind is compared with the character '0', not with the number zero.
  if (m.video_info_kind != '0' || kvr_player_ == nullptr) return;
  // The description is stored even when the receiver has no graph; only the message itself needs
  // one.
  kvr_player_->set_session_description(m.texts[0]);
  if (kvr_player_->has_graph())
    kvr_player_->deliver(EVENT_RELAY_MESSAGE, 0, message.data(), static_cast<unsigned>(message.size()));
}
