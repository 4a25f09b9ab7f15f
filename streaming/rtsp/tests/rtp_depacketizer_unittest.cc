/*
 * Feeds RTP payloads to the depacketizer and compares the frames it delivers. Table rows give
 * packets and the exact frames expected, including damaged input that must yield none. A second
 * group sends packetizer output straight back through the depacketizer, and the last test replays
 * a recorded interleaved stream through the assembler. All of them collect their results in a
 * FrameLog.
 */
#include "streaming/rtsp/rtp_depacketizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "streaming/rtsp/rtp_packetizer.h"
#include "streaming/rtsp/rtsp_assembler.h"

namespace QWRTSP {
namespace {

using Bytes = std::vector<uint8_t>;

// One delivered frame. In the tables track 0 is audio, 1 video and 2 metadata.
struct Frame {
  int track;
  uint32_t ts;
  Bytes bytes;
  bool operator==(const Frame& o) const { return track == o.track && ts == o.ts && bytes == o.bytes; }
};

// Lets gtest print frames when a comparison fails; int{b} shows each byte as a number instead of a
// character.
std::ostream& operator<<(std::ostream& os, const Frame& f) {
  os << "{track " << f.track << ", ts " << f.ts << ", [";
  for (uint8_t b : f.bytes) os << int{b} << ' ';
  return os << "]}";
}

// Copies the bytes during the callback, so the log does not rely on the sender's buffer
// afterwards. Null data is logged as an empty frame.
class FrameLog : public CFrameSink {
 public:
  std::vector<Frame> frames;
  void OnFrame(int track, uint32_t ts, const uint8_t* data, int length) override {
    frames.push_back({track, ts, data ? Bytes(data, data + length) : Bytes()});
  }
};

struct Packet {
  uint16_t seq;
  uint32_t ts;
  bool marker;
  Bytes payload;
};

// Packs the first RTP word: version 2 in the top two bits, the marker at bit 23, payload type 96
// from bit 16 and the sequence number below. Sequence 1 with the marker gives 0x80E00001.
tagRTPHeader Header(const Packet& p) {
  tagRTPHeader h;
  h.word0 = (2u << 30) | (p.marker ? 1u << 23 : 0) | (96u << 16) | p.seq;
  h.timestamp = p.ts;
  return h;
}

struct Case {
  const char* name;
  tStreamCodec codec;
  std::vector<Packet> packets;
  std::vector<Frame> frames;
};

// Each row gets its own depacketizer, so no half-built frame or sequence number carries over.
// Whole lists are compared, which also catches extra frames and wrong order.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FrameLog log;
    CRtpDepacketizer d(log);
    for (const Packet& p : c.packets)
      d.Depacketize(c.codec, Header(p), p.payload.data(), static_cast<int>(p.payload.size()));
    EXPECT_EQ(log.frames, c.frames) << c.name;
  }
}

const Bytes kSc = {0, 0, 0, 1};
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// In the FU-A rows 0x7C is type 28, and the second byte carries start (0x80), end (0x40) and the
// real type. The top three bits of 0x7C, 0x60, joined with type 5 give the expected header 0x65.
// 0x78 is a STAP-A, whose units each follow a 16-bit size. When a fragment is lost, that NAL unit
// is dropped but complete units of the same frame are still delivered.
TEST(RtpDepacketizerTest, H264Table) {
  RunCases({
      {"single NAL", kCodecH264, {{1, 90, true, {0x65, 1, 2}}}, {{1, 90, Cat({kSc, {0x65, 1, 2}})}}},
      {"two NALs of one frame", kCodecH264, {{1, 90, false, {0x67, 1}}, {2, 90, true, {0x68, 2}}},
       {{1, 90, Cat({kSc, {0x67, 1}, kSc, {0x68, 2}})}}},
      {"STAP-A", kCodecH264, {{1, 90, true, {0x78, 0, 2, 0x67, 1, 0, 3, 0x68, 2, 3}}},
       {{1, 90, Cat({kSc, {0x67, 1}, kSc, {0x68, 2, 3}})}}},
      {"STAP-A size past the payload", kCodecH264, {{1, 90, true, {0x78, 0, 2, 0x67, 1, 0, 9, 0x68}}}, {}},
      {"STAP-A cut size field", kCodecH264, {{1, 90, true, {0x78, 0, 2, 0x67, 1, 0}}}, {}},
      {"FU-A whole", kCodecH264,
       {{1, 90, false, {0x7C, 0x85, 1, 2}}, {2, 90, false, {0x7C, 0x05, 3}}, {3, 90, true, {0x7C, 0x45, 4}}},
       {{1, 90, Cat({kSc, {0x65, 1, 2, 3, 4}})}}},
      {"FU-A middle lost", kCodecH264,
       {{1, 90, false, {0x67, 9}}, {2, 90, false, {0x7C, 0x85, 1}}, {4, 90, true, {0x7C, 0x45, 4}}},
       {{1, 90, Cat({kSc, {0x67, 9}})}}},
      {"FU-A start lost", kCodecH264, {{5, 90, false, {0x7C, 0x05, 3}}, {6, 90, true, {0x7C, 0x45, 4}}}, {}},
      {"FU-A new time stamp before marker", kCodecH264,
       {{1, 90, false, {0x7C, 0x85, 1}}, {2, 180, true, {0x65, 7}}}, {{1, 180, Cat({kSc, {0x65, 7}})}}},
      {"SEI closes the frame", kCodecH264, {{1, 90, false, {0x67, 1}}, {2, 90, false, {0x06, 5}}},
       {{1, 90, Cat({kSc, {0x67, 1}, kSc, {0x06, 5}})}}},
      {"empty payload", kCodecH264, {{1, 90, false, {0x67, 1}}, {2, 90, false, {}}}, {{1, 90, {}}}},
      {"FU-A too short", kCodecH264, {{1, 90, true, {0x7C}}}, {}},
      {"payload with its own start code", kCodecH264, {{1, 90, true, {0, 0, 0, 1, 0x65}}},
       {{1, 90, {0, 0, 0, 1, 0x65}}}},
  });
}

TEST(RtpDepacketizerTest, AudioTable) {
  // The LATM length is the sum of its prefix bytes up to the first below 255: 255 + 255 + 10 =
  // 520.
  Bytes big(520, 7);
  // A second LATM element is stamped 1024 later, and each AMR frame 160 later, which is 20 ms at 8
  // kHz. In the AMR rows 0xF0 comes first, then one table byte per frame whose top bit says
  // another follows. 0x94 and 0x14 are both type 2 with 15 speech bytes, and the delivered byte
  // has the top bit cleared.
  RunCases({
      {"LATM two elements", kCodecMp4aLatm, {{1, 1000, true, {2, 1, 2, 1, 9}}},
       {{0, 1000, {1, 2}}, {0, 2024, {9}}}},
      {"LATM 255 255 10", kCodecMp4aLatm, {{1, 0, true, Cat({{255, 255, 10}, big})}}, {{0, 0, big}}},
      {"LATM element past the payload", kCodecMp4aLatm, {{1, 0, true, {5, 1, 2}}}, {}},
      {"LATM prefix runs out", kCodecMp4aLatm, {{1, 0, true, {255, 255}}}, {}},
      {"AMR three frames", kCodecAmr,
       {{1, 800, true, Cat({{0xF0, 0x94, 0x94, 0x14}, Bytes(15, 1), Bytes(15, 2), Bytes(15, 3)})}},
       {{0, 800, Cat({{0x14}, Bytes(15, 1)})}, {0, 960, Cat({{0x14}, Bytes(15, 2)})},
        {0, 1120, Cat({{0x14}, Bytes(15, 3)})}}},
      {"AMR speech cut short", kCodecAmr, {{1, 0, true, Cat({{0xF0, 0x94, 0x14}, Bytes(20, 1)})}},
       {{0, 0, Cat({{0x14}, Bytes(15, 1)})}}},
      {"AMR table runs out", kCodecAmr, {{1, 0, true, {0xF0, 0x84}}}, {}},
      {"AMR no-data frame", kCodecAmr, {{1, 0, true, {0xF0, 0x7C}}}, {{0, 0, {0x7C}}}},
      {"AMR unknown type stops", kCodecAmr, {{1, 0, true, {0xF0, 0x44, 1, 2, 3, 4, 5}}}, {}},
      {"MPA", kCodecMpa, {{1, 5, true, {0, 0, 0, 0, 0xFF, 0xFB}}, {2, 6, true, {0, 0, 0}}}, {{0, 5, {0xFF, 0xFB}}}},
      {"PCMU flushes on a new time stamp", kCodecPcmu,
       {{1, 0, false, {1, 2}}, {2, 0, false, {3}}, {3, 160, false, {4}}, {4, 320, true, {5}}},
       {{0, 0, {1, 2, 3}}, {0, 160, {4}}, {0, 320, {5}}}},
      {"Speex single", kCodecSpeex, {{1, 0, true, Bytes(20, 1)}}, {{0, 0, Bytes(20, 1)}}},
      {"Speex chunks beyond one frame skipped", kCodecSpeex, {{1, 0, true, Cat({{0, 0}, Bytes(20, 1)})}},
       {{0, 0, {0, 0}}}},
  });
}

TEST(RtpDepacketizerTest, VideoAndMetadataTable) {
  // JPEG payloads start with an 8-byte header that is stripped. The one JPEG frame expected holds
  // the third packet's byte under the fourth packet's time stamp. The last metadata packet steps
  // back in time from 5 to 4 and yields nothing.
  RunCases({
      {"MP4V-ES", kCodecMp4vEs, {{1, 9, false, {1}}, {2, 9, true, {2}}}, {{1, 9, {1, 2}}}},
      {"MP4V-ES drops a partial frame", kCodecMp4vEs, {{1, 9, false, {1}}, {2, 10, true, {2}}}, {{1, 10, {2}}}},
      {"JPEG queues on the next frame", kCodecJpeg,
       {{1, 1, false, {0, 0, 0, 0, 1, 0, 40, 30, 0xA}},
        {2, 1, true, {0, 0, 0, 1, 1, 0, 40, 30, 0xB}},
        {3, 2, true, {0, 0, 0, 0, 1, 0, 40, 30, 0xC}},
        {4, 3, true, {0, 0, 0, 0, 1, 0, 40, 30, 0xD}},
        {5, 3, true, {0, 0, 0}}},
       {{1, 3, {0xC}}}},
      {"metadata", kCodecMetadata, {{1, 5, false, {1}}, {2, 5, true, {2}}, {3, 4, true, {3}}}, {{2, 5, {1, 2}}}},
  });
}

// Encoding names match in any letter case, and an unknown codec makes Depacketize return false.
TEST(RtpDepacketizerTest, CodecTypes) {
  EXPECT_EQ(CodecTypeOfEncoding("h264"), kCodecH264);
  EXPECT_EQ(CodecTypeOfEncoding("MP4A-LATM"), kCodecMp4aLatm);
  EXPECT_EQ(CodecTypeOfEncoding("PCMA"), kCodecPcma);
  EXPECT_EQ(CodecTypeOfEncoding("MPEG4-GENERIC"), kCodecUnknown);
  FrameLog log;
  CRtpDepacketizer d(log);
  EXPECT_FALSE(d.Depacketize(kCodecUnknown, tagRTPHeader{}, nullptr, 0));
}

// What the packetiser cuts, the depacketiser puts together again.
class Loop : public CRtpPacketizerCallback {
 public:
  explicit Loop(CRtpDepacketizer& d) : d_(d) {}
  // Parses the finished packet again, so the header and payload limits come from the bytes and not
  // from the packetizer's own values.
  int OnRtpPacket(int, const uint8_t* packet, int length, uintptr_t, int) override {
    tRtpPacketView v;
    if (ParseRtpPacket(packet, length, v) != kRtpOk) return 0;
    d_.Depacketize(kCodecH264, v.header, v.payload, v.payload_length);
    return 1;
  }
  CRtpDepacketizer& d_;
};

TEST(RtpDepacketizerTest, H264RoundTripThroughThePacketiser) {
  FrameLog log;
  CRtpDepacketizer d(log);
  Loop loop(d);
  CRtpPacketizer p(loop);
  p.SetVideoCodec("H264", 0, 0);
  // A size includes the 4-byte start code, so 5 is a NAL unit of a single header byte.
  for (int size : {5, 1382, 1383, 5000, 100000}) {
    Bytes frame = {0, 0, 0, 1, 0x65};
    // The pattern wraps at 256 and neighbouring bytes always differ by 7, so no false start code
    // can appear, while lost or swapped fragments would show up.
    for (int i = 5; i < size; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
    tRtpParam f;
    f.payload_type = 96;
    // Using the size as the time stamp gives each frame its own, which ties the logged frame to
    // this round.
    f.timestamp = static_cast<uint32_t>(size);
    f.data = frame.data();
    f.length = size;
    ASSERT_EQ(p.PacketizeVideo(f), 1);
    ASSERT_FALSE(log.frames.empty());
    EXPECT_EQ(log.frames.back().bytes, frame) << size;
    EXPECT_EQ(log.frames.back().ts, static_cast<uint32_t>(size));
  }
  // One frame for each size: nothing was split in two or delivered twice.
  EXPECT_EQ(log.frames.size(), 5u);
}

// Interleaved H.264 and PCMU recorded from GStreamer's RTSP server.
class Session : public CRTSPAssember {
 public:
  // Declared ahead of depacketizer, which is built with a reference to it; members are constructed
  // in this order.
  FrameLog log;
  CRtpDepacketizer depacketizer{log};
  int rtcp = 0;

 protected:
  bool OnRcvRtspHeader(const CString&, int& content_length) override {
    content_length = 0;
    return true;
  }
  bool OnRcvRtspcontent(const uint8_t*, int) override { return true; }
  bool OnRcvInterleaved(int channel, const uint8_t* data, int length) override {
    // Odd channels carry RTCP here and are only counted. Channel 0 is the video and other even
    // channels are taken as PCMU.
    if (channel % 2 == 1) {
      ++rtcp;
      return true;
    }
    tRtpPacketView v;
    if (ParseRtpPacket(data, length, v) != kRtpOk) return false;
    depacketizer.Depacketize(channel == 0 ? kCodecH264 : kCodecPcmu, v.header, v.payload, v.payload_length);
    return true;
  }
};

TEST(RtpDepacketizerTest, RecordedGStreamerStream) {
  // Binary mode keeps line-end bytes unchanged. If the file cannot be opened the text is empty,
  // and the test fails at the latest where it asks for a video frame.
  std::ifstream in(std::string(RTSP_TEST_DATA_DIR) + "/h264_pcmu_play.bin", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  Session session;
  ASSERT_TRUE(session.OnReceive(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), true));
  int video = 0;
  uint32_t first_ts = 0;
  for (const Frame& f : session.log.frames) {
    if (f.track != kTrackVideo) continue;
    // Room for the start code and at least one NAL byte.
    ASSERT_GE(f.bytes.size(), 5u);
    EXPECT_EQ(Bytes(f.bytes.begin(), f.bytes.begin() + 4), kSc);
    if (video++ == 0) first_ts = f.ts;
    // 90000 / 25 = 3600 ticks a frame. Time stamps may start anywhere, so they are measured from
    // the first frame, and the unsigned difference stays right across a wrap.
    EXPECT_EQ((f.ts - first_ts) % 3600, 0u);  // 25 frames a second at 90 kHz
  }
  EXPECT_GE(video, 1);
  // Somewhere in the first frames come the parameter sets and an IDR slice.
  bool sps = false, idr = false;
  for (const Frame& f : session.log.frames) {
    // The bound keeps i + 4, the byte after a start code, inside the frame.
    for (std::size_t i = 0; f.track == kTrackVideo && i + 4 < f.bytes.size(); ++i) {
      if (f.bytes[i] == 0 && f.bytes[i + 1] == 0 && f.bytes[i + 2] == 0 && f.bytes[i + 3] == 1) {
        // The low five bits are the NAL type: 0x67 gives 7, a sequence parameter set, and 0x65
        // gives 5, an IDR slice.
        sps = sps || (f.bytes[i + 4] & 0x1F) == 7;
        idr = idr || (f.bytes[i + 4] & 0x1F) == 5;
      }
    }
  }
  EXPECT_TRUE(sps);
  EXPECT_TRUE(idr);
}

}  // namespace
}  // namespace QWRTSP
