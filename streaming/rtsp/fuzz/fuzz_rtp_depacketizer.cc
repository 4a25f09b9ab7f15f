// RTP packets of every payload format into the depacketiser and the queues.
#include <cstddef>
#include <cstdint>

#include "streaming/rtsp/rtp_depacketizer.h"
#include "streaming/rtsp/rtp_receive_stats.h"
#include "streaming/rtsp/track_queue.h"

namespace {

// Receives the depacketiser's frames and queues them by track. Once a track holds more than 8,
// each new frame also triggers one read, which keeps the queues from growing without end.
class Sink : public QWRTSP::CFrameSink {
 public:
  QWRTSP::CTrackQueues queues;
  void OnFrame(int track, uint32_t ts, const uint8_t* data, int length) override {
    queues.AddSample(track, ts, data, length, 0);
    if (queues.Count(track) > 8) {
      // A frame longer than 64 bytes meets a buffer too small for it, so that case is exercised as
      // well.
      uint8_t buffer[64];
      int size = sizeof buffer, flag = 0;
      int64_t media = 0;
      uint32_t rtp = 0;
      queues.GetSample(track, buffer, size, media, rtp, flag);
    }
  }
};

const QWRTSP::tStreamCodec kCodecs[] = {QWRTSP::kCodecMp4vEs, QWRTSP::kCodecJpeg,  QWRTSP::kCodecH264,
                                        QWRTSP::kCodecMp4aLatm, QWRTSP::kCodecMpa, QWRTSP::kCodecAmr,
                                        QWRTSP::kCodecSpeex,  QWRTSP::kCodecPcmu,  QWRTSP::kCodecMetadata};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Both objects outlive the call and are never freed, so fragments and queued frames from one
  // input can affect the next. The depacketiser refers to the sink, which therefore has to exist
  // first.
  static Sink* sink = new Sink;
  static QWRTSP::CRtpDepacketizer* depacketizer = new QWRTSP::CRtpDepacketizer(*sink);
  // The first byte sets the whole configuration: 0x85 is 133, and 133 % 9 = 7 picks PCMU, bit 7
  // gives track 0 a rate of 8000, and the top three bits make 4 Speex frames.
  const QWRTSP::tStreamCodec codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
  sink->queues.SetClockRate(0, data[0] & 0x80 ? 8000 : 0);
  sink->queues.SetClockRate(1, 90000);
  depacketizer->SetSpeexFramesPerPacket(data[0] >> 5);
  QWRTSP::CRtpReceiveStats stats(8000);
  // Packets follow as a 16-bit length and the bytes.
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t n = (size_t{data[at]} << 8 | data[at + 1]);
    at += 2;
    // The loop condition keeps at within size after the length is read, so this subtraction can't
    // wrap.
    if (n > size - at) break;
    QWRTSP::tRtpPacketView view;
    if (QWRTSP::ParseRtpPacket(data + at, static_cast<int>(n), view) == QWRTSP::kRtpOk) {
      stats.OnRtp(view.header.sequence(), view.header.timestamp, at);
      depacketizer->Depacketize(codec, view.header, view.payload, view.payload_length);
    }
    at += n;
  }
  stats.MakeReportBlock(1, size);
  return 0;
}
