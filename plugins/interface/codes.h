// The one numbering of notifications, bus postings and direct commands
// between the engine and the plug-ins (code, param, size, data).
#pragma once

enum plugin_code : int {
  BUS_STOP = -1,  // the bus's own stop record, never delivered

  TEXT_CHANNEL = 1000,  // set_text: the graph's channel text ("chid")
  EVENT_TEXT_WARNING = 1001,
  EVENT_TEXT_ERROR = 1002,
  EVENT_TEXT_INFO = 1003,
  EVENT_TEXT_USER = 1004,

  EVENT_GRAPH_COMPLETE = 2000,
  EVENT_GRAPH_ABORT = 2001,

  COMMAND_ENABLE_AUDIO = 3200,
  COMMAND_ENABLE_VIDEO = 3201,

  EVENT_RELAY_MESSAGE = 4001,
  COMMAND_SEND_RELAY_MESSAGE = 4002,
  COMMAND_SEND_READY = 4101,
  EVENT_READY_ACCEPTED = 4102,
  EVENT_READY_FAILED = 4103,
  EVENT_READY_COUNTDOWN = 4104,
  EVENT_READY_CANCELLED = 4105,
  EVENT_READY_FINISHED = 4106,
  EVENT_MIX_START_TIME = 4150,
  EVENT_SOURCE_POSITION = 4201,
  EVENT_SOURCE_ERROR = 4202,
  EVENT_PACKET_LOSS = 4210,
  EVENT_RECEPTION_QUALITY = 4211,
  COMMAND_SEND_FPS = 4220,
  EVENT_VIDEO_SIZE = 4222,
  // The user let go of the floor: the sending graph's relay render module
  // sends what it still holds of the talk and takes no more; the engine
  // then posts EVENT_TALK_SENT after those messages, so that the release
  // follows them. Told to a receiving graph's relay source when the
  // talker's release came (param: the longest wait in ms), it sends what
  // it still holds downstream and returns once that is delivered.
  COMMAND_END_TALK = 4230,
  EVENT_TALK_SENT = 4231,

  EVENT_AUDIO_SAMPLE = 5500,
  EVENT_VIDEO_SAMPLE = 5501,
  EVENT_AUDIO_RECEIVED = 5510,
  EVENT_VIDEO_RECEIVED = 5511,
  EVENT_META_RECEIVED = 5512,
  EVENT_SERVER_DATE = 5513,
  EVENT_AUDIO_DECODED = 5514,
  EVENT_VIDEO_DECODED = 5515,
  COMMAND_AUDIO_DECODED_EVENT = 5516,
  COMMAND_VIDEO_DECODED_EVENT = 5517,
  COMMAND_AUDIO_RECEIVED_EVENT = 5518,
  COMMAND_VIDEO_RECEIVED_EVENT = 5519,
  COMMAND_META_RECEIVED_EVENT = 5520,
  COMMAND_KVR4_DECODED_EVENT = 5521,
  EVENT_KVR4_DECODED = 5522,

  EVENT_SOURCE_CONNECTED = 5701,
  EVENT_SOURCE_STARTED = 5702,
  EVENT_SOURCE_PAUSED = 5703,
  EVENT_SOURCE_SOUGHT = 5704,
  EVENT_SOURCE_FORWARDED = 5705,
  EVENT_SOURCE_STOPPED = 5706,
  EVENT_SOURCE_COMPLETED = 5707,
  EVENT_SOURCE_DISCONNECTED = 5708,

  TEXT_RCRP = 8001,  // set_text: the graph's "rcrp" text
};

// Pin kinds asked of get_pin; the graph builder connects 2 to 0, 3 to 1 and
// 5 to 4.
enum pin_kind : int {
  PIN_VIDEO_IN = 0,
  PIN_AUDIO_IN = 1,
  PIN_VIDEO_OUT = 2,
  PIN_AUDIO_OUT = 3,
  PIN_META_IN = 4,
  PIN_META_OUT = 5,
};

// Module types answered by a module file's get_module_type, and filter types
// answered by a bridge module's get_filter_type.
enum module_type : int { MODULE_FACTORY = 0, MODULE_BRIDGE = 1 };
enum bridge_filter_type : int { BRIDGE_TRANSFORM = 1, BRIDGE_RENDERER = 2 };
