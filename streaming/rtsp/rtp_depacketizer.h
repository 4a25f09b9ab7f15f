// Turns the RTP payloads of one RTSP session into whole frames, per payload
// format: H.264 (single NAL, STAP-A/B, FU-A/B), MPEG-4 video, JPEG,
// MP4A-LATM, MPEG audio, AMR, Speex, G.711 and the metadata track. Pure:
// no threads and no I/O; each frame goes to a sink with its RTP time stamp.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtp_packet.h"

namespace QWRTSP {

// The streaming library's codec numbering of a track.
enum tStreamCodec : int32_t {
  kCodecUnknown = 0,
  kCodecMp4vEs = 3,
  kCodecJpeg = 4,
  kCodecH264 = 5,
  kCodecMp4aLatm = 8,
  kCodecMpa = 12,
  kCodecAmr = 13,
  kCodecSpeex = 14,
  kCodecPcmu = 15,
  kCodecPcma = 16,
  kCodecMetadata = 18,
};

// Codec type of an rtpmap encoding name (any case); 0 for other names.
tStreamCodec CodecTypeOfEncoding(const CString& encoding_name);

enum tTrackIndex : int32_t { kTrackAudio = 0, kTrackVideo = 1, kTrackMetadata = 2 };

class CFrameSink {
 public:
  virtual ~CFrameSink() = default;
  // data is valid only during the call; length 0 gives data null.
  virtual void OnFrame(int track, uint32_t rtp_timestamp, const uint8_t* data, int length) = 0;
};

class CRtpDepacketizer {
 public:
  static constexpr int kVideoBufferSize = 1048576;
  static constexpr int kSmallBufferSize = 10240;

  explicit CRtpDepacketizer(CFrameSink& sink);
  ~CRtpDepacketizer();
  CRtpDepacketizer(const CRtpDepacketizer&) = delete;
  CRtpDepacketizer& operator=(const CRtpDepacketizer&) = delete;

  // Calls the depacketiser of the codec; false when the codec has none.
  bool Depacketize(tStreamCodec codec, const tagRTPHeader& header, const uint8_t* payload, int length);

  void OnMp4vEs(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnJpeg(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnH264(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnMp4aLatm(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnMpa(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnAmr(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnSpeex(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnPcm(const tagRTPHeader& h, const uint8_t* payload, int length);
  void OnMeta(const tagRTPHeader& h, const uint8_t* payload, int length);

  // From the session description: ptime / 20.
  void SetSpeexFramesPerPacket(int frames) { speex_frames_per_packet_ = frames > 0 ? frames : 1; }

 private:
  struct Assembly {
    std::unique_ptr<uint8_t[]> bytes;
    int capacity = 0;
    int fill = 0;
    uint32_t timestamp = 0;
    void Append(const uint8_t* data, int n);
  };

  void Emit(int track, uint32_t timestamp, const uint8_t* data, int length) {
    sink_.OnFrame(track, timestamp, length > 0 ? data : nullptr, length);
  }
  void EmitVideo(uint32_t timestamp);
  void AppendStartCode(const uint8_t* checked, int available);
  bool AppendAggregate(const uint8_t* payload, int length, int offset);
  void AppendFragment(const tagRTPHeader& h, const uint8_t* payload, int length, int header_bytes);

  CFrameSink& sink_;
  Assembly video_;
  Assembly meta_;
  Assembly audio_;
  uint16_t last_don_ = 0;
  bool jpeg_started_ = false;
  int speex_frames_per_packet_ = 1;
  // A fragmented NAL unit in progress: where it starts in the video buffer
  // and the sequence number its next fragment must carry.
  bool fu_active_ = false;
  int fu_start_ = 0;
  uint16_t fu_next_seq_ = 0;
};

}  // namespace QWRTSP
