/*
 * Checks a request head and splits it into the values a server acts on. ParseHead stores the head,
 * ParseRequest validates the start line and required headers in a fixed order, and ParseUrl,
 * called from there, breaks the URL into host, port, path parts and query. The transport, range
 * and query getters work on the strings left by these steps, so they come last. The first failed
 * check decides both the returned error and the RTSP status to answer.
 */
#include "streaming/rtsp/rtsp_request_parser.h"

#include <strings.h>

#include "common/encoding.h"
#include "streaming/rtsp/rtsp_head.h"
#include "streaming/rtsp/rtsp_parser.h"
#include "streaming/rtsp/rtsp_text.h"

namespace QWRTSP {

void CRtspReqHeadParser::Reset() {
  CRtspHeadText::Reset();
  method_.Empty();
  url_.Empty();
  version_.Empty();
  user_agent_.Empty();
  transport_.Empty();
  host_.Empty();
  base_part_.Empty();
  range_.Empty();
  scale_.Empty();
  port_ = 0;
  cseq_ = -1;
}

// The result hides a negative length, but content_length_ still holds the negative number for the
// caller to test.
tParseResult CRtspReqHeadParser::ParseHead(const CString& text) {
  const tParseResult result = ReadHead(text);
  // A negative length is the caller's to refuse (the stream assembler does),
  // as any other body length is.
  return result == kHeadNegativeLength ? kHeadWithBody : result;
}

bool CRtspReqHeadParser::GetHeader(const char* name, CString& value) const {
  // Ending at the line feed also covers lines closed without a carriage return; where there is
  // one, trimming removes it.
  value = HeaderValue(head_, name, '\n');
  return !value.IsEmpty();
}

// `status` is written just on failure, so on kRequestOk it keeps what the caller put there. An
// empty head has no method and is answered with 405.
int CRtspReqHeadParser::ParseRequest(int& status) {
  static const char* const kMethods[] = {"DESCRIBE", "ANNOUNCE", "SETUP",    "PLAY",
                                         "PAUSE",    "OPTIONS",  "TEARDOWN", "GET_PARAMETER",
                                         "SET_PARAMETER", "RECORD"};
  int pos = 0;
  const CString line = TokenizeText(head_, "\r\n", pos);
  int line_pos = 0;
  method_ = TokenizeText(line, " ", line_pos);
  // Upper-casing first makes the method test ignore case: "play" is accepted as PLAY.
  method_.MakeUpper();
  bool known = false;
  for (const char* m : kMethods) known = known || method_ == m;
  if (!known) return status = 405, kRequestBadMethod;

  url_ = TokenizeText(line, " ", line_pos);
  if (line_pos < 0) return status = 400, kRequestBadUrl;
  if (!ParseUrl() && method_ == "DESCRIBE") return status = 400, kRequestBadUrl;

  version_ = TokenizeText(line, " ", line_pos);
  if (line_pos < 0 || version_ != "RTSP/1.0") return status = 505, kRequestBadVersion;

  if (FindNoCase(head_, "\nCSeq:") < 0) return status = 400, kRequestNoCSeq;
  const CString cseq = HeaderValue(head_, "\nCSeq:", '\n');
  cseq_ = cseq.IsEmpty() ? -1 : TextToInt(cseq);

  if (FindNoCase(head_, "\nSession:") >= 0) {
    const CString session = HeaderValue(head_, "\nSession:", '\n');
    // Reading stops at the first character that is no digit, so "123;timeout=60" gives 123; an
    // identifier that starts with a letter gives 0.
    session_id_ = session.IsEmpty() ? -1 : TextToInt64(session);
  }
  range_ = HeaderValue(head_, "\nRange:", '\n');
  scale_ = HeaderValue(head_, "\nScale:", '\n');
  transport_ = HeaderValue(head_, "\nTransport:", '\n');
  user_agent_ = HeaderValue(head_, "\nUser-Agent:", '\n');
  // Only the presence of the header is tested here; GetTransport judges its content.
  if (FindNoCase(head_, "\nTransport:") < 0 && method_ == "SETUP") return status = 461, kRequestNoTransport;
  if (FindNoCase(head_, "\nUser-Agent:") < 0 && method_ == "DESCRIBE") return status = 401, kRequestNoUserAgent;
  return kRequestOk;
}

bool CRtspReqHeadParser::ParseUrl() {
  if (strncasecmp(url_.GetString(), "rtsp://", 7) != 0) return false;
  int pos = 7;
  host_ = TokenizeText(url_, ":/", pos);
  // pos is -1 when no host was found, so it is tested before it serves as an index. A URL without
  // a port leaves port_ alone.
  if (pos > 0 && url_.GetAt(pos - 1) == ':') port_ = TextToInt(TokenizeText(url_, "/", pos));
  if (pos < 0) return false;
  CString path = RestOf(url_, pos);
  if (path.IsEmpty()) return false;
  const int question = path.Find('?');
  if (question >= 0) {
    query_ = path.Mid(question + 1);
    path = path.Left(question);
  } else {
    query_.Empty();
  }
  // A dot marks a file path, split at the first slash: "vod/dir/a.mp4" gives name "vod" and base
  // "dir/a.mp4". Otherwise the last slash splits: "live/cam" gives base "live" and name "cam". The
  // query is cut off beforehand so that its dots do not count.
  if (path.Find('.') >= 0) {
    const int slash = path.Find('/');
    name_part_ = slash >= 0 ? path.Left(slash) : CString();
    base_part_ = slash >= 0 ? path.Mid(slash + 1) : path;
  } else {
    const int slash = path.ReverseFind('/');
    base_part_ = slash >= 0 ? path.Left(slash) : CString();
    name_part_ = slash >= 0 ? path.Mid(slash + 1) : path;
  }
  return !host_.IsEmpty() || !name_part_.IsEmpty();
}

bool CRtspReqHeadParser::GetTransport(CString& track, int& first, int& second, tCastType& mode) const {
  mode = UnknownCast;
  const int slash = url_.ReverseFind('/');
  // The track is the last URL segment, so a URL ending in a slash is refused.
  if (slash < 0 || slash + 1 >= url_.GetLength()) return false;
  track = url_.Mid(slash + 1);
  // The first transport the client offers; its parameters come in any
  // order, and those that choose no delivery (destination, mode, ttl and
  // the like) are passed over.
  const int comma = transport_.Find(',');
  const CString spec = comma >= 0 ? transport_.Left(comma) : transport_;
  int pos = 0;
  TokenizeText(spec, ";", pos);  // the protocol, RTP/AVP[/TCP]
  CString ports;
  while (pos >= 0 && pos < spec.GetLength()) {
    CString parameter = TokenizeText(spec, ";", pos);
    parameter.Trim();
    if (parameter.CompareNoCase("multicast") == 0) {
      mode = Multicast;
      return true;
    }
    // The first of client_port and interleaved wins. The loop still runs on because a later
    // "multicast" overrides either, returning without touching the port numbers.
    if (mode != UnknownCast) continue;
    const int equals = parameter.Find('=');
    if (equals < 0) continue;
    CString key = parameter.Left(equals);
    key.Trim();
    if (key.CompareNoCase("client_port") == 0) mode = Unicast;
    else if (key.CompareNoCase("interleaved") == 0) mode = RTPonRTSP;
    else continue;
    ports = parameter.Mid(equals + 1);
  }
  if (mode == UnknownCast) return false;
  int number_pos = 0;
  const CString a = TokenizeText(ports, "-", number_pos);
  if (!a.IsEmpty()) first = TextToInt(a);
  const CString b = TokenizeText(ports, "-", number_pos);
  // With "client_port=5000" only `first` is set and `second` keeps the caller's value; "5000-5001"
  // sets both.
  if (!b.IsEmpty()) second = TextToInt(b);
  return true;
}

bool CRtspReqHeadParser::GetNptRange(double& start, double& end) const { return ParseNptRange(range_, start, end); }

bool CRtspReqHeadParser::GetClockRange(CString& start, CString& end) const {
  return ParseClockRange(range_, start, end);
}

CString CRtspReqHeadParser::GetUrlParam(const CString& key) const {
  // "ALL" is reserved for the whole query text, so a parameter of that name cannot be looked up.
  if (key == "ALL") return query_;
  return CString(zelbase::get_url_param(query_.str(), key.str()));
}

}  // namespace QWRTSP
