// The relay message: a type byte, a flag byte, a 16-bit big-endian body
// length and at most 4096 body bytes. Texts are UTF-8 with a zero byte
// after each; numbers are big-endian unless the table below says otherwise.
//
// Every message the engine and Tellan build or read, in one table. C>S is
// built here and sent to the relay server, S>C is read here. T text, [ ]
// a field read only when the body still holds it, B32/L32 a big-endian or
// little-endian 32-bit number, B16 a big-endian 16-bit number, Z32 four
// zero bytes. A field marked (cb) is one that only the application's
// callback needs: the handler takes the message without it, but no
// callback is raised when it is missing or cut.
//
//   1   KEEP_ALIVE_REQUEST      S>C  T, T
//   2   KEEP_ALIVE              C>S  T, T, T, T
//   17  CHANNEL_LOCK            C>S  T id, T name, T own SDP, T, T, B32 0, B32 0
//   18  CHANNEL_LOCKED          S>C  T id, T name, T SDP, [T], [T], [L32 value]
//   19  CHANNEL_LOCKED_OTHER    S>C  T id, T name, T (cb), [T], [T]
//   22  CHANNEL_UNLOCK          C>S  T, T
//   23  CHANNEL_UNLOCKED        S>C  T id, T name
//   24  CHANNEL_EMERGENCY_LOCK  C>S  as 17
//   33  MESSAGE_TO_ALL          both T, T, Z32, T message
//   34  MESSAGE                 both T, T, T, T, L32 1, T message
//   36  MEDIA_36 (group audio)  S>C  T, T, B32, B32 time stamp, B16 frame lengths to a B16 0, frames
//   37  MEDIA_37 (audio)        S>C  B32 time stamp, one frame
//   38  MEDIA_38 (audio)        S>C  B32 time stamp, B16 frame lengths to a B16 0, frames
//   39  MEDIA_39 (video)        S>C  B32 time stamp, one fragment; flag byte set on the last
//   49  READY_Q                 C>S  engine: L32 value, L32 last audio time stamp;
//                                    Tellan: B32 period, B32 RTP time stamp
//                               S>C  (Tellan) the server's acceptance, body not read
//   50  READY_ANSWER            S>C  (Tellan) first body byte 'S' or another
//   51  READY_CANCEL            S>C  (Tellan) body not read
//   53  CUT                     C>S  empty
//   65  CHANNEL_LOCK_INFO_REQ   C>S  empty
//   66  CHANNEL_LOCK_INFO       S>C  T id, T name, T SDP, [T] (cb), [T] (cb)
//   97  JOIN                    C>S  T id, T name
//   98  LEAVE                   C>S  T id, T name, L32
//   99  JOINED                  S>C  T, T, [B32 members], [L32 value]
//   100 LEAVED                  S>C  as 99
//   102 DUPLICATED_LOGIN        S>C  T, T
//   103 JOIN2                   C>S  T id, T name, T
//   104 LEAVE2                  C>S  T id, T name, L32, T
//   113 VIDEO_INFO              S>C  kind byte; kind '0' (engine): B32 rotation, B32 width,
//                                    B32 height, B32 time stamp, T SDP; kind '1' (Tellan):
//                                    [B32 rotation], [B32 width], [B32 height], [B32 RTP time]
//   117 QUALITY                 both T id, T name, B32 quality x 100
//   129 CREATE_GROUP            C>S  T, T
//   130 CREATE_GROUP_RESPONSE   S>C  T, T, [B32], [B32], T (cb)
//   131 INVITE_GROUP            C>S  T, T, T, B32
//   132 INVITE_GROUP_RESPONSE   S>C  as 130
//   133 INVITED_GROUP           S>C  T, T, T, [B32]
//   134 RESPONSE_TO_INVITED     C>S  T, T, T, B32, B32, T
//   135 ACK_GROUP               both sent: T, T, T, B32, T, B32, T;
//                                    read: T, T, T, [B32], T (cb), [B32], T (cb)
//   136 BYE_GROUP               C>S  T, T, B32
//   137 BYE_GROUP_RESPONSE      S>C  T, T, [B32]
//   138 CANCEL_GROUP            C>S  T, T, T, B32
//   139 CANCEL_GROUP_RESPONSE   S>C  T, T, [B32], T (cb), [B32], T (cb)
//   140 CANCELED_GROUP          S>C  T, T, T, [B32]
//   141 RESPONSE_TO_CANCELED    C>S  T, T, B32, B32, T
//   142 NOTIFY_GROUP            S>C  T, [B32], [B32], T (cb)
//   145 LOCK_GROUP              C>S  T, T, T own SDP, T, T, B32, B32
//   146 LOCKED_GROUP            S>C  T group, T id, T name, T SDP, [T], [T], [B32 value]
//   148 UNLOCK_GROUP            C>S  T, T, B32
//   149 UNLOCKED_GROUP          S>C  T group, T id, T name, [B32]
//   150 GROUP_LOCK_INFO         both sent: T, T, B32; read: T, T, T, T, [T], [T], [B32], [B32]
//   160-239 custom              both the body as it is
//
// Any other type is ignored when received. The little-endian fields are
// what the relay server and its clients exchange, so they stay as they
// travel; each builder or reader says so where it writes or reads one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace relay {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kMaxBody = 4096;
constexpr std::size_t kMaxMessage = kHeaderSize + kMaxBody;

using message_bytes = std::vector<std::uint8_t>;

enum kvr_message_type : std::uint8_t {
  KVR_MSG_KEEP_ALIVE_REQUEST = 1,
  KVR_MSG_KEEP_ALIVE = 2,
  KVR_MSG_CHANNEL_LOCK = 17,
  KVR_MSG_CHANNEL_LOCKED = 18,
  KVR_MSG_CHANNEL_LOCKED_OTHER = 19,
  KVR_MSG_CHANNEL_UNLOCK = 22,
  KVR_MSG_CHANNEL_UNLOCKED = 23,
  KVR_MSG_CHANNEL_EMERGENCY_LOCK = 24,
  KVR_MSG_MESSAGE_TO_ALL = 33,
  KVR_MSG_MESSAGE = 34,
  KVR_MSG_MEDIA_36 = 36,
  KVR_MSG_MEDIA_37 = 37,
  KVR_MSG_MEDIA_38 = 38,
  KVR_MSG_MEDIA_39 = 39,
  KVR_MSG_READY_Q = 49,
  KVR_MSG_READY_ANSWER = 50,
  KVR_MSG_READY_CANCEL = 51,
  KVR_MSG_CUT = 53,
  KVR_MSG_CHANNEL_LOCK_INFO_REQUEST = 65,
  KVR_MSG_CHANNEL_LOCK_INFO = 66,
  KVR_MSG_JOIN = 97,
  KVR_MSG_LEAVE = 98,
  KVR_MSG_JOINED = 99,
  KVR_MSG_LEAVED = 100,
  KVR_MSG_DUPLICATED_LOGIN = 102,
  KVR_MSG_JOIN2 = 103,
  KVR_MSG_LEAVE2 = 104,
  KVR_MSG_VIDEO_INFO = 113,
  KVR_MSG_QUALITY = 117,
  KVR_MSG_CREATE_GROUP = 129,
  KVR_MSG_CREATE_GROUP_RESPONSE = 130,
  KVR_MSG_INVITE_GROUP = 131,
  KVR_MSG_INVITE_GROUP_RESPONSE = 132,
  KVR_MSG_INVITED_GROUP = 133,
  KVR_MSG_RESPONSE_TO_INVITED = 134,
  KVR_MSG_ACK_GROUP = 135,
  KVR_MSG_BYE_GROUP = 136,
  KVR_MSG_BYE_GROUP_RESPONSE = 137,
  KVR_MSG_CANCEL_GROUP = 138,
  KVR_MSG_CANCEL_GROUP_RESPONSE = 139,
  KVR_MSG_CANCELED_GROUP = 140,
  KVR_MSG_RESPONSE_TO_CANCELED = 141,
  KVR_MSG_NOTIFY_GROUP = 142,
  KVR_MSG_LOCK_GROUP = 145,
  KVR_MSG_LOCKED_GROUP = 146,
  KVR_MSG_UNLOCK_GROUP = 148,
  KVR_MSG_UNLOCKED_GROUP = 149,
  KVR_MSG_GROUP_LOCK_INFO = 150,
  KVR_MSG_CUSTOM_FIRST = 160,
  KVR_MSG_CUSTOM_LAST = 239,
};

inline bool is_custom_type(std::uint8_t type) { return type >= KVR_MSG_CUSTOM_FIRST && type <= KVR_MSG_CUSTOM_LAST; }

}  // namespace relay
