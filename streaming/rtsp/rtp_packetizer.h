// Cuts encoded audio and video frames into RTP packets per codec, for the
// streaming server's sending sessions. Each packet goes to the owner's
// callback; the network engine wraps it in its own buffer object.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"

namespace QWRTSP {

// One frame handed to the packetiser.
struct tRtpParam {
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;
  uint32_t timestamp = 0;
  const uint8_t* data = nullptr;
  int length = 0;
  uintptr_t tag = 0;             // copied to every packet of the frame
  uint16_t* sequence = nullptr;  // optional: the number of the frame's last packet
};

class CRtpPacketizerCallback {
 public:
  virtual ~CRtpPacketizerCallback() = default;
  // kind 0 audio, 1 video; fragment counts the packets of a frame from 0
  // (-1 for SendPacket). The bytes are valid only during the call.
  virtual int OnRtpPacket(int kind, const uint8_t* packet, int length, uintptr_t tag, int fragment) = 0;
};

class CRtpPacketizer {
 public:
  static constexpr int kAggregationSize = 1500;
  static constexpr int kMaxAudioFrame = 1300;

  explicit CRtpPacketizer(CRtpPacketizerCallback& callback) : callback_(callback) {}
  virtual ~CRtpPacketizer() = default;

  // 1 when an operation was bound for the name (any case), else 0.
  int SetVideoCodec(const CString& encoding_name, int width, int height);
  int SetAudioCodec(const CString& encoding_name);
  // Packetise with the bound operation; 0 when none is bound. Every packet
  // made (and every number an oversized audio frame skips) is reported
  // through the frame's sequence pointer, so after the call it holds the
  // last number used and the next packet of that kind carries one more.
  int PacketizeVideo(const tRtpParam& frame);
  int PacketizeAudio(const tRtpParam& frame);
  int SendPacket(const tRtpParam& frame);

  // With generated timestamps: the one the next audio frame gets.
  uint32_t NextGeneratedTimestamp() const { return frame_counter_ * 1024u; }

  bool aggregation_ = false;
  bool generated_timestamps_ = false;
  int frames_per_bundle_ = 5;
  uint16_t video_sequence_ = 1;
  uint16_t audio_sequence_ = 1;

 private:
  using Operation = int (CRtpPacketizer::*)(const tRtpParam&);

  int Send(int kind, const tRtpParam& frame, bool marker, int payload_type, uint32_t timestamp,
           const uint8_t* head, int head_length, const uint8_t* body, int body_length, int fragment);
  uint32_t AudioTimestamp(const tRtpParam& frame);
  int SkipOversized(const tRtpParam& frame);
  void Report(const tRtpParam& frame, uint16_t sequence) const {
    if (frame.sequence != nullptr) *frame.sequence = sequence;
  }

  int PacketizeLatm(const tRtpParam& frame);
  int PacketizeMpa(const tRtpParam& frame);
  int PacketizeAmr(const tRtpParam& frame);
  int PacketizeSpeex(const tRtpParam& frame);
  int PacketizePcm(const tRtpParam& frame);
  int PacketizeJpeg(const tRtpParam& frame);
  int PacketizeH264(const tRtpParam& frame);
  int PacketizeMp4v(const tRtpParam& frame);
  int PacketizeMp4vH264(const tRtpParam& frame);

  CRtpPacketizerCallback& callback_;
  uint8_t buffer_[kAggregationSize] = {};
  int buffered_ = 0;
  uint32_t buffered_timestamp_ = 0;
  uint32_t frame_counter_ = 0;
  int bundle_frames_ = 0;
  int width_ = 0;
  int height_ = 0;
  Operation video_ = nullptr;
  Operation audio_ = nullptr;
};

}  // namespace QWRTSP
