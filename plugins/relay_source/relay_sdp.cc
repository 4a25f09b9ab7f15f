/*
 * Turns the text of a session description into at most two media records, and those into the audio
 * and video descriptions. parse_relay_sdp goes line by line: an m= line opens a record and the a=
 * lines below it fill that record, so their order decides where an attribute lands. The
 * description functions then take the first record of their kind, map its encoding name to a codec
 * number and bound the figures. H.264 parameter sets and the MPEG-4 configuration are parsed there
 * too and may replace the size or clock the text gave.
 */
#include "plugins/relay_source/relay_sdp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/encoding.h"
#include "common/text.h"
#include "streaming/base/codec_config.h"
#include "streaming/base/h264_sps.h"

// The sides are checked before the product, so the multiplication cannot overflow. Both limits
// matter: 4096 by 2160 lands exactly on the area limit and passes, while 4096 by 4096 has
// acceptable sides but too large an area.
bool frame_size_acceptable(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
         width * height <= kMaxFrameArea;
}

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool equals_nocase(std::string_view a, std::string_view b) { return zelbase::to_lower(a) == zelbase::to_lower(b); }

// Read as atoi reads (blanks, a sign, the digits up to the first other
// character), but held at the int limits: a longer number must not wrap
// to a small size or rate that looks valid.
int to_int(std::string_view s) {
  // The copy gives strtoll the terminating zero a string_view lacks. A bare cast would turn
  // 4294967297 into 1; the clamp makes it INT_MAX. Text without digits gives 0.
  const long long value = std::strtoll(std::string(trim(s)).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// "<width>-<height>"
void read_frame_size(std::string_view value, sdp_media_description& m) {
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return;
  m.width = to_int(value.substr(0, dash));
  m.height = to_int(value.substr(dash + 1));
}

// The value after "<payload type> ".
std::string_view after_payload_type(std::string_view value) {
  const std::size_t blank = value.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : trim(value.substr(blank + 1));
}

// "MP4A-LATM/48000/2" yields the name, the clock and two channels. A clock below 1 is ignored and
// leaves the record's earlier value.
void read_rtpmap(std::string_view value, sdp_media_description& m) {
  const std::vector<std::string> parts = zelbase::split(after_payload_type(value), "/");
  if (parts.empty()) return;
  m.encoding = std::string(trim(parts[0]));
  if (parts.size() > 1) {
    const int clock = to_int(parts[1]);
    if (clock >= 1) m.clock_rate = clock;
  }
  // Senders leave the count out for mono ("speex/8000"); without this the
  // audio stream would have no channels and no media type at all.
  m.channels = parts.size() > 2 && to_int(parts[2]) > 0 ? to_int(parts[2]) : 1;
}

void read_fmtp(std::string_view value, sdp_media_description& m) {
  for (const std::string& param : zelbase::split(after_payload_type(value), ";")) {
    // Cutting at the first separator alone keeps later ones in the value, such as the Base64
    // padding in "sprop-parameter-sets=Z0LAHvQKD8g=,aM48gA==".
    const std::size_t sep = param.find_first_of("=:");
    if (sep == std::string::npos) continue;
    const std::string_view name = trim(std::string_view(param).substr(0, sep));
    const std::string_view v = trim(std::string_view(param).substr(sep + 1));
    if (equals_nocase(name, "profile-level-id")) m.profile_level_id = std::string(v.substr(0, 6));
    else if (equals_nocase(name, "object")) m.object = to_int(v);
    else if (equals_nocase(name, "bitrate")) m.bitrate = to_int(v);
    else if (equals_nocase(name, "cpresent")) m.cpresent = to_int(v);
    else if (equals_nocase(name, "mode")) m.mode = to_int(v);
    else if (equals_nocase(name, "config")) m.config = std::string(v);
    else if (equals_nocase(name, "framesize")) read_frame_size(v, m);
    else if (equals_nocase(name, "packetization-mode")) m.packetization_mode = std::string(v);
    else if (equals_nocase(name, "sprop-parameter-sets")) m.sprop_parameter_sets = std::string(v);
  }
}

void read_attribute(std::string_view value, sdp_media_description& m) {
  const std::size_t colon = value.find(':');
  // With no colon the whole value becomes the name. As an attribute, framesize has a payload type
  // in front ("26 16-16") that must come off first; inside fmtp it has none.
  const std::string_view name = trim(value.substr(0, colon));
  const std::string_view v = colon == std::string_view::npos ? std::string_view{} : trim(value.substr(colon + 1));
  if (equals_nocase(name, "rtpmap")) read_rtpmap(v, m);
  else if (equals_nocase(name, "fmtp")) read_fmtp(v, m);
  else if (equals_nocase(name, "framesize")) read_frame_size(after_payload_type(v), m);
  else if (equals_nocase(name, "rotated")) m.rotation = to_int(v);
  else if (equals_nocase(name, "framerate")) m.frame_rate = std::atof(std::string(v).c_str());
  else if (equals_nocase(name, "ptime")) m.packet_time = to_int(v);
}

// In "audio 0 RTP/AVP 97" the first, second and fourth words are used; the transport and further
// payload types are passed over. Missing words leave 0.
void read_media_line(std::string_view value, sdp_media_description& m) {
  const std::vector<std::string> words = zelbase::split(value, " ");
  if (words.empty()) return;
  m.media = words[0];
  m.kind = words[0] == "audio" ? sdp_media_kind::audio : words[0] == "video" ? sdp_media_kind::video
                                                                             : sdp_media_kind::other;
  if (words.size() > 1) m.port = to_int(words[1]);
  if (words.size() > 3) m.payload_type = to_int(words[3]);
}

const sdp_media_description* first_of(const sdp_record& sdp, std::string_view media) {
  for (const sdp_media_description& m : sdp.media) {
    if (m.media == media) return &m;
  }
  return nullptr;
}

// One table serves audio and video names, so an audio line naming H264 comes back as
// KVR_CODEC_H264. video_description_of narrows the result to video codecs; audio_description_of
// passes it on unchanged.
int codec_type_of(std::string_view encoding) {
  struct entry {
    const char* name;
    int type;
  };
  static const entry kNames[] = {{"MP4A-LATM", KVR_CODEC_MP4A_LATM}, {"MPA", KVR_CODEC_MPA},
                                 {"AMR", KVR_CODEC_AMR},             {"SPEEX", KVR_CODEC_SPEEX},
                                 {"MP4V-ES", KVR_CODEC_MP4V_ES},     {"JPEG", KVR_CODEC_JPEG},
                                 {"H264", KVR_CODEC_H264}};
  for (const entry& e : kNames) {
    if (equals_nocase(encoding, e.name)) return e.type;
  }
  return KVR_CODEC_NONE;
}

// Strict hexadecimal: false on any character that is not a digit.
bool hex_to_bytes(std::string_view text, std::size_t capacity, std::string& out) {
  out.clear();
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Stops at the capacity without looking at the rest, and passes over an odd last digit. On a bad
  // pair out keeps the bytes before it, so callers must not use it after false.
  for (std::size_t i = 0; i + 1 < text.size() && out.size() < capacity; i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return !out.empty();
}

void read_h264(const sdp_media_description& m, kvr_video_description& v) {
  std::string plid;
  // The three values are taken together or not at all: "42C01E" gives 66, 192 and 30.
  if (hex_to_bytes(m.profile_level_id, 3, plid) && plid.size() == 3) {
    v.profile = static_cast<std::uint8_t>(plid[0]);
    v.constraint = static_cast<std::uint8_t>(plid[1]);
    v.level = static_cast<std::uint8_t>(plid[2]);
  }
  v.config = m.sprop_parameter_sets;
  // Without a "," the one part is read as the sequence parameter set.
  const std::string_view sps_text = std::string_view(v.config).substr(0, v.config.find(','));
  std::uint8_t sps[512];
  const std::size_t n = zelbase::base64_decode(sizeof sps, sps_text, sps);
  if (n < 2) return;
  auto ctx = std::make_unique<tSpsContext>();
  int width = 0, height = 0;
  std::uint8_t refs = 0;
  // A size from the parameter set replaces the one from the text; when parsing yields none, the
  // text's size stays.
  if (ParseH264SpsNal(ctx.get(), sps + 1, n - 1, &width, &height, &refs) != kSpsNoData && width > 0 && height > 0) {
    v.width = width;
    v.height = height;
  }
}

void read_mp4v(const sdp_media_description& m, kvr_video_description& v) {
  if (!hex_to_bytes(m.config, kVideoConfigCapacity, v.config)) {
    // Clears the bytes decoded before a bad character, so a broken configuration is not passed on
    // in part.
    v.config.clear();
    return;
  }
  tVolHeader vol{};
  // The clock from rtpmap stands unless the header parses and its resolution is positive.
  if (ParseMpeg4VolHeader(reinterpret_cast<const std::uint8_t*>(v.config.data()), v.config.size(), &vol) == 1 &&
      vol.vop_time_increment_resolution > 0) {
    v.clock = vol.vop_time_increment_resolution;
  }
}

}  // namespace

sdp_record parse_relay_sdp(std::string_view text) {
  sdp_record sdp;
  sdp.text = std::string(text);
  sdp_media_description before_media;  // attributes there change nothing
  for (const std::string& raw_line : zelbase::split(text, "\r\n")) {
    const std::size_t eq = raw_line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view type = trim(std::string_view(raw_line).substr(0, eq));
    if (type.size() != 1) continue;
    const std::string_view value = trim(std::string_view(raw_line).substr(eq + 1));
    if (type == "m") {
      // A third m= line ends the whole reading. Skipping just that line would let its attributes
      // overwrite those of the second record.
      if (sdp.media.size() == 2) break;
      read_media_line(value, sdp.media.emplace_back());
    } else if (type == "a") {
      // back() on an empty vector is undefined, so attributes above the first m= line go into a
      // record that is thrown away.
      read_attribute(value, sdp.media.empty() ? before_media : sdp.media.back());
    }
  }
  return sdp;
}

kvr_audio_description audio_description_of(const sdp_record& sdp) {
  kvr_audio_description a;
  const sdp_media_description* m = first_of(sdp, "audio");
  if (m == nullptr) return a;
  a.codec_type = codec_type_of(m->encoding);
  a.sample_rate = m->clock_rate;
  a.channels = m->channels;
  // One value out of range discards both: 48000 Hz with 9 channels becomes 0 and 0. The codec type
  // stays.
  if (a.sample_rate > kMaxSampleRate || a.channels > kMaxChannels) {
    a.sample_rate = 0;
    a.channels = 0;
  }
  // Must follow the bounds check, as it works from the corrected numbers. A rate such as 47000
  // leaves config empty while the codec type still says AAC.
  if (a.codec_type == KVR_CODEC_MP4A_LATM) a.config = make_aac_config(a.sample_rate, a.channels);
  return a;
}

kvr_video_description video_description_of(const sdp_record& sdp) {
  kvr_video_description v;
  const sdp_media_description* m = first_of(sdp, "video");
  if (m == nullptr) return v;
  v.codec_type = codec_type_of(m->encoding);
  if (v.codec_type != KVR_CODEC_MP4V_ES && v.codec_type != KVR_CODEC_JPEG && v.codec_type != KVR_CODEC_H264) {
    v.codec_type = KVR_CODEC_NONE;
  }
  v.width = m->width;
  v.height = m->height;
  v.rotation = m->rotation;
  v.clock = m->clock_rate;
  if (v.codec_type == KVR_CODEC_MP4V_ES) read_mp4v(*m, v);
  if (v.codec_type == KVR_CODEC_H264) read_h264(*m, v);
  // Comes after the parsers because a size from the H.264 parameter set needs the same bound as
  // one from the text.
  if (!frame_size_acceptable(v.width, v.height)) {
    v.width = 0;
    v.height = 0;
  }
  return v;
}

std::string make_aac_config(int sample_rate, int channels) {
  // AAC LC (object type 2); a rate outside the standard's table has no
  // two-byte form: no configuration then.
  std::uint8_t bytes[2];
  int length = sizeof bytes;
  if (MakeAacConfig(bytes, 2, sample_rate, channels, &length) == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}
