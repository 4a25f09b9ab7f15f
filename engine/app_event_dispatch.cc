/*
 * Maps one event record to one call on the player or the KVR callback interface.
 * dispatch_app_event first decides by type which interface is concerned; dispatch_player or
 * dispatch_kvr then unpacks the record's general-purpose fields into arguments. Types that
 * dispatch_kvr does not handle itself go on to dispatch_relay_fields, which takes texts and
 * numbers by their place. Buffers are not copied on the way: the callbacks get pointers into the
 * record, so the record must outlive the call. A type without a case calls nothing.
 */
#include "engine/app_event_dispatch.h"

#include <cstddef>
#include <cstdint>

#include "engine/brivon_events.h"

namespace {

// A relay event's arguments: the message's texts and numbers by their
// place in its layout; a place the record does not hold reads as "" or 0.
const char* text_at(const app_event& e, std::size_t i) {
  // The pointer belongs to the record's string or to a literal, so callbacks are never handed null
  // for a relay text.
  return i < e.relay_texts.size() ? e.relay_texts[i].c_str() : "";
}
std::uint32_t value_at(const app_event& e, std::size_t i) { return i < e.relay_values.size() ? e.relay_values[i] : 0; }

// data() of an empty vector may or may not be null, so the empty case is spelled out: callbacks
// see null together with size 0.
const unsigned char* payload_of(const app_event& e) { return e.payload.empty() ? nullptr : e.payload.data(); }
unsigned payload_size(const app_event& e) { return static_cast<unsigned>(e.payload.size()); }
unsigned char media_format(int kind) { return kind == 2 ? 25 : 0; }

void dispatch_player(const app_event& e, IBrivonPlayerEvent* p) {
  switch (e.type) {
    case APP_EVENT_CONNECTED: p->OnConnected(); break;
    // The video and audio pointers go through untested and are null when the poster left the
    // defaults.
    case APP_EVENT_STARTED: p->OnStarted(0, 0, 0, e.video, e.audio); break;
    case APP_EVENT_RESERVED2: p->OnReserved2(e.value1); break;
    case APP_EVENT_RESERVED3: p->OnReserved3(e.value1); break;
    case APP_EVENT_PAUSED: p->OnPaused(); break;
    case APP_EVENT_STOPPED: p->OnStopped(); break;
    case APP_EVENT_COMPLETED: p->OnCompleted(); break;
    case APP_EVENT_ERROR: p->OnError(e.code.c_str(), e.text.c_str()); break;
    case APP_EVENT_SOUGHT: p->OnSought(0, 0, 0); break;
    case APP_EVENT_RECEPTION_QUALITY: p->OnReceptionQuality(e.value); break;
    case APP_EVENT_MEDIA_RECEIVED:
      // Comparing the float exactly works because 0 and 1 have exact float values. Any selector
      // other than 1 is reported as not live.
      p->OnMediaReceived(e.value1, static_cast<unsigned>(e.value2), payload_size(e), payload_of(e), e.value == 1.0f);
      break;
    case APP_EVENT_MEDIA_DECODED:
      // Stricter than the received case: a selector of 0.5 drops the event here, while above it
      // would be delivered with live false.
      if (e.value != 1.0f && e.value != 0.0f) break;
      p->OnMediaDecoded(e.value1, media_format(e.value1), payload_of(e), 0, payload_size(e),
                        static_cast<unsigned>(e.value2), e.value == 1.0f);
      break;
    case APP_EVENT_VIDEO_SIZE_CHANGED:
      // The flag is a byte of which just 0 and 1 have a meaning here; 2 to 255 drop the event.
      if (e.flag > 1) break;
      p->OnVideoSizeChanged(e.video, e.audio, e.flag == 1);
      break;
    case APP_EVENT_KVR4_DECODED:
      // Only selector 0 is delivered, which is why the live argument below is a constant false.
      if (e.value != 0.0f) break;
      p->OnKVR4Decoded(e.value1, 0, payload_of(e), 0, payload_size(e), static_cast<unsigned>(e.value2), false);
      break;
    default: break;
  }
}

// Relay events: the arguments are the fields the relay handler read from
// the message (relay_message.h has each type's layout); the skipped places
// are fields that the callback does not take.
void dispatch_relay_fields(const app_event& e, IBrivonKVREvent* k) {
  auto s = [&e](std::size_t i) { return text_at(e, i); };
  auto v = [&e](std::size_t i) { return value_at(e, i); };
  const bool flag = e.flag != 0;
  switch (e.type) {
    case APP_EVENT_CHANNEL_LOCKED:  // 18, 19, 66: id, name, SDP, two texts
      // Place 2, the SDP, is skipped: from five texts the callback gets places 0, 1, 3 and 4.
      k->OnChannelLocked(s(0), s(1), s(3), s(4), flag, e.video, e.audio, e.value1 != 0);
      break;
    case APP_EVENT_CHANNEL_UNLOCKED: k->OnChannelUnLocked(s(0), s(1), flag); break;
    case APP_EVENT_CHANNEL_JOINED: k->OnChannelJoined(s(0), s(1), static_cast<int>(v(0)), v(1)); break;
    case APP_EVENT_CHANNEL_LEAVED: k->OnChannelLeaved(s(0), s(1), static_cast<int>(v(0)), v(1)); break;
    case APP_EVENT_KEEP_ALIVE: k->OnKeepAliveReceived(s(0), s(1)); break;
    case APP_EVENT_DUPLICATED_LOGIN: k->OnLeavedByDuplicatedChannelLogin(s(0), s(1)); break;
    case APP_EVENT_CREATE_GROUP_RESPONSE: k->OnCreateGroupResponse(s(0), s(1), v(0), v(1), s(2)); break;
    case APP_EVENT_INVITE_GROUP_RESPONSE: k->OnInviteGroupResponse(s(0), s(1), v(0), v(1), s(2)); break;
    case APP_EVENT_INVITED_GROUP: k->OnInvitedGroup(s(0), s(1), s(2), v(0)); break;
    // Texts and numbers are counted separately, so s(3) and v(1) are neighbours in the call
    // although their indexes differ.
    case APP_EVENT_ACK_GROUP: k->OnAckGroup(s(0), s(1), s(2), v(0), s(3), v(1), s(4)); break;
    case APP_EVENT_BYE_GROUP_RESPONSE: k->OnByeGroupResponse(s(0), s(1), v(0)); break;
    case APP_EVENT_CANCEL_GROUP_RESPONSE:  // the third text is not passed on
      k->OnCancelGroupResponse(s(0), s(1), v(0), v(1), s(3));
      break;
    case APP_EVENT_CANCELED_GROUP: k->OnCanceledGroup(s(0), s(1), s(2), v(0)); break;
    case APP_EVENT_NOTIFY_GROUP: k->OnNotifyGroup(s(0), v(0), v(1), s(1)); break;
    case APP_EVENT_LOCKED_GROUP:  // group, id, name, SDP, two texts, value
      // The leading group text moves everything up by one against the locked channel, so the
      // skipped SDP is at place 3 here.
      k->OnLockedGroup(s(0), s(1), s(2), s(4), s(5), v(0), flag, e.video, e.audio, e.value1 != 0);
      break;
    case APP_EVENT_UNLOCKED_GROUP: k->OnUnlockedGroup(s(0), s(1), s(2), v(0), flag); break;
    case APP_EVENT_GROUP_LOCK_INFO: k->OnGroupLockInfo(s(0), s(1), s(2), s(4), s(5), v(0), v(1)); break;
    default: break;
  }
}

void dispatch_kvr(const app_event& e, IBrivonKVREvent* k) {
  switch (e.type) {
    case APP_EVENT_PACKET_LOSS: k->OnPacketLoss(e.value); break;
    case APP_EVENT_CAPTURED:
      k->OnCaptured(e.value1, media_format(e.value1), payload_of(e), payload_size(e), static_cast<unsigned>(e.value2));
      break;
    case APP_EVENT_CAPTURE_ENCODED:
      k->OnCaptureEncoded(e.value1, payload_of(e), payload_size(e), static_cast<unsigned>(e.value2));
      break;
    case APP_EVENT_KVR_RESERVED9:
      // For this event the two pointer fields hold plain integers, not addresses, and must not be
      // dereferenced. Going through intptr_t first makes the narrowing to int legal where pointers
      // have 64 bits.
      k->OnReserved9(static_cast<int>(reinterpret_cast<std::intptr_t>(e.video)),
                     static_cast<int>(reinterpret_cast<std::intptr_t>(e.audio)));
      break;
    case APP_EVENT_MESSAGE: k->OnMessageReceived(e.code.c_str(), e.text.c_str(), e.extra.c_str()); break;
    case APP_EVENT_CUSTOM_MESSAGE: {
      // The message type travels as the first character of code. The cast to unsigned char matters
      // where char is signed: byte 200 would otherwise compare as -56 and slip past the range test
      // below.
      const auto type = static_cast<unsigned char>(e.code.empty() ? 0 : e.code[0]);
      // Types 192 to 207 are held back from the application; 191 and 208 are delivered.
      if (type >= 192 && type <= 207) break;
      k->OnCoustomMessageReceived(type, const_cast<unsigned char*>(payload_of(e)), static_cast<int>(payload_size(e)));
      break;
    }
    case APP_EVENT_KVR_RESERVED7: k->OnReserved7(e.value1); break;
    case APP_EVENT_KVR_RESERVED2: k->OnReserved2(); break;
    default: dispatch_relay_fields(e, k); break;
  }
}

// This list has to match the cases of dispatch_player. A type handled there but missing here would
// be sent down the KVR path and end in a default that calls nothing.
bool is_player_type(int type) {
  switch (type) {
    case APP_EVENT_CONNECTED: case APP_EVENT_STARTED: case APP_EVENT_RESERVED2: case APP_EVENT_RESERVED3:
    case APP_EVENT_PAUSED: case APP_EVENT_STOPPED: case APP_EVENT_COMPLETED: case APP_EVENT_ERROR:
    case APP_EVENT_SOUGHT: case APP_EVENT_RECEPTION_QUALITY: case APP_EVENT_MEDIA_RECEIVED:
    case APP_EVENT_MEDIA_DECODED: case APP_EVENT_VIDEO_SIZE_CHANGED: case APP_EVENT_KVR4_DECODED:
      return true;
    default: return false;
  }
}

}  // namespace

// The type alone picks the interface: a player event without a player interface is dropped, not
// offered to the KVR one.
void dispatch_app_event(const app_event& event, IBrivonPlayerEvent* player, IBrivonKVREvent* kvr) {
  if (is_player_type(event.type)) {
    if (player != nullptr) dispatch_player(event, player);
  } else if (kvr != nullptr) {
    dispatch_kvr(event, kvr);
  }
}
