// The rows of the two channel lists (the pop-up after a log-in and the
// tile's picker), the picker's sort by channel number and the pop-up's
// choice of at most 32 channels. Pure, tested without a window.
#pragma once

#include <vector>

#include "app/board/ptt_channel_list.h"

struct ChannelListRow {
  CString number;       // No, or the ID without one
  CString name;         // the display name
  CString description;  // the display description
  bool locked = false;  // a password channel: the lock image
};
ChannelListRow MakeChannelListRow(const PTTChannelInfo& record);

// Row positions (indexes into records) sorted by the numeric value of the
// number column; equal values keep their order.
std::vector<int> SortedRowOrder(const std::vector<PTTChannelInfo>& records, bool ascending);

// The pop-up's OK: the checked rows of all, in all's order, appended to
// chosen unless their ID is there already, until chosen holds 32.
void ChooseChannels(const PTTChannelList& all, const std::vector<bool>& checked, PTTChannelList& chosen);
