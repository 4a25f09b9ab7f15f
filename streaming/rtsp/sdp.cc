/*
 * Reads a session description line by line into the fields of one object and answers lookups on
 * the result. Parse clears the model, then hands each line to a helper by its type letter. An m=
 * line opens the next entry of media_, and the b= and a= lines that follow fill that entry until
 * another m= line comes. Order therefore matters: before the first m= line there is no entry, so
 * media items are ignored or, for rtpmap and fmtp, make Parse fail. The lookups at the end walk
 * the entries up to last_media_ and find nothing while it is -1.
 */
#include "streaming/rtsp/sdp.h"

#include <limits>

#include "streaming/rtsp/rtsp_text.h"

namespace QWRTSP {
namespace {

// Names match in any letter case. An unlisted name such as "application" gives kMediaOther, and
// ParseMedia still keeps the entry.
int32_t KindOfName(const CString& name) {
  if (name.CompareNoCase("audio") == 0) return kMediaAudio;
  if (name.CompareNoCase("video") == 0) return kMediaVideo;
  if (name.CompareNoCase("metadata") == 0) return kMediaMetadata;
  return kMediaOther;
}

// Trim changes its string in place, so the parameter is taken by value; callers can pass a
// temporary or a const string and get a trimmed copy back.
CString Trimmed(CString text) {
  text.Trim();
  return text;
}

// Frame rates beyond float's range would be undefined to narrow.
float ToFrameRate(double value) {
  // Only NaN differs from itself. It becomes 0, the value for which MakeSdp writes no framerate
  // line.
  if (!(value == value)) return 0;
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace

// Leaves sdp_text_ and last_media_ as they are; Parse sets both itself.
void CSDP::Reset() {
  version_.Empty();
  origin_.Empty();
  session_name_.Empty();
  origin_address_.Empty();
  connection_address_.Empty();
  connection_ttl_ = 0;
  time_start_ = time_stop_ = 0;
  npt_start_ = npt_end_ = 0;
  rotation_ = 0;
  x_vxd_ = 5;
  // A description parsed into a used object must not inherit the previous
  // one's controls, range or cipher, so everything the model holds is reset.
  clock_range_ = 0;
  clock_start_.Empty();
  clock_end_.Empty();
  cipher_ = 0;
  iv_.Empty();
  for (tMediaDesc& m : media_) m = tMediaDesc{};
}

// Returns true when at least one m= line was read. It returns false at once for a fourth m= line
// or for an rtpmap or fmtp attribute before the first one; fields filled up to that point keep
// their values, so a caller must check the result before using the model.
bool CSDP::Parse(const CString& text) {
  sdp_text_ = text;
  Reset();
  last_media_ = -1;
  int pos = 0;
  for (;;) {
    // CR and LF are both delimiters and runs of them are skipped, so CR LF, a bare LF and blank
    // lines are all accepted.
    const CString line = TokenizeText(text, "\r\n", pos);
    if (pos < 0) break;
    int line_pos = 0;
    const CString type = Trimmed(TokenizeText(line, "=", line_pos));
    // A type that is not exactly one character ends the reading without an error of its own; what
    // was read before stays.
    if (type.GetLength() != 1) break;
    const CString value = RestOf(line, line_pos);
    switch (type[0]) {
      case 'v': version_ = value; break;
      case 'o': origin_ = value; break;
      case 's': session_name_ = value; break;
      case 't': {
        int p = 0;
        time_start_ = TextToReal(TokenizeText(value, " ", p));
        // For "0 3600" the first token leaves p at 2 and the rest is "3600". With one number only,
        // p lies past the end, the rest is empty and the stop time stays 0.
        const CString rest = RestOf(value, p);
        if (!rest.IsEmpty()) time_stop_ = TextToReal(rest);
        break;
      }
      case 'c': ParseConnection(value); break;
      case 'b': ParseBandwidth(value); break;
      case 'm':
        if (!ParseMedia(value)) return false;
        break;
      case 'a':
        if (!ParseAttribute(value)) return false;
        break;
      default: break;
    }
  }
  return last_media_ != -1;
}

void CSDP::ParseConnection(const CString& value) {
  int p = 0;
  TokenizeText(value, " ", p);
  if (p < 0) return;
  TokenizeText(value, " ", p);
  if (p < 0) return;
  connection_address_ = TokenizeText(value, "/", p);
  if (p < 0) return;
  const CString rest = RestOf(value, p);
  if (!rest.IsEmpty()) connection_ttl_ = TextToInt(rest);
}

// Only the "AS" kind is kept, and only for a medium: a b= line ahead of the first m= line has no
// entry to go to.
void CSDP::ParseBandwidth(const CString& value) {
  int p = 0;
  const CString kind = Trimmed(TokenizeText(value, ":", p));
  tMediaDesc* m = Current();
  if (kind.CompareNoCase("AS") != 0 || m == nullptr) return;
  m->bandwidth = TextToInt(Trimmed(RestOf(value, p)));
  m->flags |= kMdBandwidth;
}

// Reads "audio 49170 RTP/AVP 0" from left to right. A line that stops early still counts as a
// medium and returns true; flags then show how far it got. After the last token p is past the end
// but not negative, so that item is still stored. Of several payload types only the first is kept.
bool CSDP::ParseMedia(const CString& value) {
  if (last_media_ + 1 >= kMaxMedia) return false;
  tMediaDesc& m = media_[++last_media_];
  m.flags = 0;
  int p = 0;
  m.name = Trimmed(TokenizeText(value, " ", p));
  if (p < 0) return true;
  m.flags |= kMdName;
  m.kind = KindOfName(m.name);
  const CString port = TokenizeText(value, " ", p);
  if (p < 0) return true;
  m.port = TextToInt(port);
  m.flags |= kMdPort;
  const CString protocol = TokenizeText(value, " ", p);
  if (p < 0) return true;
  m.protocol = protocol;
  m.flags |= kMdProtocol;
  const CString payload = Trimmed(TokenizeText(value, " ", p));
  if (p < 0) return true;
  m.payload_type = TextToInt(payload);
  m.flags |= kMdPayloadType;
  // Payload type 0 may come without an rtpmap line, so its fixed meaning of PCMU, 8000 Hz, mono is
  // filled in here. An rtpmap line that follows overwrites these values.
  if (m.payload_type == 0) {
    m.encoding_name = "PCMU";
    m.clock_rate = 8000;
    m.channels = 1;
    m.flags |= kMdEncodingOrProfile | kMdClockOrObject | kMdChannelsOrBitrate;
  }
  return true;
}

// Splits "name:value" and returns false only for rtpmap and fmtp without a medium. Unknown names,
// and other media attributes ahead of the first m= line, are passed over.
bool CSDP::ParseAttribute(const CString& value) {
  int p = 0;
  const CString name = Trimmed(TokenizeText(value, ":", p));
  const CString body = RestOf(value, p);
  tMediaDesc* m = Current();
  if (name.CompareNoCase("X-VXD") == 0) {
    x_vxd_ = TextToInt(Trimmed(body));
  } else if (name.CompareNoCase("framesize") == 0) {
    if (m == nullptr) return true;
    int q = 0;
    // The value looks like "96 1280-720": the payload type is skipped, then the width ends at the
    // dash. This form does not set kMdWidth or kMdHeight, so test the sizes themselves, as MakeSdp
    // does.
    TokenizeText(body, " ", q);
    if (q < 0) return true;
    m->width = TextToInt(Trimmed(TokenizeText(body, "-", q)));
    m->height = TextToInt(RestOf(body, q));
  } else if (name.CompareNoCase("rotated") == 0) {
    int q = 0;
    // The session value is updated even under an m= line, so rotation_ holds the last rotation
    // read for any medium.
    rotation_ = TextToInt(TokenizeText(body, ":", q));
    if (m != nullptr) {
      m->rotation = rotation_;
      m->flags |= kMdRotation;
    }
  } else if (name.CompareNoCase("framerate") == 0) {
    if (m != nullptr) m->frame_rate = ToFrameRate(TextToReal(Trimmed(body)));
  } else if (name.CompareNoCase("range") == 0) {
    ParseRange(body);
  } else if (name.CompareNoCase("control") == 0) {
    // "*" stands for the whole session and is not a track's control. The text is stored untrimmed,
    // and FindTrackByControl compares it exactly.
    if (body != "*" && m != nullptr) {
      m->control = body;
      m->flags |= kMdControl;
    }
  } else if (name.CompareNoCase("rtpmap") == 0) {
    if (m == nullptr) return false;
    ParseRtpmap(*m, body);
  } else if (name.CompareNoCase("fmtp") == 0) {
    if (m == nullptr) return false;
    ParseFmtp(*m, body);
  } else if (name.CompareNoCase("secured") == 0) {
    ParseSecured(body);
  } else if (name.CompareNoCase("ptime") == 0) {
    int q = 0;
    const CString word = Trimmed(TokenizeText(body, " ", q));
    if (!word.IsEmpty() && m != nullptr) m->ptime = TextToInt(word);
  }
  return true;
}

// "npt=0-30.5" gives start 0 and end 30.5; an open end such as "npt=10-" gives end 0. Each npt or
// clock line sets clock_range_, so the last one decides which form MakeSdp writes.
void CSDP::ParseRange(const CString& value) {
  int p = 0;
  const CString kind = Trimmed(TokenizeText(value, "=", p));
  const CString range = RestOf(value, p);
  int q = 0;
  const CString start = Trimmed(TokenizeText(range, "-", q));
  const CString rest = Trimmed(RestOf(range, q));
  if (kind.CompareNoCase("npt") == 0) {
    clock_range_ = 0;
    if (start.CompareNoCase("now") == 0) {
      npt_start_ = npt_end_ = 0;
    } else {
      npt_start_ = TextToReal(start);
      npt_end_ = rest.IsEmpty() ? 0 : TextToReal(rest);
    }
  } else if (kind.CompareNoCase("clock") == 0) {
    clock_range_ = 1;
    clock_start_ = start;
    if (!rest.IsEmpty()) clock_end_ = rest;
  }
}

// "96 H264/90000" gives the encoding name H264 and clock rate 90000. The whole value is kept as
// well, because MakeSdp writes it back unchanged. A cut value keeps the items before the cut.
void CSDP::ParseRtpmap(tMediaDesc& m, const CString& value) {
  m.rtpmap = value;
  m.flags |= kMdRtpmapOrFmtp;
  int p = 0;
  TokenizeText(value, " ", p);
  if (p < 0) return;
  const CString encoding = TokenizeText(value, "/", p);
  if (p < 0) return;
  m.encoding_name = encoding;
  m.flags |= kMdEncodingOrProfile;
  const CString clock = TokenizeText(value, "/", p);
  if (p < 0) return;
  m.clock_rate = TextToInt(clock);
  m.flags |= kMdClockOrObject | kMdChannelsOrBitrate;
  const CString channels = TokenizeText(value, "/", p);
  // The channel count is optional; "H264/90000" leaves an empty token here and counts as 1.
  m.channels = channels.IsEmpty() ? 1 : TextToInt(channels);
}

// Walks "96 key=value;key=value" after skipping the payload type. Unknown keys are skipped, and a
// repeated key overwrites the earlier value.
void CSDP::ParseFmtp(tMediaDesc& m, const CString& value) {
  m.fmtp = value;
  m.flags |= kMdRtpmapOrFmtp;
  int p = 0;
  TokenizeText(value, " ", p);
  while (p >= 0) {
    const CString key = Trimmed(TokenizeText(value, "=:", p));
    if (p < 0) break;
    // Only ";" ends a value, so the "=" padding at the end of base64 parameter sets stays part of
    // it.
    const CString item = Trimmed(TokenizeText(value, ";", p));
    if (key.CompareNoCase("profile-level-id") == 0) {
      m.profile_level_id = item;
      m.flags |= kMdEncodingOrProfile;
    } else if (key.CompareNoCase("object") == 0) {
      m.object = TextToInt(item);
      m.flags |= kMdClockOrObject;
    } else if (key.CompareNoCase("bitrate") == 0) {
      m.bitrate = TextToInt(item);
      m.flags |= kMdChannelsOrBitrate;
    } else if (key.CompareNoCase("cpresent") == 0) {
      m.cpresent = TextToInt(item);
      m.flags |= kMdCpresent;
    } else if (key.CompareNoCase("config") == 0) {
      m.config = item;
      m.flags |= kMdConfig;
    } else if (key.CompareNoCase("framesize") == 0) {
      int q = 0;
      m.width = TextToInt(TokenizeText(item, "-", q));
      m.height = TextToInt(RestOf(item, q));
      m.flags |= kMdWidth | kMdHeight;
    } else if (key.CompareNoCase("packetization-mode") == 0) {
      m.packetization_mode = item;
    } else if (key.CompareNoCase("sprop-parameter-sets") == 0) {
      m.sprop_parameter_sets = item;
    }
  }
}

// Reads what MakeSdp writes, "3des iv=...". Any cipher name other than 3des gives 0, and an empty
// name or iv leaves the stored one alone.
void CSDP::ParseSecured(const CString& value) {
  int p = 0;
  const CString cipher = TokenizeText(value, " ", p);
  if (!cipher.IsEmpty()) cipher_ = cipher.CompareNoCase("3des") == 0 ? 1 : 0;
  if (p < 0) return;
  const CString key = Trimmed(TokenizeText(value, "=", p));
  if (key.CompareNoCase("iv") != 0) return;
  const CString iv = Trimmed(RestOf(value, p));
  if (!iv.IsEmpty()) iv_ = iv;
}

// An empty result means either no such medium or a medium without a control.
CString CSDP::ControlOf(const char* name) const {
  const int i = FindMediaByName(name);
  return i < 0 ? CString() : media_[i].control;
}

// -1 means no such medium; 0 is also what an entry holds before SetInterleavedChannel is called.
int CSDP::ChannelOf(const char* name) const {
  const int i = FindMediaByName(name);
  return i < 0 ? -1 : media_[i].interleaved_channel;
}

// Sets every medium of that name, so the first match read by ChannelOf and the last match read by
// GetInterleavedChannel agree afterwards.
void CSDP::SetInterleavedChannel(const CString& name, int channel) {
  for (int i = 0; i <= last_media_ && i < kMaxMedia; ++i) {
    if (media_[i].name.CompareNoCase(name) == 0) media_[i].interleaved_channel = channel;
  }
}

// On false, channel is left untouched.
bool CSDP::GetInterleavedChannel(const CString& name, int& channel) const {
  bool found = false;
  for (int i = 0; i <= last_media_ && i < kMaxMedia; ++i) {
    if (media_[i].name.CompareNoCase(name) == 0) {
      channel = media_[i].interleaved_channel;
      found = true;
    }
  }
  return found;
}

int CSDP::FindMediaByName(const CString& name) const {
  for (int i = 0; i <= last_media_ && i < kMaxMedia; ++i) {
    if (media_[i].name.CompareNoCase(name) == 0) return i;
  }
  return -1;
}

// The pointer leads into media_, so the next Parse or Reset changes the record behind it.
const tMediaDesc* CSDP::FindTrackByControl(const CString& control) const {
  // Media without a control line hold an empty control, which an empty argument would otherwise
  // match.
  if (control.IsEmpty()) return nullptr;
  for (int i = 0; i <= last_media_ && i < kMaxMedia; ++i) {
    if (media_[i].control == control) return &media_[i];
  }
  return nullptr;
}

// 0 is both "no such track" and kMediaOther; use FindTrackByControl to tell them apart.
int32_t CSDP::GetKindByControl(const CString& control) const {
  const tMediaDesc* m = FindTrackByControl(control);
  return m ? m->kind : 0;
}

}  // namespace QWRTSP
