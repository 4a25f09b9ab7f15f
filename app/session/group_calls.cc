// Group calls of PlayerInstance: the requests of the PTT window and the
// relay's answers, on the engine's event thread. Group state lives in the
// channel status under the state lock like every other record.
#include <strings.h>

#include "app/session/notification_sounds.h"
#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "app/session/wave_recorder.h"

namespace {

// Engine callbacks may hand over null strings; mapping them to "" lets the comparisons and CString
// assignments below go without a null check.
const char* Text(const char* s) { return s != nullptr ? s : ""; }

// Every field is zero-padded and milliseconds are dropped: 5 March 2024, 07:08:09 gives
// "2024.03.05.07.08.09".
CString LocalTimeText(const SYSTEMTIME& t) {
  CString s;
  s.Format("%.4d.%.2d.%.2d.%.2d.%.2d.%.2d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return s;
}

}  // namespace

// Only creates the group. The invitation goes out from OnCreateGroupResponse once the relay
// answers 200, so SetPartnerID must have run by then.
void PlayerInstance::RequestGroupStart() {
  if (engine_ == nullptr) return;
  const ChannelStatus s = GetChannelStatus();
  engine_->CreateGroup(s.ownId, s.ownName);
}

// Needs status_.groupNumber still set, so callers clear the number only after this returns. The
// mute is reset even without an engine.
void PlayerInstance::RequestGroupStop() {
  if (engine_ != nullptr) {
    const ChannelStatus s = GetChannelStatus();
    engine_->ByeGroup(s.ownId, s.ownName, static_cast<unsigned>(s.groupNumber));
  }
  SetMuteModel4(0);
}

// The argument is ignored: the state always becomes 2. audioEnabled is copied under the lock and
// applied after it is released; 0 there means mute 1.
void PlayerInstance::SetBusyFlag(int) {
  int audio = 1;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.busyState = 2;
    audio = status_.audioEnabled;
  }
  SetMuteModel4(audio == 0 ? 1 : 0);
}

void PlayerInstance::SetPartnerID(const CString& id) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.partnerId = id;
}

void PlayerInstance::SetGroupFail() {
  // Before the reset below, since the goodbye carries the group number; the other way round it
  // would name group 0.
  RequestGroupStop();
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.busyState = 1;
  status_.groupNumber = 0;
}

void PlayerInstance::SetGroupEnable(int value) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.groupEnabled = value;
}

void PlayerInstance::SetAudioEnable(int value) {
  bool in_call = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.audioEnabled = value;
    in_call = status_.busyState == 2;
  }
  // Outside a call the value is only stored; SetBusyFlag or OnInvitedGroup applies it when the
  // next call begins.
  if (in_call) SetMuteModel4(value == 0 ? 1 : 0);
}

void PlayerInstance::OnCreateGroupResponse(const char* id, const char* name, unsigned group, unsigned code,
                                           const char*) {
  CallbackScope scope(this);
  bool invite = false;
  ChannelStatus s;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Id, name and code must all fit. Any other answer puts busyState back to 1 and sends no
    // invitation.
    if (status_.ownId != Text(id) || status_.ownName != Text(name) || code != 200) {
      status_.busyState = 1;
    } else {
      status_.groupNumber = static_cast<int>(group);
      invite = true;
    }
    // Copied after the group number is stored, so the invitation below uses one consistent
    // snapshot without holding the lock during the engine call.
    s = status_;
  }
  if (invite && engine_ != nullptr) engine_->InviteGroup(s.partnerId, s.ownId, s.ownName, group);
  History(ON_CREATEGROUP_RESPONSE, Text(id), Text(name), 0);
}

// The inviting side's step into the call: 200 makes it active and is acknowledged, 100 changes
// nothing, and any other code returns busyState to 1.
void PlayerInstance::OnInviteGroupResponse(const char* text1, const char* text2, unsigned group, unsigned code,
                                           const char*) {
  CallbackScope scope(this);
  History(ON_INVITEGROUP_RESPONSE, Text(text1), Text(text2), static_cast<int>(code));
  if (code == 200) {
    CString own_name;
    {
      std::lock_guard<std::mutex> hold(state_mutex_);
      status_.groupRequestPending = false;
      status_.groupCallActive = true;
      // Floor flags left from an earlier call would make LockGroupChannel return at once, so each
      // call starts with them cleared.
      groupFloorLocked_ = false;
      groupLockPending_ = false;
      groupUnlockPending_ = false;
      own_name = status_.ownName;
    }
    // "Invited" is the word OnAckGroup looks for; an acknowledgement with another word is ignored
    // there.
    if (engine_ != nullptr) engine_->AckGroup(Text(text2), Text(text1), own_name, group, "Invited", 200, "OK");
    if (GetMute() == 0) NotificationSounds::Instance().PlayResource(SOUND_GROUP_JOINED);
  } else if (code != 100) {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.busyState = 1;
  }
}

void PlayerInstance::OnInvitedGroup(const char* text1, const char* inviter_id, const char* inviter_name,
                                    unsigned group) {
  CallbackScope scope(this);
  bool enabled = true, accept = false;
  CString own_id;
  int audio = 1;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    own_id = status_.ownId;
    enabled = status_.groupEnabled != 0;
    // Free and not busy on the channel floor, or another member talks on
    // the channel (whatever the group state).
    accept = (status_.busyState == 1 && !status_.channelLocked && !status_.requestPending) ||
             (status_.channelLocked && status_.talkerId != status_.ownId);
    // Stored under the same lock as the test, so no other thread can change the state between the
    // decision and the booking. A refused invitation leaves the status untouched.
    if (enabled && accept) {
      status_.groupNumber = static_cast<int>(group);
      status_.partnerId = Text(inviter_id);
      status_.busyState = 2;
      audio = status_.audioEnabled;
    }
  }
  // The switch set by SetGroupEnable decides the code: switched off gives 489 whether or not the
  // user is free, switched on but occupied gives 486.
  if (!enabled || !accept) {
    if (engine_ != nullptr)
      engine_->ResponseToInvited(Text(inviter_id), Text(text1), own_id, group, enabled ? 486 : 489,
                                 enabled ? "Busy" : "reject");
    return;
  }
  // The pointer is loaded once, so the null test and the call use the same value.
  if (TileLink* tile = tile_.load()) tile->Post(ON_OPEN_PTT, 0, 0);
  SetMuteModel4(audio == 0 ? 1 : 0);
  History(ON_INVITEDGROUP, Text(inviter_id), Text(inviter_name), 0);
  if (engine_ != nullptr) engine_->ResponseToInvited(Text(inviter_id), Text(text1), own_id, group, 200, "OK");
}

// The invited side's counterpart to the 200 branch of OnInviteGroupResponse: accepting the
// invitation set busyState to 2, but groupCallActive becomes true only here.
void PlayerInstance::OnAckGroup(const char*, const char* text2, const char* text3, unsigned, const char* text5,
                                unsigned number6, const char*) {
  CallbackScope scope(this);
  // Peers write the word in varying letter case.
  if (strcasecmp(Text(text5), "Invited") != 0) return;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.groupRequestPending = false;
    status_.groupCallActive = true;
    groupFloorLocked_ = false;
    groupLockPending_ = false;
    groupUnlockPending_ = false;
  }
  History(ON_ACKGROUP, Text(text2), Text(text3), static_cast<int>(number6));
  if (GetMute() == 0) NotificationSounds::Instance().PlayResource(SOUND_GROUP_JOINED);
}

void PlayerInstance::OnByeGroupResponse(const char* id, const char* name, unsigned) {
  CallbackScope scope(this);
  bool own = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.busyState = 1;
    status_.groupNumber = 0;
    own = status_.ownId == Text(id) && status_.ownName == Text(name);
    if (own) status_.groupCallActive = false;
  }
  if (own && GetMute() == 0) NotificationSounds::Instance().PlayResource(SOUND_GROUP_ENDED);
  History(ON_BYEGROUP_RESPONSE, Text(id), Text(name), 0);
}

// Any notification stops the group lock watchdog; only kind 3 during a call (busyState 2) goes on
// to end it.
void PlayerInstance::OnNotifyGroup(const char*, unsigned, unsigned kind, const char* text4) {
  CallbackScope scope(this);
  group_lock_watchdog_.Answer();
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    ended = status_.busyState == 2 && kind == 3;
  }
  if (!ended) return;
  // Called between the two locked blocks: it still needs the group number, which the next block
  // clears.
  RequestGroupStop();
  CString partner;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.busyState = 1;
    status_.groupNumber = 0;
    status_.groupCallActive = false;
    partner = status_.partnerId;
  }
  if (GetMute() == 0) NotificationSounds::Instance().PlayResource(SOUND_GROUP_ENDED);
  History(ON_NOTIFYGROUP, partner, Text(text4), 3);
}

// A grant to any member sets groupFloorLocked_, which keeps LockGroupChannel from asking while
// somebody talks. An answer that is no grant only clears the pending flags.
void PlayerInstance::OnLockedGroup(const char*, const char* id, const char* name, const char* location,
                                   const char* time_text, unsigned, bool granted, VideoInfo* video, AudioInfo* audio,
                                   bool own) {
  CallbackScope scope(this);
  // As on the channel floor, a grant counts whatever its audio description.
  const int codec = audio != nullptr ? audio->codec : 0;
  group_lock_watchdog_.Answer();
  bool start_clip = false;
  ChannelStatus status;
  PTTChannelInfo channel;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (granted) {
      groupFloorLocked_ = true;
      status_.groupLocked = true;
      status_.groupTalkerId = Text(id);
      status_.groupTalkerName = Text(name);
      status_.talkerLocation = Text(location);
      SYSTEMTIME now{};
      GetLocalTime(&now);
      // The relay's time text wins when it is not empty; lastLockTime is the local clock in either
      // case.
      status_.lockTimeText = (time_text != nullptr && *time_text != '\0') ? CString(time_text) : LocalTimeText(now);
      status_.lastLockTime = now;
      // Only another member's talk is recorded. The test is case-sensitive and looks at the first
      // four characters: "true" passes, "True" does not. start_clip thus implies that audio is not
      // null, which the dereference in the StartClip call relies on.
      if (!own && audio != nullptr && channel_.recordable.Left(4) == "true") {
        audio_info_ = *audio;
        if (video != nullptr) video_info_ = *video;
        start_clip = true;
      }
    }
    status_.groupRequestPending = false;
    groupLockPending_ = false;
    groupUnlockPending_ = false;
    // Copies for StartClip, which runs after the lock is released.
    status = status_;
    channel = channel_;
  }
  // As on the channel floor.
  if (start_clip) StartClip(true, status, window_ != nullptr ? window_->GroupLabelText() : CString(), channel, *audio);
  else if (granted) FinishClip(true);
  if (GetMute() == 0) NotificationSounds::Instance().PlayResource(SOUND_GROUP_LOCKED);
  if (window_ != nullptr && granted) {
    window_->SetLockValue(codec);
    History(ON_LOCKED_GROUP, Text(id), Text(name), 0);
  }
}

// Only traced: the request stays pending and its watchdog keeps running. Without another answer,
// it queues a group unlock after 3 s, and that withdraws the lock.
void PlayerInstance::OnFailedLockGroup(const char*, const char* id, const char*, unsigned) {
  CallbackScope scope(this);
  SessionTrace("%s OnFailedLockGroup %s", GetChannelInfo().ID.GetString(), Text(id));
}

void PlayerInstance::OnUnlockedGroup(const char*, const char* id, const char* name, unsigned, bool released) {
  CallbackScope scope(this);
  group_recorder_->SetSnapshot(GetVolume(), GetMute(), 0);
  const std::string own_id = Account().userId;
  bool own_talker = false, stop_clip = false;
  {
    // Decided under the lock, but the recorder is stopped between the two locked blocks, so
    // StopRecord does not run with the state lock held.
    std::lock_guard<std::mutex> hold(state_mutex_);
    own_talker = status_.groupTalkerId.str() == own_id;
    stop_clip = !own_talker && released && channel_.recordable.Left(4) == "true";
  }
  if (stop_clip) group_recorder_->StopRecord(2);
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (released) {
      groupFloorLocked_ = false;
      status_.groupLocked = false;
      // Only the name is emptied. groupTalkerId keeps the last talker, and UnLockGroupChannel
      // compares it with the user's own id.
      status_.groupTalkerName.Empty();
      GetLocalTime(&status_.lastUnlockTime);
    }
    status_.groupRequestPending = false;
    groupLockPending_ = false;
    groupUnlockPending_ = false;
  }
  // As on the channel floor: a release that released nothing plays nothing
  // and leaves the group talker as it is.
  if (!released) return;
  if (GetMute() == 0) {
    // TakeTotExpired stands before own_talker, so it is called for other members' releases too,
    // though not while muted.
    if (window_ != nullptr && window_->TakeTotExpired(true) && own_talker)
      NotificationSounds::Instance().PlayResource(SOUND_TOT_EXPIRED, true);
    NotificationSounds::Instance().PlayResource(SOUND_GROUP_UNLOCKED);
  }
  if (window_ != nullptr) History(ON_UNLOCKED_GROUP, Text(id), Text(name), 0);
}
