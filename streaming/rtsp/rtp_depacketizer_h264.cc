#include <cstring>

#include "streaming/rtsp/rtp_depacketizer.h"

namespace QWRTSP {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

bool BeginsWithStartCode(const uint8_t* p, int n) {
  return (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) || (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1);
}

}  // namespace

void CRtpDepacketizer::AppendStartCode(const uint8_t* checked, int available) {
  if (!BeginsWithStartCode(checked, available)) video_.Append(kStartCode, 4);
}

void CRtpDepacketizer::EmitVideo(uint32_t timestamp) {
  // A frame whose only unit was lost in transit leaves nothing to show.
  if (video_.fill > 0) Emit(kTrackVideo, timestamp, video_.bytes.get(), video_.fill);
  video_.fill = 0;
  fu_active_ = false;
}

bool CRtpDepacketizer::AppendAggregate(const uint8_t* payload, int length, int offset) {
  while (offset < length) {
    if (length - offset < 2) return false;
    const int size = (payload[offset] << 8) | payload[offset + 1];
    offset += 2;
    if (size > length - offset) return false;
    if (size > 0) {
      AppendStartCode(payload + offset, size);
      video_.Append(payload + offset, size);
    }
    offset += size;
  }
  return true;
}

void CRtpDepacketizer::AppendFragment(const tagRTPHeader& h, const uint8_t* payload, int length, int header_bytes) {
  const uint8_t indicator = payload[0];
  const uint8_t fu_header = payload[1];
  const uint8_t* data = payload + header_bytes;
  const int n = length - header_bytes;
  if (fu_header & 0x80) {
    fu_start_ = video_.fill;
    if (!BeginsWithStartCode(data, n)) {
      video_.Append(kStartCode, 4);
      const uint8_t nal_header = static_cast<uint8_t>((indicator & 0x60) | (fu_header & 0x1F));
      video_.Append(&nal_header, 1);
    }
    fu_active_ = true;
  } else if (!fu_active_ || h.sequence() != fu_next_seq_) {
    // A fragment was lost (or the start never came): the unit is broken, so
    // it is dropped instead of handing a corrupt NAL unit to the decoder.
    if (fu_active_) video_.fill = fu_start_;
    fu_active_ = false;
    return;
  }
  video_.Append(data, n);
  fu_next_seq_ = static_cast<uint16_t>(h.sequence() + 1);
  if (fu_header & 0x40) fu_active_ = false;
}

void CRtpDepacketizer::OnH264(const tagRTPHeader& h, const uint8_t* payload, int length) {
  if (length == 0) {
    Emit(kTrackVideo, h.timestamp, nullptr, 0);
    video_.fill = 0;
    fu_active_ = false;
    return;
  }
  if (h.timestamp != video_.timestamp && video_.fill > 0) {
    video_.fill = 0;
    fu_active_ = false;
  }
  // Start codes can double an aggregate's size, so the bound covers that.
  if (video_.fill + 2 * length + 8 >= kVideoBufferSize) {
    video_.fill = 0;
    fu_active_ = false;
    return;
  }
  bool force = false;
  bool ok = true;
  const int type = payload[0] & 0x1F;
  switch (type) {
    case 24: ok = AppendAggregate(payload, length, 1); break;
    case 25:
      ok = length >= 3;
      if (ok) {
        last_don_ = static_cast<uint16_t>((payload[1] << 8) | payload[2]);
        ok = AppendAggregate(payload, length, 3);
      }
      break;
    case 26:
    case 27: break;
    case 28:
      ok = length >= 2;
      if (ok) AppendFragment(h, payload, length, 2);
      break;
    case 29:
      ok = length >= 4;
      if (ok) {
        last_don_ = static_cast<uint16_t>((payload[2] << 8) | payload[3]);
        AppendFragment(h, payload, length, 4);
      }
      break;
    case 0:
    case 30:
    case 31:
      AppendStartCode(payload, length);
      video_.Append(payload, length);
      break;
    default:
      force = type == 6;  // an SEI closes the frame
      AppendStartCode(payload + 1, length - 1);
      video_.Append(payload, length);
      break;
  }
  if (!ok) {
    // A malformed packet: the frame it belongs to cannot be trusted.
    video_.fill = 0;
    fu_active_ = false;
    return;
  }
  video_.timestamp = h.timestamp;
  if (h.marker() || force) EmitVideo(h.timestamp);
}

}  // namespace QWRTSP
