// Writing side of the RTSP protocol code: the client's request builder, the
// server's response builder, status phrases and the RTP-Info / Range codecs.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_auth.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

class CRtspReq {
 public:
  CRtspReq() = default;
  virtual ~CRtspReq() = default;

  CString MakeOptions();
  CString MakeDescribe();
  CString MakeAnnounce(const CString& sdp);
  CString MakeSetup(const CString& control, int first, int second, tCastType mode);
  CString MakePlay(double npt_start, double npt_end, double scale);
  CString MakePlayClock(const CString& clock_range, double scale);
  CString MakePause();
  CString MakeTeardown();
  CString MakeGetParameter();

  void SetBasicAuth(const CString& user, const CString& password);
  // Digest without quality of protection (RFC 2617 section 3.2.2.1).
  void SetDigestAuth(const CString& user, const CString& realm, const CString& password, const CString& nonce,
                     const CString& method, const CString& uri);
  // Digest for a parsed challenge (carries opaque, qop=auth and algorithm).
  void SetDigestAuth(const CString& user, const CString& password, const tDigestChallenge& challenge,
                     const CString& method, const CString& uri);
  void ClearAuth();

  int32_t cseq_ = 0;
  CString url_;
  CString session_;
  CString request_;
  CString method_;
  CString user_agent_ = "Brivon Streamer (Brivon Streaming Media)";
  CString auth_line_;

 private:
  // Digest answers cover the method and URI of each request, so a line
  // built for DESCRIBE would be refused on SETUP: it is rebuilt per request.
  void RefreshAuth(const char* method, const CString& uri);
  CString Finish(const char* method, const CString& text);
  void AppendSession(CString& text, bool always) const;
  void AppendUserAgent(CString& text, bool always) const;

  tDigestCredentials digest_;
};

class CRtspRes {
 public:
  CRtspRes();
  virtual ~CRtspRes() = default;

  void SetStatusLine(int code, const CString& reason);
  void AddDate();
  CString GetString() const { return response_; }
  // The finished reply, leaving none behind (its memory goes with it).
  CString TakeString();

  CString response_;
};

CString GetStatusString(int code);
CString FormatRtpInfo(const tPlayInfo& info);
CString FormatRange(const tPlayInfo& info);

}  // namespace QWRTSP
