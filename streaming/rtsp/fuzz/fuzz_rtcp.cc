// Compound RTCP packets as they arrive on an odd interleaved channel.
#include <cstddef>
#include <cstdint>

#include "streaming/rtsp/rtcp_packet.h"

// Walks the input as a compound packet, one ParseRtcpPacket call per step, until a parse fails or
// the bytes run out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int at = 0;
  const int length = static_cast<int>(size);
  while (at < length) {
    QWRTSP::tRtcpPacket packet;
    int consumed = 0;
    if (!QWRTSP::ParseRtcpPacket(data + at, length - at, packet, consumed) || consumed <= 0) break;
    if (packet.type == QWRTSP::kRtcpAPP && packet.payload_length > 0) {
      // The largest APP data the builder accepts is 65523 bytes, 65539 with both headers, so room
      // never runs out here.
      uint8_t out[0x10000 + 16];
      QWRTSP::BuildInterleavedApp(out, sizeof out, 1, packet.payload, packet.payload_length);
    }
    at += consumed;
  }
  return 0;
}
