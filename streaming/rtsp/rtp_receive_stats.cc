/*
 * Tracks one RTP stream packet by packet and condenses the counters into receiver report blocks. A
 * packet first passes a sequence check, which moves the maximum or holds back a big jump, and then
 * updates the jitter. Sender reports leave their time for the next block. Making a block also
 * closes the loss interval, so its fraction covers what came since the previous one.
 */
#include "streaming/rtsp/rtp_receive_stats.h"

namespace QWRTSP {

void CRtpReceiveStats::OnRtp(uint16_t seq, uint32_t rtp_timestamp, uint64_t arrival_ms) {
  if (!started_) {
    started_ = true;
    base_seq_ = seq;
    max_seq_ = seq;
  } else {
    // The difference wraps at 16 bits: from 65535 to 2 it is 3, a small step forward, and the
    // lower seq shows that a cycle ended.
    const uint16_t delta = static_cast<uint16_t>(seq - max_seq_);
    if (delta < kMaxDropout) {
      if (seq < max_seq_) cycles_ += 0x10000;
      max_seq_ = seq;
    } else if (delta <= 0xFFFF - kMaxMisorder) {
      // A big jump: accept it as a restart only when the next packet
      // follows it, as RFC 3550 A.1 does.
      if (seq == bad_seq_) {
        base_seq_ = seq;
        max_seq_ = seq;
        cycles_ = 0;
        received_ = 0;
        expected_prior_ = 0;
        received_prior_ = 0;
      } else {
        bad_seq_ = (uint32_t{seq} + 1) & 0xFFFF;
        return;
      }
    }
    // Otherwise a duplicate or a reordered packet: counted, no new maximum.
  }
  ++received_;

  if (clock_rate_ <= 0) return;
  const int64_t arrival = static_cast<int64_t>(arrival_ms * static_cast<uint64_t>(clock_rate_) / 1000u);
  const int64_t transit = arrival - static_cast<int64_t>(rtp_timestamp);
  if (have_transit_) {
    int64_t d = transit - transit_;
    if (d < 0) d = -d;
    // J += (|D| - J) / 16, kept scaled by 16.
    jitter_q4_ = jitter_q4_ + static_cast<uint64_t>(d) - ((jitter_q4_ + 8) >> 4);
  }
  transit_ = transit;
  have_transit_ = true;
}

void CRtpReceiveStats::OnSenderReport(uint32_t ntp_seconds, uint32_t ntp_fraction, uint64_t arrival_ms) {
  // The middle 32 bits of the NTP time: seconds 0x12345678 and fraction 0x9ABCDEF0 give
  // 0x56789ABC.
  lsr_ = (ntp_seconds << 16) | (ntp_fraction >> 16);
  lsr_arrival_ms_ = arrival_ms;
  have_sr_ = true;
}

tRtcpReportBlock CRtpReceiveStats::MakeReportBlock(uint32_t source_ssrc, uint64_t now_ms) {
  tRtcpReportBlock b;
  b.ssrc = source_ssrc;
  b.extended_highest_seq = ExtendedHighestSeq();
  const int64_t lost = Lost();
  b.cumulative_lost = lost > 0x7FFFFF ? 0x7FFFFF : lost < -0x800000 ? -0x800000 : static_cast<int32_t>(lost);
  const int64_t expected_interval = Expected() - expected_prior_;
  const int64_t received_interval = static_cast<int64_t>(received_ - received_prior_);
  const int64_t lost_interval = expected_interval - received_interval;
  expected_prior_ = Expected();
  received_prior_ = received_;
  if (expected_interval > 0 && lost_interval > 0) {
    // In 256ths: 5 lost of 100 expected give 1280 / 100 = 12; a total loss gives 256, capped to
    // 255.
    const int64_t fraction = (lost_interval << 8) / expected_interval;
    b.fraction_lost = static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
  }
  b.jitter = Jitter();
  if (have_sr_) {
    b.lsr = lsr_;
    const uint64_t delay_ms = now_ms >= lsr_arrival_ms_ ? now_ms - lsr_arrival_ms_ : 0;
    b.dlsr = static_cast<uint32_t>(delay_ms * 65536u / 1000u);
  }
  return b;
}

}  // namespace QWRTSP
