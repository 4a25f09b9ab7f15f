#include "engine/app_event_dispatch.h"

#include <cstdint>
#include <string>

#include "engine/brivon_events.h"
#include "engine/engine_text.h"
#include "engine/relay_body_reader.h"

namespace {

// Texts and values decoded from one relay body, in reading order.
struct relay_fields {
  std::string t[6];
  std::uint32_t v[2] = {0, 0};
};

// The shape of a relay body: 'T' text, 't' optional text, 'S' skipped text,
// 's' skipped optional text, 'n' optional value in network order, 'h'
// optional value as stored. Decoded texts are converted to ANSI.
bool decode_relay(const app_event& e, const char* shape, relay_fields& out) {
  auto reader = relay_body_reader::from_message(e.payload);
  if (!reader) return false;
  int texts = 0;
  int values = 0;
  std::string text;
  for (const char* c = shape; *c != '\0'; ++c) {
    switch (*c) {
      case 'T':
      case 'S':
        if (!reader->text(text)) return false;
        break;
      case 't':
      case 's':
        if (!reader->optional_text(text)) return false;
        break;
      case 'n': out.v[values++] = reader->optional_network_value(); continue;
      case 'h': out.v[values++] = reader->optional_stored_value(); continue;
      default: return false;
    }
    if (*c == 'T' || *c == 't') out.t[texts++] = utf8_to_ansi(text);
  }
  return true;
}

const unsigned char* payload_of(const app_event& e) { return e.payload.empty() ? nullptr : e.payload.data(); }
unsigned payload_size(const app_event& e) { return static_cast<unsigned>(e.payload.size()); }
unsigned char media_format(int kind) { return kind == 2 ? 25 : 0; }

void dispatch_player(const app_event& e, IBrivonPlayerEvent* p) {
  switch (e.type) {
    case APP_EVENT_CONNECTED: p->OnConnected(); break;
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
      p->OnMediaReceived(e.value1, static_cast<unsigned>(e.value2), payload_size(e), payload_of(e), e.value == 1.0f);
      break;
    case APP_EVENT_MEDIA_DECODED:
      if (e.value != 1.0f && e.value != 0.0f) break;
      p->OnMediaDecoded(e.value1, media_format(e.value1), payload_of(e), 0, payload_size(e),
                        static_cast<unsigned>(e.value2), e.value == 1.0f);
      break;
    case APP_EVENT_VIDEO_SIZE_CHANGED:
      if (e.flag > 1) break;
      p->OnVideoSizeChanged(e.video, e.audio, e.flag == 1);
      break;
    case APP_EVENT_KVR4_DECODED:
      if (e.value != 0.0f) break;
      p->OnKVR4Decoded(e.value1, 0, payload_of(e), 0, payload_size(e), static_cast<unsigned>(e.value2), false);
      break;
    default: break;
  }
}

// Relay events whose arguments come from the message body.
void dispatch_relay_body(const app_event& e, IBrivonKVREvent* k) {
  relay_fields f;
  auto s = [&f](int i) { return f.t[i].c_str(); };
  const bool flag = e.flag != 0;
  switch (e.type) {
    case APP_EVENT_CHANNEL_LOCKED:
      if (decode_relay(e, "TTStt", f)) k->OnChannelLocked(s(0), s(1), s(2), s(3), flag, e.video, e.audio, e.value1 != 0);
      break;
    case APP_EVENT_CHANNEL_UNLOCKED:
      if (decode_relay(e, "TT", f)) k->OnChannelUnLocked(s(0), s(1), flag);
      break;
    case APP_EVENT_CHANNEL_JOINED:
      if (decode_relay(e, "TTnh", f)) k->OnChannelJoined(s(0), s(1), static_cast<int>(f.v[0]), f.v[1]);
      break;
    case APP_EVENT_CHANNEL_LEAVED:
      if (decode_relay(e, "TTnh", f)) k->OnChannelLeaved(s(0), s(1), static_cast<int>(f.v[0]), f.v[1]);
      break;
    case APP_EVENT_KEEP_ALIVE:
      if (decode_relay(e, "TT", f)) k->OnKeepAliveReceived(s(0), s(1));
      break;
    case APP_EVENT_DUPLICATED_LOGIN:
      if (decode_relay(e, "TT", f)) k->OnLeavedByDuplicatedChannelLogin(s(0), s(1));
      break;
    case APP_EVENT_CREATE_GROUP_RESPONSE:
      if (decode_relay(e, "TTnnT", f)) k->OnCreateGroupResponse(s(0), s(1), f.v[0], f.v[1], s(2));
      break;
    case APP_EVENT_INVITE_GROUP_RESPONSE:
      if (decode_relay(e, "TTnnT", f)) k->OnInviteGroupResponse(s(0), s(1), f.v[0], f.v[1], s(2));
      break;
    case APP_EVENT_INVITED_GROUP:
      if (decode_relay(e, "TTTn", f)) k->OnInvitedGroup(s(0), s(1), s(2), f.v[0]);
      break;
    case APP_EVENT_ACK_GROUP:
      if (decode_relay(e, "TTTnTnT", f)) k->OnAckGroup(s(0), s(1), s(2), f.v[0], s(3), f.v[1], s(4));
      break;
    case APP_EVENT_BYE_GROUP_RESPONSE:
      if (decode_relay(e, "TTn", f)) k->OnByeGroupResponse(s(0), s(1), f.v[0]);
      break;
    case APP_EVENT_CANCEL_GROUP_RESPONSE:
      if (decode_relay(e, "TTnSnT", f)) k->OnCancelGroupResponse(s(0), s(1), f.v[0], f.v[1], s(2));
      break;
    case APP_EVENT_CANCELED_GROUP:
      if (decode_relay(e, "TTTn", f)) k->OnCanceledGroup(s(0), s(1), s(2), f.v[0]);
      break;
    case APP_EVENT_NOTIFY_GROUP:
      if (decode_relay(e, "TnnT", f)) k->OnNotifyGroup(s(0), f.v[0], f.v[1], s(1));
      break;
    case APP_EVENT_LOCKED_GROUP:
      if (decode_relay(e, "TTTSttn", f))
        k->OnLockedGroup(s(0), s(1), s(2), s(3), s(4), f.v[0], flag, e.video, e.audio, e.value1 != 0);
      break;
    case APP_EVENT_UNLOCKED_GROUP:
      if (decode_relay(e, "TTTn", f)) k->OnUnlockedGroup(s(0), s(1), s(2), f.v[0], flag);
      break;
    case APP_EVENT_GROUP_LOCK_INFO:
      if (decode_relay(e, "TTTSttnn", f)) k->OnGroupLockInfo(s(0), s(1), s(2), s(3), s(4), f.v[0], f.v[1]);
      break;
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
      k->OnReserved9(static_cast<int>(reinterpret_cast<std::intptr_t>(e.video)),
                     static_cast<int>(reinterpret_cast<std::intptr_t>(e.audio)));
      break;
    case APP_EVENT_MESSAGE: k->OnMessageReceived(e.code.c_str(), e.text.c_str(), e.extra.c_str()); break;
    case APP_EVENT_CUSTOM_MESSAGE: {
      const auto type = static_cast<unsigned char>(e.code.empty() ? 0 : e.code[0]);
      if (type >= 192 && type <= 207) break;
      k->OnCoustomMessageReceived(type, const_cast<unsigned char*>(payload_of(e)), static_cast<int>(payload_size(e)));
      break;
    }
    case APP_EVENT_KVR_RESERVED7: k->OnReserved7(e.value1); break;
    case APP_EVENT_KVR_RESERVED2: k->OnReserved2(); break;
    default: dispatch_relay_body(e, k); break;
  }
}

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

void dispatch_app_event(const app_event& event, IBrivonPlayerEvent* player, IBrivonKVREvent* kvr) {
  if (is_player_type(event.type)) {
    if (player != nullptr) dispatch_player(event, player);
  } else if (kvr != nullptr) {
    dispatch_kvr(event, kvr);
  }
}
