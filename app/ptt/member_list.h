// The channel's members as the PTT window keeps them for its members tab:
// insertion order, one entry per user ID (compared exactly). The session
// events change it on the window's thread; the members tab and the group
// call read whole copies. One lock guards the vector, so no reader sees an
// entry while it is being removed.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "app/records/channel_records.h"

class PttMemberList {
 public:
  bool Contains(const CString& id) const;
  // Appends unless the ID is listed (then nothing changes); true either way.
  bool Add(const CString& id, const CString& name, int status);
  // False when the ID is not listed.
  bool Erase(const CString& id);
  // True when the listed entry had another name and now has this one.
  bool Rename(const CString& id, const CString& name);
  // True when the ID is listed (its status is then the given one).
  bool SetStatus(const CString& id, int status);
  // The listed name; empty when the ID is not listed.
  CString NameOf(const CString& id) const;
  void Clear();
  std::size_t Size() const;
  std::vector<ChannelUserInfo> Copy() const;

 private:
  std::vector<ChannelUserInfo>::iterator Find(const CString& id);
  std::vector<ChannelUserInfo>::const_iterator Find(const CString& id) const;

  mutable std::mutex mutex_;
  std::vector<ChannelUserInfo> members_;
};

// The member a group call is for. The members tab names it by its entry
// text "name(id)"; the ID is taken from the member record whose entry text
// this is, never by cutting the text at a bracket (names may hold brackets).
// Nothing when no listed member has this entry text.
CString GroupEntryText(const ChannelUserInfo& member);
std::optional<ChannelUserInfo> FindGroupTarget(const CString& entry, const std::vector<ChannelUserInfo>& members);
