// One event record of an engine object's event thread: a copy of everything
// the poster handed over, so posters may free their buffers at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoInfo;
struct AudioInfo;

struct app_event {
  std::int32_t type = 0;
  std::int32_t value1 = 0;  // kind or first value
  std::int32_t value2 = 0;  // time stamp or second value
  float value = 0.0f;       // percent, or the live selector of media events
  std::uint8_t flag = 0;
  std::string code;   // error code, or first text
  std::string text;   // error text, or second text
  std::string extra;  // third text
  std::vector<std::uint8_t> payload;
  // The fields of the relay message behind a relay event (22 to 42 but 26
  // to 29), read once on arrival: its texts in the ANSI code page and its
  // numbers, each in the order of the message's layout.
  std::vector<std::string> relay_texts;
  std::vector<std::uint32_t> relay_values;
  VideoInfo* video = nullptr;  // not owned
  AudioInfo* audio = nullptr;  // not owned
};

// Event types of the records (the callback each one reaches is in
// dispatch_app_event).
enum app_event_type : std::int32_t {
  APP_EVENT_QUIT = 0,
  APP_EVENT_CONNECTED = 1,
  APP_EVENT_STARTED = 2,
  APP_EVENT_RESERVED2 = 3,
  APP_EVENT_RESERVED3 = 4,
  APP_EVENT_PAUSED = 5,
  APP_EVENT_FORWARDED = 6,
  APP_EVENT_STOPPED = 7,
  APP_EVENT_COMPLETED = 8,
  APP_EVENT_ERROR = 9,
  APP_EVENT_SOUGHT = 11,
  APP_EVENT_PACKET_LOSS = 14,
  APP_EVENT_RECEPTION_QUALITY = 15,
  APP_EVENT_MEDIA_RECEIVED = 16,
  APP_EVENT_MEDIA_DECODED = 17,
  APP_EVENT_VIDEO_SIZE_CHANGED = 18,
  APP_EVENT_CAPTURED = 19,
  APP_EVENT_CAPTURE_ENCODED = 20,
  APP_EVENT_KVR_RESERVED9 = 21,
  APP_EVENT_CHANNEL_LOCKED = 22,
  APP_EVENT_CHANNEL_UNLOCKED = 23,
  APP_EVENT_CHANNEL_JOINED = 24,
  APP_EVENT_CHANNEL_LEAVED = 25,
  APP_EVENT_MESSAGE = 26,
  APP_EVENT_CUSTOM_MESSAGE = 27,
  APP_EVENT_KVR_RESERVED7 = 28,
  APP_EVENT_KVR_RESERVED2 = 29,
  APP_EVENT_KEEP_ALIVE = 30,
  APP_EVENT_DUPLICATED_LOGIN = 31,
  APP_EVENT_CREATE_GROUP_RESPONSE = 32,
  APP_EVENT_INVITE_GROUP_RESPONSE = 33,
  APP_EVENT_INVITED_GROUP = 34,
  APP_EVENT_ACK_GROUP = 35,
  APP_EVENT_BYE_GROUP_RESPONSE = 36,
  APP_EVENT_CANCEL_GROUP_RESPONSE = 37,
  APP_EVENT_CANCELED_GROUP = 38,
  APP_EVENT_NOTIFY_GROUP = 39,
  APP_EVENT_LOCKED_GROUP = 40,
  APP_EVENT_UNLOCKED_GROUP = 41,
  APP_EVENT_GROUP_LOCK_INFO = 42,
  APP_EVENT_KVR4_DECODED = 43,
};
