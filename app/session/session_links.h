// What the channel session calls outside itself, as interfaces: the PTT
// window (which the window layer implements), the channel's tile (posted
// messages) and the record database (clips and connected channels). The
// session never touches a window directly; tests give it doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/records/channel_records.h"
#include "platform/ui/ui_types.h"

// The channel's PTT window. Every call may come from the engine's event
// thread, the lock worker or a watchdog thread: an implementation posts to
// its window and never blocks for long.
class PttWindow {
 public:
  virtual ~PttWindow() = default;
  // The window the engine draws video into and sends mixer events to
  // (null: none).
  virtual HWND Handle() { return nullptr; }
  // One session event: a code of session_codes.h with its texts and number.
  virtual void OnHistory(int code, const CString& text1, const CString& text2, int number) = 0;
  // The talker's audio codec value (the window forwards it to the tile).
  virtual void SetLockValue(int value) = 0;
  virtual void SetEmergencyLock(bool on) = 0;
  // Reads and clears the talk-time-expired flag of the channel or group floor.
  virtual bool TakeTotExpired(bool group) = 0;
  // The session started: the reconnect countdown ends, its attempts are
  // reset and the window notes that the channel started once.
  virtual void OnSessionStarted() = 0;
  // The slot stops for good: the reconnect countdown ends, attempts and the
  // started-once mark are cleared.
  virtual void StopReconnect() = 0;
  // The window is shown with its chat tab open.
  virtual bool ChatTabOpen() = 0;
  virtual void RecvChannelChat(const CString& text1, const CString& text2, const CString& text3) = 0;
  // The UI text under which group clips are filed ("Data41").
  virtual CString GroupLabelText() = 0;
  // A received burst's clip was not recorded, was cut short, or was not
  // filed or listed; the text says which and why, for the user.
  virtual void ClipNotKept(const CString& text) { (void)text; }
};

// The channel's tile on the board, reached by posted messages only.
class TileLink {
 public:
  virtual ~TileLink() = default;
  virtual void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
  // ON_TILE_ERROR with copies of both texts; the link owns them until the
  // tile takes them (and frees them when the tile is gone).
  virtual void PostError(const CString& code, const CString& text) = 0;
  // ON_RECONNECT with a copy of the channel record.
  virtual void PostReconnect(const PTTChannelInfo& channel) = 0;
};

// The connected-channel table of the record database. Failures are the
// store's to log; the session goes on without the row.
class ConnectedChannelStore {
 public:
  virtual ~ConnectedChannelStore() = default;
  // False when the channel's row existed already (or could not be written).
  virtual bool AddConnectChannel(int slot, const PTTChannelInfo& channel) = 0;
  virtual void UpdateConnectChannelBorder(int slot, const PTTChannelInfo& channel) = 0;
  virtual void DeleteConnectChannel(const PTTChannelInfo& channel) = 0;
};
