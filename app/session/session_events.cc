// The engine's session, floor, membership and media events of one channel,
// on the engine's event thread: records updated, the PTT window told,
// received talk recorded, sounds played, the relay answered.
#include <cstring>

#include "app/session/notification_sounds.h"
#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "app/session/wave_recorder.h"
#include "platform/core/codepage.h"
#include "platform/core/sync.h"

namespace {

// Zero-padded parts joined by dots: 9:07:02 ends the text as "09.07.02".
CString LocalTimeText(const SYSTEMTIME& t) {
  CString s;
  s.Format("%.4d.%.2d.%.2d.%.2d.%.2d.%.2d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return s;
}

// Only the first four characters count, so text that goes on after "true" still matches, while
// "True" does not.
bool Recordable(const PTTChannelInfo& c) { return c.recordable.Left(4) == "true"; }

// Stands in for a null text from the engine, since building a std::string from null is undefined.
const char* Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// Tries the insert first and falls back to the update when it returns false, so a channel that
// already has a row gets its present slot written there.
void PlayerInstance::RecordConnectedChannel() {
  if (connected_store_ == nullptr) return;
  const PTTChannelInfo channel = GetChannelInfo();
  const int slot = boardSlot_.load();
  if (!connected_store_->AddConnectChannel(slot, channel)) connected_store_->UpdateConnectChannelBorder(slot, channel);
}

// Silent while muted, and also while busyState is 2 with audioEnabled 0; neither of those two
// values silences the sounds alone.
bool PlayerInstance::SoundsAudible() const {
  if (GetMute() != 0) return false;
  std::lock_guard<std::mutex> hold(state_mutex_);
  return !(status_.busyState == 2 && status_.audioEnabled == 0);
}

// Looks for the channel's custom sound first and falls back to the program's resource when the
// option is not "true" or CustomSoundFile returns no path. Any sound other than SOUND_LOCKED and
// SOUND_UNLOCKED uses the locked-by-other ID, so a new floor sound needs its own case here.
void PlayerInstance::PlayFloorSound(int sound) {
  const SessionAccount a = Account();
  if (a.customSoundOption == "true") {
    const PTTChannelInfo c = GetChannelInfo();
    const CString& id = sound == SOUND_LOCKED ? c.lockedSoundId
                        : sound == SOUND_UNLOCKED ? c.unlockedSoundId
                                                  : c.lockedByOtherSoundId;
    const std::string file = CustomSoundFile(a.customSoundFolder, c.ID.str(), sound, id.str());
    if (!file.empty()) {
      NotificationSounds::Instance().PlayFile(file);
      return;
    }
  }
  NotificationSounds::Instance().PlayResource(sound);
}

// Ends the wait for the start's answer, resets the request flags left from an earlier connection,
// and only then joins the channel. The state lock is released before the engine and the window are
// called.
void PlayerInstance::OnStarted(unsigned, unsigned, unsigned, VideoInfo*, AudioInfo*) {
  CallbackScope scope(this);
  RecordConnectedChannel();
  SetEvent(start_answered_);
  if (window_ != nullptr) window_->OnSessionStarted();
  const SessionAccount a = Account();
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.requestPending = false;
    status_.connected = true;
    lockPending_ = false;
    unlockPending_ = false;
    userListCount_ = 0;
    status_.ownId = a.userId;
    status_.ownName = a.userName;
  }
  if (engine_ != nullptr) {
    SendClientInfo();
    // The client information goes out before either join. Server version "1.4" or "2.0" joins with
    // the token; "1.3" or an empty version, which parses as 0.0, joins without it.
    if (ParseServerVersion(a.serverVersion).AtLeast14())
      engine_->JoinChannel2(a.userId.c_str(), a.userName.c_str(), a.token.c_str());
    else
      engine_->JoinChannel(a.userId.c_str(), a.userName.c_str());
  }
  History(ON_STARTED);
  std::lock_guard<std::mutex> hold(state_mutex_);
  members_.clear();
}

// Signals start_answered_ too, so a start that ends in a stop does not sit out its time limit. The
// members are cleared only after the history event.
void PlayerInstance::OnStopped() {
  CallbackScope scope(this);
  SetEvent(start_answered_);
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.connected = false;
    status_.groupCallActive = false;
  }
  FinishClips();
  History(ON_STOPED);
  std::lock_guard<std::mutex> hold(state_mutex_);
  members_.clear();
}

// Drops the connected mark and the members only: clips, the history and start_answered_ are left
// to OnStopped and OnError.
void PlayerInstance::OnCompleted() {
  CallbackScope scope(this);
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.connected = false;
  members_.clear();
}

// An error also counts as the answer to a start. The channel record is copied after the error
// texts are set, so the copy used for the row's deletion carries them, and the database call runs
// without the state lock.
void PlayerInstance::OnError(const char* code, const char* text) {
  CallbackScope scope(this);
  SetEvent(start_answered_);
  PTTChannelInfo channel;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.connected = false;
    status_.groupCallActive = false;
    channel_.lastErrorCode = Text(code);
    channel_.lastErrorText = Text(text);
    channel = channel_;
  }
  FinishClips();
  if (connected_store_ != nullptr) connected_store_->DeleteConnectChannel(channel);
  History(ON_ERROR, Text(code), Text(text), 0);
}

// Handles both the answer to this user's request and a grant to another member. Without a grant
// only the pending flags are cleared, and the floor and talker stay as they were.
void PlayerInstance::OnChannelLocked(const char* id, const char* name, const char* location, const char* time_text,
                                     bool granted, VideoInfo* video, AudioInfo* audio, bool own) {
  CallbackScope scope(this);
  // A grant is a grant for the floor state whatever its audio: the
  // watchdog must not withdraw it. Only the recording needs a format.
  const int codec = audio != nullptr ? audio->codec : 0;
  // Answered before the state changes, so the watchdog does not withdraw a request that already
  // has its reply.
  lock_watchdog_.Answer();
  const std::string own_id = Account().userId;
  bool start_clip = false;
  ChannelStatus status;
  PTTChannelInfo channel;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (granted) {
      floorLocked_ = true;
      status_.channelLocked = true;
      status_.talkerId = Text(id);
      status_.talkerName = Text(name);
      status_.talkerLocation = Text(location);
      SYSTEMTIME now{};
      GetLocalTime(&now);
      // The relay's time text is preferred; a null or empty one is replaced by the local clock.
      // lastLockTime is the local time in both cases.
      status_.lockTimeText = (time_text != nullptr && *time_text != '\0') ? CString(time_text) : LocalTimeText(now);
      status_.lastLockTime = now;
      if (Recordable(channel_)) {
        if (audio != nullptr) audio_info_ = *audio;
        if (video != nullptr) video_info_ = *video;
        // Own talk is left out here. The test for audio is also what makes the *audio passed to
        // StartClip below valid.
        start_clip = !own && audio != nullptr;
      }
    }
    status_.requestPending = false;
    lockPending_ = false;
    unlockPending_ = false;
    status = status_;
    channel = channel_;
  }
  // A clip still open (an emergency lock over the talker, a release never
  // seen) ends here with its own format, in the step that opens the next.
  if (start_clip) StartClip(false, status, CString(), channel, *audio);
  else if (granted) FinishClip(false);
  if (SoundsAudible()) PlayFloorSound(std::string(Text(id)) == own_id ? SOUND_LOCKED : SOUND_LOCKED_BY_OTHER);
  if (window_ != nullptr && granted) {
    window_->SetLockValue(codec);
    History(ON_LOCKED_CHANNEL, Text(id), Text(name), 0);
  }
}

// Works in three separate holds of the state lock: read who talked, clear the floor, and last
// clear the talker ID. The clip is stopped between the first two, and sounds and history run
// before the third, so the ID is still there while they run.
void PlayerInstance::OnChannelUnLocked(const char* id, const char* name, bool released) {
  CallbackScope scope(this);
  unlock_watchdog_.Answer();
  // The recorder gets the volume and mute values before StopRecord below.
  channel_recorder_->SetSnapshot(GetVolume(), GetMute(), GetMuteModel4());
  const std::string own_id = Account().userId;
  bool stop_clip = false;
  bool own_talker = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Kept in a local because the time-expired sound further down needs it after the floor state
    // has changed.
    own_talker = status_.talkerId.str() == own_id;
    stop_clip = !own_talker && released && Recordable(channel_);
  }
  if (stop_clip) channel_recorder_->StopRecord(1);
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (released) {
      floorLocked_ = false;
      status_.channelLocked = false;
      status_.talkerName.Empty();
      GetLocalTime(&status_.lastUnlockTime);
    }
    status_.requestPending = false;
    lockPending_ = false;
    unlockPending_ = false;
  }
  // A release that released nothing (this user's withdrawn request while
  // another member holds the floor) only ends the request: that member
  // still talks, so no release sound, and the talker stays.
  if (!released) return;
  if (SoundsAudible()) {
    // TakeTotExpired clears the flag as it reads it, so it stands before own_talker: a flag left
    // over when another member releases is cleared too and cannot sound at this user's next
    // release.
    if (window_ != nullptr && window_->TakeTotExpired(false) && own_talker)
      NotificationSounds::Instance().PlayResource(SOUND_TOT_EXPIRED, true);
    PlayFloorSound(SOUND_UNLOCKED);
  }
  if (window_ != nullptr) History(ON_UNLOCKED_CHANNEL, Text(id), Text(name), 0);
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.talkerId.Empty();
}

// This user's own join is known by ID and name together, and only then is the join number kept. A
// count of 0 or less is stored as 1. The member details are requested from server version 1.5 on,
// so "1.4" sends no request.
void PlayerInstance::OnChannelJoined(const char* id, const char* name, int count, unsigned number) {
  CallbackScope scope(this);
  const SessionAccount a = Account();
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (a.userId == Text(id) && a.userName == Text(name)) status_.joinNumber = static_cast<int>(number);
    status_.memberCount = count > 0 ? count : 1;
  }
  History(ON_JOINED_CHANNEL, Text(id), Text(name), 0);
  if (ParseServerVersion(a.serverVersion).AtLeast15()) RequestPlayersInfo2();
}

void PlayerInstance::OnChannelLeaved(const char* id, const char* name, int count, unsigned) {
  CallbackScope scope(this);
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    status_.memberCount = count > 0 ? count : 1;
  }
  History(ON_LEAVED_CHANNEL, Text(id), Text(name), 0);
}

// The sound is left out while muted or while the chat tab is already open. The text reaches the
// window only when the account's option and the channel's own setting are both exactly "true".
void PlayerInstance::OnMessageReceived(const char* text1, const char* text2, const char* text3) {
  CallbackScope scope(this);
  if (GetMute() == 0 && !(window_ != nullptr && window_->ChatTabOpen()))
    NotificationSounds::Instance().PlayResource(SOUND_MESSAGE);
  if (window_ == nullptr) return;
  if (Account().textChatOption != "true" || GetChannelInfo().textChatEnable != "true") return;
  window_->RecvChannelChat(Text(text1), Text(text2), Text(text3));
  History(ON_MESSAGE_RECEIVED);
}

// Answers with this user's identity and token; the received texts are not used.
void PlayerInstance::OnKeepAliveReceived(const char*, const char*) {
  CallbackScope scope(this);
  if (engine_ == nullptr) return;
  const SessionAccount a = Account();
  engine_->sendKeepAlive(a.userId.c_str(), a.userName.c_str(), "", a.token.c_str());
}

// Only reports the event; the connected state and the members are not changed here.
void PlayerInstance::OnLeavedByDuplicatedChannelLogin(const char* id, const char* name) {
  CallbackScope scope(this);
  History(ON_DUPLICATED, Text(id), Text(name), 0);
}

void PlayerInstance::OnMediaDecoded(int kind, unsigned char, const unsigned char* data, int, unsigned size, unsigned,
                                    bool live) {
  CallbackScope scope(this);
  // Only the talker's audio (the relay receiver's, not the live track's):
  // two streams written into one clip would garble both.
  if (kind != 1 || data == nullptr || live) return;
  const std::string own_id = Account().userId;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Own talk is skipped because OnCaptured writes it to the same recorder. Data that arrives
    // after the release finds floorLocked_ false and is dropped.
    if (status_.talkerId.str() == own_id || !Recordable(channel_) || !floorLocked_) return;
  }
  channel_recorder_->WriteData(static_cast<int>(size), data);
}

// The group counterpart of OnMediaDecoded: it tests the group's talker and floor and writes to
// group_recorder_, so a group burst and a channel burst go to separate recorders.
void PlayerInstance::OnKVR4Decoded(int kind, unsigned char, const unsigned char* data, int, unsigned size, unsigned,
                                   bool) {
  CallbackScope scope(this);
  if (kind != 1 || data == nullptr) return;
  const std::string own_id = Account().userId;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (status_.groupTalkerId.str() == own_id || !Recordable(channel_) || !groupFloorLocked_) return;
  }
  group_recorder_->WriteData(static_cast<int>(size), data);
}

// Feeds this user's own talk to channel_recorder_. Neither the floor nor the talker is tested
// here, only whether the channel is recordable.
void PlayerInstance::OnCaptured(int kind, unsigned char, const unsigned char* data, unsigned size, unsigned) {
  CallbackScope scope(this);
  if (kind != 1 || data == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (!Recordable(channel_)) return;
  }
  channel_recorder_->WriteData(static_cast<int>(size), data);
}
