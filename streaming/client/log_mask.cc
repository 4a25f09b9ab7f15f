#include "streaming/client/log_mask.h"

#include <cstring>

CString MaskUrlCredentials(const CString& text) {
  CString out;
  int from = 0;
  for (int scheme = text.Find("://"); scheme >= 0; scheme = text.Find("://", from)) {
    const int host_start = scheme + 3;
    // The authority ends at the path or at the end of the word.
    int host_end = host_start;
    while (host_end < text.GetLength() && std::strchr("/ \t\r\n", text[host_end]) == nullptr) ++host_end;
    // The last '@' of the authority ends the user information.
    int at = -1;
    for (int i = host_start; i < host_end; ++i) {
      if (text[i] == '@') at = i;
    }
    if (at < 0) {
      out += text.Mid(from, host_end - from);
    } else {
      out += text.Mid(from, host_start - from);
      out += "***";
      out += text.Mid(at, host_end - at);
    }
    from = host_end;
  }
  out += text.Mid(from);
  return out;
}

CString MaskSdpSecrets(const CString& sdp) {
  CString out = sdp;
  for (int line = out.Find("a=secured:"); line >= 0; line = out.Find("a=secured:", line + 1)) {
    int end = line;
    while (end < out.GetLength() && out[end] != '\r' && out[end] != '\n') ++end;
    const int iv = out.Find("iv=", line);
    if (iv < 0 || iv >= end) continue;
    out = out.Left(iv + 3) + "***" + out.Mid(end);
  }
  return out;
}
