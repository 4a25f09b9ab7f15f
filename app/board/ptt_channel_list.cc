/*
 * Keeps channel records in a vector behind one mutex, looked up by ID and sorted by No. Each
 * method locks once for its whole body and calls no other locking method, which would deadlock on
 * this mutex. HasItem followed by AddItem takes the lock twice, so another thread may change the
 * list in between.
 */
#include "app/board/ptt_channel_list.h"

#include <algorithm>
#include <cctype>

void ResetChannelRecord(PTTChannelInfo& record) {
  // Starting from a fresh record empties any field that is not copied back below.
  PTTChannelInfo fresh;
  fresh.timestamp = record.timestamp;
  fresh.spare1 = record.spare1;
  fresh.expiredTime = record.expiredTime;
  record = fresh;
}

long long ChannelNumberValue(const CString& text) {
  const std::string& s = text.str();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  // Takes one sign at most: "-12" gives -12, while "+-5" stops at the second sign and gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    // Below 10^17 one more digit keeps the value under 10^18, which fits long long; later digits
    // are dropped.
    if (value < 100000000000000000LL) value = value * 10 + (s[i] - '0');  // long digit runs saturate
  }
  return negative ? -value : value;
}

// A record with an ID already in the list is added as well.
void PTTChannelList::AddItem(const PTTChannelInfo& record) {
  std::lock_guard<std::mutex> hold(mutex_);
  records_.push_back(record);
}

bool PTTChannelList::HasItem(const CString& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::any_of(records_.begin(), records_.end(), [&](const PTTChannelInfo& r) { return r.ID == id; });
}

PTTChannelInfo PTTChannelList::GetItem(const CString& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& r : records_) {
    if (r.ID == id) return r;
  }
  return EmptyChannelRecord();
}

PTTChannelInfo PTTChannelList::GetItem(int index) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return EmptyChannelRecord();
  return records_[static_cast<std::size_t>(index)];
}

bool PTTChannelList::EraseItem(const PTTChannelInfo& record) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = std::find_if(records_.begin(), records_.end(), [&](const PTTChannelInfo& r) { return r.ID == record.ID; });
  if (it == records_.end()) return false;
  records_.erase(it);
  return true;
}

void PTTChannelList::SortItem() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Compares values, not text, so "9" comes before "10"; a No without digits counts as 0.
  std::stable_sort(records_.begin(), records_.end(), [](const PTTChannelInfo& a, const PTTChannelInfo& b) {
    return ChannelNumberValue(a.No) < ChannelNumberValue(b.No);
  });
}

void PTTChannelList::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  records_.clear();
}

int PTTChannelList::GetSize() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(records_.size());
}

std::vector<PTTChannelInfo> PTTChannelList::Items() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return records_;
}

void PTTChannelList::Assign(std::vector<PTTChannelInfo> records) {
  std::lock_guard<std::mutex> hold(mutex_);
  records_ = std::move(records);
}
