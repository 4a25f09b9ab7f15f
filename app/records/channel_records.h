// The value records that carry a channel's state between the board, the
// channel session, the recorder and the record database. Every one is
// copied by value across threads and windows; nobody keeps a pointer into
// another object's record. Text fields are CString (ANSI code page), which
// here owns its characters, so a copy never shares a buffer with its source.
#pragma once

#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"

// One channel of the account, as the channel configuration describes it,
// plus the values the connect steps add (password, one-time values, the
// last engine error).
struct PTTChannelInfo {
  PTTChannelInfo() = default;
  PTTChannelInfo(const PTTChannelInfo&) = default;
  PTTChannelInfo& operator=(const PTTChannelInfo&) = default;

  // Empties every text before a new configuration is parsed; the chat
  // option goes back to "false" and the configured flag stays as it is.
  void Reset();

  CString private_;  // attribute "private" (a keyword in C++, hence the underscore)
  CString TOT;       // talk-time limit in seconds
  CString regist;
  CString recordable;  // "true..." records received talk
  CString leader;      // exactly "yes" shows the leader icon
  CString authType;    // "1..." marks a one-time-password channel
  CString encrypted;
  CString timestamp;
  CString spare1;
  CString expiredTime;  // local time "%.4d%.2d%.2d%.2d%.2d%.2d"
  CString ID;           // the channel identifier of every relay request and row
  CString No;
  CString Name;
  CString NameLocal;
  CString NameLocalLang;
  CString Description;
  CString DescriptionLocal;
  CString DescriptionLocalLang;
  CString Notification;
  CString NotificationLocal;
  CString NotificationLocalLang;
  CString URL;  // live source URL, "rtsp" or "rtsps"
  CString Function;
  CString AudioQuality;  // the parser writes "low" when the element is absent
  CString authKey2;  // the channel password typed before connecting
  CString lastErrorCode;
  CString lastErrorText;
  CString OTP;
  CString OTP2;
  CString OTPURL;  // replaces URL when set
  CString spare2;
  CString textChatEnable = "false";
  CString lockedSoundId;
  CString unlockedSoundId;
  CString lockedByOtherSoundId;
  bool configured = false;
};

// The live state of one connected channel.
struct ChannelStatus {
  CString talkerId;
  CString talkerName;
  CString lockTimeText;
  CString talkerLocation;
  CString ownId;
  CString ownName;
  int memberCount = 1;
  int joinNumber = 0;
  bool channelLocked = false;
  bool requestPending = false;
  bool connected = false;
  CString groupTalkerId;
  CString groupTalkerName;
  CString partnerId;
  int groupNumber = 0;
  bool groupLocked = false;
  bool groupRequestPending = false;
  bool groupCallActive = false;
  int busyState = 1;     // 1 free, 2 in a group call or setting one up
  int groupEnabled = 1;  // 1 invitations accepted, 0 refused
  int audioEnabled = 1;  // 1 group-call audio heard, 0 muted
  SYSTEMTIME lastLockTime{};
  SYSTEMTIME lastUnlockTime{};
};

// One member of a channel.
struct ChannelUserInfo {
  CString userId;
  CString userName;
  int status = 1;
};

// One row of the chat table, fields in column order.
struct ChatMessageInfo {
  int _id = 0;
  int isSender = 0;
  int isChat = 1;
  CString userId;
  CString userName;
  CString time;
  CString channelId;
  CString channelName;
  CString serverName;
  CString serverAddress;
  CString serverId;
  CString message;
  int reserved1 = 0;
  int reserved2 = 0;
  CString reserved3;
  CString reserved4;
};

// A record that one thread writes while others read it: every read is a
// whole copy taken under the lock, every write happens under it, so no
// reader ever sees a record half assigned.
template <class Record>
class SharedRecord {
 public:
  Record Copy() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return record_;
  }
  void Assign(const Record& record) {
    std::lock_guard<std::mutex> hold(mutex_);
    record_ = record;
  }
  // Runs change(record) under the lock; change must not call back into
  // this object.
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard<std::mutex> hold(mutex_);
    change(record_);
  }

 private:
  mutable std::mutex mutex_;
  Record record_;
};
