// PTTChannelList: the board's lock-protected list of channel records. The
// board keeps two: every configured channel of the last configuration, and
// the channels the user chose (the ones on a slot). Records go in and come
// out as copies; every operation, the sort and the clearing included, holds
// the list's lock, so the custom-sound thread may read while the board
// changes the list.
#pragma once

#include <mutex>
#include <vector>

#include "app/records/channel_records.h"

// The empty record that lookups return when they find nothing: every text
// empty, the chat option "false", not configured.
inline PTTChannelInfo EmptyChannelRecord() { return PTTChannelInfo(); }

// Empties a slot's or tile's record when its channel goes: every text but
// the timestamp, the spare text after it and the expiry time, which stay;
// the chat option "false"; no longer configured.
void ResetChannelRecord(PTTChannelInfo& record);

// Decimal value of a channel number by the C atoi rule: leading blanks and
// digits, 0 when there are none.
long long ChannelNumberValue(const CString& text);

class PTTChannelList {
 public:
  void AddItem(const PTTChannelInfo& record);
  bool HasItem(const CString& id) const;
  // The first record with this ID; the empty record when there is none.
  PTTChannelInfo GetItem(const CString& id) const;
  // The record at index; the empty record outside 0..size-1.
  PTTChannelInfo GetItem(int index) const;
  // Removes the first record with the given record's ID. Records are looked
  // up and erased by the same key, so a record found by HasItem is the one
  // erased. False when none was there.
  bool EraseItem(const PTTChannelInfo& record);
  // Ascending by the numeric value of No; records with equal numbers keep
  // their order.
  void SortItem();
  void Clear();
  int GetSize() const;
  std::vector<PTTChannelInfo> Items() const;
  void Assign(std::vector<PTTChannelInfo> records);

 private:
  mutable std::mutex mutex_;
  std::vector<PTTChannelInfo> records_;
};
