/*
 * Feeds whole encoded frames to the packetizer and inspects the RTP packets it hands to its
 * callback. The fixture binds a codec by name, passes a frame through a small helper, and the
 * collector keeps a copy of each packet for the checks. The tests cover how each codec splits,
 * prefixes or bundles frames, and how marker, timestamp and sequence number are set. Sequence
 * counters live in the packetizer and carry on from one frame to the next, so expected numbers
 * depend on the calls made earlier in the same test.
 */
#include "streaming/rtsp/rtp_packetizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "streaming/rtsp/rtp_packet.h"

namespace QWRTSP {
namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int kind;
  Bytes packet;
  uintptr_t tag;
  int fragment;
  tagRTPHeader header() const {
    tRtpPacketView v;
    ParseRtpPacket(packet.data(), static_cast<int>(packet.size()), v);
    return v.header;
  }
  // Skips just the fixed 12-byte header; a packet with CSRCs or an extension would show those
  // bytes as payload.
  Bytes payload() const { return Bytes(packet.begin() + 12, packet.end()); }
};

class Collector : public CRtpPacketizerCallback {
 public:
  std::vector<Sent> sent;
  // Returned for each packet: 1 lets the packetizer go on, 0 makes it give up the frame.
  int answer = 1;
  // The packet is stored before the answer is given, so a refused one still counts in sent.
  int OnRtpPacket(int kind, const uint8_t* packet, int length, uintptr_t tag, int fragment) override {
    sent.push_back({kind, Bytes(packet, packet + length), tag, fragment});
    return answer;
  }
};

class RtpPacketizerTest : public ::testing::Test {
 protected:
  int Video(const Bytes& data, uint8_t pt = 96, uint32_t ts = 1000, uint16_t* sequence = nullptr) {
    tRtpParam f;
    f.sequence = sequence;
    f.ssrc = 0x1234;
    f.payload_type = pt;
    f.timestamp = ts;
    f.data = data.data();
    f.length = static_cast<int>(data.size());
    f.tag = 77;
    return packetizer_.PacketizeVideo(f);
  }
  int Audio(const Bytes& data, uint32_t ts = 500, uint16_t* sequence = nullptr) {
    tRtpParam f;
    f.payload_type = 97;
    f.timestamp = ts;
    f.data = data.data();
    f.length = static_cast<int>(data.size());
    f.sequence = sequence;
    return packetizer_.PacketizeAudio(f);
  }
  // nal_length includes the 0x65 header byte but not the 4-byte start code, so H264Frame(1378) is
  // 1382 bytes long. The filler counts up and wraps at 256, which never puts two zeros side by
  // side, so no second start code appears inside the NAL.
  static Bytes H264Frame(int nal_length) {
    Bytes f = {0, 0, 0, 1, 0x65};
    for (int i = 1; i < nal_length; ++i) f.push_back(static_cast<uint8_t>(i));
    return f;
  }
  // Must stay declared before packetizer_, which takes a reference to it on construction; members
  // are built in this order and destroyed in reverse.
  Collector out_;
  CRtpPacketizer packetizer_{out_};
};

TEST_F(RtpPacketizerTest, BindsByEncodingName) {
  struct Case {
    const char* name;
    bool video;
    int bound;
  } cases[] = {{"h264", true, 1}, {"MP4V-ES", true, 1}, {"JPEG", true, 1}, {"H265", true, 0},
               {"mp4a-latm", false, 1}, {"MPA", false, 1}, {"AMR", false, 1}, {"SPEEX", false, 1},
               {"PCMU", false, 1}, {"pcma", false, 1}, {"opus", false, 0}};
  // Names match in any letter case. Each row binds a fresh local packetizer, which leaves the
  // fixture's own one unbound for the check after the loop.
  for (const Case& c : cases) {
    CRtpPacketizer p(out_);
    EXPECT_EQ(c.video ? p.SetVideoCodec(c.name, 0, 0) : p.SetAudioCodec(c.name), c.bound) << c.name;
  }
  EXPECT_EQ(Video({0, 0, 0, 1, 0x65}), 0);  // nothing bound yet
}

TEST_F(RtpPacketizerTest, H264SingleAndFragments) {
  packetizer_.SetVideoCodec("H264", 0, 0);
  // 1378 bytes is the largest NAL that still travels whole in one packet; the start code is not
  // sent.
  Video(H264Frame(1378));
  ASSERT_EQ(out_.sent.size(), 1u);
  EXPECT_EQ(out_.sent[0].payload().size(), 1378u);
  EXPECT_EQ(out_.sent[0].header().marker(), 1);
  EXPECT_EQ(out_.sent[0].header().sequence(), 1);
  EXPECT_EQ(out_.sent[0].tag, 77u);

  out_.sent.clear();
  // One byte more forces fragments. The NAL header is not repeated as data, so 1378 bytes remain:
  // 1376 in the first packet and 2 in the second, each behind two fragment header bytes.
  Video(H264Frame(1379));
  ASSERT_EQ(out_.sent.size(), 2u);
  EXPECT_EQ(out_.sent[0].payload().size(), 2u + 1376u);
  EXPECT_EQ(out_.sent[1].payload().size(), 2u + 2u);
  EXPECT_EQ(out_.sent[0].payload()[0], 0x60 | 28);  // NRI of 0x65, type 28
  // The second byte holds the start bit 0x80 or the end bit 0x40, plus the NAL type: 0x65 & 0x1F
  // is 5.
  EXPECT_EQ(out_.sent[0].payload()[1], 0x80 | 5);
  EXPECT_EQ(out_.sent[1].payload()[1], 0x40 | 5);
  EXPECT_EQ(out_.sent[0].header().marker(), 0);
  EXPECT_EQ(out_.sent[1].header().marker(), 1);
  EXPECT_EQ(out_.sent[1].fragment, 1);
  // The single packet above took number 1 and the fragments took 2 and 3; clearing the collector
  // does not reset the counter.
  EXPECT_EQ(out_.sent[1].header().sequence(), 3);
}

TEST_F(RtpPacketizerTest, H264StopsWhenTheCallbackRefuses) {
  packetizer_.SetVideoCodec("H264", 0, 0);
  out_.answer = 0;
  // A frame this long needs several packets, but the first refusal ends it, so one packet is
  // recorded and the call returns 0.
  EXPECT_EQ(Video(H264Frame(4000)), 0);
  EXPECT_EQ(out_.sent.size(), 1u);
  EXPECT_EQ(Video({0, 0, 0, 1}), 0);  // no NAL header
}

TEST_F(RtpPacketizerTest, JpegPieces) {
  packetizer_.SetVideoCodec("JPEG", 320, 240);
  Video(Bytes(3000, 0xAB));
  ASSERT_EQ(out_.sent.size(), 3u);
  // Each piece carries at most 1370 bytes of the image, so 3000 bytes split into 1370, 1370 and
  // 260. Bytes 1 to 3 of the payload hold the piece's offset, high byte first.
  const uint32_t offsets[] = {0, 1370, 2740};
  for (int i = 0; i < 3; ++i) {
    const Bytes p = out_.sent[i].payload();
    // The helper passes 96, yet JPEG goes out with its fixed payload type 26.
    EXPECT_EQ(out_.sent[i].header().payload_type(), 26);
    EXPECT_EQ((uint32_t{p[1]} << 16) | (p[2] << 8) | p[3], offsets[i]);
    // Width and height are sent in units of 8 pixels: 320 / 8 is 40 and 240 / 8 is 30.
    EXPECT_EQ(p[6], 40);
    EXPECT_EQ(p[7], 30);
    EXPECT_EQ(out_.sent[i].header().marker(), i == 2 ? 1 : 0);
  }
}

TEST_F(RtpPacketizerTest, LatmAggregation) {
  packetizer_.SetAudioCodec("MP4A-LATM");
  packetizer_.aggregation_ = true;
  // A held frame still returns 1 although nothing has been sent; success here means accepted.
  EXPECT_EQ(Audio(Bytes(10, 1), 100), 1);
  EXPECT_TRUE(out_.sent.empty());
  Audio(Bytes(20, 2), 1124);
  ASSERT_EQ(out_.sent.size(), 1u);
  // Each frame in the bundle has its own length byte, 10 and then 20, and the packet keeps the
  // timestamp of its first frame.
  Bytes expected = {0x0A};
  expected.insert(expected.end(), 10, 1);
  expected.push_back(0x14);
  expected.insert(expected.end(), 20, 2);
  EXPECT_EQ(out_.sent[0].payload(), expected);
  EXPECT_EQ(out_.sent[0].header().timestamp, 100u);
}

TEST_F(RtpPacketizerTest, LatmLengthPrefix) {
  packetizer_.SetAudioCodec("MP4A-LATM");
  Audio(Bytes(300, 9));
  ASSERT_EQ(out_.sent.size(), 1u);
  // A length is written as 255s plus a final smaller byte: 300 is 255 + 45, so two prefix bytes
  // precede the 300 bytes of data.
  EXPECT_EQ(out_.sent[0].payload()[0], 255);
  EXPECT_EQ(out_.sent[0].payload()[1], 45);
  EXPECT_EQ(out_.sent[0].payload().size(), 302u);
}

TEST_F(RtpPacketizerTest, OversizedSpeexLeavesAGap) {
  packetizer_.SetAudioCodec("speex");
  uint16_t sequence = 0;
  // A speex frame is not split. One that is too long is dropped with return value 1, but it uses
  // up a sequence number, so the receiver sees a loss.
  EXPECT_EQ(Audio(Bytes(1301, 1), 0, &sequence), 1);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(sequence, 1);  // the skipped frame's number
  Audio(Bytes(5, 1), 0, &sequence);
  ASSERT_EQ(out_.sent.size(), 1u);
  EXPECT_EQ(out_.sent[0].header().sequence(), 2);
  EXPECT_EQ(sequence, 2);
  // The 5-byte frame is filled up to 8 bytes with 0x7F followed by 0xFF.
  EXPECT_EQ(out_.sent[0].payload(), (Bytes{1, 1, 1, 1, 1, 0x7F, 0xFF, 0xFF}));
}

TEST_F(RtpPacketizerTest, PcmuPieces) {
  packetizer_.SetAudioCodec("PCMU");
  Audio(Bytes(2600, 0xFF), 8000);
  ASSERT_EQ(out_.sent.size(), 2u);
  // Both pieces keep the timestamp of the frame; it does not advance by the samples in the first
  // piece.
  EXPECT_EQ(out_.sent[0].header().timestamp, 8000u);
  EXPECT_EQ(out_.sent[1].header().timestamp, 8000u);
  EXPECT_EQ(out_.sent[0].header().marker(), 0);
  EXPECT_EQ(out_.sent[1].header().marker(), 1);
  EXPECT_EQ(out_.sent[1].fragment, 1);
}

TEST_F(RtpPacketizerTest, MpaHeaderAndAmr) {
  packetizer_.SetAudioCodec("MPA");
  Audio({7, 8});
  ASSERT_EQ(out_.sent.size(), 1u);
  // Four zero bytes go in front of the MPEG audio data.
  EXPECT_EQ(out_.sent[0].payload(), (Bytes{0, 0, 0, 0, 7, 8}));

  CRtpPacketizer amr(out_);
  amr.SetAudioCodec("AMR");
  out_.sent.clear();
  tRtpParam f;
  const Bytes frame = {0x3C, 1, 2};
  f.data = frame.data();
  f.length = 3;
  amr.PacketizeAudio(f);
  ASSERT_EQ(out_.sent.size(), 1u);
  // A lone AMR frame gets one request byte, 0xF0, ahead of its own type byte and data.
  EXPECT_EQ(out_.sent[0].payload(), (Bytes{0xF0, 0x3C, 1, 2}));
}

TEST_F(RtpPacketizerTest, AmrBundleOfFive) {
  packetizer_.SetAudioCodec("AMR");
  packetizer_.aggregation_ = true;
  Bytes frame(32, 0);
  frame[0] = 0x3C;  // type 7 (12.2 kbit/s), quality bit
  for (int i = 0; i < 5; ++i) {
    for (int b = 1; b < 32; ++b) frame[b] = static_cast<uint8_t>(i);
    // The first four calls only collect; the fifth completes the bundle and sends it with the
    // timestamp of frame 0.
    Audio(frame, 160u * i);
  }
  ASSERT_EQ(out_.sent.size(), 1u);
  const Bytes p = out_.sent[0].payload();
  // One request byte, five type bytes, then five bodies of 31 bytes: 161 in all. The type bytes
  // are gathered in front instead of staying with their frames.
  ASSERT_EQ(p.size(), 1u + 5u + 5u * 31u);
  EXPECT_EQ(p[0], 0x60);
  // The top bit says another type byte follows, so 0x3C becomes 0xBC on all but the last.
  EXPECT_EQ(Bytes(p.begin() + 1, p.begin() + 6), (Bytes{0xBC, 0xBC, 0xBC, 0xBC, 0x3C}));
  // The fifth body starts at 6 + 31 * 4 = 130, and its filler value is 4.
  EXPECT_EQ(p[6 + 31 * 4], 4);
  EXPECT_EQ(out_.sent[0].header().timestamp, 0u);
  frame[0] = 0x44;  // type 8: no size known
  EXPECT_EQ(Audio(frame), 0);
}

// Every way a frame leaves reports the number of its last packet, so the
// owner can name the number of the next packet (RTP-Info after a seek).
TEST_F(RtpPacketizerTest, EveryFrameReportsItsLastPacketsNumber) {
  const struct {
    const char* codec;
    bool video;
    uint8_t payload_type;
    Bytes frame;
    bool bare;  // SendPacket
  } kCases[] = {
      {"H264", true, 96, H264Frame(100), false},
      {"H264", true, 96, H264Frame(4000), false},
      {"MP4V-ES", true, 97, Bytes(3000, 1), false},
      {"MP4V-ES", true, 102, H264Frame(3000), false},
      {"JPEG", true, 26, Bytes(3000, 1), false},
      {"H264", true, 96, Bytes{4}, true},
      {"MP4A-LATM", false, 110, Bytes(200, 1), false},
      {"MPA", false, 14, Bytes(200, 1), false},
      {"AMR", false, 113, Bytes(32, 0x3C), false},
      {"speex", false, 97, Bytes(30, 1), false},
      {"PCMU", false, 0, Bytes(3000, 1), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.frame.size()));
    out_.sent.clear();
    CRtpPacketizer p(out_);
    // Different starting values for video and audio show which counter a frame used.
    p.video_sequence_ = 40000;
    p.audio_sequence_ = 50000;
    ASSERT_EQ(c.video ? p.SetVideoCodec(c.codec, 160, 120) : p.SetAudioCodec(c.codec), 1);
    uint16_t sequence = 0;
    // The second round proves that the count continues after a frame, not just that it starts
    // correctly.
    for (int round = 0; round < 2; ++round) {
      tRtpParam f;
      f.payload_type = c.payload_type;
      f.data = c.frame.data();
      f.length = static_cast<int>(c.frame.size());
      f.sequence = &sequence;
      ASSERT_EQ(c.bare ? p.SendPacket(f) : c.video ? p.PacketizeVideo(f) : p.PacketizeAudio(f), 1);
      ASSERT_FALSE(out_.sent.empty());
      EXPECT_EQ(sequence, out_.sent.back().header().sequence());
      // The cast brings the sum back to 16 bits, since the addition is done in int and would give
      // 65536 after 65535.
      EXPECT_EQ(static_cast<uint16_t>(sequence + 1), c.video ? p.video_sequence_ : p.audio_sequence_);
    }
  }
}

TEST_F(RtpPacketizerTest, SequenceWrapsAndSendPacket) {
  packetizer_.SetVideoCodec("MP4V-ES", 0, 0);
  packetizer_.video_sequence_ = 65535;
  Video(Bytes(10, 1), 1);
  Video(Bytes(10, 1), 1);
  ASSERT_EQ(out_.sent.size(), 2u);
  EXPECT_EQ(out_.sent[0].header().sequence(), 65535);
  EXPECT_EQ(out_.sent[1].header().sequence(), 0);
  const Bytes data = {1, 2, 3};
  tRtpParam f;
  f.payload_type = 99;
  f.data = data.data();
  f.length = 3;
  packetizer_.SendPacket(f);
  // SendPacket passes the data through unsplit, reports fragment -1 and shares the video counter,
  // which has moved on from 0 to 1.
  EXPECT_EQ(out_.sent.back().fragment, -1);
  EXPECT_EQ(out_.sent.back().header().sequence(), 1);
  EXPECT_EQ(out_.sent.back().payload(), data);
}

}  // namespace
}  // namespace QWRTSP
