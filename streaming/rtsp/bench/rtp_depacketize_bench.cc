// CPU time per frame of the receiving path of an RTSP session: the bytes of
// the connection after PLAY through the interleaved assembler, the RTP
// header parser, the depacketiser and the track queues.
//
// RTSP_BENCH_STREAM names a recorded stream (capture_gst.py writes one);
// the default is the small capture of the tests.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "streaming/rtsp/rtp_depacketizer.h"
#include "streaming/rtsp/rtsp_assembler.h"
#include "streaming/rtsp/track_queue.h"

namespace {

std::string LoadStream() {
  const char* path = std::getenv("RTSP_BENCH_STREAM");
  std::ifstream in(path ? path : RTSP_TEST_DATA_DIR "/h264_pcmu_play.bin", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Receiver : public QWRTSP::CRTSPAssember, public QWRTSP::CFrameSink {
 public:
  Receiver() {
    queues_.SetClockRate(0, 8000);
    queues_.SetClockRate(1, 90000);
  }
  int64_t video_frames = 0;

  void OnFrame(int track, uint32_t ts, const uint8_t* data, int length) override {
    queues_.AddSample(track, ts, data, length, 0);
    uint8_t buffer[1 << 16];
    int size = sizeof buffer, flag = 0;
    int64_t media = 0;
    uint32_t rtp = 0;
    if (queues_.GetSample(track, buffer, size, media, rtp, flag) == QWRTSP::kSampleDelivered && track == 1)
      ++video_frames;
  }

 protected:
  bool OnRcvRtspHeader(const CString&, int& content_length) override {
    content_length = 0;
    return true;
  }
  bool OnRcvRtspcontent(const uint8_t*, int) override { return true; }
  bool OnRcvInterleaved(int channel, const uint8_t* data, int length) override {
    if (channel & 1) return true;
    QWRTSP::tRtpPacketView v;
    if (QWRTSP::ParseRtpPacket(data, length, v) != QWRTSP::kRtpOk) return true;
    depacketizer_.Depacketize(channel == 0 ? QWRTSP::kCodecH264 : QWRTSP::kCodecPcmu, v.header, v.payload,
                              v.payload_length);
    return true;
  }

 private:
  QWRTSP::CTrackQueues queues_;
  QWRTSP::CRtpDepacketizer depacketizer_{*this};
};

void BM_DepacketizeRecordedH264(benchmark::State& state) {
  const std::string stream = LoadStream();
  if (stream.empty()) {
    state.SkipWithError("no recorded stream");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    Receiver receiver;
    // Chunks of the network engine's 10240-byte receive buffers.
    for (std::size_t at = 0; at < stream.size(); at += 10240) {
      const std::size_t n = std::min<std::size_t>(10240, stream.size() - at);
      receiver.OnReceive(reinterpret_cast<const uint8_t*>(stream.data() + at), static_cast<int>(n), true);
    }
    frames += receiver.video_frames;
  }
  state.counters["video_frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_s_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_DepacketizeRecordedH264)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
