/*
 * Cuts encoded frames into RTP packets and hands them to a callback. SetVideoCodec and
 * SetAudioCodec store a handler, which must happen before PacketizeVideo or PacketizeAudio can do
 * anything; the handler then fragments the frame or bundles it with others and sends the pieces
 * through Send, which numbers them. Audio and video have separate sequence counters. With
 * aggregation on, LATM, MPA and AMR hold frames in buffer_ between calls, so a call can succeed
 * without sending, and the packet sent later carries the first held frame's time stamp.
 */
#include "streaming/rtsp/rtp_packetizer.h"

#include <algorithm>
#include <cstring>

#include "streaming/rtsp/rtp_packet.h"

namespace QWRTSP {
namespace {

// The kind selects the sequence counter in Send and is passed on to the callback.
constexpr int kKindAudio = 0;
constexpr int kKindVideo = 1;
// Sizes include the frame's header byte, so type 7 has 31 bytes of speech.
constexpr int kAmrFrameSizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};

// The LATM length prefix: as many 255s as the length holds, then the rest.
int LatmPrefix(int length, uint8_t* out) {
  int n = 0;
  // A length of 600 becomes 255, 255, 90. An exact multiple such as 510 becomes 255, 255, 0: the
  // closing 0 is needed because a reader goes on summing until it meets a byte below 255.
  for (; length >= 255; length -= 255) out[n++] = 255;
  if (n > 0 || length > 0) out[n++] = static_cast<uint8_t>(length);
  return n;
}

}  // namespace

// An unknown name returns 0 and leaves the earlier handler in place, but the new size is stored
// all the same. Only the JPEG header uses the size.
int CRtpPacketizer::SetVideoCodec(const CString& name, int width, int height) {
  width_ = width;
  height_ = height;
  if (name.CompareNoCase("MP4V-ES") == 0) video_ = &CRtpPacketizer::PacketizeMp4v;
  else if (name.CompareNoCase("JPEG") == 0) video_ = &CRtpPacketizer::PacketizeJpeg;
  else if (name.CompareNoCase("H264") == 0) video_ = &CRtpPacketizer::PacketizeH264;
  else return 0;
  return 1;
}

// PCMU and PCMA share a handler because the samples are sent as they are, without conversion. An
// unknown name keeps the earlier handler.
int CRtpPacketizer::SetAudioCodec(const CString& name) {
  if (name.CompareNoCase("MP4A-LATM") == 0) audio_ = &CRtpPacketizer::PacketizeLatm;
  else if (name.CompareNoCase("MPA") == 0) audio_ = &CRtpPacketizer::PacketizeMpa;
  else if (name.CompareNoCase("AMR") == 0) audio_ = &CRtpPacketizer::PacketizeAmr;
  else if (name.CompareNoCase("speex") == 0) audio_ = &CRtpPacketizer::PacketizeSpeex;
  else if (name.CompareNoCase("PCMU") == 0 || name.CompareNoCase("PCMA") == 0) audio_ = &CRtpPacketizer::PacketizePcm;
  else return 0;
  return 1;
}

// Returns 0 without a codec, for a negative length, or for null data with a length above 0; the
// handlers rely on this check.
int CRtpPacketizer::PacketizeVideo(const tRtpParam& frame) {
  if (video_ == nullptr || frame.length < 0 || (frame.length > 0 && frame.data == nullptr)) return 0;
  return (this->*video_)(frame);
}

int CRtpPacketizer::PacketizeAudio(const tRtpParam& frame) {
  if (audio_ == nullptr || frame.length < 0 || (frame.length > 0 && frame.data == nullptr)) return 0;
  return (this->*audio_)(frame);
}

// Builds one packet from header, head and body. The head lets a caller put a payload header or a
// held frame in front of the frame data without joining them first. The callback's result is
// returned unchanged.
int CRtpPacketizer::Send(int kind, const tRtpParam& frame, bool marker, int payload_type, uint32_t timestamp,
                         const uint8_t* head, int head_length, const uint8_t* body, int body_length, int fragment) {
  uint8_t packet[kRtpHeaderSize + 2 * kAggregationSize + 16];
  // Checked before a sequence number is taken, so a refused packet leaves no gap.
  if (head_length + body_length > static_cast<int>(sizeof packet) - kRtpHeaderSize) return 0;
  // A reference, so the increment below changes the member; the 16-bit counter wraps from 65535 to
  // 0.
  uint16_t& sequence = kind == kKindAudio ? audio_sequence_ : video_sequence_;
  const uint16_t number = sequence++;
  WriteRtpHeader(packet, marker, payload_type, number, timestamp, frame.ssrc);
  Report(frame, number);
  if (head_length > 0) std::memcpy(packet + kRtpHeaderSize, head, static_cast<std::size_t>(head_length));
  if (body_length > 0)
    std::memcpy(packet + kRtpHeaderSize + head_length, body, static_cast<std::size_t>(body_length));
  // The packet lives on this stack frame, so its bytes are valid only during the callback.
  return callback_.OnRtpPacket(kind, packet, kRtpHeaderSize + head_length + body_length, frame.tag, fragment);
}

// Generated time stamps step by 1024 per call: a counter of 3 gives 3072. Call it just once for
// each frame, or the later stamps shift.
uint32_t CRtpPacketizer::AudioTimestamp(const tRtpParam& frame) {
  if (!generated_timestamps_) return frame.timestamp;
  return frame_counter_++ * 1024u;
}

int CRtpPacketizer::SkipOversized(const tRtpParam& frame) {
  // Receivers see the skipped frame as a gap of one: its number is used.
  Report(frame, audio_sequence_++);
  // Reported as success, so a caller does not take the skipped frame for a send failure.
  return 1;
}

// With aggregation on, frames go out in pairs: the first is held with its prefix, the second call
// sends both. Frames of 100 and 120 bytes give a 102-byte head (prefix, first frame, prefix) and a
// 120-byte body. The receiver's OnMp4aLatm splits them again by their prefixes.
int CRtpPacketizer::PacketizeLatm(const tRtpParam& frame) {
  if (frame.length > kMaxAudioFrame) return SkipOversized(frame);
  const uint32_t timestamp = AudioTimestamp(frame);
  uint8_t prefix[8];
  const int prefix_length = LatmPrefix(frame.length, prefix);
  if (aggregation_ && buffered_ == 0) {
    std::memcpy(buffer_, prefix, static_cast<std::size_t>(prefix_length));
    std::memcpy(buffer_ + prefix_length, frame.data, static_cast<std::size_t>(frame.length));
    buffered_ = prefix_length + frame.length;
    buffered_timestamp_ = timestamp;
    return 1;
  }
  uint8_t head[kAggregationSize + 8];
  int head_length = 0;
  uint32_t packet_timestamp = timestamp;
  // Tests the held data and not aggregation_, so a held frame still goes out ahead of this one if
  // aggregation is off by now.
  if (buffered_ > 0) {
    std::memcpy(head, buffer_, static_cast<std::size_t>(buffered_));
    head_length = buffered_;
    packet_timestamp = buffered_timestamp_;
    // Emptied before sending, so a failed send does not bring the old frame back in the next
    // packet.
    buffered_ = 0;
  }
  std::memcpy(head + head_length, prefix, static_cast<std::size_t>(prefix_length));
  head_length += prefix_length;
  const int result = Send(kKindAudio, frame, true, frame.payload_type, packet_timestamp, head, head_length,
                          frame.data, frame.length, 0);
  return result;
}

// Pairs frames as the LATM handler does, but one 4-byte zero header serves the whole packet and
// the second frame follows the first directly. Frames of 100 and 120 bytes make a payload of 224.
int CRtpPacketizer::PacketizeMpa(const tRtpParam& frame) {
  if (frame.length > kMaxAudioFrame) return SkipOversized(frame);
  const uint32_t timestamp = AudioTimestamp(frame);
  if (aggregation_ && buffered_ == 0) {
    std::memset(buffer_, 0, 4);
    std::memcpy(buffer_ + 4, frame.data, static_cast<std::size_t>(frame.length));
    buffered_ = 4 + frame.length;
    buffered_timestamp_ = timestamp;
    return 1;
  }
  uint8_t head[kAggregationSize] = {};
  // The zeroed first 4 bytes are the payload header when nothing is held; a held buffer already
  // begins with its own and replaces them.
  int head_length = 4;
  uint32_t packet_timestamp = timestamp;
  if (buffered_ > 0) {
    std::memcpy(head, buffer_, static_cast<std::size_t>(buffered_));
    head_length = buffered_;
    packet_timestamp = buffered_timestamp_;
    buffered_ = 0;
  }
  const int result = Send(kKindAudio, frame, true, frame.payload_type, packet_timestamp, head, head_length,
                          frame.data, frame.length, 0);
  return result;
}

int CRtpPacketizer::PacketizeAmr(const tRtpParam& frame) {
  if (frame.length > kMaxAudioFrame) return SkipOversized(frame);
  if (frame.length < 1) return 0;
  const uint32_t timestamp = AudioTimestamp(frame);
  // Without bundling, the frame's own first byte serves as the single table entry after the mode
  // request.
  if (!aggregation_) {
    const uint8_t mode_request = 0xF0;
    const int result =
        Send(kKindAudio, frame, true, frame.payload_type, timestamp, &mode_request, 1, frame.data, frame.length, 0);
    return result;
  }
  const int type = (frame.data[0] >> 3) & 0x0F;
  if (type > 7) return 0;
  const int size = kAmrFrameSizes[type];
  // The speech bytes of a bundle follow its table of contents, so a frame
  // shorter than its type's size is refused instead of read past its end.
  if (frame.length < size) return 0;
  // The buffer holds one table byte per frame of the bundle, then the speech. With 2 frames of
  // type 7, speech goes to bytes 2 and 33, and 64 bytes are sent after the mode request. Offsets
  // come from the current frame's size, so the speech parts lie end to end when the frames share
  // one type.
  const int n = bundle_frames_;
  const bool last = n + 1 == frames_per_bundle_;
  // The top bit tells the receiver that another entry follows: 0x3C is stored as 0xBC, but stays
  // 0x3C in the last entry.
  buffer_[n] = static_cast<uint8_t>(last ? (frame.data[0] & 0x7C) : (frame.data[0] | 0x80));
  const int speech_at = (size - 1) * n + frames_per_bundle_;
  if (speech_at + size - 1 > kAggregationSize) return 0;
  std::memcpy(buffer_ + speech_at, frame.data + 1, static_cast<std::size_t>(size - 1));
  // The receiver derives the later frames' times from the first one, in steps of 160.
  if (n == 0) buffered_timestamp_ = timestamp;
  if (!last) {
    ++bundle_frames_;
    return 1;
  }
  bundle_frames_ = 0;
  const uint8_t mode_request = 0x60;
  const int result = Send(kKindAudio, frame, true, frame.payload_type, buffered_timestamp_, &mode_request, 1, buffer_,
                          speech_at + size - 1, 0);
  return result;
}

int CRtpPacketizer::PacketizeSpeex(const tRtpParam& frame) {
  if (frame.length > kMaxAudioFrame) return SkipOversized(frame);
  static const uint8_t kPad[3] = {0x7F, 0xFF, 0xFF};
  // Pads the payload to a multiple of 4: a 2-byte frame gets two bytes, a 20-byte frame none.
  const int pad = frame.length % 4 == 0 ? 0 : 4 - frame.length % 4;
  // The 4 spare bytes leave room for the longest pad, which is 3.
  uint8_t body[kMaxAudioFrame + 4];
  if (frame.length > 0) std::memcpy(body, frame.data, static_cast<std::size_t>(frame.length));
  std::memcpy(body + frame.length, kPad, static_cast<std::size_t>(pad));
  const int result =
      Send(kKindAudio, frame, true, frame.payload_type, frame.timestamp, nullptr, 0, body, frame.length + pad, 0);
  return result;
}

// The fragments share one time stamp and only the last has the marker, which OnPcm needs to join
// them. Returns 1 whatever the callback answers; an empty frame sends nothing.
int CRtpPacketizer::PacketizePcm(const tRtpParam& frame) {
  int fragment = 0;
  for (int offset = 0; offset < frame.length; offset += kMaxAudioFrame, ++fragment) {
    const int piece = std::min(kMaxAudioFrame, frame.length - offset);
    const bool last = offset + piece >= frame.length;
    Send(kKindAudio, frame, last, frame.payload_type, frame.timestamp, nullptr, 0, frame.data + offset, piece,
         fragment);
  }
  return 1;
}

int CRtpPacketizer::PacketizeJpeg(const tRtpParam& frame) {
  constexpr int kPiece = 1370;
  int fragment = 0;
  for (int offset = 0; offset < frame.length; offset += kPiece, ++fragment) {
    const int piece = std::min(kPiece, frame.length - offset);
    // The fragment offset goes out as 24 bits, high byte first. A 3000-byte frame has offsets 0,
    // 1370 and 2740; 1370 is written as 0x00, 0x05, 0x5A. The size is in units of 8 pixels, so 640
    // by 480 becomes 80 and 60.
    const uint8_t head[8] = {0,
                             static_cast<uint8_t>(offset >> 16),
                             static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset),
                             0,
                             0,
                             static_cast<uint8_t>(width_ / 8),
                             static_cast<uint8_t>(height_ / 8)};
    // 26 is the static RTP payload type of JPEG, so the frame's own payload type is not used.
    Send(kKindVideo, frame, offset + piece >= frame.length, 26, frame.timestamp, head, 8, frame.data + offset, piece,
         fragment);
  }
  return 1;
}

int CRtpPacketizer::PacketizeH264(const tRtpParam& frame) {
  constexpr int kSingleMax = 1378;
  // Two bytes below the single-packet limit, to leave room for the fragment's two header bytes.
  constexpr int kPiece = 1376;
  // A frame is one NAL unit behind a 4-byte start code; without a NAL
  // header byte there is nothing to send.
  if (frame.length < 5) return 0;
  const uint8_t* nal = frame.data + 4;
  const int nal_length = frame.length - 4;
  if (nal_length <= kSingleMax)
    return Send(kKindVideo, frame, true, frame.payload_type, frame.timestamp, nullptr, 0, nal, nal_length, 0);
  int result = 1;
  int fragment = 0;
  // Starts at 1 because the NAL header byte is not sent as data; its bits travel in the two head
  // bytes. A 3000-byte unit is cut at offsets 1, 1377 and 2753, the last piece being 247 bytes.
  for (int offset = 1; offset < nal_length; offset += kPiece, ++fragment) {
    const int piece = std::min(kPiece, nal_length - offset);
    const bool first = offset == 1;
    const bool last = offset + piece >= nal_length;
    // For a NAL header of 0x65 the first byte is 0x7C and the second is 0x85, 0x05 and 0x45 for
    // the first, middle and last fragment. AppendFragment rebuilds 0x65 from them.
    const uint8_t head[2] = {static_cast<uint8_t>((nal[0] & 0x60) | 28),
                             static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1F))};
    result = Send(kKindVideo, frame, last, frame.payload_type, frame.timestamp, head, 2, nal + offset, piece, fragment);
    // Stops at the first refused fragment, since the receiver cannot rebuild the unit without it.
    if (result == 0) return 0;
  }
  return result;
}

int CRtpPacketizer::PacketizeMp4v(const tRtpParam& frame) {
  constexpr int kPiece = 1374;
  // Payload type 102 marks H.264 units sent through this handler; they need their start code
  // removed and NAL fragmentation instead of plain cuts.
  if (frame.payload_type == 102) return PacketizeMp4vH264(frame);
  int result = 1;
  int fragment = 0;
  for (int offset = 0; offset < frame.length; offset += kPiece, ++fragment) {
    const int piece = std::min(kPiece, frame.length - offset);
    result = Send(kKindVideo, frame, offset + piece >= frame.length, frame.payload_type, frame.timestamp, nullptr, 0,
                  frame.data + offset, piece, fragment);
    if (result == 0) return 0;
  }
  return result;
}

// Works like PacketizeH264 but with smaller pieces and a fixed first fragment byte.
int CRtpPacketizer::PacketizeMp4vH264(const tRtpParam& frame) {
  constexpr int kPiece = 1374;
  if (frame.length < 5) return 0;
  const uint8_t* unit = frame.data + 4;
  const int unit_length = frame.length - 4;
  if (unit_length <= kPiece) {
    const int result =
        Send(kKindVideo, frame, true, frame.payload_type, frame.timestamp, nullptr, 0, unit, unit_length, 0);
    return result;
  }
  int result = 1;
  int fragment = 0;
  for (int offset = 1; offset < unit_length; offset += kPiece, ++fragment) {
    const int piece = std::min(kPiece, unit_length - offset);
    const bool first = offset == 1;
    const bool last = offset + piece >= unit_length;
    // 0x3C is fragment type 28 with importance bits 01, whatever the unit's own bits are: a unit
    // starting with 0x65 is rebuilt by AppendFragment as 0x25, its type 5 kept.
    const uint8_t head[2] = {0x3C, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (unit[0] & 0x1F))};
    result = Send(kKindVideo, frame, last, frame.payload_type, frame.timestamp, head, 2, unit + offset, piece, fragment);
    if (result == 0) return 0;
  }
  return result;
}

// Sends a ready-made payload as one packet, without a codec having been set. It takes its number
// from the video counter, and fragment -1 sets it apart from the handlers' pieces, which count
// from 0.
int CRtpPacketizer::SendPacket(const tRtpParam& frame) {
  if (frame.length < 0 || frame.length > 2 * kAggregationSize || (frame.length > 0 && frame.data == nullptr)) return 0;
  return Send(kKindVideo, frame, true, frame.payload_type, frame.timestamp, nullptr, 0, frame.data, frame.length, -1);
}

}  // namespace QWRTSP
