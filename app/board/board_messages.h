// Window messages of the board, its tiles and pickers (the tile's messages
// from the channel session are in app/session/session_codes.h).
#pragma once

#include "app/session/session_codes.h"

enum BoardMessage : unsigned {
  // To the main window.
  ON_AUTH_DLG_OK = 2125,
  ON_SELECT_ALL_OFF = 2128,
  ON_EMERGENCY_ON = 2129,
  ON_EMERGENCY_COUNT_ON = 2130,
  ON_EMERGENCY_TOT_ON = 2131,
  ON_EMERGENCY_UNLOCKED_ON = 2132,
  ON_DUPLICATED_LOGIN = 2133,
  ON_KEYPAD_DOWN = 2134,
  ON_KEYPAD_UP = 2135,
  // To the board.
  ON_CHANNEL_DISCONNECT = 9024,
  ON_CHANNEL_RECONNECT = 9025,
  ON_CHANNEL_CONNECT_FAIL = 9026,
  ON_CHANNEL_SELECT = 9027,
  ON_CHANNEL_EMERGENCY = 9028,
  ON_CHANNEL_EMERGENCY_COUNT = 9029,
  ON_CHANNEL_EMERGENCY_TOT = 9030,
  ON_CHANNEL_EMERGENCY_UNLOCKED = 9031,
  ON_CHANNEL_DUPLICATED = 9032,
  EVENT_KEY_LOCK = 9033,
  EVENT_KEY_UNLOCK = 9034,
  // To a tile.
  ON_SELECT_CHANNEL = 4024,
  ON_OTP = 4025,
  ON_OTPURL = 4026,
  ON_CHANNEL_LIST_CLOSE = 12136,
  // A slot's disconnect thread finished its stop: the tile shows it.
  ON_SLOT_STOPPED = 12150,
  // The tile's 300 ms pause before a reconnect.
  ON_RECONNECT_DUE = 12151,
};

// Controls of the tile.
enum TileControl : int {
  IDC_TILE_OFF = 12346,
  IDC_TILE_TALK_TIME = 12349,
  IDC_TILE_OPEN = 12350,
  IDC_TILE_SOUND_ON = 12351,
  IDC_TILE_ON = 12352,
  IDC_TILE_CHAT_BADGE = 12353,
  IDC_TILE_CLIP_BADGE = 12354,
  IDC_TILE_TALK_KEY = 12355,
  IDC_TILE_TITLE = 12357,
  IDC_TILE_MUTED = 12358,
  IDC_TILE_MEMBERS = 12359,
  IDC_TILE_LEADER = 12360,
  IDC_TILE_NUMBER = 12348,
  IDC_TILE_SLIDER = 1059,
};

constexpr unsigned IDD_BOARD = 155;
constexpr unsigned IDD_TILE = 156;
constexpr unsigned IDD_PICKER = 153;
constexpr unsigned IDD_CHANNEL_LIST = 502;
constexpr unsigned IDD_CHANNEL_AUTH = 377;
constexpr int IDC_BOARD_SCROLL = 31002;
