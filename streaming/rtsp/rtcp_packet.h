// RTCP packets (RFC 3550) as the client and the server build and read them:
// sender and receiver reports, BYE, and the application packets (type 204)
// that carry the relay server's messages on the odd interleaved channel.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace QWRTSP {

enum tRtcpType : int32_t { kRtcpSR = 200, kRtcpRR = 201, kRtcpSDES = 202, kRtcpBYE = 203, kRtcpAPP = 204 };

constexpr int kRtcpSenderReportSize = 28;
constexpr int kRtcpReceiverReportSize = 32;
constexpr int kRtcpByeSize = 8;
constexpr int kRtcpAppHeaderSize = 12;
constexpr int kInterleavedHeaderSize = 4;
// Seconds from 1900 (NTP) to 1970 (Unix).
constexpr uint64_t kNtpUnixOffset = 2208988800ull;

struct tRtcpReportBlock {
  uint32_t ssrc = 0;             // the reported source
  uint8_t fraction_lost = 0;     // 8-bit fixed point
  int32_t cumulative_lost = 0;   // 24-bit signed on the wire
  uint32_t extended_highest_seq = 0;
  uint32_t jitter = 0;           // timestamp units
  uint32_t lsr = 0;              // middle 32 bits of the last SR's NTP time
  uint32_t dlsr = 0;             // 1/65536 s since that SR arrived
};

// 64-bit NTP time (seconds since 1900 in the high word) of a Unix time in
// microseconds, and of the system clock now.
uint64_t NtpFromUnixMicros(uint64_t unix_micros);
uint64_t NtpNow();

// The NTP time of a sender's millisecond ticks (GetTickCount): the system
// clock is read with the first tick asked for, and every later tick's time
// is that one advanced by the ticks between. Reports made with it name their ticks'
// instants exactly, one against another, however long the thread was kept
// between reading a tick and making its report (reading both clocks for each
// report put up to a millisecond, and under load more, between two reports
// of one time line, and receivers move their play by it).
class TickNtpClock {
 public:
  uint64_t At(uint32_t tick);

 private:
  bool anchored_ = false;
  uint32_t tick_ = 0;
  uint64_t ntp_ = 0;
};

// Track statistics of the server's sending sessions.
struct tRtpStat {
  int32_t clock_rate = 0;
  uint64_t last_sr_tick = 0;
  uint32_t ssrc = 0;
  uint32_t packets = 0;
  uint16_t last_seq = 0;
  uint32_t seq_gaps = 0;
  uint32_t last_timestamp = 0;
  uint64_t last_timestamp_ms = 0;
  uintptr_t user_word = 0;
  uint32_t bytes32 = 0;
  uint64_t bytes64 = 0;
};

// Updates the statistics from one RTP packet (length checked: fewer than
// 12 bytes change nothing and give false).
bool UpdateRtpRecvStat(tRtpStat& stat, const uint8_t* packet, int length, uintptr_t user_word, bool count);

// 28 bytes: the track's sender report with the given NTP time and the last
// packet's timestamp (for a report that goes with that packet); stores
// now_tick as the last report time. Returns the length, 0 when out is too
// small.
int BuildRtcpSenderReport(uint8_t* out, int capacity, tRtpStat& stat, uint64_t ntp, uint64_t now_tick);
// The same naming `rtp_time`, the track's RTP time at the instant `ntp`
// names, where that is not the last packet's timestamp (a packet sent
// before its time, or a while ago).
int BuildRtcpSenderReport(uint8_t* out, int capacity, tRtpStat& stat, uint64_t ntp, uint64_t now_tick,
                          uint32_t rtp_time);
// 32 bytes: one report block.
int BuildRtcpReceiverReport(uint8_t* out, int capacity, uint32_t sender_ssrc, const tRtcpReportBlock& block);
// 8 bytes: BYE for one source.
int BuildRtcpBye(uint8_t* out, int capacity, uint32_t ssrc);
// A source description of one source with its CNAME (at most 255 bytes),
// padded to 32 bits: what tells a receiver that the sources of one sender
// (a picture and its sound) share one clock. 0 when it does not fit.
int BuildRtcpSdesCname(uint8_t* out, int capacity, uint32_t ssrc, const std::string& cname);
// 12 + n bytes: 0x80 0xCC, length field 0, SSRC 0, name 0, then the data,
// exactly as the relay server speaks it. 0 when n does not fit.
int BuildRtcpApp(uint8_t* out, int capacity, const uint8_t* data, int n);
// The same behind the 4-byte interleaved header ('$', channel, length).
int BuildInterleavedApp(uint8_t* out, int capacity, int channel, const uint8_t* data, int n);
// '$', channel, 16-bit length, then the given RTCP bytes.
int WrapInterleaved(uint8_t* out, int capacity, int channel, const uint8_t* packet, int n);

// One parsed RTCP packet; pointers go into the caller's bytes.
struct tRtcpPacket {
  int type = 0;
  int count = 0;  // report count, APP subtype, or BYE source count
  uint32_t ssrc = 0;
  // Sender report.
  uint32_t ntp_seconds = 0, ntp_fraction = 0, rtp_timestamp = 0, packet_count = 0, octet_count = 0;
  int block_count = 0;
  std::array<tRtcpReportBlock, 31> blocks{};
  // Application packet: name and the data after the 12-byte header.
  uint32_t app_name = 0;
  const uint8_t* payload = nullptr;
  int payload_length = 0;
  // BYE: further sources and the reason text.
  std::array<uint32_t, 31> sources{};
  const uint8_t* reason = nullptr;
  int reason_length = 0;
};

// Parses the first packet of data; consumed gets its length. An APP packet
// whose length field is 0 (the relay server's form) runs to the end of
// data. False for a packet that is short, not version 2, or whose counts or
// length run past the data.
bool ParseRtcpPacket(const uint8_t* data, int length, tRtcpPacket& out, int& consumed);

}  // namespace QWRTSP
