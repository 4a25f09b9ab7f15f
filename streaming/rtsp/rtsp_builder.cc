/*
 * Builds the text of RTSP client requests and the pieces of server replies. Each request method
 * refreshes the Digest line for its own method and URI, writes the request line with the next
 * CSeq, adds its headers and stores the result as the last request. The login is set beforehand
 * and shared by the requests that follow. On the reply side the status line starts the text,
 * further headers are appended, and taking the string empties it; the free functions supply reason
 * phrases and header values.
 */
#include "streaming/rtsp/rtsp_builder.h"

#include <cmath>
#include <ctime>
#include <map>

#include "common/encoding.h"

namespace QWRTSP {

// Without always, an empty session leaves the header out, so a SETUP made before a session is
// known carries none.
void CRtspReq::AppendSession(CString& text, bool always) const {
  if (always || !session_.IsEmpty()) text.AppendFormat("Session: %s\r\n", session_.GetString());
}

void CRtspReq::AppendUserAgent(CString& text, bool always) const {
  if (always || !user_agent_.IsEmpty()) text.AppendFormat("User-Agent: %s\r\n", user_agent_.GetString());
}

// A Digest response covers the method and the URI, so a line made for one request does not fit the
// next. This must run before auth_line_ is appended, with the same URI as the request line. A
// Basic line, or an empty one, stays as it was set.
void CRtspReq::RefreshAuth(const char* method, const CString& uri) {
  if (digest_.active) auth_line_ = DigestAuthLine(digest_, method, uri);
}

// Every request method ends here, so request_ and method_ describe the request built last.
CString CRtspReq::Finish(const char* method, const CString& text) {
  request_ = text;
  method_ = method;
  return request_;
}

CString CRtspReq::MakeOptions() {
  RefreshAuth("OPTIONS", url_);
  CString t;
  // The counter is raised before use, so afterwards cseq_ still holds the number of this request
  // and a reply can be matched to it.
  t.Format("OPTIONS %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, false);
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("OPTIONS", t);
}

CString CRtspReq::MakeDescribe() {
  RefreshAuth("DESCRIBE", url_);
  CString t;
  t.Format("DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application/sdp\r\nUser-Agent: %s\r\n", url_.GetString(),
           ++cseq_, user_agent_.GetString());
  t += auth_line_;
  t += "\r\n";
  return Finish("DESCRIBE", t);
}

CString CRtspReq::MakeAnnounce(const CString& sdp) {
  RefreshAuth("ANNOUNCE", url_);
  CString t;
  t.Format("ANNOUNCE %s RTSP/1.0\r\nCSeq: %d\r\nContent-Type: application/sdp\r\n", url_.GetString(), ++cseq_);
  AppendUserAgent(t, true);
  t += auth_line_;
  // This also writes the blank line that ends the head, so other headers have to come before it
  // and the SDP directly after. The length is that of the SDP alone.
  t.AppendFormat("Content-Length: %d\r\n\r\n", sdp.GetLength());
  t += sdp;
  return Finish("ANNOUNCE", t);
}

CString CRtspReq::MakeSetup(const CString& control, int first, int second, tCastType mode) {
  CString target = control;
  if (control.Left(7) != "rtsp://") target.Format("%s/%s", url_.GetString(), control.GetString());
  RefreshAuth("SETUP", target);
  CString t;
  t.Format("SETUP %s RTSP/1.0\r\nCSeq: %d\r\n", target.GetString(), ++cseq_);
  AppendSession(t, false);
  // The two numbers are client ports for Unicast and channel numbers for RTPonRTSP; Multicast
  // ignores them. Another mode writes no Transport header.
  switch (mode) {
    case Unicast: t.AppendFormat("Transport: RTP/AVP;unicast;client_port=%d-%d\r\n", first, second); break;
    case RTPonRTSP: t.AppendFormat("Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n", first, second); break;
    case Multicast: t += "Transport: RTP/AVP;multicast;mode=receive\r\n"; break;
    default: break;
  }
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("SETUP", t);
}

CString CRtspReq::MakePlay(double npt_start, double npt_end, double scale) {
  RefreshAuth("PLAY", url_);
  CString t;
  t.Format("PLAY %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, true);
  // A start below 0 (or not a number) resumes without a range.
  if (npt_start >= 0) {
    // An end of exactly 0 leaves the range open: 10 and 0 give "npt=10.000-", 10 and 25.5 give
    // "npt=10.000-25.500".
    if (npt_end == 0) t.AppendFormat("Range: npt=%.3f-\r\n", npt_start);
    else t.AppendFormat("Range: npt=%.3f-%.3f\r\n", npt_start, npt_end);
  }
  // Zero stands for no Scale header; negative values are written too, so -1 becomes "Scale: -1.0".
  if (scale != 0) t.AppendFormat("Scale: %.1f\r\n", scale);
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("PLAY", t);
}

CString CRtspReq::MakePlayClock(const CString& clock_range, double scale) {
  RefreshAuth("PLAY", url_);
  CString t;
  t.Format("PLAY %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, true);
  // The caller supplies the finished range, including its dash; an empty text sends PLAY without a
  // Range header.
  if (!clock_range.IsEmpty()) t.AppendFormat("Range: clock=%s\r\n", clock_range.GetString());
  if (scale != 0) t.AppendFormat("Scale: %.1f\r\n", scale);
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("PLAY", t);
}

// PAUSE, TEARDOWN and GET_PARAMETER carry the session's authorization too:
// a server that protects the session refuses them otherwise.
CString CRtspReq::MakePause() {
  RefreshAuth("PAUSE", url_);
  CString t;
  t.Format("PAUSE %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, true);
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("PAUSE", t);
}

// Only builds the text: session_ and the login stay in place afterwards, so the caller decides
// when to drop them.
CString CRtspReq::MakeTeardown() {
  RefreshAuth("TEARDOWN", url_);
  CString t;
  t.Format("TEARDOWN %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, true);
  t += auth_line_;
  AppendUserAgent(t, false);
  t += "\r\n";
  return Finish("TEARDOWN", t);
}

// Sent without a body, hence no Content-Length.
CString CRtspReq::MakeGetParameter() {
  RefreshAuth("GET_PARAMETER", url_);
  CString t;
  t.Format("GET_PARAMETER %s RTSP/1.0\r\nCSeq: %d\r\n", url_.GetString(), ++cseq_);
  AppendSession(t, true);
  t += auth_line_;
  AppendUserAgent(t, true);
  t += "\r\n";
  return Finish("GET_PARAMETER", t);
}

void CRtspReq::SetBasicAuth(const CString& user, const CString& password) {
  // Turns Digest off; if it stayed active, the next request would overwrite the Basic line in
  // RefreshAuth.
  digest_ = tDigestCredentials{};
  const CString pair = user + ":" + password;
  auth_line_.Format("Authorization: Basic %s\r\n",
                    zelbase::base64_encode(pair.GetString(), static_cast<std::size_t>(pair.GetLength())).c_str());
}

void CRtspReq::SetDigestAuth(const CString& user, const CString& realm, const CString& password,
                             const CString& nonce, const CString& method, const CString& uri) {
  // Opaque, algorithm and qop stay unset here, so the response takes the short form without nc and
  // cnonce.
  tDigestChallenge challenge;
  challenge.realm = realm;
  challenge.nonce = nonce;
  SetDigestAuth(user, password, challenge, method, uri);
}

void CRtspReq::SetDigestAuth(const CString& user, const CString& password, const tDigestChallenge& challenge,
                             const CString& method, const CString& uri) {
  // A fresh structure also drops the old client nonce and sets the request count back to 0, since
  // the count belongs to one server nonce.
  digest_ = tDigestCredentials{};
  digest_.active = true;
  digest_.user = user;
  digest_.password = password;
  digest_.challenge = challenge;
  auth_line_ = DigestAuthLine(digest_, method, uri);
}

void CRtspReq::ClearAuth() {
  // Both have to go: with active credentials left, the next request would build the line again.
  digest_ = tDigestCredentials{};
  auth_line_.Empty();
}

// The reply text grows with each reply; a connection between replies
// holds none (see TakeString).
CRtspRes::CRtspRes() = default;

CString CRtspRes::TakeString() {
  CString text = std::move(response_);
  // A moved-from string is valid but its content is unspecified, so an empty one is assigned to
  // start the next reply clean.
  response_ = CString();
  return text;
}

void CRtspRes::SetStatusLine(int code, const CString& reason) {
  // Discards whatever was collected before, so the status line has to come before the headers.
  response_.Empty();
  response_.AppendFormat("RTSP/1.0 %d %s\r\n", code, reason.GetString());
}

void CRtspRes::AddDate() {
  // Fixed tables keep the names English whatever the locale, which strftime would not.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The weekday and month index the tables, so both are checked first; on failure the reply simply
  // goes without a Date header.
  if (gmtime_r(&now, &utc) == nullptr || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11)
    return;
  response_.AppendFormat("Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n", kDays[utc.tm_wday], utc.tm_mday,
                         kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

CString GetStatusString(int code) {
  static const std::map<int, const char*> kTable = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {250, "Low on Storage Space"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Moved Temporarily"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Time-out"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Large"},
      {415, "Unsupported Media Type"},
      {451, "Parameter Not Understood"},
      {452, "Conference Not Found"},
      {453, "Not Enough Bandwidth"},
      {454, "Session Not Found"},
      {455, "Method Not Valid in This State"},
      {456, "Header Field Not Valid for Resource"},
      {457, "Invalid Range"},
      {458, "Parameter Is Read-Only"},
      {459, "Aggregate operation not allowed"},
      {460, "Only aggregate operation allowed"},
      {461, "Unsupported transport"},
      {462, "Destination unreachable"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Time-out"},
      {505, "RTSP Version not supported"},
      {551, "Option not supported"},
  };
  const auto it = kTable.find(code);
  // An unknown code gives an empty text, which the caller can test for.
  return it == kTable.end() ? CString() : CString(it->second);
}

CString FormatRtpInfo(const tPlayInfo& info) {
  CString text;
  for (int slot = 0; slot < tPlayInfo::kSlots; ++slot) {
    const tRtpInfoEntry& e = info.entries[slot];
    // A slot without a url contributes nothing, not even a separator.
    if (!(e.flags & kRtpInfoUrl)) continue;
    if (slot > 0 && !text.IsEmpty()) text += "\r\n,";
    text.AppendFormat("url=%s;", e.url.GetString());
    // The flags decide, not the values: a sequence number of 0 is still written as "seq=0;" when
    // its flag is set.
    if (e.flags & kRtpInfoSeq) text.AppendFormat("seq=%u;", e.seq);
    if (e.flags & kRtpInfoSsrc) text.AppendFormat("ssrc=%u;", e.ssrc);
    if (e.flags & kRtpInfoRtpTime) text.AppendFormat("rtptime=%u;", e.rtptime);
  }
  return text;
}

CString FormatRange(const tPlayInfo& info) {
  CString text;
  // A clock start takes precedence over the npt times; with an empty clock_end the text ends in
  // the dash, an open range.
  if (!info.clock_start.IsEmpty()) {
    text.Format("clock=%s-%s", info.clock_start.GetString(), info.clock_end.GetString());
    return text;
  }
  CString end;
  // Zero or less means no known end: 0 and 0 give "npt=0.000000-", 10 and 20.5 give
  // "npt=10.000000-20.500000".
  if (info.npt_end > 0) end.Format("%f", info.npt_end);
  text.Format("npt=%f-%s", info.npt_start, end.GetString());
  return text;
}

}  // namespace QWRTSP
