// What a channel slot needs of the objects it owns, as interfaces: the
// channel session (PlayerInstance on the engine) and the channel's PTT
// window. The board makes them through a SlotFactory, so the program gives
// the real ones and the board's tests give doubles that play scripted
// sessions. Until the PTT window lands, PlainPttWindow stands in for it: it
// has no window, keeps the counters the tile reads and takes the session's
// events without showing them.
#pragma once

#include <functional>
#include <memory>

#include "app/records/channel_records.h"
#include "app/session/session_links.h"

class ChannelSession {
 public:
  virtual ~ChannelSession() = default;
  virtual bool Initialize() = 0;
  // The session's side of the slot's PTT window (before Initialize).
  virtual void SetPttWindow(PttWindow*) {}
  // The tile's link (posted messages only) and the slot's board index.
  virtual void SetTile(TileLink* tile) = 0;
  virtual void SetBoardSlot(int slot) = 0;
  virtual void SetChannelInfo(const PTTChannelInfo& channel) = 0;
  // Returns at once; the start runs on the session's own thread.
  virtual void Start() = 0;
  virtual void ReconStop() = 0;
  // Blocks until the session stopped; safe on a session that never started.
  virtual void Stop() = 0;
  virtual void SetMute(int mute) = 0;
  virtual int GetVolume() = 0;
  virtual ChannelStatus GetChannelStatus() = 0;
};

// The channel's PTT window as the slot and the tile use it. Called on the
// UI thread only.
class SlotPttWindow {
 public:
  virtual ~SlotPttWindow() = default;
  virtual bool IsWindow() = 0;
  // The tile's link (the window posts audio, member and talk-time changes).
  virtual void SetTile(TileLink*) {}
  // Shows the window on a tab (0 the open button, 1 the clip list, 2 the
  // chat) and gives it the focus.
  virtual void Open(int open_mode) = 0;
  virtual void Hide() = 0;
  virtual void SetBoardNumber(int number) = 0;
  virtual void ShowChatTab() = 0;
  virtual void ShowRecordListTab() = 0;
  virtual void SetAudioButton(int muted) = 0;
  virtual void SetAudioVolume(int volume) = 0;
  // The tile's talk key: ask for the floor, release it.
  virtual void ChannelViewLock() = 0;
  virtual void ChannelViewUnlock() = 0;
  // Chat lines that came while the chat tab was not shown (0 without one).
  virtual int UnreadChatCount() = 0;
  // Today's clips of the channel (0 without a clip list).
  virtual int TodayClipCount() = 0;
  // The session's side of the window.
  virtual PttWindow* SessionWindow() = 0;
};

struct SlotFactory {
  std::function<std::unique_ptr<ChannelSession>(int slot)> session;
  // The PTT window of a slot's session; parent: the board's window.
  std::function<std::unique_ptr<SlotPttWindow>(ChannelSession& session, HWND parent)> window;
};

// A PTT window without a window.
class PlainPttWindow : public SlotPttWindow, public PttWindow {
 public:
  bool IsWindow() override { return false; }
  void Open(int open_mode) override { open_mode_ = open_mode; }
  void Hide() override {}
  void SetBoardNumber(int number) override { board_number_ = number; }
  void ShowChatTab() override { unread_ = 0; }
  void ShowRecordListTab() override {}
  void SetAudioButton(int) override {}
  void SetAudioVolume(int) override {}
  void ChannelViewLock() override {}
  void ChannelViewUnlock() override {}
  int UnreadChatCount() override { return unread_; }
  int TodayClipCount() override { return 0; }
  PttWindow* SessionWindow() override { return this; }

  // PttWindow
  void OnHistory(int, const CString&, const CString&, int) override {}
  void SetLockValue(int) override {}
  void SetEmergencyLock(bool) override {}
  bool TakeTotExpired(bool) override { return false; }
  void OnSessionStarted() override {}
  void StopReconnect() override {}
  bool ChatTabOpen() override { return false; }
  void RecvChannelChat(const CString&, const CString&, const CString&) override { ++unread_; }
  CString GroupLabelText() override { return CString(); }

 private:
  int open_mode_ = 0;
  int board_number_ = -1;
  int unread_ = 0;
};
