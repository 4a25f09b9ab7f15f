// An RTSP connection's byte stream cut into chunks at fuzzer-chosen points.
#include <cstddef>
#include <cstdint>

#include "streaming/rtsp/rtsp_assembler.h"
#include "streaming/rtsp/rtsp_parser.h"

namespace {

// Answers the assembler's callbacks with real head parsing, so the body length it waits for comes
// from the input itself.
class Owner : public QWRTSP::CRTSPAssember {
 protected:
  bool OnRcvRtspHeader(const CString& head, int& content_length) override {
    QWRTSP::CRtspResHeadParser parser;
    const QWRTSP::tParseResult r = parser.ParseHead(head);
    parser.ParseResponse();
    // A head without a body must give 0, or the assembler would take following messages for
    // content.
    content_length = r == QWRTSP::kHeadWithBody ? parser.content_length_ : 0;
    return r != QWRTSP::kHeadNegativeLength;
  }
  bool OnRcvRtspcontent(const uint8_t* body, int length) override { return length >= 0 && body != nullptr; }
  bool OnRcvInterleaved(int channel, const uint8_t* payload, int length) override {
    // The volatile read touches the payload's last byte, so a length that runs too far shows up
    // under a memory checker.
    volatile uint8_t sink = length > 0 ? payload[length - 1] : 0;
    (void)sink;
    // Channel 255 makes the callback fail, which covers the refusal path.
    return channel != 255;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Chunks are 1 to 256 bytes long; a first byte of 0 feeds the stream byte by byte.
  const int chunk = data[0] + 1;
  const bool interleaved = data[1] & 1;
  Owner owner;
  for (size_t at = 2; at < size; at += static_cast<size_t>(chunk)) {
    const size_t n = size - at < static_cast<size_t>(chunk) ? size - at : static_cast<size_t>(chunk);
    if (!owner.OnReceive(data + at, static_cast<int>(n), interleaved)) break;
  }
  return 0;
}
