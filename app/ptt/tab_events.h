// What the PTT window tells its tab pages. The pages are built above the
// window (they host themselves in it), so the window reaches them only
// through this interface; every call comes on the window's thread.
#pragma once

#include "app/records/channel_records.h"
#include "platform/core/cstring.h"

class PttTabEvents {
 public:
  virtual ~PttTabEvents() = default;
  // The channel's session has started (the window's copy of the channel).
  virtual void SessionStarted(const PTTChannelInfo& channel) = 0;
  // The floor was released: a clip of the burst may have been filed.
  virtual void FloorReleased(const PTTChannelInfo& channel) = 0;
  // The member count the window shows has changed.
  virtual void MemberCountChanged(const CString& count) = 0;
  // The window has been shown (with its fresh copy of the channel).
  virtual void WindowShown(const PTTChannelInfo& channel) = 0;
  // One wheel notch over the record page: 1 up, 2 down.
  virtual void RecordListWheel(int direction) = 0;
  // The user chose the record page's tab.
  virtual void RecordTabSelected() = 0;
  // The window was hidden (closed): playback of stored clips ends with it.
  virtual void WindowHidden() = 0;
};
