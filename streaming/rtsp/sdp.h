// Session description (RFC 4566 line syntax) in a fixed model: session
// fields and at most three media descriptions, normally audio, video and a
// metadata stream, with the custom attributes "X-VXD" and "secured".
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

// The numbers are those PlayInfoSlotOfKind takes: video goes to slot 1, metadata to slot 2, and
// both audio and kMediaOther to slot 0.
enum tMediaKind : int32_t { kMediaOther = 0, kMediaAudio = 1, kMediaVideo = 2, kMediaMetadata = 16 };

// Bits of tMediaDesc::flags: which items were parsed. Some bits are shared
// by rtpmap items and fmtp keys.
enum tMediaFlags : uint32_t {
  kMdName = 0x1,
  kMdPort = 0x2,
  kMdProtocol = 0x4,
  kMdPayloadType = 0x8,
  kMdControl = 0x10,
  kMdBandwidth = 0x20,
  // Set by either line, so look at rtpmap and fmtp themselves to see which one was there.
  kMdRtpmapOrFmtp = 0x100,
  // This bit and the next two each cover two fields. Here it is encoding_name from rtpmap or
  // profile_level_id from fmtp, so the bit alone does not show which is filled. Payload type 0
  // sets all three without an rtpmap line.
  kMdEncodingOrProfile = 0x200,
  kMdClockOrObject = 0x400,
  kMdChannelsOrBitrate = 0x800,
  kMdCpresent = 0x1000,
  kMdWidth = 0x2000,
  kMdHeight = 0x4000,
  kMdConfig = 0x8000,
  kMdRotation = 0x10000,
};

// One m= line with the attributes below it. The initialisers are the "not given" values: Reset
// assigns a fresh record to each slot.
struct tMediaDesc {
  uint32_t flags = 0;
  CString name;
  int32_t kind = 0;
  int32_t port = 0;
  CString protocol;
  int32_t payload_type = 0;
  CString control;
  // Not part of the description text; SetInterleavedChannel fills it in.
  int32_t interleaved_channel = 0;
  CString rtpmap;
  CString encoding_name;
  int32_t clock_rate = 0;
  int32_t channels = 0;
  CString fmtp;
  CString packetization_mode;
  CString profile_level_id;
  CString sprop_parameter_sets;
  int32_t object = 0;
  int32_t bitrate = 0;
  int32_t cpresent = 0;
  // Comes from a framesize attribute or the framesize key of fmtp; the later one wins.
  int32_t width = 0;
  int32_t height = 0;
  CString config;
  int32_t rotation = 0;
  int32_t ptime = 0;
  int32_t bandwidth = 0;
  float frame_rate = 0;
};

// Parse fills the public fields and MakeSdp builds text from them, so a caller may change fields
// in between. An object can be parsed into again.
class CSDP {
 public:
  static constexpr int kMaxMedia = 3;

  CSDP() { Reset(); }
  virtual ~CSDP() = default;

  bool Parse(const CString& text);
  void Reset();
  CString MakeSdp() const;
  void SetSecured(int cipher, const CString& iv);
  void FillRtpInfo(tPlayInfo& info) const;

  CString GetAudioControl() const { return ControlOf("audio"); }
  CString GetVideoControl() const { return ControlOf("video"); }
  CString GetMetadataControl() const { return ControlOf("metadata"); }
  int GetAudioChannel() const { return ChannelOf("audio"); }
  int GetVideoChannel() const { return ChannelOf("video"); }
  int GetMetadataChannel() const { return ChannelOf("metadata"); }
  void SetInterleavedChannel(const CString& name, int channel);
  bool GetInterleavedChannel(const CString& name, int& channel) const;
  int FindMediaByName(const CString& name) const;
  const tMediaDesc* FindTrackByControl(const CString& control) const;
  int32_t GetKindByControl(const CString& control) const;
  // Number of media descriptions read (last media index + 1).
  int MediaCount() const { return last_media_ + 1; }

  // The text given to the last Parse, which SetSecured may extend. Direct changes to the other
  // fields do not show up here.
  CString sdp_text_;
  CString version_;
  CString origin_;
  CString session_name_;
  CString origin_address_;
  CString connection_address_;
  int32_t connection_ttl_ = 0;
  // Reset repeats this default, so the two must stay equal.
  int32_t x_vxd_ = 5;
  double time_start_ = 0;
  double time_stop_ = 0;
  // 1 selects clock_start_ and clock_end_, 0 the npt pair.
  int32_t clock_range_ = 0;
  double npt_start_ = 0;
  double npt_end_ = 0;
  CString clock_start_;
  CString clock_end_;
  int32_t rotation_ = 0;
  tMediaDesc media_[kMaxMedia];
  // Index of the entry that attribute lines currently fill, -1 before the first m= line; it stays
  // below kMaxMedia.
  int32_t last_media_ = -1;
  int32_t cipher_ = 0;
  CString iv_;

 private:
  // Null ahead of the first m= line, so callers must check it.
  tMediaDesc* Current() { return last_media_ >= 0 ? &media_[last_media_] : nullptr; }
  CString ControlOf(const char* name) const;
  int ChannelOf(const char* name) const;
  void ParseConnection(const CString& value);
  void ParseBandwidth(const CString& value);
  bool ParseMedia(const CString& value);
  bool ParseAttribute(const CString& value);
  void ParseRange(const CString& value);
  void ParseRtpmap(tMediaDesc& m, const CString& value);
  void ParseFmtp(tMediaDesc& m, const CString& value);
  void ParseSecured(const CString& value);
};

// "none" for 0, "3des" for 1, empty otherwise.
CString GetCipherName(int cipher);

}  // namespace QWRTSP
