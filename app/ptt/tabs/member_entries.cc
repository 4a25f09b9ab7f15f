/*
 * Turns a channel's member records into the lines of the members list. MemberEntries sorts its own
 * copy with CompareUserName, then drops the user's own record and marks who is online.
 */
#include "app/ptt/tabs/member_entries.h"

#include <algorithm>
#include <cstring>

#include "app/ptt/member_list.h"

bool CompareUserName(const ChannelUserInfo& a, const ChannelUserInfo& b) {
  const char* x = a.userName.GetString();
  const char* y = b.userName.GetString();
  const std::size_t nx = std::strlen(x), ny = std::strlen(y);
  const std::size_t n = std::min(nx, ny);
  for (std::size_t i = 0; i < n; ++i) {
    // Signed bytes put UTF-8 lead bytes below ASCII: 0xEA is -22 and sorts before 'a' (97). The
    // case folding below leaves negative values alone.
    signed char cx = static_cast<signed char>(x[i]);
    signed char cy = static_cast<signed char>(y[i]);
    if (cx >= 'A' && cx <= 'Z') cx = static_cast<signed char>(cx - 'A' + 'a');
    if (cy >= 'A' && cy <= 'Z') cy = static_cast<signed char>(cy - 'A' + 'a');
    if (cx != cy) return cx < cy;
  }
  return nx < ny;
}

std::vector<MemberEntry> MemberEntries(std::vector<ChannelUserInfo> members, const CString& ownId) {
  // Names that differ only in case, such as "Kim" and "kim", compare equal; the stable sort keeps
  // them in the order they came.
  std::stable_sort(members.begin(), members.end(), CompareUserName);
  std::vector<MemberEntry> out;
  for (const ChannelUserInfo& m : members) {
    if (m.userId == ownId) continue;
    out.push_back(MemberEntry{GroupEntryText(m), m.status == 1});
  }
  return out;
}

CString MemberCountText(std::size_t listed, const CString& count) {
  CString s;
  s.Format("[ %d / %s ]", static_cast<int>(listed), count.GetString());
  return s;
}
