// FilePlayerInstance plays the stored clips of one record-list tab through
// an engine object of its own: a play list, one clip after another through
// the engine's "file" module (the adapter source over the clip-file
// library), the tab told when each clip has stopped. A clip whose file has
// gone loses its row and is skipped; the list goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/dll_invoker.h"
#include "engine/brivon_player.h"

// What the player does to its record-list tab and the clip table; the tab
// implements it (its rows, play index and buttons live there).
class RecordListTab {
 public:
  virtual ~RecordListTab() = default;
  // The tab's window (clip video is drawn there); null: none.
  virtual HWND Handle() = 0;
  // ON_FILE_PLAY: the clip of that row id has stopped.
  virtual void PostFilePlay(int id) = 0;
  // Both play states idle, the play-all button shows the play picture.
  virtual void SetPlayStatesIdle() = 0;
  // The row of a clip whose file is gone was deleted: the play-all button
  // shows the play picture.
  virtual void ResetPlayButton(int id) = 0;
  // Moves the play index to the next shown row whose file exists and marks
  // it playing (in the rows and the clip table); its id, or none.
  virtual std::optional<int> AdvancePlayIndex() = 0;
  // Deletes the row of a clip whose file is gone.
  virtual void DeleteClipRow(int id) = 0;
};

struct PlayListItem {
  std::string id;    // the row's _id in decimal
  std::string path;  // the clip's file
};

class FilePlayerInstance : public IBrivonPlayerEvent, public IBrivonKVREvent {
 public:
  FilePlayerInstance(zelbase::DllInvoker& engine_module, RecordListTab* tab);
  virtual ~FilePlayerInstance();
  FilePlayerInstance(const FilePlayerInstance&) = delete;
  FilePlayerInstance& operator=(const FilePlayerInstance&) = delete;

  bool Initialize();
  void SetPlayList(const std::vector<PlayListItem>& items);
  // Hands a new run over in one step against the engine's stop report:
  // the list is taken, begin(stopping) lets the tab set its play state
  // (stopping: the clip before is still stopping, and its stop report will
  // start the run's first clip), then the first clip starts unless one is
  // still stopping. A stop report never sees the list half handed over, so
  // it cannot end the new run before it began. begin runs under the
  // player's lock: it may take the tab's own lock but must not call the
  // player.
  void Play(const std::vector<PlayListItem>& items, const std::function<void(bool stopping)>& begin);
  // Plays the next clip when nothing plays; advance: the tab's play index
  // moves on first (after a clip ended).
  void Update(int advance);
  void Start(const std::string& id, const std::string& path);
  void Stop();
  // Set by the tab while the user stops playback; cleared when the engine
  // reports stopped or an error.
  void SetBusy(bool busy) { busy_.store(busy); }
  bool Busy() const { return busy_.load(); }
  bool Started() const { return started_.load(); }
  std::size_t Remaining();

  // IBrivonPlayerEvent: started, stopped, completed, error; the rest unused.
  void OnConnected() override {}
  void OnStarted(unsigned, unsigned, unsigned, VideoInfo*, AudioInfo*) override;
  void OnReserved2(int) override {}
  void OnReserved3(int) override {}
  void OnPaused() override {}
  void OnStopped() override;
  void OnCompleted() override;
  void OnError(const char* code, const char* text) override;
  void OnReserved8() override {}
  void OnSought(int, int, int) override {}
  void OnMediaReceived(int, unsigned, unsigned, const unsigned char*, bool) override {}
  void OnMediaDecoded(int, unsigned char, const unsigned char*, int, unsigned, unsigned, bool) override {}
  void OnKVR4Decoded(int, unsigned char, const unsigned char*, int, unsigned, unsigned, bool) override {}
  void OnVideoSizeChanged(VideoInfo*, AudioInfo*, bool) override {}
  void OnReserved14() override {}
  void OnReceptionQuality(float) override {}

  // IBrivonKVREvent: nothing.
  void OnMessageReceived(const char*, const char*, const char*) override {}
  void OnCoustomMessageReceived(unsigned char, unsigned char*, int) override {}
  void OnReserved2() override {}
  void OnChannelLocked(const char*, const char*, const char*, const char*, bool, VideoInfo*, AudioInfo*,
                       bool) override {}
  void OnChannelUnLocked(const char*, const char*, bool) override {}
  void OnChannelJoined(const char*, const char*, int, unsigned) override {}
  void OnChannelLeaved(const char*, const char*, int, unsigned) override {}
  void OnReserved7(int) override {}
  void OnPacketLoss(float) override {}
  void OnReserved9(int, int) override {}
  void OnCaptured(int, unsigned char, const unsigned char*, unsigned, unsigned) override {}
  void OnCaptureEncoded(int, const unsigned char*, unsigned, unsigned) override {}
  void OnKeepAliveReceived(const char*, const char*) override {}
  void OnLeavedByDuplicatedChannelLogin(const char*, const char*) override {}
  void OnCreateGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnInviteGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnInvitedGroup(const char*, const char*, const char*, unsigned) override {}
  void OnAckGroup(const char*, const char*, const char*, unsigned, const char*, unsigned, const char*) override {}
  void OnByeGroupResponse(const char*, const char*, unsigned) override {}
  void OnCancelGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnCanceledGroup(const char*, const char*, const char*, unsigned) override {}
  void OnNotifyGroup(const char*, unsigned, unsigned, const char*) override {}
  void OnLockedGroup(const char*, const char*, const char*, const char*, const char*, unsigned, bool, VideoInfo*,
                     AudioInfo*, bool) override {}
  void OnFailedLockGroup(const char*, const char*, const char*, unsigned) override {}
  void OnUnlockedGroup(const char*, const char*, const char*, unsigned, bool) override {}
  void OnGroupLockInfo(const char*, const char*, const char*, const char*, const char*, unsigned,
                       unsigned) override {}

 private:
  // Runs fn on a helper thread (the engine's start and the stop after a
  // completed clip must not run on the caller's thread); the previous
  // helper is joined first.
  void RunOnHelper(std::function<void()> fn);
  void UpdateLocked(int advance);

  zelbase::DllInvoker& engine_module_;
  RecordListTab* const tab_;
  BrivonPlayer* engine_ = nullptr;
  std::recursive_mutex mutex_;  // the play list and the current clip
  std::deque<PlayListItem> list_;
  std::string current_id_, current_path_;
  std::atomic<bool> started_{false};
  std::atomic<bool> busy_{false};
  std::mutex helper_mutex_;
  std::thread helper_;
};
