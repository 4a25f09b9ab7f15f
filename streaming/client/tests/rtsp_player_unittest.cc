// The player behind the RTSPClient_ functions, against a scripted peer:
// commands and options, frames into the queues, reports, relay messages
// both ways, close and time-out reporting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <string>
#include <vector>

#include "common/des.h"
#include "common/encoding.h"
#include "streaming/client/handed_over_socket.h"
#include "streaming/client/rtsp_player.h"
#include "streaming/client/tests/player_session.h"
#include "streaming/client/tests/tiny_rtsp_peer.h"

namespace {

using client_test::PlayerSession;
using client_test::TinyRtspPeer;

// Upper limit for one wait in real time. The polling loops below leave as soon as they have their
// answer, so a passing test seldom comes near it.
constexpr int kBoundMs = 5000;

// Two tracks, and their order matters: audio comes first and becomes track 0 on channels 0 and 1,
// video becomes track 1 on channels 2 and 3. The range has no end, which makes the stream live,
// with duration 0. The tests read profile-level-id back as its three bytes 42, C0 and 1E, and the
// dump test finds the control names in its file names.
const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\na=range:npt=0-\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42C01E\r\na=control:trackID=1\r\n";

// Short names for the peer's static helpers, so that packets can be spelled out in one line.
constexpr auto Be32 = &TinyRtspPeer::Be32;
constexpr auto Rtp = &TinyRtspPeer::Rtp;

// An RTCP application packet (type 204) around a relay message. The ten zero bytes are the length
// field, the sender's SSRC and the four-character name, so the header takes 12 bytes. The length
// field stays zero here, and the player's own packets are expected to match this byte for byte.
std::string App(const std::string& message) { return std::string("\x80\xCC", 2) + std::string(10, '\0') + message; }

// Audio on channel 0 (ssrc AAAA), video on channel 2 (ssrc BBBB): two
// PCMU frames and one H.264 picture.
std::string MediaBurst() {
  // Sequence numbers and time stamps matter to the tests: audio goes 1 to 2 and 1000 to 1160,
  // which is one 160-tick frame without a gap, and video has the single packet 7 at 9000. Tests
  // that add packets must carry on from these numbers or the gap counter would move.
  return TinyRtspPeer::Interleaved(0, Rtp(0, true, 1, 1000, 0xAAAA, std::string(160, 'a'))) +
         TinyRtspPeer::Interleaved(2, Rtp(96, true, 7, 9000, 0xBBBB, std::string("\x65\x88\x84", 3))) +
         TinyRtspPeer::Interleaved(0, Rtp(0, true, 2, 1160, 0xAAAA, std::string(160, 'b')));
}

// The output variables start with odd values, so the checks on them show that a call on a null
// handle writes nothing through its pointers.
TEST(RtspClientApiTest, NullHandleDoesNothing) {
  int length = 10;
  int64_t time = 5;
  unsigned rtp = 5;
  int flag = 5;
  EXPECT_EQ(RTSPClient_Cmd(nullptr, 0, 0), 0);
  EXPECT_EQ(RTSPClient_GetSample(nullptr, 0, nullptr, &length, &time, &rtp, &flag), 0);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(flag, 5);
  // With a live handle the setters return that handle, so null is their sign of refusal.
  EXPECT_EQ(RTSPClient_SetOption(nullptr, 4, 9), nullptr);
  EXPECT_EQ(RTSPClient_GetOption(nullptr, 3), 0);
  EXPECT_EQ(RTSPClient_SetScale(nullptr, 2.0f), nullptr);
  EXPECT_EQ(RTSPClient_GetScale(nullptr), 0.0f);
  EXPECT_EQ(RTSPClient_GetMediaInfo(nullptr, 1), nullptr);
  EXPECT_EQ(RTSPClient_GetNetStat(nullptr), nullptr);
  EXPECT_EQ(RTSPClient_SendMessage(nullptr, 1, "x"), 0);
  EXPECT_EQ(RTSPClient_GetAuthInfo(nullptr), nullptr);
  RTSPClient_SetAuthInfo(nullptr, "u", "p");
  EXPECT_EQ(RTSPClient_GetMixStartTS(nullptr, &time), 0);
  EXPECT_EQ(RTSPClient_GetDataTransmission(nullptr, &time, &time), 0);
  EXPECT_EQ(time, 5);
  EXPECT_EQ(RTSPClient_GetDate(nullptr), nullptr);
  RTSPClient_Destroy(nullptr);
}

TEST(RtspClientApiTest, CreateRefusesWhatItCannotStart) {
  EXPECT_EQ(RTSPClient_Create(nullptr), nullptr);
  for (int mode : {2, -1, 1}) {  // 1: the platform cannot take a socket over
    PlayerSession session("rtsp://127.0.0.1:1/x");
    // No protocol block is set in this test, so mode 1 has no socket to take over here; a later
    // test supplies one.
    session.param().mode = mode;
    EXPECT_FALSE(session.Create()) << mode;
  }
}

// A socket connected to `port` on this machine (-1 when it cannot be).
int ConnectedSocket(int port) {
  // On success the caller owns the descriptor and must close it. When connect fails it is closed
  // here, so -1 leaves nothing behind.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A connected socket handed over in a protocol block: start mode 1 takes
// it and runs the session on it; any other mode but 0 is refused by the
// player itself and leaves the socket with its owner, untouched.
TEST(RtspClientApiTest, OnlyModeOneTakesAHandedOverSocket) {
  for (int mode : {1, 2, -1, 7}) {
    TinyRtspPeer peer(kSdp);
    const int own = ConnectedSocket(peer.port());
    ASSERT_GE(own, 0);
    // Both descriptors name the same connection. The player gets the duplicate while the test
    // keeps its own, so closing one does not end the connection for the other.
    const int handed = dup(own);
    WSAPROTOCOL_INFOA info{};
    rtsp_client::DescribeHandedOverSocket(handed, &info);
    PlayerSession session("");
    session.param().mode = mode;
    session.param().protocol_info = &info;
    // The player is driven directly, not through RTSPClient_Create, so that its own check of the
    // mode is what gets tested; the session object just supplies the parameters. Declared last,
    // the player is destroyed first, while the parameters and the protocol block still exist.
    CRtspPlayer player;
    if (mode == 1) {
      ASSERT_EQ(1, player.Start(session.param()));
      ASSERT_TRUE(peer.WaitRequests(1, kBoundMs)) << "nothing was asked on the socket taken over";
      // Position 0 means that the request starts with this text, not merely that it contains it.
      EXPECT_EQ(0u, peer.Requests()[0].find("OPTIONS rtsp://127.0.0.1")) << peer.Requests()[0];
    } else {
      EXPECT_EQ(0, player.Start(session.param())) << mode;
      EXPECT_NE(-1, fcntl(handed, F_GETFD)) << "mode " << mode << " closed the socket";
      // A wait that is meant to fail uses up its whole time, so it is kept to 200 ms for each of
      // the three refused modes.
      EXPECT_FALSE(peer.WaitRequests(1, 200)) << "mode " << mode << " spoke on the socket";
      // After a refusal the duplicate still belongs to the test; in mode 1 it belongs to the
      // player and must not be closed here.
      close(handed);
    }
    close(own);
  }
}

TEST(RtspClientApiTest, RefusedConnectionShowsAsClosed) {
  int port = 0;
  {
    // The inner scope exists to obtain a port number and then give the port up before the session
    // tries to connect to it.
    TinyRtspPeer closed_soon("");
    port = closed_soon.port();
  }  // nothing listens there any more
  PlayerSession session("rtsp://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_TRUE(session.Create());
  ASSERT_TRUE(session.observer().WaitState(1, kBoundMs));
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 3), 0);
  EXPECT_EQ(session.observer().States().size(), 1u);
}

// Shared set-up of a scripted peer and a session aimed at it. A test first changes the parameters
// or the peer's script, then calls StartReady and, for media, Play. Changes made after those calls
// would come too late for the requests already sent.
class RtspPlayerTest : public ::testing::Test {
 protected:
  RtspPlayerTest() : peer_(kSdp), session_(peer_.Url()) {}

  // Brings the session to state 4, ready. A failed assertion in this helper returns from the
  // helper alone, and the calling test carries on with its next line.
  void StartReady() {
    ASSERT_GT(peer_.port(), 0);
    ASSERT_TRUE(session_.Create());
    // State 0, closed, is in the list so that a session that ends early stops the wait and fails
    // the comparison, instead of using up the bound.
    ASSERT_EQ(session_.WaitForState({4, 0}, kBoundMs), 4);
  }
  void Play() {
    // A result of 1 says that the command was accepted; the playing state is reached later, hence
    // the wait that follows.
    ASSERT_EQ(RTSPClient_Cmd(h(), 0, 0), 1);
    ASSERT_EQ(session_.WaitForState({5, 0}, kBoundMs), 5);
  }
  RTSPCLIENT_HANDLE h() const { return session_.handle(); }
  // Waits until the track's queue gives a frame (real-time bound).
  int Pull(int track, std::string& bytes, int64_t& time, unsigned& rtp, int capacity = 4096) {
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    const uint64_t end = platform::now_ms() + kBoundMs;
    do {
      // The length goes in as the buffer's capacity and comes back as the frame's size, so it has
      // to be set anew before each call.
      int length = capacity;
      int flag = 0;
      const int r = RTSPClient_GetSample(h(), track, buffer.data(), &length, &time, &rtp, &flag);
      // Zero means that the queue is empty and is worth another try. Both 1 (a frame) and -1 (a
      // frame too large for the buffer) end the wait and go back to the caller.
      if (r != 0) {
        bytes.assign(buffer.data(), static_cast<std::size_t>(length));
        return r;
      }
      Sleep(2);
    } while (platform::now_ms() < end);
    return 0;
  }

  // The peer must stay declared before the session: the session's constructor needs its URL, and
  // in the reverse order of destruction the session ends while the peer is still there.
  TinyRtspPeer peer_;
  PlayerSession session_;
};

TEST_F(RtspPlayerTest, ReadyStateAndOptions) {
  StartReady();
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 4u);  // OPTIONS, DESCRIBE, 2 x SETUP
  EXPECT_NE(requests[0].find("User-Agent: ClientTest (1.0; Windows "), std::string::npos) << requests[0];
  EXPECT_NE(requests[3].find("interleaved=2-3"), std::string::npos);
  // This option follows the receive_media parameter; the test that sets the parameter to 0 reads 0
  // here.
  EXPECT_EQ(RTSPClient_GetOption(h(), 1), 1);
  EXPECT_EQ(RTSPClient_GetOption(h(), 2), 0);  // live: no duration
  EXPECT_EQ(RTSPClient_GetOption(h(), 4), 5);
  // An option number that is not known still returns the handle but changes nothing, as the
  // unchanged option 4 shows.
  EXPECT_EQ(RTSPClient_SetOption(h(), 9, 1), h());
  EXPECT_EQ(RTSPClient_GetOption(h(), 4), 5);
  EXPECT_EQ(RTSPClient_GetOption(h(), 8), 200);
  EXPECT_EQ(RTSPClient_GetOption(h(), 0), 0);  // video track, empty queue
  EXPECT_EQ(RTSPClient_GetScale(h()), 0.0f);
  EXPECT_STREQ(RTSPClient_GetAuthInfo(h()), "");
  EXPECT_STREQ(RTSPClient_GetDate(h()), "Thu, 01 Jan 2026 00:00:00 GMT");
  EXPECT_EQ(RTSPClient_GetMediaInfo(h(), 3), nullptr);
  const auto* video = static_cast<const tVideoMediaInfo*>(RTSPClient_GetMediaInfo(h(), 1));
  EXPECT_EQ(video->codec_type, kCodecH264);
  // These three values are the bytes of 42C01E from the description; no video has arrived yet.
  EXPECT_EQ(video->profile_idc, 0x42);
  EXPECT_EQ(video->constraint_flags, 0xC0);
  EXPECT_EQ(video->level_idc, 0x1E);
  const auto* audio = static_cast<const tAudioMediaInfo*>(RTSPClient_GetMediaInfo(h(), 0));
  EXPECT_EQ(audio->codec_type, kCodecPcmu);
  EXPECT_EQ(audio->clock_rate, 8000);
  // Pause while ready sends nothing; a start that is repeated is refused.
  EXPECT_EQ(RTSPClient_Cmd(h(), 1, 0), 1);
  // An unknown command number is refused with 0, whereas the pause that had nothing to do was
  // accepted with 1.
  EXPECT_EQ(RTSPClient_Cmd(h(), 9, 0), 0);
  EXPECT_EQ(peer_.Requests().size(), 4u);
}

TEST_F(RtspPlayerTest, MediaRightAfterThePlayAnswerReachesTheQueues) {
  // The burst has to be in place before play is sent, because the peer sends it right behind its
  // answer to PLAY.
  peer_.SetAfterPlay(MediaBurst());
  StartReady();
  Play();
  std::string bytes;
  int64_t time = -1;
  unsigned rtp = 0;
  ASSERT_EQ(Pull(1, bytes, time, rtp), 1);
  // The three payload bytes come out behind a four-byte start code, seven bytes in all.
  EXPECT_EQ(bytes, std::string("\0\0\0\1\x65\x88\x84", 7));
  EXPECT_EQ(rtp, 9000u);
  // Media time counts from the start of each track: video stamped 9000 and audio stamped 1000 both
  // begin at 0.
  EXPECT_EQ(time, 0);
  ASSERT_EQ(Pull(0, bytes, time, rtp), 1);
  EXPECT_EQ(bytes, std::string(160, 'a'));
  EXPECT_EQ(time, 0);
  // Too small a buffer: the frame is reported as too large and dropped,
  // never handed out with stale bytes; the next one follows.
  std::vector<char> small(100, 'z');
  int length = 100, flag = 0;
  // Sent while frame b is still unread, so b is pulled normally and this third frame is the one
  // that meets the small buffer. Sequence 3 and stamp 1320 follow on from the burst, which keeps
  // the gap count at 0.
  peer_.SendToClient(TinyRtspPeer::Interleaved(0, Rtp(0, true, 3, 1320, 0xAAAA, std::string(160, 'c'))));
  ASSERT_EQ(Pull(0, bytes, time, rtp), 1);
  EXPECT_EQ(bytes, std::string(160, 'b'));
  EXPECT_EQ(time, 200000);  // 160 ticks at 8000 Hz = 20 ms
  const uint64_t end = platform::now_ms() + kBoundMs;
  int r = 0;
  while (r == 0 && platform::now_ms() < end) {
    length = 100;
    r = RTSPClient_GetSample(h(), 0, small.data(), &length, &time, &rtp, &flag);
    if (r == 0) Sleep(2);
  }
  // The frame has 160 bytes and the buffer 100, so the call gives -1 and sets the length to 0.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(flag, 1);
  // Playing: a second play sends nothing.
  EXPECT_EQ(RTSPClient_Cmd(h(), 0, 0), 1);
  // The four set-up requests and one PLAY.
  EXPECT_EQ(peer_.Requests().size(), 5u);
  const tNetStat* stat = RTSPClient_GetNetStat(h());
  // The third audio packet counts although its frame was too large to be delivered: the figures
  // are about reception, not delivery. The player may be writing the record at the same time,
  // hence the atomic loads.
  EXPECT_EQ(__atomic_load_n(&stat->track[0].packets, __ATOMIC_RELAXED), 3u);
  EXPECT_EQ(__atomic_load_n(&stat->track[1].packets, __ATOMIC_RELAXED), 1u);
  EXPECT_EQ(__atomic_load_n(&stat->total_gaps, __ATOMIC_RELAXED), 0u);
}

TEST_F(RtspPlayerTest, SenderReportIsAnsweredWithAReceiverReport) {
  peer_.SetAfterPlay(MediaBurst());
  StartReady();
  Play();
  // SR of the video source on channel 3: NTP 0x00010002.00030004.
  const std::string sr = std::string("\x80\xC8\x00\x06", 4) + Be32(0xBBBB) + Be32(0x00010002) + Be32(0x00030004) +
                         Be32(9000) + Be32(1) + Be32(3);
  // Channel 3 is the control channel paired with video channel 2, and the answer is expected on
  // that same channel.
  ASSERT_TRUE(peer_.SendToClient(TinyRtspPeer::Interleaved(3, sr)));
  ASSERT_TRUE(peer_.WaitFrames(1, kBoundMs));
  const auto frames = peer_.Frames();
  ASSERT_EQ(frames[0].first, 3);
  const std::string& rr = frames[0].second;
  ASSERT_EQ(rr.size(), 32u);
  // One report block, type 201, length 7: RTCP counts 32-bit words less one, so 32 bytes give 8 -
  // 1 = 7. The jitter at offset 20 and the delay at offset 28 depend on timing and are not
  // compared.
  EXPECT_EQ(rr.substr(0, 4), std::string("\x81\xC9\x00\x07", 4));
  // The player's own SSRC is expected to be that of the source plus 10.
  EXPECT_EQ(rr.substr(4, 4), Be32(0xBBBB + 10));  // own SSRC
  EXPECT_EQ(rr.substr(8, 4), Be32(0xBBBB));       // the reported source
  EXPECT_EQ(rr.substr(12, 4), Be32(0));           // nothing lost
  EXPECT_EQ(rr.substr(16, 4), Be32(7));           // highest sequence number
  // The low half of 0x00010002 and the high half of 0x00030004 together give 0x00020003.
  EXPECT_EQ(rr.substr(24, 4), Be32(0x00020003));  // middle of the SR's NTP time
}

TEST_F(RtspPlayerTest, RelayMessagesTravelAsApplicationPacketsBothWays) {
  StartReady();
  Play();
  // Type 0x61, flag 0 and body length 8, the length being the two texts with their closing zeros:
  // 3 + 5. The explicit sizes keep the zeros, at which a plain C string would end.
  const std::string join = std::string("\x61\x00\x00\x08", 4) + std::string("u1\0name\0", 8);
  ASSERT_NE(RTSPClient_SendMessage(h(), static_cast<int>(join.size()), join.data()), 0);
  ASSERT_TRUE(peer_.WaitFrames(1, kBoundMs));
  const auto frames = peer_.Frames();
  // Relay messages use channel 1, the control channel of the audio track.
  EXPECT_EQ(frames[0].first, 1);
  EXPECT_EQ(frames[0].second, App(join));
  EXPECT_EQ(RTSPClient_SendMessage(h(), -1, join.data()), 0);
  // The join holds just 12 bytes, so a size of 20000 has to be turned down before the data is
  // read.
  EXPECT_EQ(RTSPClient_SendMessage(h(), 20000, join.data()), 0);

  // The body is appended separately because a hex escape takes in every hex digit after it: within
  // the same literal, abcd would become part of the length byte.
  const std::string joined = std::string("\x63\x00\x00\x04", 4) + "abcd";
  ASSERT_TRUE(peer_.SendToClient(TinyRtspPeer::Interleaved(1, App(joined))));
  ASSERT_TRUE(session_.observer().WaitMessages(1, kBoundMs));
  EXPECT_EQ(session_.observer().Messages()[0], joined);

  int64_t posted = 0, completed = 0;
  EXPECT_EQ(RTSPClient_GetDataTransmission(h(), &posted, &completed), 1);
  // The count covers more than the 12 bytes of the message, so the comparison is for greater, not
  // equal.
  EXPECT_GT(posted, static_cast<int64_t>(join.size()));
}

TEST_F(RtspPlayerTest, MixedStartTimeStampFollowsRelayMedia) {
  peer_.SetAfterPlay(MediaBurst());
  StartReady();
  Play();
  int64_t mix = -1;
  EXPECT_EQ(RTSPClient_GetMixStartTS(h(), &mix), 0);
  // A message of 1 + 75 = 76 bytes, plus the 12-byte header, makes the 88. It switches the mixed
  // start time on, and the 0x17 message further down switches it off again.
  const std::string media = "%" + std::string(75, 'm');  // RTCP length 88
  ASSERT_TRUE(peer_.SendToClient(TinyRtspPeer::Interleaved(1, App(media))));
  ASSERT_TRUE(session_.observer().WaitMessages(1, kBoundMs));
  EXPECT_EQ(session_.observer().Messages()[0].size(), 76u);
  EXPECT_EQ(RTSPClient_GetMixStartTS(h(), &mix), 1);
  ASSERT_TRUE(peer_.SendToClient(TinyRtspPeer::Interleaved(1, App(std::string("\x17\x00\x00\x00", 4)))));
  // The number is the total since the start, not the number of new messages, so the second wait
  // asks for 2.
  ASSERT_TRUE(session_.observer().WaitMessages(2, kBoundMs));
  EXPECT_EQ(RTSPClient_GetMixStartTS(h(), &mix), 0);
}

TEST_F(RtspPlayerTest, ServerClosingIsReportedOnce) {
  StartReady();
  Play();
  peer_.CloseConnection();
  ASSERT_TRUE(session_.observer().WaitState(1, kBoundMs));
  EXPECT_EQ(RTSPClient_GetOption(h(), 3), 0);
  EXPECT_EQ(session_.observer().States().size(), 1u);
  // Once the session is closed, a message is refused with 0 instead of being queued.
  EXPECT_EQ(RTSPClient_SendMessage(h(), 1, "x"), 0);
}

TEST_F(RtspPlayerTest, SilenceIsReportedAsTimeOutWhileTheSessionStays) {
  // Must be set before the session is created, and must stay well below kBoundMs, or the wait for
  // the report would give up first. The peer has no media to send in this test, which provides the
  // silence.
  session_.param().receive_timeout_ms = 1000;
  StartReady();
  Play();
  ASSERT_TRUE(session_.observer().WaitState(2, kBoundMs));
  const auto states = session_.observer().States();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].error, 0);
  // State 2 is just a notice to the observer; the player itself is still in state 5, playing.
  EXPECT_EQ(RTSPClient_GetOption(h(), 3), 5);
}

TEST_F(RtspPlayerTest, PacketsAreDumpedWhenAFolderIsGiven) {
  // A writable array, because mkdtemp puts the real name over the X characters in place.
  char folder[] = "/tmp/rtsp_player_dump_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  session_.param().dump_folder = folder;
  peer_.SetAfterPlay(MediaBurst());
  StartReady();
  Play();
  std::string bytes;
  int64_t time = 0;
  unsigned rtp = 0;
  // Pulling the two audio frames and the video frame first makes sure that the three packets have
  // passed through the player before the file sizes are read.
  ASSERT_EQ(Pull(0, bytes, time, rtp), 1);
  ASSERT_EQ(Pull(0, bytes, time, rtp), 1);
  ASSERT_EQ(Pull(1, bytes, time, rtp), 1);
  struct stat st {};
  ASSERT_EQ(stat((std::string(folder) + "/audio_trackID=0_0.dat").c_str(), &st), 0);
  // Each packet is stored whole behind 4 extra bytes: 4 + 12 for the RTP header + 160 gives 176,
  // and two of them 352. The video file has one packet of 4 + 12 + 3 = 19.
  EXPECT_EQ(st.st_size, 2 * (4 + 12 + 160));
  ASSERT_EQ(stat((std::string(folder) + "/video_trackID=1_0.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4 + 12 + 3);
  // Stops the player before the folder that it writes to is removed.
  RTSPClient_Cmd(h(), 2, 0);
  const std::string command = "rm -rf '" + std::string(folder) + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(RtspPlayerTest, WithoutReceiveMediaPacketsAreOnlyCounted) {
  session_.param().receive_media = 0;
  peer_.SetAfterPlay(MediaBurst());
  StartReady();
  EXPECT_EQ(RTSPClient_GetOption(h(), 1), 0);
  Play();
  const tNetStat* stat = RTSPClient_GetNetStat(h());
  const uint64_t end = platform::now_ms() + kBoundMs;
  // The record is live: read its words whole while the player writes them.
  auto packets = [&] { return __atomic_load_n(&stat->total_packets, __ATOMIC_RELAXED); };
  while (packets() < 3 && platform::now_ms() < end) Sleep(2);
  // Two audio packets and one video packet. Waiting for the count first gives the empty queues
  // checked below their meaning: the media did arrive and was not queued.
  EXPECT_EQ(packets(), 3u);
  char buffer[512];
  int length = sizeof buffer, flag = 0;
  int64_t time = 0;
  unsigned rtp = 0;
  EXPECT_EQ(RTSPClient_GetSample(h(), 0, buffer, &length, &time, &rtp, &flag), 0);
  EXPECT_EQ(RTSPClient_GetSample(h(), 1, buffer, &length, &time, &rtp, &flag), 0);
}

TEST(RtspPlayerCipherTest, FirstBlockOfEachFrameIsDeciphered) {
  const char sdp[] =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\n"
      "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
      "a=secured:3des iv=0102030405060708\r\n";
  const char key_text[] = "0011223344556677";  // spoken twice over: 16 key bytes
  uint8_t key[16];
  // The 16 hex digits make 8 bytes, so the text is doubled to fill the 16-byte key; both halves
  // are equal. The session receives the text once and has to arrive at the same key.
  zelbase::hex_decode(std::string(key_text) + key_text, key, sizeof key);
  // Must equal the iv in the description above, which is where the player learns it.
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string burst;
  std::vector<std::string> plain;
  for (int i = 0; i < 2; ++i) {
    plain.push_back(std::string(8, static_cast<char>('p' + i)) + std::string(152, 'q'));
    std::string sealed = plain.back();
    // Seals the first 8 of the 160 bytes and starts from the same iv for both packets, so the
    // second frame can be deciphered without the first. The other 152 bytes travel in plain form.
    ASSERT_TRUE(zelbase::CryptRtpPayload(reinterpret_cast<uint8_t*>(sealed.data()), 8, key, iv));
    burst += TinyRtspPeer::Interleaved(0, Rtp(0, true, static_cast<uint16_t>(i + 1), 160u * i, 0xAAAA, sealed));
  }
  TinyRtspPeer peer(sdp);
  peer.SetAfterPlay(burst);
  PlayerSession session(peer.Url());
  session.param().key = key_text;
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kBoundMs), 4);
  ASSERT_EQ(RTSPClient_Cmd(session.handle(), 0, 0), 1);
  for (int i = 0; i < 2; ++i) {
    char buffer[512];
    int got = 0, length = 0, flag = 0;
    int64_t time = 0;
    unsigned rtp = 0;
    const uint64_t end = platform::now_ms() + kBoundMs;
    while (got == 0 && platform::now_ms() < end) {
      length = sizeof buffer;
      got = RTSPClient_GetSample(session.handle(), 0, buffer, &length, &time, &rtp, &flag);
      if (got == 0) Sleep(2);
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), plain[static_cast<std::size_t>(i)]);
  }
}

TEST(RtspPlayerBoundedTest, PauseAndSeekGoOutForABoundedStream) {
  TinyRtspPeer peer(
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\na=range:npt=0-60\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n");
  PlayerSession session(peer.Url());
  ASSERT_TRUE(session.Create());
  RTSPCLIENT_HANDLE h = session.handle();
  ASSERT_EQ(session.WaitForState({4, 0}, kBoundMs), 4);
  // The range of 0 to 60 seconds, given in milliseconds.
  EXPECT_EQ(RTSPClient_GetOption(h, 2), 60000);
  // Set before play, since the scale goes out as a header of the PLAY request.
  RTSPClient_SetScale(h, 2.0f);
  EXPECT_EQ(RTSPClient_GetScale(h), 2.0f);
  // The position of command 0 is in milliseconds: 5000 becomes npt=5.000, and the end of the range
  // is added from the description.
  ASSERT_EQ(RTSPClient_Cmd(h, 0, 5000), 1);
  ASSERT_EQ(session.WaitForState({5, 0}, kBoundMs), 5);
  // With a single track there is one SETUP, so PLAY is the fourth request, at index 3.
  ASSERT_TRUE(peer.WaitRequests(4, kBoundMs));
  EXPECT_NE(peer.Requests()[3].find("Range: npt=5.000-60.000\r\nScale: 2.0\r\n"), std::string::npos)
      << peer.Requests()[3];
  EXPECT_EQ(RTSPClient_GetOption(h, 6), 9000);  // rtptime of the video entry
  ASSERT_EQ(RTSPClient_Cmd(h, 1, 0), 1);
  ASSERT_TRUE(peer.WaitRequests(5, kBoundMs));
  EXPECT_EQ(peer.Requests()[4].substr(0, 6), "PAUSE ");
  ASSERT_EQ(session.WaitForState({4, 0}, kBoundMs), 4);
  // Command 3 takes whole seconds, unlike command 0: 10 becomes npt=10.000, here with an open end.
  // It also resumes the paused session, as the wait for state 5 shows.
  ASSERT_EQ(RTSPClient_Cmd(h, 3, 10), 1);
  ASSERT_TRUE(peer.WaitRequests(6, kBoundMs));
  EXPECT_NE(peer.Requests()[5].find("Range: npt=10.000-\r\n"), std::string::npos) << peer.Requests()[5];
  ASSERT_EQ(session.WaitForState({5, 0}, kBoundMs), 5);
  EXPECT_TRUE(session.observer().States().empty());
}

// A range longer than milliseconds in an int hold (over 24.8 days) gives
// the longest duration, not a wrapped one.
TEST(RtspPlayerBoundedTest, ARangePastAnIntOfMillisecondsIsTheLongestDuration) {
  // 3000000 seconds are 3000000000 ms, above the largest 32-bit int, 2147483647.
  TinyRtspPeer peer(
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\na=range:npt=0-3000000\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n");
  PlayerSession session(peer.Url());
  ASSERT_TRUE(session.Create());
  ASSERT_EQ(session.WaitForState({4, 0}, kBoundMs), 4);
  EXPECT_EQ(RTSPClient_GetOption(session.handle(), 2), INT_MAX);
}

TEST_F(RtspPlayerTest, AutoPlayStartsByItselfOnceReady) {
  session_.param().auto_play = 1;
  ASSERT_TRUE(session_.Create());
  ASSERT_EQ(session_.WaitForState({5, 0}, kBoundMs), 5);
  // The test never gives a play command, so the fifth request must come from the player itself.
  ASSERT_TRUE(peer_.WaitRequests(5, kBoundMs));
  EXPECT_EQ(peer_.Requests()[4].substr(0, 5), "PLAY ");
}

TEST_F(RtspPlayerTest, StopEndsEverything) {
  StartReady();
  EXPECT_EQ(RTSPClient_Cmd(h(), 2, 0), 1);
  EXPECT_EQ(RTSPClient_GetOption(h(), 3), 0);
  EXPECT_EQ(RTSPClient_Cmd(h(), 0, 0), 0);
  EXPECT_EQ(RTSPClient_Cmd(h(), 3, 5), 0);
  // A stop asked for by the caller is not reported to the observer, unlike a close by the server.
  EXPECT_TRUE(session_.observer().States().empty());
}

TEST_F(RtspPlayerTest, CredentialsHandedInLaterAnswerTheChallenge) {
  session_.param().user = "";
  session_.param().password = "";
  // Replaces the peer's usual answers. DESCRIBE is challenged until it carries YTpi, the Base64
  // form of a:b; after that it falls through to 404, which ends the test without needing a
  // description.
  peer_.SetAnswer([](const std::string& method, int cseq, const std::string& request) -> std::string {
    if (method == "OPTIONS") return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
    if (method == "DESCRIBE" && request.find("Authorization: Basic YTpi") == std::string::npos) {
      return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + std::to_string(cseq) +
             "\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
    }
    return "RTSP/1.0 404 Not Found\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
  });
  ASSERT_TRUE(session_.Create());
  // State 8 is where the session rests after the challenge until credentials are handed in.
  ASSERT_EQ(session_.WaitForState({8, 0}, kBoundMs), 8);
  RTSPClient_SetAuthInfo(h(), "a", "b");
  // OPTIONS, the DESCRIBE that was challenged, and the DESCRIBE repeated with the credentials.
  ASSERT_TRUE(peer_.WaitRequests(3, kBoundMs));
  EXPECT_NE(peer_.Requests()[2].find("Authorization: Basic YTpi"), std::string::npos);
  // 404 to the authorised DESCRIBE ends the session with that status.
  ASSERT_TRUE(session_.observer().WaitState(1, kBoundMs));
  EXPECT_EQ(session_.observer().States()[0].error, 404);
  EXPECT_STREQ(RTSPClient_GetAuthInfo(h()), "");
}

}  // namespace
