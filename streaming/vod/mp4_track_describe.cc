// CMP4File: the description of a video or audio track (codec rules,
// parameters and the SDP media section).
#include <strings.h>

#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/encoding.h"
#include "streaming/base/codec_config.h"
#include "streaming/vod/mp4_codec_params.h"
#include "streaming/vod/mp4_file.h"

namespace QWVODSESION {

namespace {

// The MP4 file's initial object descriptor carries an audio profile level
// that the demuxer does not expose; files written by common muxers hold 254
// ("no audio capability required") there.
constexpr int kAudioProfileLevel = 254;

// The tag holds its first character in the lowest byte, so 0x31637661 unpacks to "avc1". A zero
// tag gives an empty name, which matches no codec below, and the describing method then returns 2.
std::string SampleEntryName(const AVCodecParameters* par) {
  std::uint32_t tag = par->codec_tag;
  char name[5] = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                  static_cast<char>((tag >> 16) & 0xFF), static_cast<char>(tag >> 24), 0};
  return tag == 0 ? std::string() : std::string(name, 4);
}

bool NameIs(const std::string& name, const char* want) {
  return strcasecmp(name.c_str(), want) == 0;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The stack buffer serves most lines. A long hex config or parameter set may not fit, and
  // snprintf then returns the full length without the terminator: for 3000 the text is formatted
  // again into 3001 bytes, and the resize drops the final zero.
  char text[2048];
  int n = std::snprintf(text, sizeof text, format, args...);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof text) return std::string(text, n);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, args...);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::uint32_t MaxBitrate(const AVStream* st, std::uint32_t fallback) {
  size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, &size);
  // The size is checked before the cast, so a missing or short side-data block falls back like an
  // unset maximum does.
  if (data != nullptr && size >= sizeof(AVCPBProperties)) {
    auto* props = reinterpret_cast<const AVCPBProperties*>(data);
    if (props->max_bitrate > 0) return static_cast<std::uint32_t>(props->max_bitrate);
  }
  return fallback;
}

}  // namespace

// Fields every codec fills, and the bit rates: the file's own, else what the
// samples add up to over the track's duration.
static void FillCommon(const Mp4Demuxer& meta, int stream, tTrackInfo* t) {
  const AVStream* st = meta.Stream(stream);
  t->codec_name = SampleEntryName(st->codecpar);
  t->track_id = st->id;
  t->sample_count = meta.SampleCount(stream);
  // Only a time base of the form 1/den can be held as ticks per second. Anything else is stored as
  // 0, which both describing methods reject before they divide by it.
  t->time_base = st->time_base.num == 1 ? static_cast<std::uint32_t>(st->time_base.den) : 0;
  std::int64_t ticks = st->duration > 0 ? st->duration : 0;
  // Milliseconds: 900000 ticks at 1/90000 give 10000. An unknown duration is negative in
  // libavformat and was turned into 0 above.
  t->duration = static_cast<double>(ticks) * 1000.0 * st->time_base.num / st->time_base.den;
  t->max_sample_size = meta.MaxSampleSize(stream);
  std::uint64_t bitrate = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : 0;
  // Without a duration the rate stays 0, which also avoids dividing by zero. Sample numbers start
  // at 1. Bytes times 8000 over milliseconds is bits per second: 1250000 bytes in 10000 ms make
  // 1000000.
  if (bitrate == 0 && t->duration > 0) {
    std::uint64_t bytes = 0;
    for (std::uint32_t n = 1; n <= t->sample_count; ++n) {
      std::uint32_t size = 0;
      meta.SampleEntry(stream, n, nullptr, &size, nullptr);
      bytes += size;
    }
    bitrate = static_cast<std::uint64_t>(bytes * 8000.0 / t->duration);
  }
  // The sum is kept in 64 bits and capped here, since a plain cast would wrap a huge rate to a
  // small one.
  t->avg_bitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(bitrate, UINT32_MAX));
  t->max_bitrate = MaxBitrate(st, t->avg_bitrate);
}

// Builds the description in a local and copies it to video_ only at the end, so a return of 2
// leaves the earlier video_ as it was.
int CMP4File::DescribeVideo(int stream) {
  const AVStream* st = meta_.Stream(stream);
  const AVCodecParameters* par = st->codecpar;
  tTrackInfo t;
  FillCommon(meta_, stream, &t);
  if (t.time_base == 0) return 2;
  t.width = par->width;
  t.height = par->height;
  if (NameIs(t.codec_name, "avc1") || NameIs(t.codec_name, "264b")) {
    tAvcConfig avc;
    if (!ParseAvcConfig(par->extradata, static_cast<std::size_t>(par->extradata_size), &avc)) {
      return 2;
    }
    t.profile_level_id = AvcProfileLevelId(avc);
    t.param_text = AvcParameterSets(avc);
    t.payload_type = 102;
    t.rtp_clock = 90000;
    // The ratio turns media ticks into RTP ticks: with a time base of 12800 it is 7.03125, so a
    // frame of 512 ticks lasts 3600 on the 90000 clock.
    t.ratio = 90000.0 / t.time_base;
    t.sdp = Format(
        "m=video 0 RTP/AVP 102\r\na=rtpmap:102 H264/%d\r\na=control:trackID=2\r\n"
        "a=framesize:102 %d-%d\r\na=fmtp:102 packetization-mode=1; profile-level-id=%s; "
        "sprop-parameter-sets=%s\r\nb=AS:%u\r\n",
        90000, t.width, t.height, t.profile_level_id.c_str(), t.param_text.c_str(),
        t.avg_bitrate / 1024);
  } else if (NameIs(t.codec_name, "mp4v") || NameIs(t.codec_name, "encv")) {
    // The extradata is sent whole as the config text of the SDP, so a track without it can't be
    // described.
    if (par->extradata == nullptr || par->extradata_size <= 0) return 2;
    if (t.width == 0 || t.height == 0) {
      // The demuxer leaves the picture size of some MPEG-4 Visual entries
      // unset: the decoder configuration's VOL header has it.
      tVolHeader vol{};
      // A header that doesn't parse is tolerated: the track keeps the size it had and is still
      // described.
      if (ParseMpeg4VolHeader(par->extradata, static_cast<std::size_t>(par->extradata_size), &vol)) {
        t.width = vol.width;
        t.height = vol.height;
      }
    }
    t.param_text = zelbase::hex_encode(par->extradata, static_cast<std::size_t>(par->extradata_size));
    t.profile_level_id = "8";
    t.payload_type = 97;
    // This branch runs RTP time in milliseconds. The clock, the ratio and the rate in the rtpmap
    // line must stay equal: at a time base of 30000, 3000 ticks become 100.
    t.rtp_clock = 1000;
    t.ratio = 1000.0 / t.time_base;
    t.sdp = Format(
        "m=video 0 RTP/AVP 97\r\na=rtpmap:97 MP4V-ES/%d\r\na=control:trackID=2\r\n"
        "a=framesize:97 %d-%d\r\na=fmtp:97 profile-level-id=%s;config=%s\r\nb=AS:%u\r\n",
        1000, t.width, t.height, "8", t.param_text.c_str(), t.max_bitrate / 1024);
  } else {
    return 2;  // H.263 and every other video codec
  }
  video_ = t;
  return 0;
}

int CMP4File::DescribeAudio(int stream) {
  const AVStream* st = meta_.Stream(stream);
  const AVCodecParameters* par = st->codecpar;
  tTrackInfo t;
  FillCommon(meta_, stream, &t);
  if (t.time_base == 0) return 2;
  // The media ticks serve as RTP ticks unscaled here, hence the clock taken from the time base and
  // the ratio of 1.0.
  if (NameIs(t.codec_name, "samr")) {
    t.channels = 1;
    t.profile_level_id = std::to_string(kAudioProfileLevel);
    t.param_text = "410028203FC0";
    t.payload_type = 113;
    t.rtp_clock = t.time_base;
    t.ratio = 1.0;
    t.sdp = Format(
        "m=audio 0 RTP/AVP %d\r\na=rtpmap:%d AMR/8000\r\na=fmtp:%d octet-align=1\r\n"
        "a=control:trackID=%d\r\na=maxptime: 20\r\n",
        113, 113, 113, t.track_id);
  } else if (NameIs(t.codec_name, "mp4a") && par->codec_id == AV_CODEC_ID_AAC) {
    // The "mp4a" name covers AAC as well as MP3 and MP2, so the codec id picks the branch. The
    // pointer and size tests come first because the parser reads the bytes, and a rate of 0 would
    // leave the track without an RTP clock.
    tAudioSpecificConfig config{};
    if (par->extradata == nullptr || par->extradata_size <= 0 ||
        !ParseMpeg4AudioConfig(par->extradata, static_cast<std::size_t>(par->extradata_size),
                               &config) ||
        config.samplingFrequency <= 0) {
      return 2;
    }
    t.object_type = config.audioObjectType;
    t.sample_rate = config.samplingFrequency;
    t.channels = config.channelConfiguration;
    // The config text is made from the rate and channel count, not copied from the extradata as
    // the MPEG-4 video branch does.
    t.param_text = LatmConfigText(t.sample_rate, t.channels);
    t.profile_level_id = "30";
    t.cpresent = 0;
    t.frames_per_packet = 1;
    t.payload_type = 110;
    t.rtp_clock = static_cast<std::uint32_t>(t.sample_rate);
    // 1.0 when the track already counts in audio samples; a time base of 1000 with 48000 Hz gives
    // 48.
    t.ratio = static_cast<double>(t.sample_rate) / t.time_base;
    t.sdp = Format(
        "m=audio 0 RTP/AVP 110\r\na=rtpmap:110 MP4A-LATM/%d/%d\r\na=control:trackID=1\r\n"
        "a=fmtp:110 profile-level-id=%s; object=%d; bitrate=%u; cpresent=%d; config=%s\r\n"
        "b=AS:%u\r\n",
        t.sample_rate, t.channels, "30", t.object_type, t.avg_bitrate, 0, t.param_text.c_str(),
        t.max_bitrate / 1000);
  } else if (NameIs(t.codec_name, "mp4a") &&
             (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_MP2)) {
    // The channel mode comes from the first frame's head.
    Mp4Demuxer first;
    std::vector<std::uint8_t> head;
    tMp4Sample sample;
    // A second demuxer opens the same source, memory if there is one and the path otherwise, so
    // reading the sample doesn't disturb meta_. It closes over this branch only.
    bool ok = memory_ != nullptr ? first.OpenMemory(memory_, memory_size_) : first.Open(path_);
    if (!ok || !first.ReadSample(stream, 1, &head, &sample)) return 2;
    t.channels = MpegAudioChannels(head.data(), head.size());
    if (t.channels == 0) return 2;
    t.profile_level_id = std::to_string(kAudioProfileLevel);
    // How many of the largest frames fit in 1500 bytes: 417 gives 1500 / 418 = 3. The added 1
    // keeps an empty track from dividing by zero, and a frame of 1500 bytes or more gives 0.
    t.frames_per_packet = static_cast<int>((1500 / (t.max_sample_size + 1)) % 10);
    t.param_text = "410028203FC0";
    t.payload_type = 14;
    t.rtp_clock = t.time_base;
    t.ratio = 1.0;
    t.sdp = Format(
        "m=audio 0 RTP/AVP %d\r\na=rtpmap:%d MPA/%d/%d\r\na=control:trackID=1\r\nb=AS:%u\r\n",
        14, 14, 90000, t.channels, t.max_bitrate / 1024);
  } else {
    return 2;  // AMR-WB, other MPEG-4 audio objects and every other codec
  }
  audio_ = t;
  return 0;
}

}  // namespace QWVODSESION
