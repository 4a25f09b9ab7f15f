// CIndifile: the track descriptions from the index and the session
// description.
#include <algorithm>
#include <cstdio>
#include <string>

#include "streaming/vod/indi_file.h"
#include "streaming/vod/mp4_codec_params.h"

namespace QWVODSESION {

namespace {

// The video section announces a fixed bandwidth: the index has no bit rate.
constexpr int kVideoBandwidth = 50000;

}  // namespace

// Runs after each index parse and rebuilds both tracks from index_. The audio rate is taken here,
// so a rate set later shows only after the next index read.
void CIndifile::DescribeTracks() {
  // A track description keeps the owner's in-use flag across index re-reads.
  int video_in_use = video_.in_use, audio_in_use = audio_.in_use;
  video_.Clear();
  audio_.Clear();
  if (index_.has_video) {
    tTrackInfo& v = video_;
    v.codec_name = "H264";
    char id[32];
    // The middle byte of the id is fixed at 00: profile 66 and level 30 give 42001e.
    std::snprintf(id, sizeof id, "%x00%x", index_.profile_idc, index_.level_idc);
    v.profile_level_id = id;
    v.payload_type = 96;
    v.track_id = 2;
    v.in_use = video_in_use;
    v.time_base = 1000;
    v.rtp_clock = 90000;
    // RTP ticks per millisecond: a 40 ms step makes 3600 ticks.
    v.ratio = 90.0;
    v.width = index_.width;
    v.height = index_.height;
    v.param_text = index_.sprop;
    const char* format =
        "m=video 0 RTP/AVP %d\r\na=rtpmap:%d H264/%d\r\na=control:trackID=%d\r\n"
        "a=framesize:%d %d-%d\r\na=fmtp:%d packetization-mode=1; profile-level-id=%s; "
        "sprop-parameter-sets=%s\r\nb=AS:%d\r\n";
    // The parameter-set text comes from the file: size the text for it.
    int n = std::snprintf(nullptr, 0, format, 96, 96, 90000, 2, 96, v.width, v.height, 96,
                          v.profile_level_id.c_str(), v.param_text.c_str(), kVideoBandwidth);
    if (n > 0) {
      // snprintf's count leaves out the ending zero that it writes, so one more byte is held here
      // and dropped again below.
      v.sdp.resize(static_cast<std::size_t>(n) + 1);
      std::snprintf(v.sdp.data(), v.sdp.size(), format, 96, 96, 90000, 2, 96, v.width, v.height,
                    96, v.profile_level_id.c_str(), v.param_text.c_str(), kVideoBandwidth);
      v.sdp.resize(static_cast<std::size_t>(n));
    }
  }
  if (index_.has_audio) {
    tTrackInfo& a = audio_;
    a.codec_name = "MP4A-LATM";
    a.profile_level_id = "30";
    a.payload_type = 110;
    a.track_id = 1;
    a.in_use = audio_in_use;
    a.time_base = 1000;
    a.sample_rate = audio_rate_;
    a.rtp_clock = static_cast<std::uint32_t>(audio_rate_);
    // Divided as a double, since a rate of 44100 gives 44.1 ticks per millisecond.
    a.ratio = audio_rate_ / 1000.0;
    a.channels = index_.channels;
    a.avg_bitrate = a.max_bitrate = static_cast<std::uint32_t>(index_.bitrate);
    a.object_type = 2;
    a.cpresent = 0;
    // With cpresent 0 the stream itself carries no decoder configuration, so the description has
    // to give it as config.
    a.param_text = LatmConfigText(a.sample_rate, a.channels);
    char sdp[512];
    std::snprintf(sdp, sizeof sdp,
        "m=audio 0 RTP/AVP %d\r\na=rtpmap:%d MP4A-LATM/%d/%d\r\na=control:trackID=1\r\n"
        "a=fmtp:%d profile-level-id=%s; object=%d; bitrate=%d; cpresent=%d; config=%s\r\n"
        "b=AS:%d\r\n",
        110, 110, a.sample_rate, a.channels, 110, "30", 2, index_.bitrate, a.cpresent,
        a.param_text.c_str(), index_.bitrate / 1000);
    a.sdp = sdp;
  }
}

// Both arguments are in milliseconds, and both zero mean the whole recording. Only tracks with
// in_use set get a section, so the owner sets those flags first.
int CIndifile::BuildSdp(std::uint32_t start, std::uint32_t length) {
  std::uint32_t duration = index_.duration;
  bool range = start != 0 || length != 0;
  // Added in 64 bits, as the sum of two 32-bit times can overflow before it is held to the
  // duration.
  std::uint64_t end = std::uint64_t{start} + length;
  if (length == 0 || end > duration) end = duration;
  std::uint32_t range_len = 0;
  range_start_ = 0;
  if (video_.track_id >= 0 && video_.in_use) {
    // With keys at 0, 2000, 4000 and 6000 and a duration of 10000, start 2500 and length 2000 end
    // at 4500. Both ends go back to their key times, 2000 and 4000, so the range is 2000 long.
    std::int64_t first = FindKeyTime(start);
    // The end of the recording is its duration, past its last key frame.
    std::int64_t last = end >= duration ? duration : FindKeyTime(static_cast<std::uint32_t>(end));
    range_start_ = first > 0 ? static_cast<std::uint32_t>(first) : 0;
    range_len = last > range_start_ ? static_cast<std::uint32_t>(last - range_start_) : 0;
  }
  range_length_ = range ? std::min(range_len, duration) : duration;
  // {{RANGE}} stays in the text as a mark, which CIndisession::GetSdp replaces.
  char head[256];
  std::snprintf(head, sizeof head,
                "v=0\r\ns=Media Presentation\r\nu=http://\r\ne=admin@\r\n"
                "o=Lumora 1 1 IN IP4 %s\r\na=X-VXD:%d\r\na=range:npt={{RANGE}}\r\n"
                "c=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n",
                "127.0.0.1", 5);
  sdp_ = head;
  if (audio_.track_id >= 0 && audio_.in_use) sdp_ += audio_.sdp;
  if (video_.track_id >= 0 && video_.in_use) sdp_ += video_.sdp;
  return 1;
}

}  // namespace QWVODSESION
