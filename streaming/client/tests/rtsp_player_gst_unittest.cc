// The RTSP client against GStreamer's RTSP server (a peer that no one here
// wrote): plays H.264 with PCMU and with AAC, without authentication and
// with Basic and Digest, and checks the frames the queues deliver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "streaming/client/handed_over_socket.h"
#include "streaming/client/tests/player_session.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

using client_test::PlayerSession;

constexpr int kFps = 10;
constexpr int kVideoClock = 90000;
constexpr int kMinVideoFrames = 25;  // 2.5 s of media
constexpr int kReadyBoundMs = 10000;
constexpr int kPlayBoundMs = 12000;

struct Frame {
  int64_t media_time;
  uint32_t rtp;
  std::string bytes;
};

struct Pulled {
  std::vector<Frame> audio, video;
};

// Pulls both queues, as the source's pins do, until enough video arrived
// or the real-time bound passed.
Pulled PullFrames(RTSPCLIENT_HANDLE h, std::size_t min_video, int bound_ms) {
  Pulled out;
  std::vector<uint8_t> buffer(1 << 20);
  const uint64_t end = platform::now_ms() + static_cast<uint64_t>(bound_ms);
  while (out.video.size() < min_video && platform::now_ms() < end) {
    bool any = false;
    for (int track = 0; track < 2; ++track) {
      int length = static_cast<int>(buffer.size());
      int64_t media_time = -1;
      unsigned rtp = 0;
      int flag = 0;
      if (RTSPClient_GetSample(h, track, buffer.data(), &length, &media_time, &rtp, &flag) != 1) continue;
      any = true;
      Frame f{media_time, rtp, std::string(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(length))};
      (track == 0 ? out.audio : out.video).push_back(std::move(f));
    }
    if (!any) Sleep(5);
  }
  return out;
}

// Distinct time stamps: an SEI unit closes a frame early (the encoder's
// first access unit), so one picture may come as two frames of one stamp.
std::size_t DistinctStamps(const std::vector<Frame>& frames) {
  std::size_t n = frames.empty() ? 0 : 1;
  for (std::size_t i = 1; i < frames.size(); ++i) n += frames[i].rtp != frames[i - 1].rtp;
  return n;
}

// Consecutive frames step by whole frame durations and their media times
// follow the RTP time stamps exactly.
void ExpectTimeline(const std::vector<Frame>& frames, int clock, uint32_t step, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GE(frames.size(), 2u);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const uint32_t diff = frames[i].rtp - frames[i - 1].rtp;
    ASSERT_EQ(diff % step, 0u) << "frame " << i;
    ASSERT_LT(diff, 0x80000000u) << "frame " << i;  // never backwards
    const int64_t expected = static_cast<int64_t>(static_cast<double>(frames[i].rtp - frames[0].rtp) * 1e7 / clock);
    EXPECT_NEAR(static_cast<double>(frames[i].media_time - frames[0].media_time), static_cast<double>(expected), 1.0)
        << "frame " << i;
  }
}

struct PlayCase {
  const char* name;
  const char* mount;
  const char* auth;  // none, basic, digest
  int audio_codec;
  int audio_clock;
  uint32_t audio_step;  // RTP ticks of one audio frame
};

class GstPlayTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(GstPlayTest, PlaysAndQueuesTheStream) {
  const PlayCase& c = GetParam();
  peers::RtspServerProcess server(
      {"--fps", std::to_string(kFps), "--auth", c.auth, "--user", "viewer", "--password", "s3cret"});
  ASSERT_TRUE(server.started());
  PlayerSession session(server.Url(c.mount), "viewer", "s3cret");
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kReadyBoundMs), 4);
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 8), 200);
  EXPECT_STRNE(RTSPClient_GetDate(session.handle()), "");

  const auto* video = static_cast<const tVideoMediaInfo*>(RTSPClient_GetMediaInfo(session.handle(), 1));
  EXPECT_EQ(video->codec_type, kCodecH264);
  EXPECT_EQ(video->clock_rate, kVideoClock);
  EXPECT_EQ(video->width, 320);  // from the sequence parameter set
  EXPECT_EQ(video->height, 240);
  EXPECT_GT(video->config_length, 0);
  const auto* audio = static_cast<const tAudioMediaInfo*>(RTSPClient_GetMediaInfo(session.handle(), 0));
  EXPECT_EQ(audio->codec_type, c.audio_codec);
  EXPECT_EQ(audio->clock_rate, c.audio_clock);

  ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  ASSERT_EQ(session.WaitForState({5, 0}, kReadyBoundMs), 5);
  const Pulled pulled = PullFrames(session.handle(), kMinVideoFrames, kPlayBoundMs);
  ASSERT_GE(pulled.video.size(), static_cast<std::size_t>(kMinVideoFrames));

  // Video: one frame per 1/fps, none missing, each behind a start code.
  ExpectTimeline(pulled.video, kVideoClock, kVideoClock / kFps, "video");
  const uint32_t video_span = pulled.video.back().rtp - pulled.video.front().rtp;
  EXPECT_EQ(DistinctStamps(pulled.video), video_span / (kVideoClock / kFps) + 1);
  EXPECT_LE(pulled.video.size(), DistinctStamps(pulled.video) + 1);
  EXPECT_EQ(pulled.video.front().bytes.substr(0, 4), std::string("\0\0\0\1", 4));
  EXPECT_GE(pulled.video.front().media_time, 0);
  EXPECT_LT(pulled.video.front().media_time, 10000000);  // within the first second

  // Audio: whole frames and as much audio as video over the same time.
  ExpectTimeline(pulled.audio, c.audio_clock, c.audio_step, "audio");
  const double audio_seconds =
      static_cast<double>(pulled.audio.back().media_time - pulled.audio.front().media_time) / 1e7;
  EXPECT_NEAR(audio_seconds, static_cast<double>(video_span) / kVideoClock, 0.6);

  const tNetStat* stat = RTSPClient_GetNetStat(session.handle());
  // Live record, still being written: its words are read whole.
  EXPECT_GT(__atomic_load_n(&stat->track[1].packets, __ATOMIC_RELAXED), static_cast<uint32_t>(kMinVideoFrames - 1));
  EXPECT_EQ(__atomic_load_n(&stat->total_gaps, __ATOMIC_RELAXED), 0u);
  EXPECT_TRUE(session.observer().States().empty());
  EXPECT_EQ(RTSPClient_Cmd(session.handle(), 2, 0), 1);
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, GstPlayTest,
    ::testing::Values(PlayCase{"H264PcmuNoAuth", "/h264_pcmu", "none", kCodecPcmu, 8000, 160},
                      PlayCase{"H264PcmuBasic", "/h264_pcmu", "basic", kCodecPcmu, 8000, 160},
                      PlayCase{"H264PcmuDigest", "/h264_pcmu", "digest", kCodecPcmu, 8000, 160},
                      PlayCase{"H264AacNoAuth", "/h264_aac", "none", kCodecMp4aLatm, 16000, 1024},
                      PlayCase{"H264AacBasic", "/h264_aac", "basic", kCodecMp4aLatm, 16000, 1024},
                      PlayCase{"H264AacDigest", "/h264_aac", "digest", kCodecMp4aLatm, 16000, 1024}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

class GstAuthFailureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GstAuthFailureTest, WrongCredentialsFailCleanly) {
  peers::RtspServerProcess server({"--auth", GetParam(), "--user", "viewer", "--password", "s3cret"});
  ASSERT_TRUE(server.started());
  PlayerSession session(server.Url("/h264_pcmu"), "viewer", "wrong");
  ASSERT_TRUE(session.Create());
  ASSERT_TRUE(session.observer().WaitState(1, kReadyBoundMs));
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 0);
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 8), 401);
  const auto states = session.observer().States();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].error, 401);
  EXPECT_EQ(session.observer().user_value_seen(), 77);
}

INSTANTIATE_TEST_SUITE_P(Schemes, GstAuthFailureTest, ::testing::Values("basic", "digest"));

// The description a server gives, fetched with a plain DESCRIBE of our own
// (not through the client under test).
std::string DescribeText(int port, const std::string& url) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kReadyBoundMs) > 0) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
      const std::size_t head_end = in.find("\r\n\r\n");
      const std::size_t length_at = in.find("Content-Length: ");
      if (head_end == std::string::npos || length_at == std::string::npos) continue;
      const std::size_t body = std::strtoul(in.c_str() + length_at + 16, nullptr, 10);
      if (in.size() >= head_end + 4 + body) break;
    }
  }
  close(fd);
  return in;
}

// The AudioSpecificConfig inside a version-0 StreamMuxConfig: the 16 bits
// after the 15 bits of mux header (version, framing, sub-frames, program,
// layer).
std::string AscOfMuxConfigHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  if (bytes.size() < 4) return {};
  const uint32_t word = (uint32_t{bytes[1]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 8);
  const auto asc = static_cast<uint16_t>(word >> 9);  // bits 15..30 of the config
  return {static_cast<char>(asc >> 8), static_cast<char>(asc & 0xFF)};
}

TEST(GstAacConfigTest, LatmConfigurationIsTheOneOfTheDescription) {
  peers::RtspServerProcess server({"--fps", std::to_string(kFps)});
  ASSERT_TRUE(server.started());
  const std::string sdp = DescribeText(server.port(), server.Url("/h264_aac"));
  const std::size_t at = sdp.find("config=");
  ASSERT_NE(at, std::string::npos) << sdp;
  const std::size_t end = sdp.find_first_of(";\r\n", at);
  const std::string mux_hex = sdp.substr(at + 7, end - at - 7);
  EXPECT_EQ(sdp.find("object="), std::string::npos) << "the server now names the object type itself";

  PlayerSession session(server.Url("/h264_aac"));
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kReadyBoundMs), 4);
  const auto* audio = static_cast<const tAudioMediaInfo*>(RTSPClient_GetMediaInfo(session.handle(), 0));
  ASSERT_EQ(audio->config_length, 2);
  const std::string config(reinterpret_cast<const char*>(audio->config), 2);
  EXPECT_EQ(config, AscOfMuxConfigHex(mux_hex)) << "config=" << mux_hex;
  EXPECT_EQ(audio->config[0] >> 3, 2);  // AAC LC
}

// Mode 1: the caller connects, hands the player a duplicate of its socket
// in a protocol-information block, and the player plays over it.
TEST(GstHandedOverSocketTest, PlaysOverTheSocketItWasGiven) {
  peers::RtspServerProcess server({"--fps", std::to_string(kFps)});
  ASSERT_TRUE(server.started());
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  WSAPROTOCOL_INFOA info;
  rtsp_client::DescribeHandedOverSocket(static_cast<SOCKET>(dup(fd)), &info);
  close(fd);  // the player owns the duplicate

  PlayerSession session("");
  session.param().mode = 1;
  session.param().protocol_info = &info;
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kReadyBoundMs), 4);
  const auto* video = static_cast<const tVideoMediaInfo*>(RTSPClient_GetMediaInfo(session.handle(), 1));
  EXPECT_EQ(video->codec_type, kCodecH264);
  EXPECT_EQ(video->width, 320);
  ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  ASSERT_EQ(session.WaitForState({5, 0}, kReadyBoundMs), 5);
  const Pulled pulled = PullFrames(session.handle(), kMinVideoFrames, kPlayBoundMs);
  ASSERT_GE(pulled.video.size(), static_cast<std::size_t>(kMinVideoFrames));
  EXPECT_FALSE(pulled.audio.empty());
  ExpectTimeline(pulled.video, kVideoClock, kVideoClock / kFps, "video");
  EXPECT_TRUE(session.observer().States().empty());
}

// A block that does not name a connected stream socket starts nothing, and
// a descriptor that is not a socket is left alone.
TEST(GstHandedOverSocketTest, RefusesWhatIsNotAConnectedStreamSocket) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  close(closed);
  const struct {
    const char* name;
    int fd;
  } kCases[] = {{"pipe", pipe_ends[0]}, {"datagram", udp}, {"unconnected", unconnected}, {"closed", closed}};
  for (const auto& c : kCases) {
    WSAPROTOCOL_INFOA info;
    std::memset(&info, 0, sizeof info);
    info.iAddressFamily = AF_INET;
    info.iSocketType = SOCK_STREAM;
    info.dwProviderReserved = static_cast<DWORD>(c.fd);
    PlayerSession session("");
    session.param().mode = 1;
    session.param().protocol_info = &info;
    EXPECT_FALSE(session.Create()) << c.name;
  }
  EXPECT_FALSE([] {
    PlayerSession session("");
    session.param().mode = 1;
    return session.Create();
  }()) << "no block";
  EXPECT_NE(fcntl(pipe_ends[0], F_GETFD), -1) << "the pipe was closed";
  for (int fd : {pipe_ends[0], pipe_ends[1], udp, unconnected}) close(fd);
}

TEST(GstServerGoneTest, ServerGoingAwayIsADisconnect) {
  peers::RtspServerProcess server({"--fps", std::to_string(kFps)});
  ASSERT_TRUE(server.started());
  PlayerSession session(server.Url("/h264_pcmu"));
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kReadyBoundMs), 4);
  ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  ASSERT_GE(PullFrames(session.handle(), 3, kPlayBoundMs).video.size(), 3u);
  server.Stop();
  ASSERT_TRUE(session.observer().WaitState(1, 5000));
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 0);
}

}  // namespace
