// Reception statistics of one received RTP stream (RFC 3550 A.1, A.3 and
// A.8): extended highest sequence number, loss and interarrival jitter, and
// the last sender report, from which a receiver report block is made.
#pragma once

#include <cstdint>

#include "streaming/rtsp/rtcp_packet.h"

namespace QWRTSP {

class CRtpReceiveStats {
 public:
  explicit CRtpReceiveStats(int clock_rate = 90000) : clock_rate_(clock_rate) {}

  void SetClockRate(int clock_rate) { clock_rate_ = clock_rate; }
  // arrival_ms on the platform clock.
  void OnRtp(uint16_t seq, uint32_t rtp_timestamp, uint64_t arrival_ms);
  void OnSenderReport(uint32_t ntp_seconds, uint32_t ntp_fraction, uint64_t arrival_ms);
  // The block for the next receiver report; moves the loss interval on.
  tRtcpReportBlock MakeReportBlock(uint32_t source_ssrc, uint64_t now_ms);

  bool Started() const { return started_; }
  uint32_t ExtendedHighestSeq() const { return cycles_ + max_seq_; }
  int64_t Expected() const { return started_ ? int64_t{ExtendedHighestSeq()} - base_seq_ + 1 : 0; }
  int64_t Lost() const { return Expected() - received_; }
  uint32_t Jitter() const { return static_cast<uint32_t>(jitter_q4_ >> 4); }
  uint64_t Received() const { return received_; }

 private:
  static constexpr int kMaxDropout = 3000;
  static constexpr int kMaxMisorder = 100;

  int clock_rate_;
  bool started_ = false;
  uint16_t max_seq_ = 0;
  uint32_t cycles_ = 0;
  uint32_t base_seq_ = 0;
  uint32_t bad_seq_ = 0x10001;  // an impossible sequence number
  uint64_t received_ = 0;
  int64_t expected_prior_ = 0;
  uint64_t received_prior_ = 0;
  bool have_transit_ = false;
  int64_t transit_ = 0;
  uint64_t jitter_q4_ = 0;  // jitter x 16, as RFC 3550 A.8 keeps it
  uint32_t lsr_ = 0;
  uint64_t lsr_arrival_ms_ = 0;
  bool have_sr_ = false;
};

}  // namespace QWRTSP
