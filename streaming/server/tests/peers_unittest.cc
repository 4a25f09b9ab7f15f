// Real RTSP clients against the server: a host feeds an H.264 + AAC channel
// (from clips that ffmpeg makes for the test) through the rtpSender_
// exports; ffprobe, ffmpeg and GStreamer play it over TCP, ffmpeg over UDP too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/md5.h"
#include "platform/core/clock.h"
#include "streaming/server/server_api.h"
#include "streaming/server/streaming_server.h"
#include "streaming/client/tests/player_session.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"

namespace {

// Output of a command (bounded by `timeout`), and its exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(("timeout 60 " + command).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// Annex B NAL units (each with a 4-byte start code) grouped into frames:
// a frame ends with its picture slice.
std::vector<std::vector<std::string>> ReadFrames(const std::string& bytes) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<std::vector<std::string>> frames(1);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
    while (end > starts[k] && bytes[end - 1] == 0) --end;  // the next start code's leading zero
    const std::string nal = bytes.substr(starts[k], end - starts[k]);
    if (nal.empty()) continue;
    frames.back().push_back(std::string("\0\0\0\1", 4) + nal);
    const int type = nal[0] & 0x1F;
    if (type == 1 || type == 5) frames.emplace_back();
  }
  frames.pop_back();
  return frames;
}

// The raw AAC frames of an ADTS stream (headers stripped), and the
// stream's audio object type, sampling-frequency index and channels.
struct AdtsClip {
  std::vector<std::string> frames;
  int object_type = 0;
  int frequency_index = 0;
  int channels = 0;
};

AdtsClip ReadAdts(const std::string& bytes) {
  AdtsClip clip;
  std::size_t at = 0;
  while (at + 7 <= bytes.size()) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) break;
    const std::size_t head = (b[1] & 1) ? 7 : 9;
    const std::size_t length = ((b[3] & 3u) << 11) | (b[4] << 3) | (b[5] >> 5);
    if (length <= head || at + length > bytes.size()) break;
    clip.object_type = (b[2] >> 6) + 1;
    clip.frequency_index = (b[2] >> 2) & 0xF;
    clip.channels = ((b[2] & 1) << 2) | (b[3] >> 6);
    clip.frames.push_back(bytes.substr(at + head, length - head));
    at += length;
  }
  return clip;
}

// The LATM StreamMuxConfig that carries the clip's AudioSpecificConfig
// (one program, one layer, frame length type 0), in hexadecimal.
std::string StreamMuxConfig(const AdtsClip& clip) {
  std::vector<std::pair<unsigned, int>> fields = {
      {0, 1}, {1, 1}, {0, 6}, {0, 4}, {0, 3},  // version, same framing, subframes, program, layer
      {static_cast<unsigned>(clip.object_type), 5}, {static_cast<unsigned>(clip.frequency_index), 4},
      {static_cast<unsigned>(clip.channels), 4}, {0, 3},  // AudioSpecificConfig
      {0, 3}, {0xFF, 8}, {0, 1}, {0, 1}};              // frame length type, fullness, other data, CRC
  std::string bits;
  for (const auto& [value, width] : fields) {
    for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
  }
  while (bits.size() % 8) bits += '0';
  std::string hex;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(std::stoul(bits.substr(i, 8), nullptr, 2)));
    hex += byte;
  }
  return hex;
}

// The hashes of a framemd5 listing, of one stream or of all.
std::vector<std::string> FrameHashes(const std::string& framemd5, int stream = -1) {
  std::vector<std::string> hashes;
  std::istringstream in(framemd5);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (stream >= 0 && std::stoi(line.substr(0, line.find(','))) != stream) continue;
    // stream, dts, pts, duration, size, hash; side data (", S=1, ...", as
    // over UDP with the sender's clock) may follow the hash.
    std::istringstream fields(line);
    std::string hash;
    for (int i = 0; i < 6 && std::getline(fields, hash, ','); ++i) {
    }
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return hashes;
}

// The lines of `text` that hold any of `any` and none of `none`.
std::vector<std::string> MatchingLines(const std::string& text, const std::vector<std::string>& any,
                                       const std::vector<std::string>& none) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  const auto holds = [&line](const std::string& s) { return line.find(s) != std::string::npos; };
  while (std::getline(in, line)) {
    if (std::any_of(any.begin(), any.end(), holds) && std::none_of(none.begin(), none.end(), holds)) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// GStreamer debug lines shortened to their times and messages.
std::vector<std::string> Steps(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    const std::size_t at = line.find(":<");
    const std::size_t end = at == std::string::npos ? at : line.find("> ", at);
    if (end != std::string::npos) line = line.substr(0, line.find(' ')) + line.substr(end + 1);
  }
  return lines;
}

// What rtspsrc's debug log (at level 6) tells of its requests: each one
// sent with its method, each answer's status, the commands its thread
// took, the interrupted ones and the errors.
const std::vector<std::string> kRtspsrcSteps = {"method: '", "code:   '", "sending cmd", "got command",
                                                "connection flush busy", "error:", "closing connection"};
// What the server's session log tells of a viewer's requests, its answers
// and why the session ended.
const std::vector<std::string> kSessionSteps = {" rtsp://", "RTSP/1.0 ", "Fail", "Destroy", "Timeout", "dropped"};

// The methods of the requests in a session log, in order: a request's
// first line follows the log's "[time][level] " prefix.
std::vector<std::string> Requests(const std::string& log) {
  std::vector<std::string> methods;
  for (const std::string& line : MatchingLines(log, {" rtsp://"}, {})) {
    const std::size_t at = line.find("] ", line.find("]["));
    if (at == std::string::npos) continue;
    const std::string method = line.substr(at + 2, line.find(' ', at + 2) - at - 2);
    if (!method.empty() && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
        line.compare(at + 2 + method.size(), 8, " rtsp://") == 0) {
      methods.push_back(method);
    }
  }
  return methods;
}

// The log of the ended session whose requests hold `marker` (such as its
// User-Agent), from the server's session log folder.
std::string SessionLog(const std::string& folder, const std::string& marker) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind("peer1_LIV_", 0) != 0) continue;
    std::string text = TempFolder::read(e.path());
    if (text.find(marker) != std::string::npos) return text;
  }
  return "";
}

// Polls the server's session count until it is `want` (bounded): a
// session ends a moment after its client has its last answer.
bool WaitForSessions(int want) {
  for (int i = 0; i < 500; ++i) {
    if (GetStreamingServer().Rtsp().SessionCount() == want) return true;
    Sleep(20);
  }
  return GetStreamingServer().Rtsp().SessionCount() == want;
}

class PeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    clip_ = dir_->file("clip.h264");
    int status = -1;
    RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 -c:v libx264 -profile:v baseline "
        "-pix_fmt yuv420p -g 25 -x264-params repeat-headers=1 -bsf:v h264_mp4toannexb -f h264 -y " + clip_,
        &status);
    if (status != 0) return;
    const std::string sound = dir_->file("clip.aac");
    RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:a aac -ac 1 "
        "-b:a 64k -f adts -y " + sound, &status);
    if (status != 0) return;
    audio_ = ReadAdts(TempFolder::read(sound));
    if (audio_.frames.empty()) return;
    clip_hashes_ = FrameHashes(RunCommand("ffmpeg -v error -i " + clip_ + " -f framemd5 -", &status));
    frames_ = ReadFrames(TempFolder::read(clip_));
    std::string sps, pps;
    for (const std::string& nal : frames_.at(0)) {
      if ((nal[4] & 0x1F) == 7) sps = nal.substr(4);
      if ((nal[4] & 0x1F) == 8) pps = nal.substr(4);
    }
    // Each viewer's session is logged: a failed run shows how the server
    // saw the client.
    logs_ = dir_->file("logs");
    const std::string config = dir_->write(
        "config.ini",
        "[SS_RTSPSVR]\ntaskthread=2\nsessionlog.enable=1\nsessionlog.level=6\nsessionlog.path=" + logs_ + "\n");
    if (!StartTestServer(0x11, config, &port_)) return;
    id_ = rtpSender_OpenPullSession("peer1", "", "", "", nullptr, nullptr, 0);
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=peer\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
        zelbase::base64_encode(sps.data(), sps.size()) + "," + zelbase::base64_encode(pps.data(), pps.size()) +
        "\r\na=control:trackID=1\r\n"
        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/48000/1\r\n"
        "a=fmtp:97 profile-level-id=15;object=2;cpresent=0;config=" + StreamMuxConfig(audio_) +
        "\r\na=control:trackID=0\r\n";
    if (!rtpSender_SetSDP(id_, sdp.c_str())) return;
    // The host's media thread: the clips over and over, video at 25 frames
    // a second and, interleaved in time order, audio at 48000/1024.
    feeder_ = new std::thread([] {
      std::uint32_t ts = 0;
      std::uint64_t sound = 0;
      for (std::size_t i = 0; !stop_.load(); ++i, ts += 3600) {
        for (const std::string& nal : frames_[i % frames_.size()]) {
          rtpSender_Pushsample(id_, 1, 96, ts, 0, nal.data(), static_cast<int>(nal.size()));
        }
        for (; sound * 1024 * 25 <= i * 48000; ++sound) {
          const std::string& frame = audio_.frames[sound % audio_.frames.size()];
          rtpSender_Pushsample(id_, 0, 97, static_cast<unsigned>(sound * 1024), 0, frame.data(),
                               static_cast<int>(frame.size()));
        }
        Sleep(40);
      }
    });
  }
  static void TearDownTestSuite() {
    stop_ = true;
    if (feeder_) feeder_->join();
    delete feeder_;
    rtpSender_CloseSrcSession(id_);
    streamserver_Stop();
    delete dir_;
  }
  void SetUp() override {
    if (!feeder_) GTEST_SKIP() << "ffmpeg could not make the clip, or the server did not start";
  }
  static std::string Url() { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/peer1"; }

  static TempFolder* dir_;
  static std::string clip_;
  static std::string logs_;
  static std::vector<std::string> clip_hashes_;
  static std::vector<std::vector<std::string>> frames_;
  static AdtsClip audio_;
  static int port_;
  static int id_;
  static std::thread* feeder_;
  static std::atomic<bool> stop_;
};
TempFolder* PeersTest::dir_ = nullptr;
std::string PeersTest::clip_;
std::string PeersTest::logs_;
std::vector<std::string> PeersTest::clip_hashes_;
std::vector<std::vector<std::string>> PeersTest::frames_;
AdtsClip PeersTest::audio_;
int PeersTest::port_ = 0;
int PeersTest::id_ = 0;
std::thread* PeersTest::feeder_ = nullptr;
std::atomic<bool> PeersTest::stop_{false};

TEST_F(PeersTest, FfprobeSeesTheChannel) {
  int status = -1;
  const std::string out = RunCommand("ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name,width,height,"
                              "sample_rate,channels -of csv=p=0 " + Url(), &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("h264,320,240\naac,48000,1\n", out);
}

// The hashes in `got` are `clip`'s, one after the other from wherever the
// loop was when the viewer joined.
void ExpectClipInOrder(const std::vector<std::string>& clip, const std::vector<std::string>& got) {
  ASSERT_FALSE(got.empty());
  std::size_t at = 0;
  while (at < clip.size() && clip[at] != got[0]) ++at;
  ASSERT_LT(at, clip.size()) << "the first frame is not one of the clip's";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(clip[(at + i) % clip.size()], got[i]) << i;
}

// Over the RTSP connection and over UDP (where a video frame's packets
// leave in segmented sends), the client gets every frame intact, in order.
TEST_F(PeersTest, FfmpegDecodesEveryFrameInOrder) {
  ASSERT_EQ(50u, clip_hashes_.size());
  std::vector<std::string> sound_hashes;
  for (const std::string& frame : audio_.frames) sound_hashes.push_back(zelbase::md5_text_digest(frame));
  for (const char* transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    int status = -1;
    // Video decoded, audio as received (the raw AAC frames the host fed).
    const std::string out = RunCommand(std::string("ffmpeg -v error -rtsp_transport ") + transport + " -i " + Url() +
                                       " -map 0:v -map 0:a -c:a copy -frames:v 60 -f framemd5 -", &status);
    EXPECT_EQ(0, status);
    const std::vector<std::string> video = FrameHashes(out, 0);
    const std::vector<std::string> sound = FrameHashes(out, 1);
    ASSERT_EQ(60u, video.size());
    ExpectClipInOrder(clip_hashes_, video);
    // 2.4 s of video carries about 112 audio frames; the output may stop
    // a few short of the last video frame's time.
    EXPECT_GE(sound.size(), 100u);
    ExpectClipInOrder(sound_hashes, sound);
  }
}

TEST_F(PeersTest, FfmpegDecodesBothTracksToNull) {
  int status = -1;
  const std::string out = RunCommand("ffmpeg -v error -nostats -progress pipe:1 -rtsp_transport tcp -i " + Url() +
                                     " -frames:v 50 -f null - 2>&1", &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("frame=50\n")) << out;
  // A viewer joins between key frames, so the first pictures may lack their
  // references; the audio track decodes without a single complaint.
  EXPECT_EQ(std::string::npos, out.find("[aac")) << out;
}

// gst-launch ends its run by taking the pipeline from PLAYING to NULL:
// rtspsrc queues its PAUSE to its own thread and the step to READY then
// flushes the connection under that PAUSE to send TEARDOWN. When the flush
// comes first, the PAUSE fails on rtspsrc's side with "Received
// end-of-file" although the connection is open (its TEARDOWN is answered
// on it a moment later), and gst-launch exits 1. So the run is judged by
// what it decoded, by its end of stream, and by the server's record of the
// session; of gst-launch's errors only that PAUSE after the end of stream
// is the client's own.
TEST_F(PeersTest, GstreamerPlaysTheChannel) {
  const std::string rtspsrc_log = dir_->file("rtspsrc.log");
  const std::string video_file = dir_->file("video.yuv");
  const std::string audio_file = dir_->file("audio.s16");
  int status = -1;
  // The caps filters hold the decoders to the clip's picture and sound
  // (anything else fails to link); rtspsrc's debug log keeps its steps.
  const std::string out = RunCommand(
      "env GST_DEBUG=rtspsrc:6 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE=" + rtspsrc_log +
          " gst-launch-1.0 rtspsrc location=" + Url() + " protocols=tcp name=src "
          "src. ! queue ! rtph264depay ! h264parse ! avdec_h264 ! video/x-raw,format=I420,width=320,height=240 ! "
          "identity eos-after=30 ! filesink location=" + video_file + " "
          "src. ! queue ! rtpmp4adepay ! aacparse ! avdec_aac ! audioconvert ! "
          "audio/x-raw,format=S16LE,rate=48000,channels=1 ! identity eos-after=40 ! filesink location=" +
          audio_file + " 2>&1",
      &status);
  // The viewer's session is over once the server counts none.
  const bool ended = WaitForSessions(0);
  const std::string server_log = SessionLog(logs_, "User-Agent: GStreamer");
  const std::vector<std::string> requests = Requests(server_log);
  const std::string why =
      "gst-launch exit status " + std::to_string(status) + ", its output:\n" + Joined(MatchingLines(out, {""}, {})) +
      "rtspsrc's requests, answers and commands:\n" +
      Joined(Steps(MatchingLines(TempFolder::read(rtspsrc_log), kRtspsrcSteps, {}))) +
      "the server's session (requests, answers, its end):\n" + Joined(MatchingLines(server_log, kSessionSteps, {}));
  ASSERT_TRUE(ended) << why;

  // The decoded pictures and sound reached the files, whole: identity
  // ends its branch on the buffer that reaches its count (without it), and
  // the decoder drains what it holds, so a branch keeps its count or one
  // less. The pipeline's end of stream came from them, not from an error.
  constexpr std::size_t kPicture = 320 * 240 * 3 / 2;  // I420
  constexpr std::size_t kBlock = 1024 * 2;             // 1024 samples, S16 mono
  const std::size_t video_bytes = TempFolder::read(video_file).size();
  const std::size_t audio_bytes = TempFolder::read(audio_file).size();
  EXPECT_EQ(0u, video_bytes % kPicture) << why;
  EXPECT_GE(video_bytes / kPicture, 29u) << why;
  EXPECT_EQ(0u, audio_bytes % kBlock) << why;
  EXPECT_GE(audio_bytes / kBlock, 39u) << why;
  const std::size_t eos = out.find("Got EOS from element \"pipeline0\"");
  ASSERT_NE(std::string::npos, eos) << why;

  // The server kept the viewer's connection until the viewer closed it:
  // the last request it took on it was the viewer's TEARDOWN.
  ASSERT_FALSE(requests.empty()) << why;
  EXPECT_EQ("TEARDOWN", requests.back()) << why;

  // gst-launch's errors: none, or only rtspsrc's failed send of the
  // shutdown's PAUSE, after the end of stream.
  if (status == 0) return;
  std::printf("gst-launch exited %d at its shutdown; its errors:\n%s", status,
              Joined(MatchingLines(out.substr(eos), {"ERROR: ", "Could not"}, {})).c_str());
  EXPECT_EQ(256, status) << why;
  EXPECT_EQ(std::string::npos, out.substr(0, eos).find("ERROR: from element")) << why;
  const std::string after = out.substr(eos);
  bool pause = false;
  std::size_t errors = 0;
  for (std::size_t at = after.find("ERROR: from element"); at != std::string::npos;
       at = after.find("ERROR: from element", at + 1), ++errors) {
    const std::string error = after.substr(at, after.find("\n\n", at) - at);
    EXPECT_NE(std::string::npos, error.find("Could not send message. (Received end-of-file)")) << why;
    const bool in_pause = error.find("gst_rtspsrc_pause") != std::string::npos;
    EXPECT_TRUE(in_pause || error.find("gst_rtspsrc_try_send") != std::string::npos) << why;
    pause = pause || in_pause;
  }
  EXPECT_GT(errors, 0u) << why;
  EXPECT_TRUE(pause) << why;
}

TEST_F(PeersTest, OurOwnRtspClientPlaysTheChannel) {
  client_test::PlayerSession session(Url());
  session.param().track_mask = 2;  // video
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(4, session.WaitForState({4, 0}, 10000));
  const auto* video = static_cast<const tVideoMediaInfo*>(RTSPClient_GetMediaInfo(session.handle(), 1));
  ASSERT_NE(nullptr, video);
  EXPECT_EQ(kCodecH264, video->codec_type);
  EXPECT_EQ(320, video->width);
  EXPECT_EQ(240, video->height);
  ASSERT_EQ(1, RTSPClient_Cmd(session.handle(), 0, 0));
  // Thirty frames, each one frame duration (3600 ticks) after the last.
  std::vector<std::uint8_t> buffer(1 << 20);
  std::vector<unsigned> stamps;
  const std::uint64_t end = platform::now_ms() + 15000;
  while (stamps.size() < 30 && platform::now_ms() < end) {
    int length = static_cast<int>(buffer.size());
    std::int64_t media_time = 0;
    unsigned rtp = 0;
    int flag = 0;
    if (RTSPClient_GetSample(session.handle(), 1, buffer.data(), &length, &media_time, &rtp, &flag) == 1) {
      if (stamps.empty() || rtp != stamps.back()) stamps.push_back(rtp);
    } else {
      Sleep(5);
    }
  }
  ASSERT_EQ(30u, stamps.size());
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(3600u, stamps[i] - stamps[i - 1]) << i;
}

}  // namespace
