// Reading side of the RTSP protocol code: the response head parser and the
// RTP-Info / Range / URL helpers. Input is a complete head handed up by the
// stream assembler; nothing here logs or throws.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_head.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

class CSDP;

class CRtspResHeadParser : public CRtspHeadText {
 public:
  CRtspResHeadParser() { Reset(); }
  ~CRtspResHeadParser() override = default;

  void Reset() override;
  // Keeps the head of `text` (ParseRtspHead gives the result and the length).
  tParseResult ParseHead(const CString& text);
  bool ParseResponse();
  bool GetHeader(const char* name, CString& value) const;
  bool ParsePlayInfo();
  bool GetNptRange(double& start, double& end) const;
  bool GetClockRange(CString& start, CString& end) const;
  bool GetTransportSsrc(uint32_t& ssrc) const;

  // The owner attaches its session description after DESCRIBE/ANNOUNCE; the
  // parser never owns it.
  void AttachSdp(const CSDP* sdp) { sdp_ = sdp; }

  const CSDP* sdp_ = nullptr;
  int32_t status_code_ = 0;
  CString reason_;
  CString date_, connection_, server_, transport_, session_, range_, scale_;
  int32_t cseq_ = -1;
  CString public_, user_agent_;
  CString basic_challenge_, digest_challenge_;
  tPlayInfo play_info_;
};

// Both parsers share these on their Range value.
bool ParseNptRange(const CString& range, double& start, double& end);
bool ParseClockRange(const CString& range, CString& start, CString& end);

// Fills play-information slots from an RTP-Info value; sdp may be null.
bool ParseRtpInfo(tPlayInfo& info, const CString& value, const CSDP* sdp);

// The port of an rtsp:// URL, 554 when it has none. Always true.
bool GetUrlPort(const CString& url, int& port);
// The host of an rtsp:// URL (text between "rtsp://" and ":" or "/").
CString GetUrlHost(const CString& url);

// Header lookup of the protocol code: key matched without regard to case,
// value up to the end character, trimmed.
CString HeaderValue(const CString& head, const char* name, char end);

}  // namespace QWRTSP
