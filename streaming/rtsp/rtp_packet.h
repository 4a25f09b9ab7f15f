// RTP fixed header (RFC 3550) as the library reads and writes it. Every
// length in a received packet is checked before it is read: CSRC list,
// header extension and padding.
#pragma once

#include <cstdint>

namespace QWRTSP {

constexpr int kRtpHeaderSize = 12;

// The fixed header in host byte order; the marker is bit 23 of word0.
struct tagRTPHeader {
  uint32_t word0 = 0;  // V, P, X, CC, M, PT, sequence number
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;

  int version() const { return static_cast<int>(word0 >> 30); }
  bool padding() const { return (word0 >> 29) & 1; }
  bool extension() const { return (word0 >> 28) & 1; }
  int csrc_count() const { return static_cast<int>((word0 >> 24) & 0x0F); }
  int marker() const { return static_cast<int>((word0 >> 23) & 1); }
  int payload_type() const { return static_cast<int>((word0 >> 16) & 0x7F); }
  uint16_t sequence() const { return static_cast<uint16_t>(word0 & 0xFFFF); }
};

// One received packet: header and the payload proper (after CSRCs and the
// extension, before padding). The payload points into the caller's bytes.
struct tRtpPacketView {
  tagRTPHeader header;
  const uint8_t* payload = nullptr;
  int payload_length = 0;
  int padding_length = 0;
};

enum tRtpParseResult : int32_t {
  kRtpOk = 0,
  kRtpTooShort,        // fewer than 12 bytes
  kRtpBadVersion,      // not version 2
  kRtpBadCsrc,         // CSRC list runs past the packet
  kRtpBadExtension,    // extension header or body runs past the packet
  kRtpBadPadding,      // padding count 0 or larger than the payload
};

tRtpParseResult ParseRtpPacket(const uint8_t* data, int length, tRtpPacketView& out);

// Writes the 12-byte header the packetisers use: 0x80, marker | payload
// type, sequence, timestamp, SSRC (big-endian).
void WriteRtpHeader(uint8_t* out, bool marker, int payload_type, uint16_t sequence, uint32_t timestamp,
                    uint32_t ssrc);

inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void WriteBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void WriteBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace QWRTSP
