/*
 * Builds and reads RTCP packets in network byte order and derives the NTP times for sender
 * reports. UpdateRtpRecvStat collects a track's figures in tRtpStat, from which
 * BuildRtcpSenderReport fills a report; the caller supplies the NTP time. The builders write into
 * the caller's buffer and return the length written, or 0 when they refuse. ParseRtcpPacket
 * handles one packet and reports its size, so a compound is read by calling it again that much
 * further on. Nothing here locks, so threads sharing a tRtpStat or TickNtpClock must take turns.
 */
#include "streaming/rtsp/rtcp_packet.h"

#include <time.h>

#include <cstring>

#include "platform/core/clock.h"
#include "streaming/rtsp/rtp_packet.h"

namespace QWRTSP {
namespace {

void WriteReportBlock(uint8_t* p, const tRtcpReportBlock& b) {
  WriteBe32(p, b.ssrc);
  // Cumulative loss is a 24-bit signed number; clamp rather than wrap.
  int32_t lost = b.cumulative_lost;
  if (lost > 0x7FFFFF) lost = 0x7FFFFF;
  if (lost < -0x800000) lost = -0x800000;
  // The mask keeps a negative loss out of the fraction's byte: fraction 0x40 with loss -1 gives
  // 0x40FFFFFF.
  WriteBe32(p + 4, (uint32_t{b.fraction_lost} << 24) | (static_cast<uint32_t>(lost) & 0xFFFFFF));
  WriteBe32(p + 8, b.extended_highest_seq);
  WriteBe32(p + 12, b.jitter);
  WriteBe32(p + 16, b.lsr);
  WriteBe32(p + 20, b.dlsr);
}

tRtcpReportBlock ReadReportBlock(const uint8_t* p) {
  tRtcpReportBlock b;
  b.ssrc = ReadBe32(p);
  b.fraction_lost = p[4];
  uint32_t lost = (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
  // Extends the sign from bit 23, so 0xFFFFFE on the wire becomes -2.
  b.cumulative_lost = (lost & 0x800000) ? static_cast<int32_t>(lost | 0xFF000000u) : static_cast<int32_t>(lost);
  b.extended_highest_seq = ReadBe32(p + 8);
  b.jitter = ReadBe32(p + 12);
  b.lsr = ReadBe32(p + 16);
  b.dlsr = ReadBe32(p + 20);
  return b;
}

// The count comes from a 5-bit field, so it is at most 31 and fits out.blocks.
bool ReadBlocks(const uint8_t* p, int available, int count, tRtcpPacket& out) {
  if (count * 24 > available) return false;
  for (int i = 0; i < count; ++i) out.blocks[static_cast<std::size_t>(i)] = ReadReportBlock(p + 24 * i);
  out.block_count = count;
  return true;
}

}  // namespace

uint64_t NtpFromUnixMicros(uint64_t unix_micros) {
  const uint64_t seconds = unix_micros / 1000000u + kNtpUnixOffset;
  // Taking the remainder first keeps the shifted value within 64 bits; 500000 microseconds become
  // 0x80000000, half a second.
  const uint64_t fraction = ((unix_micros % 1000000u) << 32) / 1000000u;
  return (seconds << 32) | fraction;
}

uint64_t NtpNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return NtpFromUnixMicros(static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u);
}

namespace {
// NTP units (2^-32 s) in `ms` milliseconds.
uint64_t NtpSpan(uint32_t ms) {
  return (static_cast<uint64_t>(ms / 1000u) << 32) + (static_cast<uint64_t>(ms % 1000u) << 32) / 1000u;
}
}  // namespace

// The first tick asked for must be the earliest. The difference is unsigned, so a tick 1 ms before
// it would come out some 49 days ahead.
uint64_t TickNtpClock::At(uint32_t tick) {
  if (!anchored_) {
    // The system clock read between two readings of one tick falls within
    // that millisecond; a thread kept between them tries again.
    uint32_t read = GetTickCount();
    uint64_t ntp = NtpNow();
    // After three readings the last is used even if the tick moved again, so a busy machine can't
    // hold the caller here.
    for (int tries = 1; tries < 3 && GetTickCount() != read; ++tries) {
      read = GetTickCount();
      ntp = NtpNow();
    }
    // Back to the tick asked for, which the caller read before.
    const int32_t since = static_cast<int32_t>(read - tick);
    anchored_ = true;
    tick_ = tick;
    // With tick 1000 asked for and the clock read at 1003, 3 ms are taken off, and At(1020) then
    // gives exactly 20 ms more. A tick ahead of the reading is not corrected.
    ntp_ = ntp - NtpSpan(since > 0 ? static_cast<uint32_t>(since) : 0u);
  }
  // Ticks wrap after 49 days; a difference of ticks does not.
  return ntp_ + NtpSpan(tick - tick_);
}

bool UpdateRtpRecvStat(tRtpStat& stat, const uint8_t* packet, int length, uintptr_t user_word, bool count) {
  if (packet == nullptr || length < kRtpHeaderSize) return false;
  const uint16_t seq = ReadBe16(packet + 2);
  const uint32_t timestamp = ReadBe32(packet + 4);
  // Without count, the gap and byte totals stay as they are, while the packet number and the
  // last-packet fields still move on.
  if (count) {
    // The cast makes 0 follow 65535 without a gap.
    if (seq != static_cast<uint16_t>(stat.last_seq + 1)) ++stat.seq_gaps;
    stat.bytes32 += static_cast<uint32_t>(length);
    stat.bytes64 += static_cast<uint64_t>(length);
  }
  ++stat.packets;
  stat.ssrc = ReadBe32(packet + 8);
  stat.last_seq = seq;
  stat.last_timestamp = timestamp;
  // Rounds to the nearest millisecond: 12350 at 8000 Hz is 1543.75 ms and gives 1544. The 64-bit
  // product can't overflow, and an unset clock rate gives 0.
  stat.last_timestamp_ms =
      stat.clock_rate > 0 ? (uint64_t{timestamp} * 1000u + static_cast<uint64_t>(stat.clock_rate) / 2) /
                                static_cast<uint64_t>(stat.clock_rate)
                          : 0;
  stat.user_word = user_word;
  return true;
}

int BuildRtcpSenderReport(uint8_t* out, int capacity, tRtpStat& stat, uint64_t ntp, uint64_t now_tick) {
  return BuildRtcpSenderReport(out, capacity, stat, ntp, now_tick, stat.last_timestamp);
}

int BuildRtcpSenderReport(uint8_t* out, int capacity, tRtpStat& stat, uint64_t ntp, uint64_t now_tick,
                          uint32_t rtp_time) {
  if (out == nullptr || capacity < kRtcpSenderReportSize) return 0;
  // Stored only once the buffer has been accepted, so a refused report doesn't count as sent.
  stat.last_sr_tick = now_tick;
  out[0] = 0x80;
  out[1] = kRtcpSR;
  // RTCP lengths count 32-bit words less one: 28 / 4 - 1 = 6.
  WriteBe16(out + 2, 6);
  WriteBe32(out + 4, stat.ssrc);
  WriteBe32(out + 8, static_cast<uint32_t>(ntp >> 32));
  WriteBe32(out + 12, static_cast<uint32_t>(ntp));
  WriteBe32(out + 16, rtp_time);
  // The test keeps a track without packets at 0, where the subtraction would wrap.
  WriteBe32(out + 20, stat.packets > 0 ? stat.packets - 1 : 0);
  WriteBe32(out + 24, stat.bytes32);
  return kRtcpSenderReportSize;
}

int BuildRtcpReceiverReport(uint8_t* out, int capacity, uint32_t sender_ssrc, const tRtcpReportBlock& block) {
  if (out == nullptr || capacity < kRtcpReceiverReportSize) return 0;
  out[0] = 0x81;
  out[1] = kRtcpRR;
  WriteBe16(out + 2, 7);
  WriteBe32(out + 4, sender_ssrc);
  WriteReportBlock(out + 8, block);
  return kRtcpReceiverReportSize;
}

int BuildRtcpBye(uint8_t* out, int capacity, uint32_t ssrc) {
  if (out == nullptr || capacity < kRtcpByeSize) return 0;
  out[0] = 0x81;
  out[1] = kRtcpBYE;
  WriteBe16(out + 2, 1);
  WriteBe32(out + 4, ssrc);
  return kRtcpByeSize;
}

int BuildRtcpSdesCname(uint8_t* out, int capacity, uint32_t ssrc, const std::string& cname) {
  constexpr int kCname = 1;
  if (out == nullptr || cname.size() > 255) return 0;
  const int n = static_cast<int>(cname.size());
  // Header, SSRC, the item (type, length, text), and at least one zero
  // byte ending the item list, up to the next 32-bit boundary.
  const int length = (4 + 4 + 2 + n + 1 + 3) & ~3;
  if (capacity < length) return 0;
  // The zeros supply both the end of the item list and the padding. A 5-byte name fills 16 bytes
  // with one zero; a 6-byte name needs 20.
  std::memset(out, 0, static_cast<std::size_t>(length));
  out[0] = 0x81;
  out[1] = kRtcpSDES;
  WriteBe16(out + 2, static_cast<uint16_t>(length / 4 - 1));
  WriteBe32(out + 4, ssrc);
  out[8] = kCname;
  out[9] = static_cast<uint8_t>(n);
  std::memcpy(out + 10, cname.data(), static_cast<std::size_t>(n));
  return length;
}

int BuildRtcpApp(uint8_t* out, int capacity, const uint8_t* data, int n) {
  if (out == nullptr || n < 0 || (n > 0 && data == nullptr) || n > capacity - kRtcpAppHeaderSize) return 0;
  // The length field stays 0, the form ParseRtcpPacket reads as running to the end of its data.
  std::memset(out, 0, kRtcpAppHeaderSize);
  out[0] = 0x80;
  out[1] = kRtcpAPP;
  if (n > 0) std::memcpy(out + kRtcpAppHeaderSize, data, static_cast<std::size_t>(n));
  return kRtcpAppHeaderSize + n;
}

int BuildInterleavedApp(uint8_t* out, int capacity, int channel, const uint8_t* data, int n) {
  // The 16-bit interleaved length also covers the 12-byte APP header, which leaves at most 65523
  // bytes of data.
  if (out == nullptr || n < 0 || n > 0xFFFF - kRtcpAppHeaderSize || capacity < kInterleavedHeaderSize) return 0;
  const int rtcp = BuildRtcpApp(out + kInterleavedHeaderSize, capacity - kInterleavedHeaderSize, data, n);
  if (rtcp == 0) return 0;
  out[0] = '$';
  out[1] = static_cast<uint8_t>(channel);
  WriteBe16(out + 2, static_cast<uint16_t>(rtcp));
  return kInterleavedHeaderSize + rtcp;
}

int WrapInterleaved(uint8_t* out, int capacity, int channel, const uint8_t* packet, int n) {
  if (out == nullptr || packet == nullptr || n < 0 || n > 0xFFFF || n > capacity - kInterleavedHeaderSize) return 0;
  out[0] = '$';
  out[1] = static_cast<uint8_t>(channel);
  WriteBe16(out + 2, static_cast<uint16_t>(n));
  // The packet may already lie at out + 4, but it must not cover the first four bytes of out,
  // which are overwritten by now.
  std::memmove(out + kInterleavedHeaderSize, packet, static_cast<std::size_t>(n));
  return kInterleavedHeaderSize + n;
}

bool ParseRtcpPacket(const uint8_t* data, int length, tRtcpPacket& out, int& consumed) {
  out = tRtcpPacket{};
  consumed = 0;
  if (data == nullptr || length < 4 || (data[0] >> 6) != 2) return false;
  out.count = data[0] & 0x1F;
  out.type = data[1];
  const int words = ReadBe16(data + 2);
  int size = (words + 1) * 4;
  if (out.type == kRtcpAPP && words == 0) size = length;
  if (size > length) return false;
  // The last byte gives the padding length, which counts itself and so can't be 0, and must leave
  // the 4-byte header whole.
  if (data[0] & 0x20) {
    const int pad = data[size - 1];
    if (pad == 0 || pad > size - 4) return false;
  }
  // Set before the checks by type, so a false result can still come with a nonzero length.
  consumed = size;
  if (size >= 8) out.ssrc = ReadBe32(data + 4);
  switch (out.type) {
    case kRtcpSR:
      if (size < 28) return false;
      out.ntp_seconds = ReadBe32(data + 8);
      out.ntp_fraction = ReadBe32(data + 12);
      out.rtp_timestamp = ReadBe32(data + 16);
      out.packet_count = ReadBe32(data + 20);
      out.octet_count = ReadBe32(data + 24);
      return ReadBlocks(data + 28, size - 28, out.count, out);
    case kRtcpRR:
      if (size < 8) return false;
      return ReadBlocks(data + 8, size - 8, out.count, out);
    case kRtcpAPP:
      if (size < kRtcpAppHeaderSize) return false;
      out.app_name = ReadBe32(data + 8);
      // Points into data, so it is valid only as long as the caller keeps those bytes.
      out.payload = data + kRtcpAppHeaderSize;
      out.payload_length = size - kRtcpAppHeaderSize;
      return true;
    case kRtcpBYE: {
      // A count of 0 is accepted. With one source in a 12-byte packet, the reason's length byte is
      // at offset 8 and at most 3 characters can follow.
      if (out.count * 4 > size - 4) return false;
      for (int i = 0; i < out.count; ++i) out.sources[static_cast<std::size_t>(i)] = ReadBe32(data + 4 + 4 * i);
      const int at = 4 + 4 * out.count;
      if (at < size) {
        const int n = data[at];
        if (n > size - at - 1) return false;
        out.reason = data + at + 1;
        out.reason_length = n;
      }
      return true;
    }
    // Other types, SDES among them, succeed with just the common fields, so a caller can step over
    // them.
    default:
      return true;
  }
}

}  // namespace QWRTSP
