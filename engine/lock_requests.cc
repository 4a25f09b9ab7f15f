// The engine object's lock requests and the state they change: the own
// identity, the requested flags of the lock records, and the sending
// session's switches copied before its session description is built.
#include <string>

#include "common/relay/relay_requests.h"
#include "engine/brivon_player_impl.h"
#include "engine/engine_text.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"

void BrivonPlayer::impl::set_identity(const char* id, const char* name) {
  own_user_id_ = std::string(text_of(id));
  own_user_name_ = std::string(text_of(name));
}

// What the sending session will send, its two switches set first.
std::string BrivonPlayer::impl::sending_sdp(bool copy_switches) {
  if (streamer_ == nullptr) return {};
  if (copy_switches) {
    streamer_->mirror_ = settings_.preview_mirror;
    streamer_->vad_ = settings_.vad == 1 ? 1 : 0;
  }
  return streamer_->build_sdp();
}

// 17 and 24. The requested flag stays set only for a message that went
// out: a refused one, or an emergency lock asked before the channel runs,
// must not block the next request.
bool BrivonPlayer::impl::request_channel_lock(bool emergency, const char* id, const char* name, const char* a3,
                                              const char* a4) {
  set_identity(id, name);
  if (!emergency && (!live_running() || channel_lock_.held || channel_lock_.requested)) return false;
  if (player_ == nullptr) return false;  // no live session before Initialize
  const std::string sdp = sending_sdp(true);
  const relay::built message =
      emergency ? relay::build_channel_emergency_lock(text_of(id), text_of(name), sdp, text_of(a3), text_of(a4))
                : relay::build_channel_lock(text_of(id), text_of(name), sdp, text_of(a3), text_of(a4));
  if (!message) return false;
  return send_marked(channel_lock_, message);
}

// Marked before the send, so that an answer on the dispatcher thread finds
// the request outstanding.
bool BrivonPlayer::impl::send_marked(lock_request_record& record, const relay::built& message) {
  const bool before = record.requested;
  record.requested = true;
  if (send_request(message)) return true;
  record.requested = before;
  return false;
}

// While this client talks, the end of the talk goes first: the release
// follows once the sending graph has sent it (EVENT_TALK_SENT). False when
// nothing is sending or a release already waits: the caller sends it now.
bool BrivonPlayer::impl::hold_release_for_talk(std::optional<relay::message_bytes>& release) {
  if (streamer_ == nullptr || held_unlock_ || !streamer_->end_talk()) return false;
  held_unlock_ = std::move(release);
  return true;
}

bool BrivonPlayer::impl::request_channel_unlock(const char* a1, const char* a2) {
  if (!live_running()) return false;
  // Only the holder releases a held lock.
  if (channel_lock_.held && !channel_lock_.matches(own_user_id_)) return false;
  std::optional<relay::message_bytes> unlock = relay::build_channel_unlock(text_of(a1), text_of(a2));
  if (!unlock) return false;
  if (channel_lock_.held && hold_release_for_talk(unlock)) return true;
  if (!send_request(unlock)) return false;
  // An unlock while no one holds the floor withdraws this client's own
  // outstanding request (one the server never answered): the server
  // answers it with nothing this client would take as the end of the
  // request, and a request left set would refuse every later lock.
  if (!channel_lock_.held) channel_lock_.requested = false;
  return true;
}

bool BrivonPlayer::impl::request_group_lock(const char* a1, const char* a2, const char* a3, const char* a4,
                                            unsigned a5, unsigned a6) {
  if (!live_running()) return false;
  const std::string sdp = sending_sdp(false);
  const relay::built message =
      relay::build_lock_group(text_of(a1), text_of(a2), sdp, text_of(a3), text_of(a4), a5, a6);
  if (!message) return false;
  return send_marked(group_lock_, message);
}

bool BrivonPlayer::impl::request_group_unlock(const char* a1, const char* a2, unsigned a3) {
  if (!live_running()) return false;
  std::optional<relay::message_bytes> unlock = relay::build_unlock_group(text_of(a1), text_of(a2), a3);
  if (!unlock) return false;
  if (group_lock_.held && group_lock_.matches(own_user_id_) && hold_release_for_talk(unlock)) return true;
  return send_request(unlock);
}
