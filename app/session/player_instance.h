// PlayerInstance binds one channel slot of the board to one engine object:
// it creates and configures the engine object, starts and stops the channel
// session on it, keeps the channel's records (channel, status, members),
// receives every engine event (session, floor, members, group calls, media)
// and owns the slot's lock request queue, watchdogs and recorders.
//
// Threads: the main thread configures, starts and stops; the engine's event
// thread runs every callback; the lock worker and the watchdogs run floor
// requests. Records and floor flags live under one state lock, which is
// never held while the engine, the PTT window, the tile or the database is
// called. Copies handed out are whole copies taken under that lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/records/channel_records.h"
#include "app/session/lock_queue.h"
#include "app/session/session_account.h"
#include "app/session/session_links.h"
#include "app/session/watchdog.h"
#include "common/dll_invoker.h"
#include "engine/brivon_player.h"

class WaveRecorder;
class ClipStore;

class PlayerInstance : public IBrivonPlayerEvent, public IBrivonKVREvent, private LockRequestHandler {
 public:
  // Creates the engine object with the module's BrivonPlayerCreate when the
  // module is loaded. clips: where recorded clips are filed (may be null:
  // nothing is recorded).
  PlayerInstance(zelbase::DllInvoker& engine_module, ClipStore* clips = nullptr);
  ~PlayerInstance() override;
  PlayerInstance(const PlayerInstance&) = delete;
  PlayerInstance& operator=(const PlayerInstance&) = delete;

  // Set by the slot right after construction, before Initialize / Start.
  void SetPttWindow(PttWindow* window) { window_ = window; }
  void SetTile(TileLink* tile) { tile_.store(tile); }
  void SetBoardSlot(int slot) { boardSlot_.store(slot); }
  void SetConnectedChannels(ConnectedChannelStore* store) { connected_store_ = store; }
  // Serves this slot as another user than the process-wide account (a
  // second member in one process: tests and load tools). Before Start.
  void UseAccount(const SessionAccount& account);

  bool Initialize();
  void SetChannelInfo(PTTChannelInfo channel);
  PTTChannelInfo GetChannelInfo() const;
  ChannelStatus GetChannelStatus() const;
  std::vector<ChannelUserInfo> GetUserList() const;
  bool HasEngine() const { return engine_ != nullptr; }

  // Returns at once; the engine start runs on the start thread. While a
  // Stop of this object is still running, the start is put off until it is
  // done and then made on the stopping thread.
  void Start();
  // Leaves the channel, stops the engine session and ends the lock worker
  // and the floor's watchdogs (their pauses are cut short); blocks until
  // done. On the engine's event thread (the PTT window handling an error)
  // the stop is carried out once the callback has returned. A start put off
  // by an earlier stop is dropped.
  void Stop();
  // The same stop on a thread of this object's own, for a caller that must
  // not wait for the engine (the PTT window's thread after a session
  // error); returns at once. The thread is joined by the next stop and by
  // the destructor, before anything it uses is freed.
  void StopAsync();
  void ReconStop();

  void SetVolume(int volume);
  int GetVolume();
  void SetMute(int mute);
  int GetMute() const { return mute_.load(); }
  void SetMuteModel4(int mute);
  int GetMuteModel4() const { return muteModel4_.load(); }

  void _UpdateBorder(int value, bool flag);
  void _UpdateError(const CString& code, const CString& text);

  // Floor requests: queued for the lock worker from any thread.
  void Lock();
  void UnLock();
  void EMGLock();
  void LockGroup();
  void UnLockGroup();

  // A chat line to every member of the channel; false (nothing sent) unless
  // the session has started and not stopped.
  bool SendMessageToAll(const CString& userId, const CString& userName, const CString& text);

  // The PTT window is closing: a group floor request still waiting for its
  // answer is taken as answered, so its watchdog withdraws nothing later.
  void AnswerGroupLock() {
    group_lock_watchdog_.Answer();
    group_lock_watchdog_.Join();  // woken by the answer, it ends at once
  }

  // Custom messages.
  bool RequestPlayersInfo2();
  bool CallFunc();

  // Group calls.
  void RequestGroupStart();
  void RequestGroupStop();
  void SetBusyFlag(int unused);
  void SetPartnerID(const CString& id);
  void SetGroupFail();
  void SetGroupEnable(int value);
  void SetAudioEnable(int value);

  // For tests and the window: the floor as the session sees it.
  FloorView CurrentFloor() override;
  std::size_t QueuedRequests() const;
  bool LockWorkerRunning() const;

  // IBrivonPlayerEvent
  void OnConnected() override {}
  void OnStarted(unsigned, unsigned, unsigned, VideoInfo* video, AudioInfo* audio) override;
  void OnReserved2(int) override {}
  void OnReserved3(int) override {}
  void OnPaused() override {}
  void OnStopped() override;
  void OnCompleted() override;
  void OnError(const char* code, const char* text) override;
  void OnReserved8() override {}
  void OnSought(int, int, int) override {}
  void OnMediaReceived(int, unsigned, unsigned, const unsigned char*, bool) override {}
  void OnMediaDecoded(int kind, unsigned char format, const unsigned char* data, int, unsigned size, unsigned time,
                      bool live) override;
  void OnKVR4Decoded(int kind, unsigned char format, const unsigned char* data, int, unsigned size, unsigned time,
                     bool live) override;
  void OnVideoSizeChanged(VideoInfo*, AudioInfo*, bool) override {}
  void OnReserved14() override {}
  void OnReceptionQuality(float) override {}

  // IBrivonKVREvent
  void OnMessageReceived(const char* text1, const char* text2, const char* text3) override;
  void OnCoustomMessageReceived(unsigned char type, unsigned char* data, int length) override;
  void OnReserved2() override {}
  void OnChannelLocked(const char* id, const char* name, const char* location, const char* time_text, bool granted,
                       VideoInfo* video, AudioInfo* audio, bool own) override;
  void OnChannelUnLocked(const char* id, const char* name, bool released) override;
  void OnChannelJoined(const char* id, const char* name, int count, unsigned number) override;
  void OnChannelLeaved(const char* id, const char* name, int count, unsigned number) override;
  void OnReserved7(int) override {}
  void OnPacketLoss(float) override {}
  void OnReserved9(int, int) override {}
  void OnCaptured(int kind, unsigned char format, const unsigned char* data, unsigned size, unsigned time) override;
  void OnCaptureEncoded(int, const unsigned char*, unsigned, unsigned) override {}
  void OnKeepAliveReceived(const char*, const char*) override;
  void OnLeavedByDuplicatedChannelLogin(const char* id, const char* name) override;
  void OnCreateGroupResponse(const char* id, const char* name, unsigned group, unsigned code, const char*) override;
  void OnInviteGroupResponse(const char* text1, const char* text2, unsigned group, unsigned code,
                             const char*) override;
  void OnInvitedGroup(const char* text1, const char* inviter_id, const char* inviter_name, unsigned group) override;
  void OnAckGroup(const char* text1, const char* text2, const char* text3, unsigned number4, const char* text5,
                  unsigned number6, const char* text7) override;
  void OnByeGroupResponse(const char* id, const char* name, unsigned number) override;
  void OnCancelGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnCanceledGroup(const char*, const char*, const char*, unsigned) override {}
  void OnNotifyGroup(const char* text1, unsigned number2, unsigned kind, const char* text4) override;
  void OnLockedGroup(const char* text1, const char* id, const char* name, const char* location, const char* time_text,
                     unsigned number, bool granted, VideoInfo* video, AudioInfo* audio, bool own) override;
  void OnFailedLockGroup(const char*, const char*, const char*, unsigned) override;
  void OnUnlockedGroup(const char* text1, const char* id, const char* name, unsigned number, bool released) override;
  void OnGroupLockInfo(const char*, const char*, const char*, const char*, const char*, unsigned, unsigned) override {}

 private:
  // Marks the engine's event thread while one of its callbacks runs, so a
  // Stop from inside a callback can be put off until it has returned.
  class CallbackScope {
   public:
    explicit CallbackScope(PlayerInstance* p);
    ~CallbackScope();

   private:
    PlayerInstance* p_;
  };

  // Floor requests run by the lock worker (and the watchdogs).
  void ExecuteLockAction(LockAction action) override;
  void LockChannel();
  void UnLockChannel();
  // The lock watchdog's expiry: the unanswered lock is withdrawn.
  void WithdrawLock();
  // A lock (group lock) withdrawn while unanswered: its pending marks end.
  void EndWithdrawnLock();
  void EndWithdrawnGroupLock();
  // A lock the engine did not send: it ends at once.
  void EndUnsentLock();
  void EmergencyLock();
  void EmergencyUnlock();
  void SendUnlock();
  void LockGroupChannel();
  void UnLockGroupChannel();
  void SendGroupUnlock();
  void QueueRequest(int code);
  // Waits ms on the layer's clock; false when the object is being destroyed.
  bool Pause(DWORD ms);

  SessionAccount Account() const;
  void StartThreadRun();
  void JoinStartThread();
  void StartNow();
  // The start's steps; false when it is refused with "E0029" (reported by
  // the caller, outside the run lock).
  bool StartSession();
  void StopNow();
  void StopSession();
  void JoinDeferredStop();
  // Runs the stop on deferred_stop_ once no callback is in progress.
  void LaunchDeferredStop();
  bool OnEventThread() const;

  // Texts of the event for the PTT window; nothing when there is none.
  void History(int code, const CString& t1 = CString(), const CString& t2 = CString(), int number = 0);
  bool SoundsAudible() const;
  void PlayFloorSound(int sound);
  void RecordConnectedChannel();
  // Files the open clip of the channel floor or the group call (a session
  // that stops or fails, a floor taken over), with the audibility of now.
  void FinishClip(bool group);
  void FinishClips();
  // Opens the next clip of the channel floor or the group call in the talker's
  // audio format; a clip still open is filed in the same step (with the
  // audibility of now), so audio that comes meanwhile waits for the new clip
  // rather than finding none open.
  void StartClip(bool group, const ChannelStatus& status, const CString& name, const PTTChannelInfo& channel,
                 const AudioInfo& audio);
  bool ReadMemberChunk(const unsigned char* data, int length, const char* trace_tag);
  void ReadLegacyList(const unsigned char* data, int length);
  bool SendCustom(unsigned char type, const std::vector<std::string>& texts);
  void SendClientInfo();

  zelbase::DllInvoker& engine_module_;
  BrivonPlayer* engine_ = nullptr;
  PttWindow* window_ = nullptr;
  std::atomic<TileLink*> tile_{nullptr};
  ConnectedChannelStore* connected_store_ = nullptr;
  std::atomic<int> boardSlot_{0};

  // Records and floor flags, under state_mutex_.
  mutable std::mutex state_mutex_;
  ChannelStatus status_;
  PTTChannelInfo channel_;
  std::vector<ChannelUserInfo> members_;
  bool floorLocked_ = false;
  bool lockPending_ = false;
  bool unlockPending_ = false;
  bool groupFloorLocked_ = false;
  bool groupLockPending_ = false;
  bool groupUnlockPending_ = false;
  int userListCount_ = 0;
  AudioInfo audio_info_{};
  VideoInfo video_info_{};

  std::optional<SessionAccount> account_;  // under state_mutex_

  std::atomic<int> mute_{0};
  std::atomic<int> muteModel4_{0};

  std::unique_ptr<LockControlThread> lock_queue_;
  Watchdog lock_watchdog_{"ThreadFuncLock"};
  Watchdog unlock_watchdog_{"ThreadFuncUnlock"};
  Watchdog group_lock_watchdog_{"ThreadFuncLockGroup"};
  std::unique_ptr<WaveRecorder> channel_recorder_;
  std::unique_ptr<WaveRecorder> group_recorder_;

  // The start thread and its answer.
  std::mutex start_mutex_;
  std::thread start_thread_;
  std::atomic<bool> start_running_{false};
  HANDLE start_answered_;  // manual reset: OnStarted, OnStopped or OnError
  HANDLE start_cancel_;    // manual reset: Stop or the destructor
  HANDLE closing_;         // manual reset: the destructor cuts floor waits short
  HANDLE floor_stop_;      // manual reset: a stop cuts floor waits short

  // Starts and stops of this object in call order: a start never runs
  // while a stop does (run_mutex_), and one asked for during a stop is
  // made when the last running stop is done.
  std::mutex run_mutex_;
  std::mutex order_mutex_;  // guards the two below
  int stops_running_ = 0;
  bool start_after_stop_ = false;

  // Callbacks in progress on the event thread, and a Stop put off until
  // they have returned (or asked for with StopAsync).
  std::mutex callback_mutex_;
  std::condition_variable callback_done_;
  int callback_depth_ = 0;
  std::atomic<std::thread::id> event_thread_{};
  std::mutex deferred_mutex_;  // guards deferred_stop_ (event and main threads)
  std::thread deferred_stop_;
};
