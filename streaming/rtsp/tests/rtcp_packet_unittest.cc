#include "streaming/rtsp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "streaming/rtsp/rtp_packet.h"
#include "streaming/rtsp/rtp_receive_stats.h"

namespace QWRTSP {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RtcpTest, ReceiverReportBytes) {
  tRtcpReportBlock b;
  b.ssrc = 0x11223344;
  b.fraction_lost = 0x40;
  b.cumulative_lost = 3;
  b.extended_highest_seq = 0x00010005;
  b.jitter = 20;
  b.lsr = 0xAABBCCDD;
  b.dlsr = 0x10000;
  uint8_t out[32];
  ASSERT_EQ(BuildRtcpReceiverReport(out, sizeof out, 0x01020304, b), 32);
  const Bytes expected = {0x81, 201,  0,    7,    1,    2,    3,    4,    0x11, 0x22, 0x33,
                          0x44, 0x40, 0,    0,    3,    0,    1,    0,    5,    0,    0,
                          0,    20,   0xAA, 0xBB, 0xCC, 0xDD, 0,    1,    0,    0};
  EXPECT_EQ(Bytes(out, out + 32), expected);
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out, 32, p, consumed));
  EXPECT_EQ(consumed, 32);
  EXPECT_EQ(p.type, kRtcpRR);
  EXPECT_EQ(p.ssrc, 0x01020304u);
  ASSERT_EQ(p.block_count, 1);
  EXPECT_EQ(p.blocks[0].cumulative_lost, 3);
  EXPECT_EQ(p.blocks[0].lsr, 0xAABBCCDDu);
  EXPECT_EQ(BuildRtcpReceiverReport(out, 31, 1, b), 0);
}

TEST(RtcpTest, NegativeCumulativeLossRoundTrips) {
  tRtcpReportBlock b;
  b.cumulative_lost = -2;  // duplicates
  uint8_t out[32];
  BuildRtcpReceiverReport(out, sizeof out, 1, b);
  EXPECT_EQ(Bytes(out + 13, out + 16), (Bytes{0xFF, 0xFF, 0xFE}));
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out, 32, p, consumed));
  EXPECT_EQ(p.blocks[0].cumulative_lost, -2);
}

TEST(RtcpTest, SenderReportCountsFrom1900) {
  // 2013-03-05 09:04:01.5 UTC.
  const uint64_t unix_us = 1362474241ull * 1000000u + 500000u;
  const uint64_t ntp = NtpFromUnixMicros(unix_us);
  EXPECT_EQ(ntp >> 32, 1362474241ull + 2208988800ull);
  EXPECT_EQ(static_cast<uint32_t>(ntp), 0x80000000u);

  tRtpStat stat;
  stat.ssrc = 0xDEADBEEF;
  stat.last_timestamp = 90000;
  stat.packets = 11;
  stat.bytes32 = 5000;
  uint8_t out[28];
  ASSERT_EQ(BuildRtcpSenderReport(out, sizeof out, stat, ntp, 777), 28);
  EXPECT_EQ(stat.last_sr_tick, 777u);
  const uint32_t seconds = static_cast<uint32_t>(ntp >> 32);
  const Bytes expected = {0x80, 200, 0, 6, 0xDE, 0xAD, 0xBE, 0xEF,
                          static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
                          static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds),
                          0x80, 0, 0, 0, 0, 1, 0x5F, 0x90, 0, 0, 0, 10, 0, 0, 0x13, 0x88};
  EXPECT_EQ(Bytes(out, out + 28), expected);
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out, 28, p, consumed));
  EXPECT_EQ(p.type, kRtcpSR);
  EXPECT_EQ(p.ntp_seconds, seconds);
  EXPECT_EQ(p.rtp_timestamp, 90000u);
  EXPECT_EQ(p.packet_count, 10u);
  EXPECT_EQ(p.octet_count, 5000u);
  // Now is after 2020 in NTP seconds.
  EXPECT_GT(NtpNow() >> 32, 3786825600ull);
}

// Each tick's wall-clock time is the first tick's advanced by exactly the
// ticks between, to the NTP unit, across the ticks' wrap and however long
// the clock is not asked. The first is the system clock's when the tick
// clock read it, less the ticks since the caller read its tick.
TEST(RtcpTest, TickClockCountsExactlyFromItsFirstTick) {
  const uint32_t first = 0xFFFFF000u;  // 4096 ms before the ticks wrap
  platform::TestClock ticks(first + 7);  // the caller read its tick 7 ms ago
  ticks.install();
  const uint64_t seven_ms = (7ull << 32) / 1000;
  const uint64_t before = NtpNow();
  TickNtpClock clock;
  const uint64_t start = clock.At(first);
  EXPECT_GE(start + seven_ms, before);
  EXPECT_LE(start + seven_ms, NtpNow());
  const struct {
    uint32_t ms;
    uint64_t ntp;  // NTP units after the first tick
  } kCases[] = {{0, 0},
                {1, 4294967},  // 2^32 / 1000, rounded down
                {500, 0x80000000ull},
                {1000, 1ull << 32},
                {4096, (4ull << 32) + 412316860},  // past the wrap
                {90061001, (90061ull << 32) + 4294967}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(clock.At(first + c.ms) - start, c.ntp);
  }
}

// A report naming an RTP time of its own (a track's time at its instant),
// followed by the sender's CNAME: the compound packet a receiver holds
// tracks to one clock by. The description ends its item list with at least
// one zero byte and pads to 32 bits, whatever the name's length.
TEST(RtcpTest, ReportWithItsOwnRtpTimeAndTheSendersName) {
  tRtpStat stat;
  stat.ssrc = 0x01020304;
  stat.last_timestamp = 1000;
  uint8_t out[128];
  const int sr = BuildRtcpSenderReport(out, sizeof out, stat, NtpFromUnixMicros(0), 5, 0xFFFFFF00u);
  ASSERT_EQ(sr, 28);
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out, sr, p, consumed));
  EXPECT_EQ(p.rtp_timestamp, 0xFFFFFF00u);
  const struct {
    const char* name;
    int length;  // of the whole description
  } kCases[] = {{"", 12}, {"a", 12}, {"ab", 16}, {"abcde", 16}, {"abcdef", 20}, {"ostrix-vod-0123456789ABCDEF", 40}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const int n = BuildRtcpSdesCname(out + sr, sizeof out - sr, 0x01020304, name);
    ASSERT_EQ(n, c.length);
    const uint8_t* d = out + sr;
    EXPECT_EQ(Bytes(d, d + 10), (Bytes{0x81, 202, 0, static_cast<uint8_t>(n / 4 - 1), 1, 2, 3, 4, 1,
                                       static_cast<uint8_t>(name.size())}));
    EXPECT_EQ(std::string(d + 10, d + 10 + name.size()), name);
    for (int i = 10 + static_cast<int>(name.size()); i < n; ++i) EXPECT_EQ(d[i], 0) << i;
    // A parser walking the compound packet finds both, back to back.
    ASSERT_TRUE(ParseRtcpPacket(out, sr + n, p, consumed));
    EXPECT_EQ(consumed, sr);
  }
  EXPECT_EQ(BuildRtcpSdesCname(out, 15, 1, "abc"), 0);  // needs 16 bytes
  EXPECT_EQ(BuildRtcpSdesCname(out, sizeof out, 1, std::string(256, 'x')), 0);
}

TEST(RtcpTest, AppMessageAsTheRelayServerSpeaksIt) {
  const uint8_t message[] = {23, 0, 0, 4, 'a', 'b', 'c', 0};
  uint8_t out[64];
  ASSERT_EQ(BuildInterleavedApp(out, sizeof out, 1, message, sizeof message), 24);
  const Bytes expected = {'$', 1, 0, 20, 0x80, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 4, 'a', 'b', 'c', 0};
  EXPECT_EQ(Bytes(out, out + 24), expected);
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out + 4, 20, p, consumed));
  EXPECT_EQ(p.type, kRtcpAPP);
  EXPECT_EQ(consumed, 20);  // length field 0: the packet runs to the frame's end
  ASSERT_EQ(p.payload_length, 8);
  EXPECT_EQ(Bytes(p.payload, p.payload + 8), Bytes(message, message + 8));
  EXPECT_EQ(BuildInterleavedApp(out, 20, 1, message, sizeof message), 0);
  EXPECT_EQ(BuildInterleavedApp(out, 0x20000, 1, message, 0x10000), 0);
}

TEST(RtcpTest, ByeBytes) {
  uint8_t out[8];
  ASSERT_EQ(BuildRtcpBye(out, sizeof out, 0x01020304), 8);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x81, 203, 0, 1, 1, 2, 3, 4}));
  tRtcpPacket p;
  int consumed = 0;
  ASSERT_TRUE(ParseRtcpPacket(out, 8, p, consumed));
  EXPECT_EQ(p.type, kRtcpBYE);
  EXPECT_EQ(p.sources[0], 0x01020304u);
  const Bytes with_reason = {0x81, 203, 0, 2, 1, 2, 3, 4, 3, 'e', 'n', 'd'};
  ASSERT_TRUE(ParseRtcpPacket(with_reason.data(), 12, p, consumed));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.reason), p.reason_length), "end");
}

TEST(RtcpTest, MalformedPacketsTable) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"short", {0x80, 200}},
      {"version 1", {0x40, 200, 0, 0}},
      {"length past data", {0x80, 201, 0, 7, 0, 0, 0, 1}},
      {"SR too short", {0x80, 200, 0, 1, 0, 0, 0, 1}},
      {"RR count past data", {0x81, 201, 0, 1, 0, 0, 0, 1}},
      {"BYE count past data", {0x82, 203, 0, 1, 0, 0, 0, 1}},
      {"BYE reason past data", {0x81, 203, 0, 2, 0, 0, 0, 1, 9, 'a', 'b', 'c'}},
      {"padding past data", {0xA0, 201, 0, 1, 0, 0, 0, 9}},
      {"APP too short", {0x80, 204, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    tRtcpPacket p;
    int consumed = 0;
    EXPECT_FALSE(ParseRtcpPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), p, consumed)) << c.name;
  }
}

TEST(RtcpTest, UpdateRtpRecvStat) {
  tRtpStat stat;
  stat.clock_rate = 90000;
  uint8_t packet[20] = {};
  auto send = [&](uint16_t seq, uint32_t ts) {
    WriteRtpHeader(packet, false, 96, seq, ts, 0x55);
    return UpdateRtpRecvStat(stat, packet, sizeof packet, 9, true);
  };
  ASSERT_TRUE(send(1, 90000));
  ASSERT_TRUE(send(2, 180000));
  ASSERT_TRUE(send(5, 270000));
  EXPECT_EQ(stat.packets, 3u);
  EXPECT_EQ(stat.seq_gaps, 1u);  // 2 -> 5; the first packet follows the initial 0
  EXPECT_EQ(stat.bytes64, 60u);
  EXPECT_EQ(stat.last_timestamp_ms, 3000u);
  EXPECT_EQ(stat.ssrc, 0x55u);
  EXPECT_FALSE(UpdateRtpRecvStat(stat, packet, 11, 0, true));
}

TEST(RtpReceiveStatsTest, LossJitterAndDelay) {
  CRtpReceiveStats s(8000);
  // 160-tick packets every 20 ms, 3 of 10 lost, arrival perfectly regular.
  for (uint16_t i = 0; i < 10; ++i) {
    if (i == 3 || i == 4 || i == 7) continue;
    s.OnRtp(static_cast<uint16_t>(65530 + i), 160u * i, 1000u + 20u * i);
  }
  s.OnSenderReport(0x0000ABCD, 0x12340000, 2000);
  const tRtcpReportBlock b = s.MakeReportBlock(7, 2500);
  EXPECT_EQ(b.ssrc, 7u);
  EXPECT_EQ(b.extended_highest_seq, 0x10003u);  // one wrap of the 16-bit number
  EXPECT_EQ(b.cumulative_lost, 3);
  EXPECT_EQ(b.fraction_lost, 3 * 256 / 10);
  EXPECT_EQ(b.jitter, 0u);
  EXPECT_EQ(b.lsr, 0xABCD1234u);
  EXPECT_EQ(b.dlsr, 500u * 65536u / 1000u);
  // The next interval without loss reports fraction 0 but keeps the total.
  s.OnRtp(static_cast<uint16_t>(65540), 1600, 1200);
  const tRtcpReportBlock next = s.MakeReportBlock(7, 2600);
  EXPECT_EQ(next.fraction_lost, 0);
  EXPECT_EQ(next.cumulative_lost, 3);
}

TEST(RtpReceiveStatsTest, JitterFollowsRfc3550) {
  CRtpReceiveStats s(1000);  // one tick per millisecond
  s.OnRtp(1, 0, 0);
  s.OnRtp(2, 100, 116);  // 16 ms late: J = 16 / 16 = 1
  EXPECT_EQ(s.Jitter(), 1u);
}

}  // namespace
}  // namespace QWRTSP
