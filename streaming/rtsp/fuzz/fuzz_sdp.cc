// Session descriptions from DESCRIBE answers and ANNOUNCE requests.
#include <cstddef>
#include <cstdint>

#include "streaming/rtsp/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  QWRTSP::CSDP sdp;
  sdp.Parse(text);
  QWRTSP::tPlayInfo info;
  sdp.FillRtpInfo(info);
  sdp.GetKindByControl("trackID=1");
  sdp.SetInterleavedChannel("video", 2);
  QWRTSP::CSDP again;
  // The description is written out after the channel change and parsed again, so the writer's
  // output for odd input also has to pass through the reader.
  again.Parse(sdp.MakeSdp());
  return 0;
}
