// What the application set on an engine object through the facade, kept
// in one record: the sessions read it when they are created and started.
// Guarded, like the rest of the engine object, by its lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/brivon_player.h"

class IBrivonPlayerEvent;
class IBrivonKVREvent;

// The switches that the event-switch setters store, in this order.
enum event_switch : int {
  SWITCH_VIDEO_RECEIVED,
  SWITCH_AUDIO_RECEIVED,
  SWITCH_META_RECEIVED,
  SWITCH_VIDEO_DECODED,
  SWITCH_AUDIO_DECODED,
  SWITCH_AUDIO_CAPTURED,
  SWITCH_VIDEO_CAPTURED,
  SWITCH_AUDIO_CAPTURE_ENCODED,
  SWITCH_VIDEO_CAPTURE_ENCODED,
  SWITCH_KVR4_DECODED,
  SWITCH_COUNT,
};

struct engine_settings {
  // The live source.
  std::string source_uri;
  std::string source_address;
  std::int32_t source_port = 0;
  std::string auth_key1;
  std::string auth_key2;
  std::string encryption_key;
  std::string model_string = "KVR1";
  _KVRModel relay_model = KVR_MODEL_1;
  std::int32_t recv_buffering_ms = 2000;
  std::int32_t play_sync_mode = 0;
  std::int32_t socket_timeout_ms = -1;
  std::int32_t connection_timeout_ms = 0;
  std::int32_t developer_mode = 0;
  std::string developer_text;
  std::int32_t developer_value = 5;
  // Where events and pictures go.
  IBrivonPlayerEvent* player_events = nullptr;
  IBrivonKVREvent* kvr_events = nullptr;
  HWND video_window = nullptr;
  HWND mixer_window = nullptr;
  HWND model2_video_window = nullptr;
  std::uint8_t video_window_flag = 0;
  std::uint8_t switches[SWITCH_COUNT] = {};
  // Sending and receiving.
  std::int32_t vbr = 0;
  std::int32_t vad = 0;
  std::uint8_t preview_mirror = 0;
};
