// Request head parser of the server's protocol engine. It reads the head
// through ParseRtspHead as the response parser does; the server half calls it.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_head.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

// ParseRequest results (the RTSP status to answer is written beside).
enum tRequestError : int32_t {
  kRequestOk = 0,
  kRequestBadUrl = 113,
  kRequestBadVersion = 114,
  kRequestNoCSeq = 115,
  kRequestNoUserAgent = 116,
  kRequestBadMethod = 118,
  kRequestNoTransport = 200,
};

class CRtspReqHeadParser : public CRtspHeadText {
 public:
  CRtspReqHeadParser() { Reset(); }
  ~CRtspReqHeadParser() override = default;

  void Reset() override;
  tParseResult ParseHead(const CString& text);
  int ParseRequest(int& status);
  bool GetHeader(const char* name, CString& value) const;
  bool ParseUrl();
  bool GetTransport(CString& track, int& first, int& second, tCastType& mode) const;
  bool GetNptRange(double& start, double& end) const;
  bool GetClockRange(CString& start, CString& end) const;
  CString GetUrlParam(const CString& key) const;

  CString method_, url_, version_;
  CString name_part_, base_part_, query_;
  CString user_agent_, transport_, range_, scale_;
  CString host_;
  int32_t port_ = 0;
  int32_t cseq_ = -1;
  int64_t session_id_ = -1;
};

}  // namespace QWRTSP
