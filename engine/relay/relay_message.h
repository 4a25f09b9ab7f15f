// The relay message: a type byte, a flag byte, a 16-bit body length and at
// most 4096 body bytes. Texts are UTF-8 with a zero byte after each; numbers
// are big-endian unless a message says otherwise.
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
