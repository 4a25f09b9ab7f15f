/*
 * Turns a stored RTSP response head into fields and reads the Range, RTP-Info and URL texts.
 * ParseHead keeps the head; ParseResponse then cuts its start line and copies known headers into
 * members, and the range and transport getters reinterpret those strings on demand, so they depend
 * on ParseResponse having run. Play information combines the head, range_ and the attached session
 * description, which has to be attached beforehand for entries to be sorted by media kind.
 */
#include "streaming/rtsp/rtsp_parser.h"

#include "common/encoding.h"
#include "streaming/rtsp/rtsp_text.h"
#include "streaming/rtsp/sdp.h"

namespace QWRTSP {

// Callers start `name` with a line feed to tie the match to the beginning of a header line, so
// "\nDate:" is not found in the middle of another line.
CString HeaderValue(const CString& head, const char* name, char end) {
  return CString(zelbase::get_token_value(head.str(), name, end));
}

// ReadHead calls this through the virtual table before it stores a new text, so fields of the
// previous response are cleared first. The attached sdp_ stays.
void CRtspResHeadParser::Reset() {
  CRtspHeadText::Reset();
  reason_.Empty();
  date_.Empty();
  connection_.Empty();
  server_.Empty();
  transport_.Empty();
  session_.Empty();
  range_.Empty();
  scale_.Empty();
  status_code_ = 0;
  cseq_ = -1;
}

tParseResult CRtspResHeadParser::ParseHead(const CString& text) { return ReadHead(text); }

bool CRtspResHeadParser::GetHeader(const char* name, CString& value) const {
  value = HeaderValue(head_, name, '\r');
  return !value.IsEmpty();
}

bool CRtspResHeadParser::ParseResponse() {
  int pos = 0;
  const CString line = TokenizeText(head_, "\r\n", pos);
  if (pos < 0) return false;
  int line_pos = 0;
  if (TokenizeText(line, " ", line_pos).CompareNoCase("RTSP/1.0") != 0) return false;
  const CString code = TokenizeText(line, " ", line_pos);
  if (line_pos < 0) return false;
  status_code_ = TextToInt(code);
  // For "RTSP/1.0 200 OK" the position is now 13 and the reason is "OK"; with no reason it lies
  // past the end and RestOf gives an empty string.
  reason_ = RestOf(line, line_pos);

  struct Lookup {
    const char* name;
    CString CRtspResHeadParser::*field;
  };
  // The two challenge keys include the scheme, which sends Basic and Digest offers to separate
  // members and leaves just the parameters as the value.
  static const Lookup kHeaders[] = {
      {"\nConnection:", &CRtspResHeadParser::connection_},
      {"\nServer:", &CRtspResHeadParser::server_},
      {"\nTransport:", &CRtspResHeadParser::transport_},
      {"\nSession:", &CRtspResHeadParser::session_},
      {"\nRange:", &CRtspResHeadParser::range_},
      {"Scale:", &CRtspResHeadParser::scale_},
      {"\nWWW-Authenticate: Basic", &CRtspResHeadParser::basic_challenge_},
      {"\nWWW-Authenticate: Digest", &CRtspResHeadParser::digest_challenge_},
      {"\nPublic:", &CRtspResHeadParser::public_},
      {"\nUser-Agent:", &CRtspResHeadParser::user_agent_},
      {"\nDate:", &CRtspResHeadParser::date_},
  };
  for (const Lookup& h : kHeaders) this->*h.field = HeaderValue(head_, h.name, '\r');

  // Has to follow the header loop, since it reads range_.
  ParsePlayInfo();
  const int semicolon = session_.Find(';');
  if (semicolon >= 0) session_ = session_.Left(semicolon);

  // A missing CSeq fails the parse, though the other fields are already filled by then; a CSeq
  // with an empty value passes as -1.
  if (FindNoCase(head_, "\nCSeq:") < 0) return false;
  const CString cseq = HeaderValue(head_, "\nCSeq:", '\r');
  cseq_ = cseq.IsEmpty() ? -1 : TextToInt(cseq);
  return true;
}

bool CRtspResHeadParser::ParsePlayInfo() {
  play_info_.entry_count = 0;
  play_info_.npt_start = 0;
  play_info_.npt_end = 0;
  const int at = head_.Find("RTP-Info:");
  if (at < 0) return false;
  CString value = head_.Mid(at + 9);
  value.Trim();
  ParseRtpInfo(play_info_, value, sdp_);
  GetNptRange(play_info_.npt_start, play_info_.npt_end);
  GetClockRange(play_info_.clock_start, play_info_.clock_end);
  return true;
}

bool CRtspResHeadParser::GetNptRange(double& start, double& end) const {
  return ParseNptRange(range_, start, end);
}

bool CRtspResHeadParser::GetClockRange(CString& start, CString& end) const {
  return ParseClockRange(range_, start, end);
}

bool CRtspResHeadParser::GetTransportSsrc(uint32_t& ssrc) const {
  if (transport_.IsEmpty()) return false;
  const CString value = GetParamValue(transport_, "ssrc=", ";");
  if (value.IsEmpty()) return false;
  uint8_t bytes[4] = {0, 0, 0, 0};
  zelbase::hex_decode(value.Left(8).str(), bytes, sizeof bytes);
  // The first hex pair is the most significant byte: "1A2B3C4D" becomes 0x1A2B3C4D.
  ssrc = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  return true;
}

bool ParseNptRange(const CString& range, double& start, double& end) {
  if (range.Find("npt") < 0) return false;
  const CString value = GetParamValue(range, "=", "\r\n");
  if (value.IsEmpty()) return false;
  int pos = 0;
  CString first = TokenizeText(value, "-", pos);
  first.Trim();
  start = TextToReal(first);
  CString rest = RestOf(value, pos);
  rest.Trim();
  // An open range such as "npt=10.5-" gives start 10.5 and end 0, so 0 stands for no stated end.
  end = rest.IsEmpty() ? 0 : TextToReal(rest);
  return true;
}

bool ParseClockRange(const CString& range, CString& start, CString& end) {
  if (range.Find("clock") < 0) return false;
  const CString value = GetParamValue(range, "=", "\r\n");
  if (value.IsEmpty()) return false;
  int pos = 0;
  start = TokenizeText(value, "-", pos);
  start.Trim();
  // Reached with a negative position when the value holds nothing but dashes; `end` then keeps the
  // caller's text.
  if (pos < 0) return true;
  end = RestOf(value, pos);
  end.Trim();
  return true;
}

// The loop normally ends on an extra pass: after the last entry the tokenizer yields nothing and
// sets pos to -1. It returns false as soon as kSlots entries are counted, without looking for
// another.
bool ParseRtpInfo(tPlayInfo& info, const CString& value, const CSDP* sdp) {
  int pos = 0;
  for (;;) {
    if (info.entry_count >= tPlayInfo::kSlots) return false;
    const CString entry = TokenizeText(value, ",", pos);
    int slot = 0;
    CString url = GetParamValue(entry, "url=", ";");
    if (!url.IsEmpty()) {
      const int slash = url.ReverseFind('/');
      if (slash >= 0) url = url.Mid(slash + 1);
      // The slot follows the media kind and not the position in the list, so entry_count is no
      // index into entries.
      slot = sdp ? PlayInfoSlotOfKind(sdp->GetKindByControl(url)) : 0;
      info.entries[slot].url = url;
      info.entries[slot].flags |= kRtpInfoUrl;
    }
    tRtpInfoEntry& e = info.entries[slot];
    const CString seq = GetParamValue(entry, "seq=", ";");
    if (!seq.IsEmpty()) {
      e.seq = static_cast<uint32_t>(TextToInt(seq));
      e.flags |= kRtpInfoSeq;
    }
    const CString ssrc = GetParamValue(entry, "ssrc=", ";");
    if (!ssrc.IsEmpty()) {
      e.ssrc = static_cast<uint32_t>(TextToInt(ssrc));
      e.flags |= kRtpInfoSsrc;
    }
    const CString rtptime = GetParamValue(entry, "rtptime=", ";");
    if (!rtptime.IsEmpty()) {
      // Read as 64 bits because an RTP timestamp uses the full unsigned 32-bit range: 3000000000
      // would be held at 2147483647 by TextToInt.
      e.rtptime = static_cast<uint32_t>(static_cast<uint64_t>(TextToInt64(rtptime)));
      e.flags |= kRtpInfoRtpTime;
    }
    if (e.flags == 0 || pos < 0) return true;
    ++info.entry_count;
  }
}

CString GetUrlHost(const CString& url) {
  int pos = 7;
  return TokenizeText(url, ":/", pos);
}

bool GetUrlPort(const CString& url, int& port) {
  int pos = 7;
  TokenizeText(url, ":/", pos);
  if (pos < 0) {
    port = 554;
    return true;
  }
  if (url.GetAt(pos - 1) == ':') {
    port = TextToInt(TokenizeText(url, "/", pos));
  } else {
    port = 554;
  }
  return true;
}

}  // namespace QWRTSP
