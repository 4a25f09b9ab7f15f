/*
 * Holds the channel's members in a vector searched from the front by user ID, and leads a group
 * entry text back to its member. Each public method takes the mutex itself, while the private Find
 * takes none: its caller must hold the lock for as long as it uses the iterator. The mutex is not
 * recursive, so a public method must not call another one.
 */
#include "app/ptt/member_list.h"

#include <algorithm>
#include <cstring>

namespace {
bool Same(const CString& a, const CString& b) { return std::strcmp(a.GetString(), b.GetString()) == 0; }
}  // namespace

std::vector<ChannelUserInfo>::iterator PttMemberList::Find(const CString& id) {
  return std::find_if(members_.begin(), members_.end(), [&](const ChannelUserInfo& m) { return Same(m.userId, id); });
}

std::vector<ChannelUserInfo>::const_iterator PttMemberList::Find(const CString& id) const {
  return std::find_if(members_.begin(), members_.end(), [&](const ChannelUserInfo& m) { return Same(m.userId, id); });
}

bool PttMemberList::Contains(const CString& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return Find(id) != members_.end();
}

bool PttMemberList::Add(const CString& id, const CString& name, int status) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Search and append happen under one lock, so two threads adding the same ID cannot both append
  // it.
  if (Find(id) == members_.end()) members_.push_back(ChannelUserInfo{id, name, status});
  return true;
}

bool PttMemberList::Erase(const CString& id) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = Find(id);
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

bool PttMemberList::Rename(const CString& id, const CString& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = Find(id);
  // An unlisted ID and an unchanged name both give false, so the result alone does not tell them
  // apart.
  if (it == members_.end() || Same(it->userName, name)) return false;
  it->userName = name;
  return true;
}

bool PttMemberList::SetStatus(const CString& id, int status) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = Find(id);
  if (it == members_.end()) return false;
  it->status = status;
  return true;
}

CString PttMemberList::NameOf(const CString& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = Find(id);
  // The returned string is built before the lock is released.
  return it == members_.end() ? CString() : it->userName;
}

void PttMemberList::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  members_.clear();
}

std::size_t PttMemberList::Size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return members_.size();
}

std::vector<ChannelUserInfo> PttMemberList::Copy() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return members_;
}

CString GroupEntryText(const ChannelUserInfo& member) {
  CString text = member.userName;
  text += "(";
  text += member.userId;
  text += ")";
  return text;
}

std::optional<ChannelUserInfo> FindGroupTarget(const CString& entry, const std::vector<ChannelUserInfo>& members) {
  for (const ChannelUserInfo& m : members) {
    // Members without an ID are passed over. Name "A(1)" with ID "2" and name "A" with ID "1)(2"
    // both give "A(1)(2)"; in such a tie the member listed first wins.
    if (!m.userId.IsEmpty() && Same(GroupEntryText(m), entry)) return m;
  }
  return std::nullopt;
}
