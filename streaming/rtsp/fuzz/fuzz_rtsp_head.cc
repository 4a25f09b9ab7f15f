// RTSP message heads as anything on the wire may send them: the head reader
// itself, then the response and request parsers over the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "streaming/rtsp/rtsp_auth.h"
#include "streaming/rtsp/rtsp_head.h"
#include "streaming/rtsp/rtsp_parser.h"
#include "streaming/rtsp/rtsp_request_parser.h"
#include "streaming/rtsp/sdp.h"

// Return values are mostly ignored on purpose: the getters have to cope with a head that failed to
// parse or lacks the field they look for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  QWRTSP::tRtspHead head;
  QWRTSP::ParseRtspHead(std::string_view(reinterpret_cast<const char*>(data), size), &head);
  // Looks up each name the reader has just produced, so the lookup also runs on odd and repeated
  // names.
  for (const QWRTSP::tHeadField& f : head.fields) head.Field(f.name);
  // Parsed once and kept for the life of the process, so the pointer attached to each response
  // stays valid. Its two tracks give responses an audio and a video control name to match.
  static QWRTSP::CSDP* sdp = [] {
    auto* s = new QWRTSP::CSDP;
    s->Parse("m=audio 0 RTP/AVP 0\r\na=control:trackID=1\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=2\r\n");
    return s;
  }();
  QWRTSP::CRtspResHeadParser response;
  response.AttachSdp(sdp);
  response.ParseHead(text);
  response.ParseResponse();
  uint32_t ssrc = 0;
  response.GetTransportSsrc(ssrc);
  double start = 0, end = 0;
  response.GetNptRange(start, end);
  CString clock_start, clock_end;
  response.GetClockRange(clock_start, clock_end);
  QWRTSP::tDigestChallenge challenge;
  // An answer line is computed only from a challenge that parsed; user name and password keep
  // their defaults.
  if (QWRTSP::ParseDigestChallenge(response.digest_challenge_, challenge)) {
    QWRTSP::tDigestCredentials credentials;
    credentials.challenge = challenge;
    QWRTSP::DigestAuthLine(credentials, "DESCRIBE", "rtsp://h/s");
  }
  QWRTSP::MaskCredentials(text);

  QWRTSP::CRtspReqHeadParser request;
  request.ParseHead(text);
  int status = 0;
  request.ParseRequest(status);
  CString track;
  int first = 0, second = 0;
  QWRTSP::tCastType mode;
  request.GetTransport(track, first, second, mode);
  request.GetUrlParam("srcip=");
  int port = 0;
  // The whole input stands in for a URL here, not just the one in a request line.
  QWRTSP::GetUrlPort(text, port);
  return 0;
}
