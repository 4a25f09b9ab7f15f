/*
 * Feeds byte streams in many different chunkings to the RTSP assembler and checks that the same
 * units come out. A recording subclass turns each head, body and interleaved frame into a line of
 * text, so a whole run can be compared as a list of strings. The head callback also tells the
 * assembler how many body bytes to expect, which decides how the bytes after the head are read.
 * Other tests cover size limits, error codes, buffer growth and recorded server streams that are
 * cut at each possible offset.
 */
#include "streaming/rtsp/rtsp_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "streaming/rtsp/rtsp_parser.h"

namespace QWRTSP {
namespace {

// Records every unit as text: "H:<head>", "B:<body>", "I<channel>:<payload>".
class Recorder : public CRTSPAssember {
 public:
  std::vector<std::string> units;
  bool refuse_frames = false;

  bool Feed(const std::string& bytes, bool interleaved = true) { return Feed(bytes, 0, bytes.size(), interleaved); }
  // Feeds a slice in place, so the loops that split long streams need not build a substring for
  // each read.
  bool Feed(const std::string& bytes, std::size_t at, std::size_t n, bool interleaved = true) {
    return OnReceive(reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<int>(n), interleaved);
  }

 protected:
  bool OnRcvRtspHeader(const CString& head, int& content_length) override {
    units.push_back("H:" + head.str());
    CRtspResHeadParser parser;
    const tParseResult r = parser.ParseHead(head);
    // The assembler relies on this value: with 0 it takes the next bytes as a new unit, otherwise
    // it collects that many bytes and passes them to the body callback.
    content_length = r == kHeadWithBody ? parser.content_length_ : 0;
    return true;
  }
  bool OnRcvRtspcontent(const uint8_t* body, int length) override {
    units.push_back("B:" + std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length)));
    return true;
  }
  bool OnRcvInterleaved(int channel, const uint8_t* payload, int length) override {
    units.push_back("I" + std::to_string(channel) + ":" +
                    std::string(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(length)));
    // The frame is recorded even when it is refused; only the return value reports the refusal.
    return !refuse_frames;
  }
};

// Builds an interleaved frame: a dollar sign, the channel, and the payload length in two bytes,
// high byte first. A payload of 5 bytes gives a 9-byte frame.
std::string Frame(int channel, const std::string& payload) {
  std::string f = "$";
  f += static_cast<char>(channel);
  f += static_cast<char>(payload.size() >> 8);
  f += static_cast<char>(payload.size() & 0xFF);
  return f + payload;
}

// A file that cannot be opened yields an empty string, which the size check in the recorded stream
// test then catches.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(RTSP_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n";

// Each row lists the chunks as they arrive and the units they must yield. The split frame passes
// an explicit length to std::string because its bytes contain zeros, which would otherwise end the
// literal. Channel 200 checks that the channel byte is read as unsigned.
TEST(RtspAssemblerTest, ChunkingTable) {
  const std::string body(120, 'b');
  const std::string with_body = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 120\r\n\r\n" + body;
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> units;
  } cases[] = {
      {"whole frame", {Frame(0, "abcde")}, {"I0:abcde"}},
      {"frame split 1+3+2+3", {"$", std::string("\0\0\x05", 3), "ab", "cde"}, {"I0:abcde"}},
      {"two frames", {Frame(0, "ab") + Frame(1, "c")}, {"I0:ab", "I1:c"}},
      {"channel 200", {Frame(200, "x")}, {"I200:x"}},
      {"empty frame", {Frame(2, "")}, {"I2:"}},
      {"head and body", {with_body}, {"H:" + with_body.substr(0, with_body.size() - 120), "B:" + body}},
      {"head split in its end", {"RTSP/1.0 200 OK\r\nCSeq: 9\r\n", "\r\n"}, {"H:" + kOk}},
      {"head split CR LF | CR LF", {"RTSP/1.0 200 OK\r\nCSeq: 9\r", "\n\r", "\n"}, {"H:" + kOk}},
      {"junk before the status", {"xyz" + kOk}, {"H:" + kOk}},
      {"frames right after a head", {kOk + Frame(0, "rtp") + Frame(1, "rtcp")}, {"H:" + kOk, "I0:rtp", "I1:rtcp"}},
      {"request", {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"}, {"H:OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"}},
      // Method names in lower case start a head too: they are not searched
      // for "RTSP" and cut before their URL.
      {"lower-case request", {"play rtsp://h/x RTSP/1.0\r\nCSeq: 2\r\n\r\n"},
       {"H:play rtsp://h/x RTSP/1.0\r\nCSeq: 2\r\n\r\n"}},
      {"lower-case status line", {"rtsp/1.0 200 OK\r\nCSeq: 9\r\n\r\n"}, {"H:rtsp/1.0 200 OK\r\nCSeq: 9\r\n\r\n"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    // A chunk that leaves a unit incomplete is not an error; Feed returns true and the rest is
    // awaited.
    for (const std::string& chunk : c.chunks) ASSERT_TRUE(r.Feed(chunk)) << c.name;
    EXPECT_EQ(r.units, c.units) << c.name;
  }
}

// The frame rows send the 4-byte header alone, so the length is judged before the payload arrives:
// 0x27FD is 10237 and fails, while 0x27FC is 10236 and waits for more. An announced body of 10241
// bytes is likewise refused from the head alone. An empty chunk means the peer has closed the
// connection.
TEST(RtspAssemblerTest, FailuresTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool interleaved;
    bool ok;
    tAssemblerError error;
    bool garbage;
  } cases[] = {
      {"empty chunk", "", true, false, kAsmPeerClosed, false},
      {"junk without RTSP", "xxxxxxxxxx", true, false, kAsmGarbage, true},
      {"dollar before PLAY", Frame(0, "abc"), false, true, kAsmOk, false},
      {"frame 10237", std::string("$\0\x27\xFD", 4), true, false, kAsmFrameTooLarge, false},
      {"frame 10236", std::string("$\0\x27\xFC", 4), true, true, kAsmOk, false},
      {"body too large", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 10241\r\n\r\n", true, false,
       kAsmBodyTooLarge, false},
      {"head too large", "RTSP/1.0 200 OK\r\n" + std::string(10240, 'a'), true, false, kAsmHeadTooLarge, false},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_EQ(r.Feed(c.bytes, c.interleaved), c.ok) << c.name;
    EXPECT_EQ(r.LastError(), c.error) << c.name;
    // Only bytes that cannot begin any unit count as garbage; a unit over its size limit is an
    // error of another kind.
    EXPECT_EQ(r.IsGarbage(), c.garbage) << c.name;
  }
}

TEST(RtspAssemblerTest, DollarBeforePlayFindsAFollowingResponse) {
  Recorder r;
  // With interleaving off the dollar sign does not start a frame. Its bytes are skipped as junk up
  // to the status line, so only the head is reported.
  ASSERT_TRUE(r.Feed(Frame(0, "ab") + kOk, false));
  EXPECT_EQ(r.units, std::vector<std::string>{"H:" + kOk});
}

TEST(RtspAssemblerTest, OwnerRefusalFails) {
  Recorder r;
  r.refuse_frames = true;
  EXPECT_FALSE(r.Feed(Frame(0, "a")));
  // A false return from a callback ends the feed and is kept as an error of its own, apart from
  // malformed input.
  EXPECT_EQ(r.LastError(), kAsmRefused);
  EXPECT_STREQ(AssemblerErrorText(kAsmRefused), "RTSP unit refused");
}

TEST(RtspAssemblerTest, LargestHeadFitsOverManyChunks) {
  // A head of exactly 10240 bytes arriving in small chunks is still found.
  std::string head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nX: ";
  // The 4 bytes subtracted are the closing CR LF CR LF, so the finished head is exactly 10240
  // bytes.
  head += std::string(10240 - head.size() - 4, 'a') + "\r\n\r\n";
  Recorder r;
  // substr shortens the last chunk: ten reads of 1000 bytes, then one of 240.
  for (std::size_t i = 0; i < head.size(); i += 1000) ASSERT_TRUE(r.Feed(head.substr(i, 1000)));
  ASSERT_EQ(r.units.size(), 1u);
  // The extra 2 is the recorder's "H:" prefix.
  EXPECT_EQ(r.units[0].size(), 2 + head.size());
}

// The buffer is held only while a unit is split over reads, grows to what
// the unit needs (never past the bound) and goes back to the kept size
// once the unit is handed on; the units come out whole all the same.
TEST(RtspAssemblerTest, BufferGrowsForASplitUnitAndShrinksAfter) {
  const std::string request = "GET_PARAMETER rtsp://h/live RTSP/1.0\r\nCSeq: 7\r\nSession: 1\r\n\r\n";
  // The largest body allowed; together with its head it is longer than kMaxBody.
  const std::string body(CRTSPAssember::kMaxBody, 's');
  const std::string announce = "ANNOUNCE rtsp://h/live RTSP/1.0\r\nCSeq: 2\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
  const std::string big_frame(CRTSPAssember::kMaxFramePayload, 'f');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t read;  // bytes per read
    std::vector<std::string> units;
    // A small unit split over reads leaves kKeptCapacity allocated for the next one. After the
    // largest units, or when each read held whole units, nothing stays allocated and 0 is
    // expected.
    int kept;  // capacity after the last read
  } cases[] = {
      {"frames whole in each read", Frame(1, "rr") + Frame(3, "rr2"), 64, {"I1:rr", "I3:rr2"}, 0},
      {"keep-alive in one read", request, 512, {"H:" + request}, 0},
      {"keep-alive split byte by byte", request, 1, {"H:" + request}, CRTSPAssember::kKeptCapacity},
      {"largest body over small reads", announce + body, 512, {"H:" + announce, "B:" + body}, 0},
      {"largest frame over small reads", Frame(0, big_frame), 512, {"I0:" + big_frame}, 0},
  };
  for (const Case& c : cases) {
    Recorder r;
    int most = 0;
    for (std::size_t at = 0; at < c.bytes.size(); at += c.read) {
      ASSERT_TRUE(r.Feed(c.bytes, at, std::min(c.read, c.bytes.size() - at))) << c.name << " at " << at;
      // Sampled after each read, so this sees what is held between reads, not a peak inside a
      // single call.
      most = std::max(most, r.BufferCapacity());
    }
    EXPECT_EQ(r.units, c.units) << c.name;
    EXPECT_LE(most, CRTSPAssember::kBufferSize + 1) << c.name;
    EXPECT_EQ(r.BufferCapacity(), c.kept) << c.name;
  }
}

class RecordedStreamTest : public ::testing::TestWithParam<const char*> {};

// The PLAY answer of GStreamer's server and the interleaved RTP and RTCP
// that followed it, exactly as read from the socket.
TEST_P(RecordedStreamTest, SplitAtEveryOffsetGivesTheSameUnits) {
  const std::string stream = ReadFile(GetParam());
  // Guards against a missing or cut recording, with which the loops below would prove little.
  ASSERT_GT(stream.size(), 10000u);
  // The stream fed in one piece is the reference for all the splits below.
  Recorder whole;
  ASSERT_TRUE(whole.Feed(stream));
  ASSERT_GE(whole.units.size(), 20u);
  EXPECT_EQ(whole.units[0].substr(0, 17), "H:RTSP/1.0 200 OK");
  // After the PLAY answer there are only interleaved frames, no further head or body.
  for (std::size_t i = 1; i < whole.units.size(); ++i) EXPECT_EQ(whole.units[i][0], 'I');

  // Starts at 1 and stops before the end, since an empty chunk would be taken as a closed
  // connection.
  for (std::size_t split = 1; split < stream.size(); ++split) {
    Recorder r;
    ASSERT_TRUE(r.Feed(stream, 0, split)) << split;
    ASSERT_TRUE(r.Feed(stream, split, stream.size() - split)) << split;
    ASSERT_EQ(r.units, whole.units) << "split at " << split;
  }
  // Tries each size from 1 to 16, then steps by 7 (23, 30 and so on up to 254), which keeps the
  // run short while still varying where the cuts fall.
  for (std::size_t size = 1; size <= 257; size += size < 16 ? 1 : 7) {
    Recorder r;
    for (std::size_t at = 0; at < stream.size(); at += size)
      ASSERT_TRUE(r.Feed(stream, at, std::min(size, stream.size() - at)));
    ASSERT_EQ(r.units, whole.units) << "chunks of " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(GStreamer, RecordedStreamTest,
                         ::testing::Values("h264_pcmu_play.bin", "h264_aac_play.bin"));

}  // namespace
}  // namespace QWRTSP
