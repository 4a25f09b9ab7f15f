// Numbers the channel session shares with the PTT window, its tile and the
// board: the event codes handed to the PTT window's history and the window
// messages posted to the tile.
#pragma once

// Event codes of PttWindow::OnHistory.
enum PttEventCode : int {
  ON_STARTED = 11026,
  ON_STOPED = 11031,
  ON_ERROR = 11033,
  ON_LOCKED_CHANNEL = 12025,
  ON_UNLOCKED_CHANNEL = 12026,
  ON_JOINED_CHANNEL = 12027,
  ON_LEAVED_CHANNEL = 12028,
  ON_MESSAGE_RECEIVED = 12029,
  ON_COUSTOM_MESSAGE = 12030,
  ON_DUPLICATED = 12031,
  ON_CREATEGROUP_RESPONSE = 12032,
  ON_INVITEGROUP_RESPONSE = 12033,
  ON_INVITEDGROUP = 12034,
  ON_ACKGROUP = 12035,
  ON_BYEGROUP_RESPONSE = 12036,
  ON_NOTIFYGROUP = 12039,
  ON_LOCKED_GROUP = 12040,
  ON_UNLOCKED_GROUP = 12041,
  ON_GROUP_RECONNECT = 12043,
  REQUEST_LOCK = 12075,
  REQUEST_UNLOCK = 12076,
  REQUEST_EMG_LOCK = 12077,
  REQUEST_GROUP_LOCK = 12078,
  REQUEST_GROUP_UNLOCK = 12079,
};

// Window messages to the tile.
enum TileMessage : unsigned {
  ON_UPDATE_TILE = 12135,
  ON_UPDATE_AUDIO = 12137,
  ON_UPDATE_USER_COUNT = 12138,
  ON_TILE_ERROR = 12139,
  ON_RECONNECT = 12140,
  ON_LOCK_VALUE = 12141,
  ON_UPDATE_TOT_COUNT = 12142,
  ON_UPDATE_VOLUME = 12143,
  ON_OPEN_PTT = 12144,
};

// Posted by the stored-clip player to its record-list tab.
constexpr unsigned ON_FILE_PLAY = 9912;

// Notification sounds (wave resources of the program).
enum NotificationSound : int {
  SOUND_LOCKED_BY_OTHER = 549,
  SOUND_UNLOCKED = 550,
  SOUND_MESSAGE = 551,
  SOUND_TOT_EXPIRED = 552,
  SOUND_LOCKED = 553,
  SOUND_GROUP_LOCKED = 555,
  SOUND_GROUP_UNLOCKED = 556,
  SOUND_GROUP_JOINED = 557,
  SOUND_GROUP_ENDED = 558,
};

// Lock request codes of the lock queue.
enum LockRequestCode : int {
  LOCK_REQUEST_LOCK = 0,
  LOCK_REQUEST_UNLOCK = 1,
  LOCK_REQUEST_EMERGENCY = 2,
  LOCK_REQUEST_GROUP_LOCK = 3,
  LOCK_REQUEST_GROUP_UNLOCK = 4,
};
