// The members tab's list, decided without a window: the order of the
// members, which of them are listed, how each entry reads and whether it
// is a link that starts a group call.
#pragma once

#include <vector>

#include "app/records/channel_records.h"

// Case-insensitive ASCII order of the names, byte by byte as signed bytes
// (so UTF-8 names such as Hangul come before ASCII ones); a name that is a
// prefix of another comes first. True when a goes before b.
bool CompareUserName(const ChannelUserInfo& a, const ChannelUserInfo& b);

struct MemberEntry {
  CString text;     // "name(id)"
  bool online = false;  // status 1: white and, in link mode, a link
};

// The entries of the list: the members in stable CompareUserName order,
// the user's own ID left out.
std::vector<MemberEntry> MemberEntries(std::vector<ChannelUserInfo> members, const CString& ownId);
// "[ listed / count ]": the number of member records (the user's own
// included) over the channel's member count.
CString MemberCountText(std::size_t listed, const CString& count);
