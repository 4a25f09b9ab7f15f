// The facade's relay requests: each builds its message and hands it to the
// live source (command 4002) through the live session; the lock requests,
// which change the engine object's lock state, are its own methods
// (lock_requests.cc). Every request but
// the emergency lock needs the live session running; a body that would pass
// 4096 bytes is refused with false.

#include <utility>

#include "common/relay/relay_requests.h"
#include "engine/brivon_player.h"
#include "engine/brivon_player_impl.h"
#include "engine/engine_text.h"
#include "engine/chat_cipher.h"

namespace {

using impl_t = BrivonPlayer::impl;

// The body runs inside one call_locked call, so the settings it reads, the live check and the send
// all belong to the same locked step, and its bool becomes the facade's answer. The bodies capture
// the caller's arguments by reference, so they must run before the facade method returns.
template <typename F>
bool with_engine(impl_t* p, F&& fn) {
  return impl_t::call_locked(p, false, std::forward<F>(fn));
}

// The requests that only carry their arguments.
template <typename Build>
bool plain_request(impl_t* p, Build&& build) {
  // The live check stands first: without a live session the && stops there, build() is not called
  // and the answer is false. Requests that also touch engine state use with_engine directly.
  return with_engine(p, [&](impl_t& q) { return q.live_running() && q.send_request(build()); });
}

}  // namespace

// Chat goes out under the encryption key when one is set, as received chat
// is read under it.
bool BrivonPlayer::SendMessageA(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5) {
  return with_engine(impl_, [&](impl_t& p) {
    // Only a5 is encrypted; a1 to a4 go into the message as given. The key is read inside the
    // locked body, and the encrypted text, not the typed one, counts towards the size limit.
    const std::string text = engine_chat::encrypt_text(p.settings().encryption_key, text_of(a5));
    return p.live_running() &&
           p.send_request(relay::build_message(text_of(a1), text_of(a2), text_of(a3), text_of(a4), text));
  });
}

bool BrivonPlayer::SendMessageToAll(const char* a1, const char* a2, const char* a3) {
  return with_engine(impl_, [&](impl_t& p) {
    // Here a3 is the chat text and goes through the same key as in SendMessageA, while a1 and a2
    // stay as they are.
    const std::string text = engine_chat::encrypt_text(p.settings().encryption_key, text_of(a3));
    return p.live_running() && p.send_request(relay::build_message_to_all(text_of(a1), text_of(a2), text));
  });
}

bool BrivonPlayer::SendCustomeMessage(unsigned char type, const unsigned char* data, int length) {
  // The bytes are not passed through encrypt_text here, unlike chat. Data and length go to the
  // builder as given, so the buffer must stay valid until this call returns.
  return plain_request(impl_, [&] { return relay::build_custom(type, data, length); });
}

bool BrivonPlayer::SendReadyQ(int value) {
  return with_engine(impl_, [&](impl_t& p) {
    // The message also carries the engine's last audio time, which is why this is not a
    // plain_request; it is read only once the live check has passed.
    return p.live_running() && p.send_request(relay::build_ready_q(value, p.last_audio_time()));
  });
}

bool BrivonPlayer::SendCut() {
  return plain_request(impl_, [] { return relay::build_cut(); });
}

bool BrivonPlayer::RequestChannelLock(const char* user_id, const char* user_name, const char* a3, const char* a4) {
  // False asks for the ordinary lock. No live check is made here, because the ordinary and
  // emergency requests share request_channel_lock and differ in whether they need the session.
  return with_engine(impl_, [&](impl_t& p) { return p.request_channel_lock(false, user_id, user_name, a3, a4); });
}

bool BrivonPlayer::RequestChannelEmergencyLock(const char* user_id, const char* user_name, const char* a3,
                                               const char* a4) {
  // True marks the emergency lock, the one request that may go ahead without a running live
  // session, so a live check must not be added in this wrapper.
  return with_engine(impl_, [&](impl_t& p) { return p.request_channel_lock(true, user_id, user_name, a3, a4); });
}

bool BrivonPlayer::RequestChannelUnlock(const char* a1, const char* a2) {
  return with_engine(impl_, [&](impl_t& p) { return p.request_channel_unlock(a1, a2); });
}

bool BrivonPlayer::JoinChannel(const char* user_id, const char* user_name) {
  return with_engine(impl_, [&](impl_t& p) {
    // The identity is set before the live check, so a join that answers false for want of a
    // session has still set it.
    p.set_identity(user_id, user_name);
    return p.live_running() && p.send_request(relay::build_join(text_of(user_id), text_of(user_name)));
  });
}

bool BrivonPlayer::LeaveChannel(const char* user_id, const char* user_name, unsigned a3) {
  return with_engine(impl_, [&](impl_t& p) {
    // Leaving sets the identity from its own arguments too; it does not clear it, and it does so
    // whether or not the message goes out.
    p.set_identity(user_id, user_name);
    return p.live_running() && p.send_request(relay::build_leave(text_of(user_id), text_of(user_name), a3));
  });
}

bool BrivonPlayer::JoinChannel2(const char* user_id, const char* user_name, const char* a3) {
  return with_engine(impl_, [&](impl_t& p) {
    // As in JoinChannel, the identity comes first; a3 travels only in the message.
    p.set_identity(user_id, user_name);
    return p.live_running() &&
           p.send_request(relay::build_join2(text_of(user_id), text_of(user_name), text_of(a3)));
  });
}

bool BrivonPlayer::LeaveChannel2(const char* user_id, const char* user_name, unsigned a3, const char* a4) {
  return with_engine(impl_, [&](impl_t& p) {
    p.set_identity(user_id, user_name);
    return p.live_running() &&
           p.send_request(relay::build_leave2(text_of(user_id), text_of(user_name), a3, text_of(a4)));
  });
}

bool BrivonPlayer::sendKeepAlive(const char* a1, const char* a2, const char* a3, const char* a4) {
  return with_engine(impl_, [&](impl_t& p) {
    // The first two arguments are used as the identity, as JoinChannel uses its user id and name,
    // so every keep-alive sets it again, sent or not.
    p.set_identity(a1, a2);
    return p.live_running() &&
           p.send_request(relay::build_keep_alive(text_of(a1), text_of(a2), text_of(a3), text_of(a4)));
  });
}

bool BrivonPlayer::CreateGroup(const char* a1, const char* a2) {
  // The group requests that go through plain_request leave the identity alone, unlike the channel
  // joins and leaves.
  return plain_request(impl_, [&] { return relay::build_create_group(text_of(a1), text_of(a2)); });
}

bool BrivonPlayer::InviteGroup(const char* a1, const char* a2, const char* a3, unsigned a4) {
  return plain_request(impl_, [&] { return relay::build_invite_group(text_of(a1), text_of(a2), text_of(a3), a4); });
}

bool BrivonPlayer::ResponseToInvited(const char* a1, const char* a2, const char* a3, unsigned a4, unsigned a5,
                                     const char* a6) {
  return plain_request(impl_, [&] {
    return relay::build_response_to_invited(text_of(a1), text_of(a2), text_of(a3), a4, a5, text_of(a6));
  });
}

bool BrivonPlayer::AckGroup(const char* a1, const char* a2, const char* a3, unsigned a4, const char* a5, unsigned a6,
                            const char* a7) {
  return plain_request(impl_, [&] {
    return relay::build_ack_group(text_of(a1), text_of(a2), text_of(a3), a4, text_of(a5), a6, text_of(a7));
  });
}

bool BrivonPlayer::ByeGroup(const char* a1, const char* a2, unsigned a3) {
  return plain_request(impl_, [&] { return relay::build_bye_group(text_of(a1), text_of(a2), a3); });
}

bool BrivonPlayer::CancelGroup(const char* a1, const char* a2, const char* a3, unsigned a4) {
  return plain_request(impl_, [&] { return relay::build_cancel_group(text_of(a1), text_of(a2), text_of(a3), a4); });
}

bool BrivonPlayer::ResponseToCanceled(const char* a1, const char* a2, unsigned a3, unsigned a4, const char* a5) {
  return plain_request(impl_, [&] {
    return relay::build_response_to_canceled(text_of(a1), text_of(a2), a3, a4, text_of(a5));
  });
}

bool BrivonPlayer::RequestLockGroup(const char* a1, const char* a2, const char* a3, const char* a4, unsigned a5,
                                    unsigned a6) {
  // The raw pointers are handed on without text_of, and the live check is left to
  // request_group_lock, since this request changes lock state as well as sending.
  return with_engine(impl_, [&](impl_t& p) { return p.request_group_lock(a1, a2, a3, a4, a5, a6); });
}

bool BrivonPlayer::RequestUnlockGroup(const char* a1, const char* a2, unsigned a3) {
  return with_engine(impl_, [&](impl_t& p) { return p.request_group_unlock(a1, a2, a3); });
}

bool BrivonPlayer::RequestGroupLockInfo(const char* a1, const char* a2, unsigned a3) {
  // Asking for lock information changes no state here, so unlike the group lock and unlock it goes
  // out as a plain request.
  return plain_request(impl_, [&] { return relay::build_group_lock_info(text_of(a1), text_of(a2), a3); });
}
