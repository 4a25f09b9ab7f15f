/*
 * Splits a received packet into header and payload by moving an offset past the CSRC list and
 * extension, then taking padding off the end. The result is in the form CRtpDepacketizer takes.
 */
#include "streaming/rtsp/rtp_packet.h"

namespace QWRTSP {

tRtpParseResult ParseRtpPacket(const uint8_t* data, int length, tRtpPacketView& out) {
  // Clearing first keeps the payload null on every failure, though the header may already be
  // filled in.
  out = tRtpPacketView{};
  if (data == nullptr || length < kRtpHeaderSize) return kRtpTooShort;
  out.header.word0 = ReadBe32(data);
  out.header.timestamp = ReadBe32(data + 4);
  out.header.ssrc = ReadBe32(data + 8);
  if (out.header.version() != 2) return kRtpBadVersion;
  int offset = kRtpHeaderSize + 4 * out.header.csrc_count();
  if (offset > length) return kRtpBadCsrc;
  if (out.header.extension()) {
    if (offset + 4 > length) return kRtpBadExtension;
    // The count is in 32-bit words and leaves out the extension's own 4-byte header.
    const int words = ReadBe16(data + offset + 2);
    offset += 4;
    if (words * 4 > length - offset) return kRtpBadExtension;
    offset += words * 4;
  }
  int end = length;
  if (out.header.padding()) {
    // The last byte counts itself among the padding.
    const int pad = data[length - 1];
    if (pad == 0 || pad > length - offset) return kRtpBadPadding;
    end -= pad;
    out.padding_length = pad;
  }
  out.payload = data + offset;
  out.payload_length = end - offset;
  return kRtpOk;
}

void WriteRtpHeader(uint8_t* out, bool marker, int payload_type, uint16_t sequence, uint32_t timestamp,
                    uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  WriteBe16(out + 2, sequence);
  WriteBe32(out + 4, timestamp);
  WriteBe32(out + 8, ssrc);
}

}  // namespace QWRTSP
