/*
 * Splits dotted versions into numbers, compares them and turns the result and the user's answer
 * into an action.
 */
#include "app/board/version_check.h"

#include <cctype>
#include <tuple>

#include "app/board/ptt_channel_list.h"

VersionNumbers SplitVersion(const CString& text) {
  long long parts[3] = {0, 0, 0};
  int pos = 0;
  for (int i = 0; i < 3; ++i) {
    const int dot = text.Find('.', pos);
    parts[i] = ChannelNumberValue(dot < 0 ? text.Mid(pos) : text.Mid(pos, dot - pos));
    // Without a further dot the rest was the last part: "2.5" gives 2, 5, 0.
    if (dot < 0) break;
    pos = dot + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

bool IsUpToDate(const CString& program_version, const CString& minimum_version) {
  const VersionNumbers p = SplitVersion(program_version);
  const VersionNumbers m = SplitVersion(minimum_version);
  // Compared as numbers from the left: 1.10.0 is newer than 1.9.5, as 10 beats 9.
  return std::tie(p.major, p.minor, p.build) >= std::tie(m.major, m.minor, m.build);
}

UpdateAction DecideUpdate(bool up_to_date, bool user_confirmed, const CString& upgrade) {
  if (up_to_date) return UpdateAction::proceed;
  if (user_confirmed) return UpdateAction::open_and_close;
  return upgrade == "must" ? UpdateAction::close : UpdateAction::proceed;
}

bool IsWebAddress(const CString& url) {
  // Eight characters cover the longer prefix.
  CString scheme = url.Left(8);
  scheme.MakeLower();
  return scheme.Left(7) == "http://" || scheme == "https://";
}
