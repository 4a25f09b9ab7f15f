/*
 * Checks the session description model in both directions: Parse fills the session fields and up
 * to three media from text, and MakeSdp writes them back. Lines before the first m= belong to the
 * session and later ones to the latest media, so line order matters in the samples. Lookups by
 * kind, control or channel and the filling of RTP-Info slots then work on the parsed media. Two
 * descriptions read from disk supply realistic input beside the short inline ones.
 */
#include "streaming/rtsp/sdp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace QWRTSP {
namespace {

// Binary mode keeps the CR LF line ends as they are on disk. A file that cannot be opened gives an
// empty string and no error, so it shows up at the Parse check of the calling test.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(RTSP_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Payload type 0 is fixed by the RTP audio/video profile as PCMU, 8000 Hz, mono, so the codec is
// known without an rtpmap line.
TEST(SdpTest, StaticPayloadZeroWithoutRtpmap) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("v=0\r\nm=audio 0 RTP/AVP 0\r\n"));
  const tMediaDesc& m = sdp.media_[0];
  EXPECT_EQ(m.encoding_name, "PCMU");
  EXPECT_EQ(m.clock_rate, 8000);
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.kind, kMediaAudio);
  // Compared as a whole, so bit 0x100 must be absent; it is set in the H264 test, where an rtpmap
  // line is present.
  EXPECT_EQ(m.flags, 0x1u | 0x2u | 0x4u | 0x8u | 0x200u | 0x400u | 0x800u);
}

TEST(SdpTest, RtpmapAndH264Fmtp) {
  CSDP sdp;
  // An fmtp value may itself contain equals signs and commas, so only the first equals sign ends
  // the key and only semicolons separate the pairs.
  ASSERT_TRUE(sdp.Parse("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                        "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f;"
                        "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==\r\n"));
  const tMediaDesc& m = sdp.media_[0];
  EXPECT_EQ(m.encoding_name, "H264");
  EXPECT_EQ(m.clock_rate, 90000);
  // The rtpmap names no channel count, which then counts as 1.
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.flags & 0xF00u, 0xF00u);
  EXPECT_EQ(m.packetization_mode, "1");
  EXPECT_EQ(m.profile_level_id, "42e01f");
  EXPECT_EQ(m.sprop_parameter_sets, "Z0IAH5WoFAFuQA==,aM48gA==");
}

TEST(SdpTest, AacFmtpKeys) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("m=audio 0 RTP/AVP 97\r\na=fmtp:97 streamtype=5;profile-level-id=15;mode=AAC-hbr;"
                        "config=1408;object=2;cpresent=0\r\n"));
  const tMediaDesc& m = sdp.media_[0];
  EXPECT_EQ(m.profile_level_id, "15");
  EXPECT_EQ(m.config, "1408");
  EXPECT_EQ(m.object, 2);
  EXPECT_EQ(m.cpresent, 0);
  // The value 0 is meaningful here, so the flag is what tells it from a key that was not given.
  EXPECT_TRUE(m.flags & kMdCpresent);
  EXPECT_TRUE(m.flags & kMdConfig);
}

// "now" reads as 0, and so does a missing end. A clock range is kept as text and leaves the npt
// values at 0.
TEST(SdpTest, Ranges) {
  struct Case {
    const char* text;
    int clock_flag;
    double start, end;
    const char* clock_start;
    const char* clock_end;
  } cases[] = {
      {"a=range:npt=now-\r\nm=video 0 RTP/AVP 96\r\n", 0, 0, 0, "", ""},
      {"a=range:npt=0-30.5\r\nm=video 0 RTP/AVP 96\r\n", 0, 0, 30.5, "", ""},
      {"a=range:clock=20130305T090000Z-20130305T100000Z\r\nm=video 0 RTP/AVP 96\r\n", 1, 0, 0, "20130305T090000Z",
       "20130305T100000Z"},
  };
  for (const Case& c : cases) {
    CSDP sdp;
    ASSERT_TRUE(sdp.Parse(c.text)) << c.text;
    EXPECT_EQ(sdp.clock_range_, c.clock_flag) << c.text;
    EXPECT_DOUBLE_EQ(sdp.npt_start_, c.start) << c.text;
    EXPECT_DOUBLE_EQ(sdp.npt_end_, c.end) << c.text;
    EXPECT_EQ(sdp.clock_start_, c.clock_start) << c.text;
    EXPECT_EQ(sdp.clock_end_, c.clock_end) << c.text;
  }
}

// A description needs at least one media, and rtpmap or fmtp before the first m= is refused. A
// fourth media fails but leaves the three already read. A malformed line stops the reading: what
// came before it decides the result, so it succeeds with one media read and fails with none. Empty
// lines are skipped.
TEST(SdpTest, RefusalsAndEarlyEnd) {
  struct Case {
    const char* text;
    bool ok;
    int media;
  } cases[] = {
      {"v=0\r\n", false, 0},
      {"a=rtpmap:0 PCMU/8000\r\nm=audio 0 RTP/AVP 0\r\n", false, 0},
      {"a=fmtp:96 x=1\r\nm=audio 0 RTP/AVP 0\r\n", false, 0},
      {"m=audio 0 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\nm=metadata 0 RTP/AVP 107\r\nm=video 0 RTP/AVP 97\r\n", false, 3},
      {"m=audio 0 RTP/AVP 0\r\nabc=1\r\nm=video 0 RTP/AVP 96\r\n", true, 1},
      {"abc=1\r\nm=video 0 RTP/AVP 96\r\n", false, 0},
      {"\r\n\r\nm=video 0 RTP/AVP 96\r\n\r\n", true, 1},
  };
  for (const Case& c : cases) {
    CSDP sdp;
    EXPECT_EQ(sdp.Parse(c.text), c.ok) << c.text;
    EXPECT_EQ(sdp.MediaCount(), c.media) << c.text;
  }
}

TEST(SdpTest, ControlsRotationAndLookups) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("a=control:*\r\na=rotated:90\r\nm=audio 0 RTP/AVP 0\r\na=control:TrackID=1\r\n"
                        "m=video 0 RTP/AVP 96\r\na=control:trackID=2\r\na=rtpmap:96 H264/90000\r\n"
                        "a=rtpmap:101 JPEG/90000\r\n"));
  EXPECT_EQ(sdp.rotation_, 90);
  // The session's rotation is not copied down to the media.
  EXPECT_EQ(sdp.media_[0].rotation, 0);
  EXPECT_EQ(sdp.GetAudioControl(), "TrackID=1");
  EXPECT_EQ(sdp.GetVideoControl(), "trackID=2");
  EXPECT_EQ(sdp.GetMetadataControl(), "");
  EXPECT_EQ(sdp.GetKindByControl("trackID=1"), 0);  // case-sensitive
  EXPECT_EQ(sdp.GetKindByControl("trackID=2"), kMediaVideo);
  EXPECT_EQ(sdp.GetKindByControl(""), 0);
  EXPECT_EQ(sdp.media_[1].encoding_name, "JPEG");  // the last rtpmap wins
  // -1 stands for a channel that has not been assigned.
  EXPECT_EQ(sdp.GetMetadataChannel(), -1);
  // The media name is matched in any case, unlike a control.
  sdp.SetInterleavedChannel("VIDEO", 2);
  EXPECT_EQ(sdp.GetVideoChannel(), 2);
  int channel = -5;
  EXPECT_FALSE(sdp.GetInterleavedChannel("metadata", channel));
  // A failed lookup leaves the caller's variable as it was.
  EXPECT_EQ(channel, -5);
}

TEST(SdpTest, GStreamerH264Pcmu) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse(ReadFile("h264_pcmu.sdp")));
  EXPECT_EQ(sdp.MediaCount(), 2);
  EXPECT_EQ(sdp.session_name_, "Session streamed with GStreamer");
  // media_ keeps the order of the text, so video is at index 0 here; RTP-Info slots follow the
  // kind instead.
  const tMediaDesc& v = sdp.media_[0];
  EXPECT_EQ(v.name, "video");
  EXPECT_EQ(v.control, "stream=0");
  EXPECT_EQ(v.encoding_name, "H264");
  EXPECT_EQ(v.clock_rate, 90000);
  EXPECT_EQ(v.bandwidth, 2097);
  EXPECT_FLOAT_EQ(v.frame_rate, 25);
  EXPECT_EQ(v.profile_level_id, "42c015");
  EXPECT_EQ(v.sprop_parameter_sets, "Z0LAFdkBQfsBagwMDUoAAAMAAgAAAwBlHixckA==,aMuMsg==");
  const tMediaDesc& a = sdp.media_[1];
  EXPECT_EQ(a.control, "stream=1");
  EXPECT_EQ(a.encoding_name, "PCMU");
  EXPECT_EQ(a.clock_rate, 8000);
  EXPECT_EQ(a.bandwidth, 64);
}

TEST(SdpTest, GStreamerH264Aac) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse(ReadFile("h264_aac.sdp")));
  const tMediaDesc& a = sdp.media_[1];
  EXPECT_EQ(a.encoding_name, "MP4A-LATM");
  EXPECT_EQ(a.clock_rate, 44100);
  EXPECT_EQ(a.config, "40002410adca00");
  EXPECT_EQ(a.cpresent, 0);
  EXPECT_EQ(a.payload_type, 97);
}

// Build then parse again keeps what the model carries.
TEST(SdpTest, RoundTripOfCapturedDescriptions) {
  for (const char* name : {"h264_pcmu.sdp", "h264_aac.sdp"}) {
    CSDP first;
    ASSERT_TRUE(first.Parse(ReadFile(name)));
    // These values are set by hand so that the extension lines, too, have something to carry
    // through the text. Only the first media is rotated, which also shows that the value does not
    // spread to the second.
    first.x_vxd_ = 7;
    first.media_[0].rotation = 180;
    first.SetSecured(1, "0011223344556677");
    CSDP second;
    ASSERT_TRUE(second.Parse(first.MakeSdp())) << name;
    // Must hold before the loop, which indexes both descriptions by the first one's count.
    ASSERT_EQ(second.MediaCount(), first.MediaCount());
    EXPECT_EQ(second.x_vxd_, 7);
    EXPECT_EQ(second.cipher_, 1);
    EXPECT_EQ(second.iv_, "0011223344556677");
    for (int i = 0; i < first.MediaCount(); ++i) {
      const tMediaDesc& a = first.media_[i];
      const tMediaDesc& b = second.media_[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.payload_type, b.payload_type);
      EXPECT_EQ(a.control, b.control);
      EXPECT_EQ(a.rtpmap, b.rtpmap);
      EXPECT_EQ(a.fmtp, b.fmtp);
      EXPECT_EQ(a.encoding_name, b.encoding_name);
      EXPECT_EQ(a.clock_rate, b.clock_rate);
      EXPECT_EQ(a.bandwidth, b.bandwidth);
      EXPECT_EQ(a.rotation, b.rotation);
      EXPECT_FLOAT_EQ(a.frame_rate, b.frame_rate);
    }
  }
}

TEST(SdpTest, MakeSdpGolden) {
  CSDP sdp;
  // This is the index of the last media and not a count, so 0 means that one is present.
  sdp.last_media_ = 0;
  tMediaDesc& m = sdp.media_[0];
  m.name = "audio";
  m.payload_type = 97;
  m.rtpmap = "97 MP4A-LATM/44100/2";
  m.control = "trackID=1";
  m.bandwidth = 32;
  // Fields left at their defaults, such as size, ptime and range, produce no line, while X-VXD is
  // written with its default of 5.
  EXPECT_EQ(sdp.MakeSdp(),
            "v=0\r\no=JX 1 1 IN IP4 \r\ns=\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=X-VXD: 5\r\na=control:*\r\n"
            "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\na=control:trackID=1\r\nb=AS:32\r\n");
  // An end above 0 brings in the range line; the start is written as a bare 0 and the end with six
  // decimals.
  sdp.npt_end_ = 60;
  sdp.media_[0].width = 320;
  sdp.media_[0].height = 240;
  sdp.media_[0].ptime = 20;
  const CString text = sdp.MakeSdp();
  EXPECT_GE(text.Find("a=range:npt=0-60.000000\r\n"), 0);
  // The frame size line repeats the media's payload type, 97, before width and height. The match
  // covers three lines in a row, so it pins their order as well.
  EXPECT_GE(text.Find("a=framesize:97 320-240\r\na=ptime:20\r\nb=AS:32\r\n"), 0);
}

// The first call appends the line to the text; the second changes iv_ alone. After both, the
// object holds CD while its text still says AB, and that is what a reader of the text gets.
TEST(SdpTest, SecuredLineGoesIntoTheTextOnce) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("v=0\r\nm=video 0 RTP/AVP 96\r\n"));
  sdp.SetSecured(1, "AB");
  sdp.SetSecured(1, "CD");
  EXPECT_EQ(sdp.sdp_text_, "v=0\r\nm=video 0 RTP/AVP 96\r\na=secured:3des iv=AB\r\n");
  EXPECT_EQ(sdp.iv_, "CD");
  CSDP parsed;
  ASSERT_TRUE(parsed.Parse(sdp.sdp_text_));
  EXPECT_EQ(parsed.cipher_, 1);
  EXPECT_EQ(parsed.iv_, "AB");
  // A cipher number without a name gives an empty string.
  EXPECT_EQ(GetCipherName(2), "");
}

// Audio goes to slot 0 and video to slot 1 although the file lists video first. Only url and clock
// rate are flagged, since a description knows no sequence number or RTP time, and the slot without
// a media keeps its flags at 0.
TEST(SdpTest, FillRtpInfo) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse(ReadFile("h264_pcmu.sdp")));
  tPlayInfo info;
  sdp.FillRtpInfo(info);
  EXPECT_EQ(info.entry_count, 2);
  EXPECT_EQ(info.entries[0].url, "stream=1");
  EXPECT_EQ(info.entries[0].clock_rate, 8000);
  EXPECT_EQ(info.entries[1].url, "stream=0");
  EXPECT_EQ(info.entries[1].flags, kRtpInfoUrl | kRtpInfoClockRate);
  EXPECT_EQ(info.entries[2].flags, 0u);
}

// One object may parse again and again, so each Parse has to clear the media of the last;
// otherwise the old control would answer for a media that has none.
TEST(SdpTest, ReparseDoesNotKeepOldControls) {
  CSDP sdp;
  ASSERT_TRUE(sdp.Parse("m=video 0 RTP/AVP 96\r\na=control:old\r\n"));
  ASSERT_TRUE(sdp.Parse("m=video 0 RTP/AVP 96\r\n"));
  EXPECT_EQ(sdp.GetVideoControl(), "");
}

}  // namespace
}  // namespace QWRTSP
