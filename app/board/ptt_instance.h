// PTTInstance: one place (slot) of the board. It owns the slot's channel
// session, its PTT window, its tile and the tile's mailbox, holds the
// channel record the place shows, connects it and disconnects it on a
// thread of its own so that stopping a session never blocks the UI thread.
//
// Threads: everything runs on the UI thread except the disconnect thread.
// Disconnect resets the record at once; the disconnect thread stops the
// session and then posts ON_SLOT_STOPPED to the tile, which finishes the
// stop's look on the UI thread. A Connect while that thread runs is made by
// it once the stop is done (no ON_SLOT_STOPPED then), so a stop never ends
// the session started after it. The record, the connected flag and the
// put-off connect are read under the slot's lock. One disconnect runs at a
// time; a second while one runs only drops a put-off connect. The
// destructor waits for a running disconnect before it frees anything, and
// frees the session only once no thread of the PTT window can reach it
// (the window's stop after an error runs on, and is joined by, the
// session), the window last.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/board/slot_links.h"
#include "app/board/tile_mailbox.h"
#include "app/records/channel_records.h"

class ChannelViewDlg;

// The tile's caption: "ID(count)\nName\nsuffix", or "" without a channel.
CString TileCaption(const PTTChannelInfo& record, int count, const CString& suffix);

class PTTInstance {
 public:
  // Makes the session and the PTT window through the factory; a session
  // that cannot be set up leaves a slot that connects nothing.
  PTTInstance(const SlotFactory& factory, int index, HWND board);
  ~PTTInstance();
  PTTInstance(const PTTInstance&) = delete;
  PTTInstance& operator=(const PTTInstance&) = delete;

  // Starts the session for the slot's record when it is configured; returns
  // the connected flag.
  bool Connect();
  // Stops the session on the slot's disconnect thread; that thread first
  // waits after_ms (the board spaces the stops of its slots so).
  void Disconnect(DWORD after_ms = 0);
  bool DisconnectRunning() const { return disconnect_running_.load(); }
  // Waits for a running disconnect (tests and shutdown).
  void JoinDisconnect();

  void Open(int number);
  void PTTClose();
  void SetMute(int mute);
  void SetBorderNumber(int index);
  int BorderNumber() const { return index_; }
  void UpdateTileText();
  PTTChannelInfo GetChannelInfo() const;
  void SetChannelInfo(const PTTChannelInfo& record);
  ChannelStatus GetChannelStatus();
  bool connected() const;
  int GetVolume();

  // The slot takes the tile over; it is destroyed with the slot.
  void SetTile(std::unique_ptr<ChannelViewDlg> tile);
  ChannelViewDlg* tile() const { return tile_.get(); }
  TileMailbox& mailbox() { return mailbox_; }
  SlotPttWindow* ptt_window() const { return window_.get(); }
  ChannelSession* session() const { return session_.get(); }

  // Set when the channel notice of the current connect was shown.
  bool noticeShown = false;

 private:
  void StopSteps(DWORD after_ms);
  void StartSession(const PTTChannelInfo& record);

  TileMailbox mailbox_;  // first: outlives the session and the tile
  int index_ = -1;
  HWND board_ = nullptr;
  std::unique_ptr<ChannelSession> session_;
  std::unique_ptr<SlotPttWindow> window_;
  std::unique_ptr<ChannelViewDlg> tile_;
  int count_ = 0;
  CString suffix_;

  mutable std::mutex mutex_;  // record_, connected_, connect_after_stop_
  PTTChannelInfo record_;
  bool connected_ = false;
  bool connect_after_stop_ = false;

  std::thread disconnect_;
  std::atomic<bool> disconnect_running_{false};
};
